// The ship kind: what ship commands have of their own beside the one kind
// mechanism: the field table, the words that fit out, zap, move and name a
// ship, the selection of list and enum, and the usage texts.
#include "kinds/ship/shipmod.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/names.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "kinds/typed.h"

namespace zembra {

namespace {

constexpr const char* kShipUsage =
    "usage: ship { ? | get | free | list | enum | bang } [options]\n"
    "\t?\tHelp, which you're now reading.\n"
    "\tget n\tRead ship n into memory and create a command\n"
    "\t\tfor it. For example, 'ship get 203' will create a\n"
    "\t\tcommand 'ship203'.\n"
    "\tfree n\tFree a ship and delete it's command. Doesn't save.\n"
    "\tlist\tProduce a short list of ships, possibly limited by\n"
    "\t  -all\tAll active ships.\n"
    "\t  -player n\tAll player n's active ships.\n"
    "\t  -loc x y\tAll ships at location (x,y).\n"
    "\tenum\tJust like list, but returns a list of numbers only.\n"
    "\tbang\tBig bang, ie., delete all ships.\n";

constexpr const char* kObjectUsage =
    "usage:  ship123 [?|get|dump|print|list|free|save]\tImportant ones.\n"
    "\tship123 [load|loc|way|player|warp|fc|mission|intercept|tow|name]\n"
    "\tship123 [enemy|crew|bays|hull|drive|weapon|beams|tubes|torp]\n"
    "\tship123 [fuel|neut|moly|trit|dur|supply|credits|mc]\n"
    "\tship123 [fish|ordnance|torps]\tAll the same\n"
    "\tship123 [fighters|damage|clans]\n";

// ---- the rules of check --------------------------------------------------------

// The hull record of a ship, or none when its hull is not in hullspec.dat.
const Hullspec* hullOf(ConstBytes rec) { return hullRecord(sword(rec.data(), sh::hull)); }

// hull: a hull 1..105 that hullspec.dat holds.
bool noHull(const Rule&, const CheckContext&, ConstBytes, long value, std::string* why) {
    if (value >= 1 && value <= kHulls && hullRecord(static_cast<int>(value)) != nullptr) return false;
    *why = "no hull " + std::to_string(value) + " in hullspec.dat";
    return true;
}

// A count within 0 and the hull's limit (the word at `lo` of its hull record);
// a ship without a known hull is reported by its hull alone.
bool beyondHull(const Rule& rule, const CheckContext&, ConstBytes rec, long value, std::string* why) {
    const Hullspec* h = hullOf(rec);
    if (h == nullptr) return false;
    long limit = word(h->data(), static_cast<std::size_t>(rule.lo));
    if (value >= 0 && value <= limit) return false;
    *why = "not within the hull's limit of " + std::to_string(limit);
    return true;
}
constexpr Rule hullLimit(std::size_t hullField) { return Rule{beyondHull, static_cast<long>(hullField), 0, false}; }

// A quantity a ship carries: never negative.
constexpr Rule kQuantity = inRange(0, 32767);

// loc: within the coordinates a game uses.
bool shipOffMap(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return offMapFinding(sword(rec.data(), sh::x), sword(rec.data(), sh::y), value, why);
}

// way: the offsets lead from a position on the map to a point within the coordinates a game uses.
bool wayOffMap(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    long x = sword(rec.data(), sh::x), y = sword(rec.data(), sh::y);
    long dx = sword(rec.data(), sh::wayx), dy = sword(rec.data(), sh::wayy);
    if (offMap(x, y) || !offMap(x + dx, y + dy)) return false;  // a ship off the map is reported by its loc
    *value = positionText(dx, dy);
    *why = "leads to " + positionText(x + dx, y + dy) + ", " + offMapMessage();
    return true;
}

// cargo: what the hold carries (ordnance, tritanium, duranium, molybdenum,
// supplies, clans) within the hull's cargo; fuel has a tank of its own.
bool overCargo(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    const Hullspec* h = hullOf(rec);
    if (h == nullptr) return false;
    long sum = 0;
    for (std::size_t off : {sh::ordnance, sh::tritanium, sh::duranium, sh::molybdenum, sh::supplies, sh::clans})
        sum += std::max<long>(0, sword(rec.data(), off));
    long limit = word(h->data(), hs::cargo);
    if (sum <= limit) return false;
    *value = std::to_string(sum);
    *why = "not within the hull's cargo of " + std::to_string(limit);
    return true;
}

// drive, weapon and torp: a part that the spec file holds, when it is there.
// Numbers beyond what any file holds are the fields' own rules' to report.
bool beyondPartFile(PartKind kind, long n, long most, std::string* value, std::string* why) {
    int count = partCount(kind);
    if (count < 0 || n < 1 || n > most || n <= count) return false;
    *value = std::to_string(n);
    *why = std::string("no ") + (kind == PartKind::Engine ? "engine " : kind == PartKind::Beam ? "beam " : "torpedo ") +
           std::to_string(n) + " in " + partFile(kind) + ", which holds " + std::to_string(count);
    return true;
}
bool unknownEngine(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return beyondPartFile(PartKind::Engine, sword(rec.data(), sh::drive), 9, value, why);
}
bool unknownBeam(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return beyondPartFile(PartKind::Beam, sword(rec.data(), sh::weapon), 10, value, why);
}
bool unknownTorpedo(const CheckContext&, ConstBytes rec, std::string* value, std::string* why) {
    return beyondPartFile(PartKind::Torpedo, sword(rec.data(), sh::torp), 10, value, why);
}

constexpr RecordRule shipRecordRules[] = {
    {"loc", shipOffMap}, {"way", wayOffMap}, {"cargo", overCargo},
    {"drive", unknownEngine}, {"weapon", unknownBeam}, {"torp", unknownTorpedo},
};

// token, offset, width, how get shows it, what the word can do, the rule of check
constexpr Field shipFieldTable[] = {
    {T_HULL, sh::hull, 2, Show::Signed, Can::ReadsSets, {noHull}},
    {T_DRIVE, sh::drive, 2, Show::Signed, Can::ReadsSets, inRange(1, 9)},
    {T_TORP, sh::torp, 2, Show::Signed, Can::ReadsSets, inRange(0, 10)},
    {T_LAUNCHER, sh::torp, 2, Show::Signed, Can::ReadsSets},
    {T_TUBES, sh::tubes, 2, Show::Signed, Can::ReadsSets, hullLimit(hs::tubes)},
    {T_BEAMS, sh::beams, 2, Show::Signed, Can::ReadsSets, hullLimit(hs::beams)},
    {T_ORDNANCE, sh::ordnance, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_TORPS, sh::ordnance, 2, Show::Signed, Can::ReadsSets},
    {T_FISH, sh::ordnance, 2, Show::Signed, Can::ReadsSets},
    {T_FIGHTERS, sh::ordnance, 2, Show::Signed, Can::ReadsSets},
    {T_BAYS, sh::bays, 2, Show::Signed, Can::ReadsSets, hullLimit(hs::bays)},
    {T_WEAPON, sh::weapon, 2, Show::Signed, Can::ReadsSets, inRange(0, 10)},
    {T_CREW, sh::crew, 2, Show::Signed, Can::ReadsSets, hullLimit(hs::crew)},
    {T_ENEMY, sh::enemy, 2, Show::Signed, Can::ReadsSets, inRange(0, kPlayers)},
    {T_WARP, sh::warp, 2, Show::Signed, Can::ReadsSets, inRange(0, 9)},
    {T_MISSION, sh::mission, 2, Show::Signed, Can::ReadsSets},
    {T_DAMAGE, sh::damage, 2, Show::Signed, Can::ReadsSets, inRange(0, 99)},
    {T_FUEL, sh::fuel, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_TRIT, sh::tritanium, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_DUR, sh::duranium, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_MOLY, sh::molybdenum, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_SUPPLIES, sh::supplies, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_CREDITS, sh::credits, 2, Show::Signed, Can::ReadsSets, kQuantity},
    {T_PLAYER, sh::player, 2, Show::Signed, Can::ReadsSets, ownerRule()},
    {T_CLANS, sh::clans, 2, Show::Signed, Can::ReadsSets, kQuantity},
};

// ---- list, enum and bang ----------------------------------------------------------

// The owned ships (or the ships of a player, or with -free the empty slots);
// with -loc only those at the position, unless its y is 0.
bool selectShip(ConstBytes rec, const ListOption& opt) {
    unsigned player = word(rec.data(), sh::player);
    bool owner = opt.player >= 0 ? player == static_cast<unsigned>(opt.player) : isPlayer(static_cast<int>(player));
    bool atLocation = opt.kind == ListOption::Loc && opt.y != 0;
    return owner && (!atLocation || (sword(rec.data(), sh::x) == opt.x && sword(rec.data(), sh::y) == opt.y));
}

// A ship without owner: the save turns it into the empty-slot form.
void clearShip(Bytes rec, int) { setWord(rec.data(), sh::player, 0); }

// ---- the ship's own words ------------------------------------------------------------

// A ship record changed by a store function that takes a Ship.
template <class Change>
auto changeShip(Bytes rec, Change change) {
    Ship s = recordOf<kShipSize>(rec);
    auto r = change(&s);
    copyRecord(s, rec);
    return r;
}

// delete: the record becomes the empty slot of its identifier.
Step zapStep(Words& w) {
    int id = recordId(w.kind, w.rec);
    setResultf(w.interp, "ship%d zapped", id);
    changeShip(w.rec, [id](Ship* s) { return zapShip(s, id); });
    return Step::Done;
}

// load type: fits the ship out as the hull that the type names.
Step loadStep(Words& w) {
    if (!w.more()) {
        setResult(w.interp, "No ship type specified");
        return Step::Fail;
    }
    const std::string type = textToBytes(w.argv[w.next]);
    if (changeShip(w.rec, [&type](Ship* s) { return loadShip(s, type.c_str()); }) != 0) {
        storeResult(w.interp, _ship_result, TCL_ERROR);
        return Step::Fail;
    }
    std::string loaded = "Ship '" + bytesToText(hullname(sword(w.rec.data(), sh::hull))) + "' loaded";
    setResult(w.interp, loaded.c_str());
    return Step::Done;
}

// loc and way: "x y" as one word, or x and y as two.
Step pairStep(Words& w, std::size_t xOff, std::size_t yOff) {
    const char* first = w.value();
    if (first == nullptr) return Step::Fail;
    std::string x, y;
    if (const char* blank = std::strchr(first, ' ')) {
        x.assign(first, blank);
        y = blank + 1;
    } else {
        const char* second = w.value();
        if (second == nullptr) return Step::Fail;
        x = first;
        y = second;
    }
    const char* keyword = xOff == sh::x ? "loc" : "way";
    long nx = 0, ny = 0;
    if (!w.number(keyword, x.c_str(), -32768, 32767, &nx) || !w.number(keyword, y.c_str(), -32768, 32767, &ny))
        return Step::Fail;
    setWord(w.rec.data(), xOff, low16(nx));
    setWord(w.rec.data(), yOff, low16(ny));
    return Step::Next;
}

// hull: a number other than 0 is the hull; anything else is a type to fit
// the ship out as, and a type that fits no hull is passed over.
Step hullStep(Words& w) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    long n = readNumber(v);
    // Under strict editing a word that Tcl reads as an integer is a hull number and must fit the word.
    if (w.strict && n != 0 && !w.number("hull", v, -32768, 32767, &n)) return Step::Fail;
    if (n != 0) {
        setWord(w.rec.data(), sh::hull, low16(n));
    } else if (changeShip(w.rec, [type = textToBytes(v)](Ship* s) { return loadShip(s, type.c_str()); }) != 0 &&
               w.strict) {
        // Under strict editing a type that fits no hull is an error, not passed over.
        Tcl_SetObjResult(w.interp, Tcl_ObjPrintf("hull: no hull type \"%s\" in hullspec.dat", v));
        valueCode(w.interp, "hull", v);
        return Step::Fail;
    }
    return Step::Next;
}

// mission: kill, tow [target], inter [target] or a number; the tow and
// intercept targets hold only while their mission does.
Step missionStep(Words& w) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    std::uint8_t* rec = w.rec.data();
    bool refused = false;
    auto target = [&](std::size_t off) {
        long t = 0;
        if (!w.more()) return;
        if (w.number("mission", w.argv[w.next++], -32768, 32767, &t))
            setWord(rec, off, low16(t));
        else
            refused = true;
    };
    // Under strict editing the words only whole: "killer" is no kill.
    auto named = [&](const char* word, std::size_t n) { return w.strict ? std::strcmp(v, word) == 0 : beginsWith(v, word, n); };
    if (named("kill", 4)) {
        setWord(rec, sh::mission, 4);
    } else if (named("tow", 3)) {
        setWord(rec, sh::mission, 7);
        target(sh::tow);
    } else if (named("inter", 5)) {
        setWord(rec, sh::mission, 8);
        target(sh::intr);
    } else {
        long m = 0;
        if (!w.number("mission", v, -32768, 32767, &m)) return Step::Fail;
        setWord(rec, sh::mission, low16(m));
    }
    if (refused) return Step::Fail;
    if (word(rec, sh::mission) != 8) setWord(rec, sh::intr, 0);
    if (word(rec, sh::mission) != 7) setWord(rec, sh::tow, 0);
    return Step::Next;
}

// A text field (name, fc): the value's first `width` characters, the rest filled.
Step textStep(Words& w, const char* keyword, std::size_t off, std::size_t width, std::uint8_t fill) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    if (!w.text(keyword, v, width)) return Step::Fail;
    storeTextField(w.rec.data() + off, width, v, fill);
    return Step::Next;
}

Step shipStep(Words& w, int token) {
    switch (token) {
        case T_DELETE: return zapStep(w);
        case T_LOAD: return loadStep(w);
        case T_LOC: return pairStep(w, sh::x, sh::y);
        case T_WAY: return pairStep(w, sh::wayx, sh::wayy);
        case T_HULL: return hullStep(w);
        case T_MISSION: return missionStep(w);
        case T_NAME: return textStep(w, "name", sh::name, sh::nameSize, ' ');
        case T_FC: return textStep(w, "fc", sh::fc, sh::fcSize, 0);
        default: return Step::NotOwn;
    }
}

// A text field as get shows it: its characters up to a zero byte.
void textResult(Tcl_Interp* interp, ConstBytes rec, std::size_t off, std::size_t width) {
    std::string v(reinterpret_cast<const char*>(rec.data() + off), width);
    setResultFromBytes(interp, v.c_str());
}

// get loc, way, fc and name.
bool shipValue(Tcl_Interp* interp, ConstBytes rec, int token) {
    const std::uint8_t* r = rec.data();
    switch (token) {
        case T_LOC: setResultf(interp, "%d %d", sword(r, sh::x), sword(r, sh::y)); return true;
        case T_WAY: setResultf(interp, "%d %d", sword(r, sh::wayx), sword(r, sh::wayy)); return true;
        case T_FC: textResult(interp, rec, sh::fc, sh::fcSize); return true;
        case T_NAME: textResult(interp, rec, sh::name, sh::nameSize); return true;
        default: return false;
    }
}

// delete and load act on the ship, and get reads nothing by them; hull and
// mission are fields that the ship's own steps set.
constexpr OwnWord ownWords[] = {
    {T_DELETE, Can::Acts},     {T_LOAD, Can::Acts},         {T_LOC, Can::ReadsSets},  {T_WAY, Can::ReadsSets},
    {T_HULL, Can::ReadsSets},  {T_MISSION, Can::ReadsSets}, {T_NAME, Can::ReadsSets}, {T_FC, Can::ReadsSets},
};

// ---- configure, cget and describe ------------------------------------------------------

// Every word of a ship record, signed as get shows them. The 28 bytes after
// supplies are the cargo the ship is told to unload onto a planet, then the
// cargo it is told to transfer to another ship, each with its target.
constexpr Option shipOptions[] = {
    {"-id", sh::id, 2, OptionForm::Identifier, true},
    {"-player", sh::player, 2, OptionForm::Number, true},
    {"-fc", sh::fc, sh::fcSize, OptionForm::Text, false, 1, 0},
    {"-warp", sh::warp, 2, OptionForm::Number, true},
    {"-wayx", sh::wayx, 2, OptionForm::Number, true},
    {"-wayy", sh::wayy, 2, OptionForm::Number, true},
    {"-x", sh::x, 2, OptionForm::Number, true},
    {"-y", sh::y, 2, OptionForm::Number, true},
    {"-drive", sh::drive, 2, OptionForm::Number, true},
    {"-hull", sh::hull, 2, OptionForm::Number, true},
    {"-weapon", sh::weapon, 2, OptionForm::Number, true},
    {"-beams", sh::beams, 2, OptionForm::Number, true},
    {"-bays", sh::bays, 2, OptionForm::Number, true},
    {"-torp", sh::torp, 2, OptionForm::Number, true},
    {"-ordnance", sh::ordnance, 2, OptionForm::Number, true},
    {"-tubes", sh::tubes, 2, OptionForm::Number, true},
    {"-mission", sh::mission, 2, OptionForm::Number, true},
    {"-enemy", sh::enemy, 2, OptionForm::Number, true},
    {"-tow", sh::tow, 2, OptionForm::Number, true},
    {"-damage", sh::damage, 2, OptionForm::Number, true},
    {"-crew", sh::crew, 2, OptionForm::Number, true},
    {"-clans", sh::clans, 2, OptionForm::Number, true},
    {"-name", sh::name, sh::nameSize, OptionForm::Text, false, 1, ' '},
    {"-fuel", sh::fuel, 2, OptionForm::Number, true},
    {"-trit", sh::tritanium, 2, OptionForm::Number, true},
    {"-dur", sh::duranium, 2, OptionForm::Number, true},
    {"-moly", sh::molybdenum, 2, OptionForm::Number, true},
    {"-supplies", sh::supplies, 2, OptionForm::Number, true},
    {"-unloadfuel", sh::spare + 0, 2, OptionForm::Number, true},
    {"-unloadtrit", sh::spare + 2, 2, OptionForm::Number, true},
    {"-unloaddur", sh::spare + 4, 2, OptionForm::Number, true},
    {"-unloadmoly", sh::spare + 6, 2, OptionForm::Number, true},
    {"-unloadclans", sh::spare + 8, 2, OptionForm::Number, true},
    {"-unloadsupplies", sh::spare + 10, 2, OptionForm::Number, true},
    {"-unloadplanet", sh::spare + 12, 2, OptionForm::Number, true},
    {"-transferfuel", sh::spare + 14, 2, OptionForm::Number, true},
    {"-transfertrit", sh::spare + 16, 2, OptionForm::Number, true},
    {"-transferdur", sh::spare + 18, 2, OptionForm::Number, true},
    {"-transfermoly", sh::spare + 20, 2, OptionForm::Number, true},
    {"-transferclans", sh::spare + 22, 2, OptionForm::Number, true},
    {"-transfersupplies", sh::spare + 24, 2, OptionForm::Number, true},
    {"-transfership", sh::spare + 26, 2, OptionForm::Number, true},
    {"-intercept", sh::intr, 2, OptionForm::Number, true},
    {"-credits", sh::credits, 2, OptionForm::Number, true},
};

// The ship's owner, hull, engine, beam and torpedo by name (numbers where no file names them).
void describeShip(Tcl_Obj* list, ConstBytes rec) {
    const std::uint8_t* r = rec.data();
    int owner = sword(r, sh::player), hull = sword(r, sh::hull), drive = sword(r, sh::drive);
    int weapon = sword(r, sh::weapon), torp = sword(r, sh::torp);
    appendNamed(list, "id", sword(r, sh::id), {});
    appendNamed(list, "owner", owner, raceName(owner, RaceForm::Long));
    appendNamed(list, "hull", hull, hullName(hull));
    appendNamed(list, "engine", drive, partName(PartKind::Engine, drive));
    appendNamed(list, "beam", weapon, partName(PartKind::Beam, weapon));
    appendNamed(list, "torpedo", torp, partName(PartKind::Torpedo, torp));
}

const StoreText* openShips() {
    openShipStoreOnce();  // a failure shows in the fetches and saves that follow
    return nullptr;
}

}  // namespace

const std::span<const Field> shipFields(shipFieldTable);

const Kind shipKind = {
    .name = "ship", .noun = "ship", .nouns = "ships",
    .size = kShipSize, .idOffset = sh::id, .playerOffset = sh::player, .text = shipText,
    // the store
    .open = openShips, .fetch = fetchInto<kShipSize, getShip>, .save = saveFrom<kShipSize, putShip>,
    .print = formOf<kShipSize, printShip>, .list = formOf<kShipSize, listShip>,
    // list and enum
    .locMissing = LocMissing::Origin, .listFreeRefusal = "'ship list -free' is invalid; try 'ship enum -free'",
    .locate = nullptr, .select = selectShip,
    .fetchFailure = "getShip(%d) failed.\n", .quietFree = false,
    // bang
    .clear = clearShip, .keeps = nullptr,
    // object commands
    .fields = shipFieldTable, .ownWords = ownWords, .step = shipStep, .value = shipValue, .unknownValue = "",
    .usage = kShipUsage, .objectUsage = kObjectUsage,
    // files opened anew
    .file = "ship.hst", .generation = shipGeneration, .records = shipRecords,
    // check
    .recordRules = shipRecordRules,
    // configure, cget and describe
    .options = shipOptions, .describe = describeShip,
    // new and remove
    .makeNew = newShipRecord, .newArgs = "?-owner N? ?-hull TYPE? ?-at X Y | -planet N?",
    .newDoes = "a new ship in the first free slot, unsaved, in the object command shipN",
    .newWords = newShipWords,
    .saveCleared = saveFrom<kShipSize, putShip>,
};

}  // namespace zembra
