/*
 * Implements the Tcl command base and the commands of single fetched starbases, such as base7.
 * BaseCmd makes sure the planet and starbase stores are open, then passes its words to one of the
 * subcommand handlers. Its get subcommand ties BaseObjectCmd to a record in memory. Later calls
 * read that record through getbasevalue or change it word by word through baseStep, and a change
 * stays in memory until the word save hands the record to putBase; bang instead writes straight to
 * the store. The library's messages and printed forms travel in the shared text _base_result.
 */
#include "bases/basemod.h"

#include <cstdio>
#include <string>

#include "core/datafile.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "planets/libpdata.h"
#include "planets/pdatamod.h"
#include "shell/hosttok.h"

namespace zembra {

int _baseopened = 0;

namespace {

const char baseUsage[] =
    "usage: base { ? | get | free | list | enum | bang } [options]\n"
    "\t?\tHelp, which you're now reading.\n"
    "\tget n\tRead base n into memory and create a command\n"
    "\t\tfor it. For example, 'base get 203' will create a\n"
    "\t\tcommand 'base203'.\n"
    "\tfree n\tFree a base and delete it's command. Doesn't save.\n"
    "\tlist\tProduce a short list of bases, possibly limited by\n"
    "\t  -all\tAll active bases.\n"
    "\t  -player n\tAll player n's active bases.\n"
    "\t  -loc x y\tAll bases at location (x,y).\n"
    "\tenum\tJust like list, but returns a list of numbers only.\n"
    "\tbang\tBig bang, ie., delete all bases.\n";

const char baseObjectUsage[] =
    "usage:  base123 [?|get|dump|print|list|free|save]\tImportant ones.\n"
    "\tbase123 [player|hulltech|engtech|weapontech|torptech]\n"
    "\tbase123 [mission|defense|damage|fighters]\n";

// token, offset, width, shown as, settable
constexpr Field fields[] = {
    {T_PLAYER, bs::player, 2, Show::Signed, true},         {T_DEFENSE, bs::defense, 2, Show::Unsigned, true},
    {T_DAMAGE, bs::damage, 2, Show::Unsigned, true},       {T_ENGTECH, bs::engtech, 2, Show::Unsigned, true},
    {T_HULLTECH, bs::hulltech, 2, Show::Unsigned, true},   {T_WEAPONTECH, bs::weapontech, 2, Show::Unsigned, true},
    {T_TORPTECH, bs::torptech, 2, Show::Unsigned, true},   {T_FIGHTERS, bs::fighters, 2, Show::Unsigned, true},
    {T_MISSION, bs::mission, 2, Show::Unsigned, true},
};

// A record cleared by bang has mission 0, so it stops counting as active and drops out of the
// walking lists.
bool active(const Base& b) { return sword(b.data(), bs::mission) > 0; }

bool owned(const Base& b) {
    std::int16_t p = sword(b.data(), bs::player);
    return p >= 1 && p <= 11;
}

// True when the pdata.hst record of the starbase's planet can be read and has no owner.
bool planetUnowned(const Base& b) {
    Pdata p;
    // A starbase carries the number of its planet, so its own id finds the planet record. The
    // owner is looked at only after a successful read, since p holds nothing usable before that.
    return readpdata(p.data(), sword(b.data(), bs::id)) == 0 && sword(p.data(), pd::player) == 0;
}

// Opens the planet store, then the starbase store; each failure is the
// command's error and is tried again by the next call.
bool ensureStores(Tcl_Interp* interp) {
    // Asked on each call, even when _baseopened is already 1, because that flag covers only the
    // starbase store while names, friendly codes and planet owners come from the planet side.
    if (!ensurePlanetStore(interp)) return false;
    if (_baseopened) return true;
    if (openBase(directory) != 0) {
        storeResult(interp, _base_result, TCL_ERROR);
        return false;
    }
    _baseopened = 1;
    return true;
}

int BaseCmdHelp(Tcl_Interp* interp) {
    setResult(interp, baseUsage);
    return TCL_OK;
}

int BaseCmdGet(Tcl_Interp* interp, int argc, const char** argv) {
    // BaseObjectCmd becomes the new command's procedure and releaseRecord its cleanup, so the
    // record lives exactly as long as the command does.
    return getSubcommand(interp, argc, argv, "base", getBase, _base_result, BaseObjectCmd, releaseRecord<kBaseSize>);
}

int BaseCmdFree(Tcl_Interp* interp, int argc, const char** argv) { return freeSubcommand(interp, argc, argv, "base"); }

// list and enum: the starbases that the option selects, as short forms or identifiers.
int BaseCmdList(Tcl_Interp* interp, int argc, const char** argv, bool enumerate) {
    ListOption opt;
    if (!readListOption(interp, argc, argv, LocMissing::Error, &opt)) return TCL_ERROR;
    Tcl_ResetResult(interp);
    auto fetch = [](int n) { return getBase(n); };
    auto show = [](const Base* b) {
        listBase(b);  // without a record, its "base is null" line
        // The pointer leads into the shared text, so the caller must use it up before the next
        // listBase overwrites it.
        return _base_result.c_str();
    };
    switch (opt.kind) {
        case ListOption::Loc:
            // The starbase of the planet at that position, active or not.
            reportRecord(interp, enumerate, getBaseLoc(opt.x, opt.y), fetch, show);
            break;
        case ListOption::Free:
            // Selects starbases left behind: one with mission 2 and owner 3 is taken when its
            // planet's owner word is 0. The null stands where the default case passes its failure
            // message.
            walkRecords(interp, enumerate, nullptr, fetch,
                        [](const Base& b) { return active(b) && owned(b) && planetUnowned(b); }, show);
            break;
        default: {
            int player = opt.player;
            walkRecords(
                interp, enumerate, "getBase(%d) failed.\n", fetch,
                [player](const Base& b) {
                    // With -player 4 only active starbases whose owner is exactly 4 pass; with a
                    // player of 0 or less, any owner from 1 to 11 does.
                    return active(b) && (player > 0 ? sword(b.data(), bs::player) == player : owned(b));
                },
                show);
            break;
        }
    }
    return TCL_OK;
}

// Clears every owned starbase to zeros (keeping its identifier) where the save
// rules let it: only where its planet has no recorded owner.
int BaseCmdBang(Tcl_Interp* interp) {
    for (int n = 1; n <= kRecords; ++n) {
        // This is a separate record from the one a base<n> command may hold. Such a command keeps
        // its old values, and a later save from it would offer them to the store again.
        std::unique_ptr<Base> b = getBase(n);
        // Any owner but 0 counts here, even one outside the 1 to 11 that owned() accepts.
        if (!b || sword(b->data(), bs::player) == 0) continue;
        b->fill(0);
        // The fill also wiped the identifier, and putBase gets nothing but the record, so the
        // number must be back before the call.
        setWord(b->data(), bs::id, static_cast<std::uint16_t>(n));
        putBase(b.get());
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// free: deletes this starbase's command, which releases the record unsaved;
// the record is not to be touched afterwards.
Step freeStep(Tcl_Interp* interp, const Base* b) {
    deleteObjectCommand(interp, "base", sword(b->data(), bs::id));
    // Done rather than Next, because a further word would work on a record that is already
    // released.
    return Step::Done;
}

// One step of the word loop, starting at a keyword with the given token.
Step baseStep(Tcl_Interp* interp, Base* b, int token, int argc, const char** argv, int* next) {
    switch (token) {
        case T_PRINT:
        case T_DUMP:
            return formStep(interp, printBase, b, _base_result);
        case T_LIST:
            return formStep(interp, listBase, b, _base_result);
        case T_SAVE:
            return saveObjectStep(interp, "base", sword(b->data(), bs::id), putBase, b, _base_result);
        case T_FREE:
            return freeStep(interp, b);
        case T_FC:  // the planet's code, changed through the planet: taken and ignored
            // The value still has to be consumed, or the loop would take the code itself for the
            // next keyword.
            return takeValue(interp, argc, argv, next) ? Step::Next : Step::Fail;
        default:
            break;
    }
    const Field* f = findField(baseFields(), token);
    if (f == nullptr || !f->settable) return Step::Unsupported;
    const char* value = takeValue(interp, argc, argv, next);
    if (value == nullptr) return Step::Fail;
    // Only memory changes here. In "base7 defense 50 fighters 20 save" two rounds set fields and
    // the third writes them. If a later word fails, the fields set before it keep their new
    // values.
    setField(b->data(), *f, readNumber(value));
    return Step::Next;
}

}  // namespace

std::span<const Field> baseFields() { return fields; }

int BaseCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    if (!ensureStores(interp)) return TCL_ERROR;
    // The handlers are matched by position. The words list and enum share BaseCmdList, which tells
    // them apart by its last argument.
    static const KindSubcommands subs = {BaseCmdHelp, BaseCmdGet, BaseCmdFree, BaseCmdList, BaseCmdBang};
    return runSubcommand(interp, argc, argv, subs);
}

int BaseObjectCmdHelp(Tcl_Interp* interp) {
    setResult(interp, baseObjectUsage);
    return TCL_OK;
}

int getbasevalue(Tcl_Interp* interp, const Base* b, int token) {
    // Also the planet's number, which is why position, name and friendly code can be looked up
    // with it.
    int id = sword(b->data(), bs::id);
    switch (token) {
        case T_LOC: {
            const Xyplan* p = getxyplan(id);
            setResultf(interp, "%d %d", sword(p->data(), xy::x), sword(p->data(), xy::y));
            return TCL_OK;
        }
        case T_NAME:
            // Cuts the name to at most kPlanetNameSize bytes; the copy also gives it a terminating
            // zero.
            setResultFromBytes(interp, std::string(getpname(id)).substr(0, kPlanetNameSize).c_str());
            return TCL_OK;
        case T_FC: {
            std::unique_ptr<Pdata> p = getPdata(id);
            if (!p) {
                // Reported as an ordinary result with TCL_OK, so a script sees this text in place
                // of the code and no error is raised.
                setResult(interp, "Couldn't load planet?");
                return TCL_OK;
            }
            // One byte more than the code's three, zeroed, so that the text is always terminated.
            char fc[4] = {};
            for (int i = 0; i < 3; ++i) fc[i] = static_cast<char>((*p)[pd::fc + i]);
            // release() gives up ownership first; otherwise the pointer's destructor would free
            // the record a second time.
            freePdata(p.release());
            setResultFromBytes(interp, fc);
            return TCL_OK;
        }
        default:
            break;
    }
    if (const Field* f = findField(baseFields(), token)) {
        fieldResult(interp, b->data(), *f);
        return TCL_OK;
    }
    // A token that is neither handled above nor in the field table yields -1, not an error.
    setResultf(interp, "%d", -1);
    return TCL_OK;
}

int BaseObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv) {
    Base* b = static_cast<Base*>(record);
    if (argc < 2) {
        printBase(b);
        setResultFromBytes(interp, _base_result.c_str());
        return TCL_OK;
    }
    if (beginsWith(argv[1], "?", 1)) return BaseObjectCmdHelp(interp);
    // A bare get answers with the position, as "x y". Only argv[2] is read; words after it have no
    // effect.
    if (beginsWith(argv[1], "get", 3)) return getbasevalue(interp, b, argc > 2 ? int{findToken(argv[2])} : int{T_LOC});
    return runWords(interp, argc, argv,
                    [&](int token, int* next) { return baseStep(interp, b, token, argc, argv, next); });
}

}  // namespace zembra
