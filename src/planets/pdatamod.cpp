// The planet command and the planet object commands.
//
// "planet get 12" fetches planet 12 from the store and creates the command
// planet12, which owns that record: it shows it, reads and sets its fields in
// memory and saves it through the store when told to. The list and enum walks
// read what is in pdata.hst, not what object commands hold.
#include "planets/pdatamod.h"

#include <cstdio>
#include <cstring>

#include "core/datafile.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "shell/hosttok.h"

namespace zembra {

int _pdataopened = 0;

bool ensurePlanetStore(Tcl_Interp* interp) {
    if (_pdataopened) return true;
    if (openPlanet(directory) != 0) {
        setResult(interp, _pdata_result.c_str());
        return false;
    }
    _pdataopened = 1;
    return true;
}

namespace {

constexpr char kPrefix[] = "planet";

const char planetUsage[] =
    "usage: planet { ? | get | free | list | enum | bang } [options]\n"
    "\t?\tHelp, which you're now reading.\n"
    "\tget n\tRead planet n into memory and create a command\n"
    "\t\tfor it. For example, 'planet get 203' will create a\n"
    "\t\tcommand 'planet203'.\n"
    "\tfree n\tFree a planet and delete it's command. Doesn't save.\n"
    "\tlist\tProduce a short list of planets, possibly limited by\n"
    "\t  -all\tAll active planets.\n"
    "\t  -player n\tAll player n's active planets.\n"
    "\t  -loc x y\tAll planets at location (x,y).\n"
    "\tenum\tJust like list, but returns a list of numbers only.\n"
    "\tbang\tBig bang, ie., delete all planets.\n";

const char objectUsage[] =
    "usage:  planet123 [?|get|dump|print|list|free|save]\tImportant ones.\n"
    "\tplanet123 [loc|player|fc|name|clans|natives|temp]\n"
    "\tplanet123 [fuel|neut|moly|trit|dur|supply|credits|mc]\n";

// The number fields of the object command. Columns: the token of the word,
// the byte offset in the record, the width (2 = word, 4 = long), how get shows
// a word (player signed, the rest unsigned; longs always unsigned), and
// whether the field is also set by its word (the others are only read).
constexpr Field fields[] = {
    {T_PLAYER, pd::player, 2, Show::Signed, true},
    {T_MINES, pd::mines, 2, Show::Unsigned, true},
    {T_FACTORIES, pd::factories, 2, Show::Unsigned, true},
    {T_DEFENSE, pd::defense, 2, Show::Unsigned, true},
    {T_FUEL, pd::neut, 4, Show::Unsigned, true},
    {T_TRIT, pd::trit, 4, Show::Unsigned, true},
    {T_DUR, pd::dur, 4, Show::Unsigned, true},
    {T_MOLY, pd::moly, 4, Show::Unsigned, true},
    {T_CLANS, pd::clans, 4, Show::Unsigned, true},
    {T_SUPPLIES, pd::supplies, 4, Show::Unsigned, true},
    {T_CREDITS, pd::credits, 4, Show::Unsigned, true},
    {T_NATIVES, pd::natives, 4, Show::Unsigned, true},
    {T_CLANTAX, pd::clantax, 2, Show::Unsigned, false},
    {T_NATIVETAX, pd::nativetax, 2, Show::Unsigned, false},
    {T_NATHAPPY, pd::nathappy, 2, Show::Unsigned, false},
    {T_CLANHAPPY, pd::clanhappy, 2, Show::Unsigned, false},
    {T_NATORG, pd::natorg, 2, Show::Unsigned, false},
    {T_NATTYPE, pd::nattype, 2, Show::Unsigned, false},
};

int recordId(const Pdata* p) { return sword(p->data(), pd::id); }

// ---- planet subcommands ----------------------------------------------------

int PlanetCmdHelp(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(planetUsage), TCL_STATIC);
    return TCL_OK;
}

// planet get n: fetches planet n and creates its object command "planet<n>",
// replacing (and releasing unsaved) one that exists.
int PlanetCmdGet(Tcl_Interp* interp, int argc, const char** argv) {
    return getSubcommand(interp, argc, argv, kPrefix, getPdata, _pdata_result, PdataObjectCmd,
                         releaseRecord<kPdataSize>);
}

// planet free n: deletes "planet<n>" without saving; succeeds either way.
int PlanetCmdFree(Tcl_Interp* interp, int argc, const char** argv) {
    return freeSubcommand(interp, argc, argv, kPrefix);
}

// planet list / planet enum [-all | -player n | -free | -loc x y]: the short
// forms, or the identifiers, of the planets selected.
int PlanetCmdList(Tcl_Interp* interp, int argc, const char** argv, bool enumerate) {
    ListOption opt;
    if (!readListOption(interp, argc, argv, LocMissing::Error, &opt)) return TCL_ERROR;
    Tcl_ResetResult(interp);
    auto fetch = [](int n) { return getPdata(n); };
    auto show = [](const Pdata* p) {
        listPdata(p);  // without a record, its "pdata is null" line
        return _pdata_result.c_str();
    };
    if (opt.kind == ListOption::Loc) {
        // The planet at that position, whatever its owner; nobody there: empty.
        reportRecord(interp, enumerate, getPdataLoc(opt.x, opt.y), fetch, show);
        return TCL_OK;
    }
    const int filter = opt.player;  // -1: every active planet
    walkRecords(
        interp, enumerate, "getPdata(%d) failed.\n", fetch,
        [filter](const Pdata& p) {
            int player = sword(p.data(), pd::player);
            return filter >= 0 ? player == filter : player >= 1 && player <= 11;
        },
        show);
    return TCL_OK;
}

// Clears a planet record as the big bang leaves it: everything but the two
// leading bytes zero, the friendly code three blanks, the id its slot's.
void resetPdata(Pdata* p, int n) {
    std::memset(p->data() + pd::player, 0, kPdataSize - pd::player);
    std::memset(p->data() + pd::fc, ' ', 3);
    setWord(p->data(), pd::id, static_cast<std::uint16_t>(n));
}

// planet bang: resets every owned planet in pdata.hst and records it as
// unowned in xyplan.hst. Unowned planets are not touched.
int PlanetCmdBang(Tcl_Interp* interp) {
    for (int n = 1; n <= kRecords; ++n) {
        std::unique_ptr<Pdata> p = getPdata(n);
        if (!p || sword(p->data(), pd::player) == 0) continue;
        resetPdata(p.get(), n);
        putPdata(p.get());
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// ---- the object command's steps --------------------------------------------

// fc: the first three characters of the value, zero bytes after a shorter one.
Step fcStep(Tcl_Interp* interp, Pdata* p, int argc, const char** argv, int* next) {
    const char* v = takeValue(interp, argc, argv, next);
    if (v == nullptr) return Step::Fail;
    storeTextField(p->data() + pd::fc, 3, v, 0);
    return Step::Next;
}

// A number field: the value read as atol reads it, stored as 16 or 32 bits.
Step fieldStep(Tcl_Interp* interp, Pdata* p, const Field& f, int argc, const char** argv, int* next) {
    if (!f.settable) return Step::Unsupported;
    const char* v = takeValue(interp, argc, argv, next);
    if (v == nullptr) return Step::Fail;
    setField(p->data(), f, readNumber(v));
    return Step::Next;
}

Step objectStep(Tcl_Interp* interp, Pdata* p, int token, int argc, const char** argv, int* next) {
    switch (token) {
        case T_PRINT:
        case T_DUMP:
            return formStep(interp, printPdata, p, _pdata_result);
        case T_LIST:
            return formStep(interp, listPdata, p, _pdata_result);
        case T_SAVE:
            return saveObjectStep(interp, kPrefix, recordId(p), putPdata, p, _pdata_result);
        case T_FREE:
            // Deleting the command releases the record: nothing touches it after.
            deleteObjectCommand(interp, kPrefix, recordId(p));
            return Step::Done;
        case T_FC:
            return fcStep(interp, p, argc, argv, next);
        case T_NAME:  // names live in planet.nm, which is never written: the value is taken and ignored
            return takeValue(interp, argc, argv, next) != nullptr ? Step::Next : Step::Fail;
        default:
            if (const Field* f = findField(fields, token)) return fieldStep(interp, p, *f, argc, argv, next);
            return Step::Unsupported;
    }
}

}  // namespace

std::span<const Field> pdataFields() { return fields; }

int PlanetCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    if (!ensurePlanetStore(interp)) return TCL_ERROR;
    static const KindSubcommands subs = {PlanetCmdHelp, PlanetCmdGet, PlanetCmdFree, PlanetCmdList, PlanetCmdBang};
    return runSubcommand(interp, argc, argv, subs);
}

int PdataObjectCmdHelp(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(objectUsage), TCL_STATIC);
    return TCL_OK;
}

int getpdatavalue(Tcl_Interp* interp, const Pdata* p, int token) {
    const int id = recordId(p);
    switch (token) {
        case T_LOC: {
            const Xyplan* at = getxyplan(id);
            setResultf(interp, "%d %d", sword(at->data(), xy::x), sword(at->data(), xy::y));
            return TCL_OK;
        }
        case T_NAME:
            setResultFromBytes(interp, getpname(id));
            return TCL_OK;
        case T_FC: {
            char fc[4] = {};
            for (std::size_t i = 0; i < 3 && (*p)[pd::fc + i] != 0; ++i) fc[i] = static_cast<char>((*p)[pd::fc + i]);
            setResultFromBytes(interp, fc);
            return TCL_OK;
        }
        case T_TEMP:
            setResultf(interp, "%u", pdataTemperature(*p));
            return TCL_OK;
        default:
            break;
    }
    if (const Field* f = findField(fields, token))
        fieldResult(interp, p->data(), *f);
    else
        setResultf(interp, "%d", -1);
    return TCL_OK;
}

int PdataObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv) {
    Pdata* p = static_cast<Pdata*>(record);
    if (argc < 2) {
        printPdata(p);
        setResultFromBytes(interp, _pdata_result.c_str());
        return TCL_OK;
    }
    if (argv[1][0] == '?') return PdataObjectCmdHelp(interp);
    if (beginsWith(argv[1], "get", 3)) return getpdatavalue(interp, p, argc >= 3 ? findToken(argv[2]) : std::int16_t{T_LOC});
    return runWords(interp, argc, argv,
                    [&](int token, int* next) { return objectStep(interp, p, token, argc, argv, next); });
}

}  // namespace zembra
