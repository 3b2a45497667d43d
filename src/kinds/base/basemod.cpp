// The starbase kind: what base commands have of their own beside the one kind
// mechanism: the field table, the position, name and friendly code that get
// reads from the planet store, the selection of list and enum, the bang rule,
// and the usage texts.
#include "kinds/base/basemod.h"

#include <string>

#include "core/names.h"
#include "core/textcodec.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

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

// player: the owner that xyplan.hst records for the starbase's planet.
bool notPlanetOwner(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    long owner = sword(rec.data(), bs::player);
    long recorded = sword(getxyplan(sword(rec.data(), bs::id))->data(), xy::owner);
    if (owner == recorded) return false;
    *value = std::to_string(owner);
    *why = "its planet's recorded owner is " + std::to_string(recorded);
    return true;
}

// A race's name after its number in a message: "player 3 (The Glass Hegemony)".
std::string playerText(int p) {
    std::string name = raceName(p, RaceForm::Long);
    return "player " + std::to_string(p) + (name.empty() ? "" : " (" + bytesToText(name) + ")");
}

// hulls: hulls stored only in the slots that truehull.dat fills for the owner.
bool hullsOutsideTrueHull(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    int owner = sword(rec.data(), bs::player);
    for (int s = 1; s <= static_cast<int>(bs::hullSlots); ++s) {
        int stored = word(rec.data(), bs::hulls + 2 * static_cast<std::size_t>(s - 1));
        if (stored == 0 || trueHull(owner, s) != 0) continue;  // -1: no truehull.dat
        *value = "slot " + std::to_string(s) + ": " + std::to_string(stored);
        *why = "truehull.dat gives " + playerText(owner) + " no hull in slot " + std::to_string(s);
        return true;
    }
    return false;
}

// engines, beams, tubes and torps: parts stored only by types the spec file holds, when it is there.
bool storedBeyond(ConstBytes rec, std::size_t offset, std::size_t slots, PartKind kind, const char* what,
                  std::string* value, std::string* why) {
    int count = partCount(kind);
    if (count < 0) return false;
    for (int s = count + 1; s <= static_cast<int>(slots); ++s) {
        int stored = word(rec.data(), offset + 2 * static_cast<std::size_t>(s - 1));
        if (stored == 0) continue;
        *value = "slot " + std::to_string(s) + ": " + std::to_string(stored);
        *why = std::string("no ") + what + " " + std::to_string(s) + " in " + partFile(kind) + ", which holds " +
               std::to_string(count);
        return true;
    }
    return false;
}
bool enginesBeyond(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return storedBeyond(rec, bs::engines, bs::engineSlots, PartKind::Engine, "engine", value, why);
}
bool beamsBeyond(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return storedBeyond(rec, bs::beams, bs::beamSlots, PartKind::Beam, "beam", value, why);
}
bool tubesBeyond(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return storedBeyond(rec, bs::tubes, bs::tubeSlots, PartKind::Torpedo, "torpedo", value, why);
}
bool torpsBeyond(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return storedBeyond(rec, bs::torps, bs::torpSlots, PartKind::Torpedo, "torpedo", value, why);
}

constexpr RecordRule baseRecordRules[] = {
    {"player", notPlanetOwner}, {"hulls", hullsOutsideTrueHull}, {"engines", enginesBeyond},
    {"beams", beamsBeyond},     {"tubes", tubesBeyond},          {"torps", torpsBeyond},
};

// token, offset, width, shown as, what the word can do, the rule of check
constexpr Field fields[] = {
    {T_PLAYER, bs::player, 2, Show::Signed, Can::ReadsSets, ownerRule()},
    {T_DEFENSE, bs::defense, 2, Show::Unsigned, Can::ReadsSets, inRange(0, 200)},
    {T_DAMAGE, bs::damage, 2, Show::Unsigned, Can::ReadsSets, inRange(0, 99)},
    {T_ENGTECH, bs::engtech, 2, Show::Unsigned, Can::ReadsSets, inRange(1, 10)},
    {T_HULLTECH, bs::hulltech, 2, Show::Unsigned, Can::ReadsSets, inRange(1, 10)},
    {T_WEAPONTECH, bs::weapontech, 2, Show::Unsigned, Can::ReadsSets, inRange(1, 10)},
    {T_TORPTECH, bs::torptech, 2, Show::Unsigned, Can::ReadsSets, inRange(1, 10)},
    {T_FIGHTERS, bs::fighters, 2, Show::Unsigned, Can::ReadsSets, inRange(0, 60)},
    {T_MISSION, bs::mission, 2, Show::Unsigned, Can::ReadsSets, inRange(0, 6)},
};

bool active(ConstBytes rec) { return sword(rec.data(), bs::mission) > 0; }
bool owned(ConstBytes rec) { return isPlayer(sword(rec.data(), bs::player)); }

// True when the pdata.hst record of the starbase's planet can be read and has no owner.
bool planetUnowned(ConstBytes rec) {
    Pdata p;
    return readpdata(p.data(), sword(rec.data(), bs::id)) == 0 && sword(p.data(), pd::player) == 0;
}

// ---- list, enum and bang ----------------------------------------------------------

// The active starbases of every player or of one; with -free the owned ones
// whose planet has no owner.
bool selectBase(ConstBytes rec, const ListOption& opt) {
    if (!active(rec)) return false;
    if (opt.kind == ListOption::Free) return owned(rec) && planetUnowned(rec);
    return opt.player > 0 ? sword(rec.data(), bs::player) == opt.player : owned(rec);
}

// All zeros but the identifier.
void clearBase(Bytes rec, int n) {
    std::fill(rec.begin(), rec.end(), std::uint8_t{0});
    setWord(rec.data(), bs::id, static_cast<std::uint16_t>(n));
}

// bang passes over a starbase whose planet still has a recorded owner.
bool keptByPlanet(ConstBytes rec) { return ownerMismatch(recordOf<kBaseSize>(rec)); }

// ---- the starbase's own words ----------------------------------------------------------

Step baseStep(Words& w, int token) {
    if (token != T_FC) return Step::NotOwn;
    // The planet's code, changed through the planet: taken and ignored.
    return w.value() != nullptr ? Step::Next : Step::Fail;
}

// get fc: the planet's friendly code, its three bytes as they are.
void fcResult(Tcl_Interp* interp, int id) {
    std::unique_ptr<Pdata> p = getPdata(id);
    if (!p) {
        setResult(interp, "Couldn't load planet?");
        return;
    }
    char fc[4] = {};
    for (int i = 0; i < 3; ++i) fc[i] = static_cast<char>((*p)[pd::fc + i]);
    setResultFromBytes(interp, fc);
}

// get loc, name and fc: those of the starbase's planet.
bool baseValue(Tcl_Interp* interp, ConstBytes rec, int token) {
    int id = sword(rec.data(), bs::id);
    switch (token) {
        case T_LOC: {
            const Xyplan* p = getxyplan(id);
            setResultf(interp, "%d %d", sword(p->data(), xy::x), sword(p->data(), xy::y));
            return true;
        }
        case T_NAME: setResultFromBytes(interp, std::string(getpname(id)).substr(0, kPlanetNameSize).c_str()); return true;
        case T_FC: fcResult(interp, id); return true;
        default: return false;
    }
}

// Its planet's position and name, read only; its planet's code, taken and ignored.
constexpr OwnWord ownWords[] = {{T_LOC, Can::Reads}, {T_NAME, Can::Reads}, {T_FC, Can::ReadsSets}};

// ---- configure, cget and describe ------------------------------------------------------

// Every word of a starbase record: beside the words the store reads, the
// storage of engines (by engine), hulls (by the slot of the owner's hulls),
// beams, tubes and torpedoes (by type), the ship the shipyard works on and
// what it does to it, and the order of the ship to build.
constexpr Option baseOptions[] = {
    {"-id", bs::id, 2, OptionForm::Identifier, true},
    {"-player", bs::player, 2, OptionForm::Number, true},
    {"-defense", bs::defense, 2},
    {"-damage", bs::damage, 2},
    {"-engtech", bs::engtech, 2},
    {"-hulltech", bs::hulltech, 2},
    {"-weapontech", bs::weapontech, 2},
    {"-torptech", bs::torptech, 2},
    {"-engines", bs::engines, 2, OptionForm::Slots, false, bs::engineSlots},
    {"-hulls", bs::hulls, 2, OptionForm::Slots, false, bs::hullSlots},
    {"-beams", bs::beams, 2, OptionForm::Slots, false, bs::beamSlots},
    {"-tubes", bs::tubes, 2, OptionForm::Slots, false, bs::tubeSlots},
    {"-torps", bs::torps, 2, OptionForm::Slots, false, bs::torpSlots},
    {"-fighters", bs::fighters, 2},
    {"-shipyardship", bs::shipyardShip, 2},
    {"-shipyardaction", bs::shipyardAction, 2},
    {"-mission", bs::mission, 2, OptionForm::Number, true},
    {"-buildhull", bs::buildHull, 2},
    {"-buildengine", bs::buildEngine, 2},
    {"-buildbeam", bs::buildBeam, 2},
    {"-buildbeams", bs::buildBeams, 2},
    {"-buildtorp", bs::buildTorp, 2},
    {"-buildtubes", bs::buildTubes, 2},
    {"-reserved", bs::reserved, 2},
};

// The owner by name, and the ship the starbase is told to build: its hull
// (the owner's hull in the slot the order names), engine, beam and torpedo.
// Where no file names one, the number is the record's own (for the hull, the slot).
void describeBase(Tcl_Obj* list, ConstBytes rec) {
    const std::uint8_t* r = rec.data();
    int owner = sword(r, bs::player);
    int slot = word(r, bs::buildHull), engine = word(r, bs::buildEngine);
    int beam = word(r, bs::buildBeam), torp = word(r, bs::buildTorp);
    int hull = slot == 0 ? 0 : trueHull(owner, slot);
    appendNamed(list, "id", sword(r, bs::id), {});
    appendNamed(list, "owner", owner, raceName(owner, RaceForm::Long));
    appendNamed(list, "hull", slot, hull > 0 ? hullName(hull) : std::string());
    appendNamed(list, "engine", engine, partName(PartKind::Engine, engine));
    appendNamed(list, "beam", beam, partName(PartKind::Beam, beam));
    appendNamed(list, "torpedo", torp, partName(PartKind::Torpedo, torp));
}

// The planet store first, then the starbase store; each failure is the
// command's error and is tried again by the next call.
const StoreText* openBases() {
    if (!ensurePlanetStore()) return &pdataText();
    if (!ensureBaseStore()) return &baseText();
    return nullptr;
}

}  // namespace

std::span<const Field> baseFields() { return fields; }

const Kind baseKind = {
    .name = "base", .noun = "starbase", .nouns = "starbases",
    .size = kBaseSize, .idOffset = bs::id, .playerOffset = bs::player, .text = baseText,
    // the store
    .open = openBases, .fetch = fetchInto<kBaseSize, getBase>, .save = saveFrom<kBaseSize, putBase>,
    .print = formOf<kBaseSize, printBase>, .list = formOf<kBaseSize, listBase>,
    // list and enum
    .locMissing = LocMissing::Error, .listFreeRefusal = nullptr, .locate = getBaseLoc, .select = selectBase,
    .fetchFailure = "getBase(%d) failed.\n", .quietFree = true,
    // bang
    .clear = clearBase, .keeps = keptByPlanet,
    // object commands
    .fields = fields, .ownWords = ownWords, .step = baseStep, .value = baseValue, .unknownValue = "-1",
    .usage = baseUsage, .objectUsage = baseObjectUsage,
    // files opened anew
    .file = "bdata.hst", .generation = baseGeneration, .records = baseRecords,
    // check
    .recordRules = baseRecordRules,
    // configure, cget and describe
    .options = baseOptions, .describe = describeBase,
    // new and remove
    .makeNew = newBaseRecord, .newArgs = "PLANET",
    .newDoes = "a new starbase, unsaved, at an owned planet without one, in the object command basePLANET",
    .newWords = {.idOf = "planet"},
    .saveCleared = saveFrom<kBaseSize, putEmptyBase>,
};

}  // namespace zembra
