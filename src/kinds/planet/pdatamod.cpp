// The planet kind: what planet commands have of their own beside the one kind
// mechanism: the field table, the friendly code and the name, the temperature
// and position that get reads, the selection of list and enum, and the
// usage texts.
//
// "planet get 12" creates the command planet12, which owns that record: it
// shows it, reads and sets its fields in memory and saves it through the store
// when told to. The list and enum walks read what is in pdata.hst, not what
// object commands hold.
#include "kinds/planet/pdatamod.h"

#include <cstring>
#include <string>

#include "core/names.h"
#include "core/numbers.h"
#include "core/textcodec.h"

namespace zembra {

namespace {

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

// ---- the rules of check --------------------------------------------------------

// loc: the position xyplan.hst gives within the coordinates a game uses.
bool planetOffMap(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    const Xyplan* at = getxyplan(sword(rec.data(), pd::id));
    return offMapFinding(sword(at->data(), xy::x), sword(at->data(), xy::y), value, why);
}

// player: the owner that xyplan.hst records is the one pdata.hst holds.
bool recordedOwnerDiffers(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    long owner = sword(rec.data(), pd::player);
    long recorded = sword(getxyplan(sword(rec.data(), pd::id))->data(), xy::owner);
    if (owner == recorded) return false;
    *value = std::to_string(owner);
    *why = "xyplan.hst records owner " + std::to_string(recorded);
    return true;
}

// temp: a temperature code 0..100 (get shows 100 minus it).
bool badTemperature(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    long t = word(rec.data(), pd::temp);
    if (t <= 100) return false;
    *value = std::to_string(t);
    *why = "not a temperature code 0..100";
    return true;
}

constexpr RecordRule planetRecordRules[] = {
    {"loc", planetOffMap, true},
    {"player", recordedOwnerDiffers, true, true},  // the save writes the owner into xyplan.hst
    {"temp", badTemperature, true},
};

// The number fields of the object command. Columns: the token of the word,
// the byte offset in the record, the width (2 = word, 4 = long), how get shows
// a word (player signed, the rest unsigned; longs always unsigned), what the
// word can do (read by get, and set by its word too, or only read), and the
// rule that check holds it to.
constexpr Field fields[] = {
    {T_PLAYER, pd::player, 2, Show::Signed, Can::ReadsSets, ownerRule()},
    {T_MINES, pd::mines, 2, Show::Unsigned, Can::ReadsSets},
    {T_FACTORIES, pd::factories, 2, Show::Unsigned, Can::ReadsSets},
    {T_DEFENSE, pd::defense, 2, Show::Unsigned, Can::ReadsSets},
    {T_FUEL, pd::neut, 4, Show::Unsigned, Can::ReadsSets},
    {T_TRIT, pd::trit, 4, Show::Unsigned, Can::ReadsSets},
    {T_DUR, pd::dur, 4, Show::Unsigned, Can::ReadsSets},
    {T_MOLY, pd::moly, 4, Show::Unsigned, Can::ReadsSets},
    {T_CLANS, pd::clans, 4, Show::Unsigned, Can::ReadsSets},
    {T_SUPPLIES, pd::supplies, 4, Show::Unsigned, Can::ReadsSets},
    {T_CREDITS, pd::credits, 4, Show::Unsigned, Can::ReadsSets},
    {T_NATIVES, pd::natives, 4, Show::Unsigned, Can::ReadsSets},
    {T_CLANTAX, pd::clantax, 2, Show::Unsigned, Can::Reads, inRange(0, 100)},
    {T_NATIVETAX, pd::nativetax, 2, Show::Unsigned, Can::Reads, inRange(0, 100)},
    {T_NATHAPPY, pd::nathappy, 2, Show::Unsigned, Can::Reads},
    {T_CLANHAPPY, pd::clanhappy, 2, Show::Unsigned, Can::Reads},
    {T_NATORG, pd::natorg, 2, Show::Unsigned, Can::Reads, inRange(0, 9, true)},
    {T_NATTYPE, pd::nattype, 2, Show::Unsigned, Can::Reads, inRange(0, 9, true)},
};

// ---- list, enum and bang ----------------------------------------------------------

// The owned planets, or the planets of a player (with -free: of none).
bool selectPlanet(ConstBytes rec, const ListOption& opt) {
    int player = sword(rec.data(), pd::player);
    return opt.player >= 0 ? player == opt.player : isPlayer(player);
}

// A planet record as the big bang leaves it: everything but the two leading
// bytes zero, the friendly code three blanks, the id its slot's.
void resetPdata(Bytes rec, int n) {
    std::memset(rec.data() + pd::player, 0, kPdataSize - pd::player);
    std::memset(rec.data() + pd::fc, ' ', 3);
    setWord(rec.data(), pd::id, static_cast<std::uint16_t>(n));
}

// ---- the planet's own words ----------------------------------------------------------

// fc: the first three characters of the value, zero bytes after a shorter one.
Step fcStep(Words& w) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    if (!w.text("fc", v, 3)) return Step::Fail;
    storeTextField(w.rec.data() + pd::fc, 3, v, 0);
    return Step::Next;
}

Step planetStep(Words& w, int token) {
    switch (token) {
        case T_FC: return fcStep(w);
        case T_NAME:  // names live in planet.nm, which is never written: the value is taken and ignored
            return w.value() != nullptr ? Step::Next : Step::Fail;
        default: return Step::NotOwn;
    }
}

// get fc: the friendly code up to a zero byte.
void fcResult(Tcl_Interp* interp, ConstBytes rec) {
    char fc[4] = {};
    for (std::size_t i = 0; i < 3 && rec[pd::fc + i] != 0; ++i) fc[i] = static_cast<char>(rec[pd::fc + i]);
    setResultFromBytes(interp, fc);
}

// get loc, name, fc and temp.
bool planetValue(Tcl_Interp* interp, ConstBytes rec, int token) {
    const int id = sword(rec.data(), pd::id);
    switch (token) {
        case T_LOC: {
            const Xyplan* at = getxyplan(id);
            setResultf(interp, "%d %d", sword(at->data(), xy::x), sword(at->data(), xy::y));
            return true;
        }
        case T_NAME: setResultFromBytes(interp, getpname(id)); return true;
        case T_FC: fcResult(interp, rec); return true;
        case T_TEMP: setResultf(interp, "%u", pdataTemperature(recordOf<kPdataSize>(rec))); return true;
        default: return false;
    }
}

// A planet does not move, and its temperature is not set; its name is taken and ignored.
constexpr OwnWord ownWords[] = {
    {T_LOC, Can::Reads}, {T_NAME, Can::ReadsSets}, {T_FC, Can::ReadsSets}, {T_TEMP, Can::Reads}};

// ---- configure, cget and describe ------------------------------------------------------

// Every field of a planet record but its two leading bytes, which nothing
// interprets; the words unsigned but the owner, as get shows them.
constexpr Option planetOptions[] = {
    {"-player", pd::player, 2, OptionForm::Number, true},
    {"-id", pd::id, 2, OptionForm::Identifier, true},
    {"-fc", pd::fc, 3, OptionForm::Text, false, 1, 0},
    {"-mines", pd::mines, 2},
    {"-factories", pd::factories, 2},
    {"-defense", pd::defense, 2},
    {"-neut", pd::neut, 4},
    {"-trit", pd::trit, 4},
    {"-dur", pd::dur, 4},
    {"-moly", pd::moly, 4},
    {"-clans", pd::clans, 4},
    {"-supplies", pd::supplies, 4},
    {"-credits", pd::credits, 4},
    {"-neut_in", pd::neut_in, 4},
    {"-trit_in", pd::trit_in, 4},
    {"-dur_in", pd::dur_in, 4},
    {"-moly_in", pd::moly_in, 4},
    {"-neut_dens", pd::neut_dens, 2},
    {"-trit_dens", pd::trit_dens, 2},
    {"-dur_dens", pd::dur_dens, 2},
    {"-moly_dens", pd::moly_dens, 2},
    {"-clantax", pd::clantax, 2},
    {"-nativetax", pd::nativetax, 2},
    {"-nathappy", pd::nathappy, 2},
    {"-clanhappy", pd::clanhappy, 2},
    {"-natorg", pd::natorg, 2},
    {"-natives", pd::natives, 4},
    {"-nattype", pd::nattype, 2},
    {"-temp", pd::temp, 2, OptionForm::Temperature},
};

// The planet's name and its owner by name.
void describePlanet(Tcl_Obj* list, ConstBytes rec) {
    int id = sword(rec.data(), pd::id), owner = sword(rec.data(), pd::player);
    appendNamed(list, "id", id, {});
    std::string name = std::string(getpname(id)).substr(0, kPlanetNameSize);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj("name", -1));
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(bytesToText(name).c_str(), -1));
    appendNamed(list, "owner", owner, raceName(owner, RaceForm::Long));
}

const StoreText* openPlanets() { return ensurePlanetStore() ? nullptr : &pdataText(); }

}  // namespace

std::span<const Field> pdataFields() { return fields; }

const Kind planetKind = {
    .name = "planet", .noun = "planet", .nouns = "planets",
    .size = kPdataSize, .idOffset = pd::id, .playerOffset = pd::player, .text = pdataText,
    // the store
    .open = openPlanets, .fetch = fetchInto<kPdataSize, getPdata>, .save = saveFrom<kPdataSize, putPdata>,
    .print = formOf<kPdataSize, printPdata>, .list = formOf<kPdataSize, listPdata>,
    // list and enum
    .locMissing = LocMissing::Error, .listFreeRefusal = nullptr, .locate = getPdataLoc, .select = selectPlanet,
    .fetchFailure = "getPdata(%d) failed.\n", .quietFree = false,
    // bang
    .clear = resetPdata, .keeps = nullptr,
    // object commands
    .fields = fields, .ownWords = ownWords, .step = planetStep, .value = planetValue, .unknownValue = "-1",
    .usage = planetUsage, .objectUsage = objectUsage,
    // files opened anew
    .file = "pdata.hst", .generation = pdataGeneration, .records = pdataRecords,
    // check
    .recordRules = planetRecordRules,
    // configure, cget and describe
    .options = planetOptions, .describe = describePlanet,
};

}  // namespace zembra
