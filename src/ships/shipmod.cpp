// The ship kind: what ship commands have of their own beside the one kind
// mechanism: the field table, the words that fit out, zap, move and name a
// ship, the selection of list and enum, and the usage texts.
#include "ships/shipmod.h"

#include <cstring>
#include <string>

#include "core/numbers.h"
#include "core/textcodec.h"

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

// token, offset, width, how get shows it, set by a typed number
constexpr Field shipFieldTable[] = {
    {T_HULL, sh::hull, 2, Show::Signed, true},           {T_DRIVE, sh::drive, 2, Show::Signed, true},
    {T_TORP, sh::torp, 2, Show::Signed, true},           {T_LAUNCHER, sh::torp, 2, Show::Signed, true},
    {T_TUBES, sh::tubes, 2, Show::Signed, true},         {T_BEAMS, sh::beams, 2, Show::Signed, true},
    {T_ORDNANCE, sh::ordnance, 2, Show::Signed, true},   {T_TORPS, sh::ordnance, 2, Show::Signed, true},
    {T_FISH, sh::ordnance, 2, Show::Signed, true},       {T_FIGHTERS, sh::ordnance, 2, Show::Signed, true},
    {T_BAYS, sh::bays, 2, Show::Signed, true},           {T_WEAPON, sh::weapon, 2, Show::Signed, true},
    {T_CREW, sh::crew, 2, Show::Signed, true},           {T_ENEMY, sh::enemy, 2, Show::Signed, true},
    {T_WARP, sh::warp, 2, Show::Signed, true},           {T_MISSION, sh::mission, 2, Show::Signed, true},
    {T_DAMAGE, sh::damage, 2, Show::Signed, true},       {T_FUEL, sh::fuel, 2, Show::Signed, true},
    {T_TRIT, sh::tritanium, 2, Show::Signed, true},      {T_DUR, sh::duranium, 2, Show::Signed, true},
    {T_MOLY, sh::molybdenum, 2, Show::Signed, true},     {T_SUPPLIES, sh::supplies, 2, Show::Signed, true},
    {T_CREDITS, sh::credits, 2, Show::Signed, true},     {T_PLAYER, sh::player, 2, Show::Signed, true},
    {T_CLANS, sh::clans, 2, Show::Signed, true},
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
    setWord(w.rec.data(), xOff, low16(readNumber(x.c_str())));
    setWord(w.rec.data(), yOff, low16(readNumber(y.c_str())));
    return Step::Next;
}

// hull: a number other than 0 is the hull; anything else is a type to fit
// the ship out as, and a type that fits no hull is passed over.
Step hullStep(Words& w) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    long n = readNumber(v);
    if (n != 0)
        setWord(w.rec.data(), sh::hull, low16(n));
    else
        changeShip(w.rec, [type = textToBytes(v)](Ship* s) { return loadShip(s, type.c_str()); });
    return Step::Next;
}

// mission: kill, tow [target], inter [target] or a number; the tow and
// intercept targets hold only while their mission does.
Step missionStep(Words& w) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    std::uint8_t* rec = w.rec.data();
    auto target = [&](std::size_t off) {
        if (w.more()) setWord(rec, off, low16(readNumber(w.argv[w.next++])));
    };
    if (beginsWith(v, "kill", 4)) {
        setWord(rec, sh::mission, 4);
    } else if (beginsWith(v, "tow", 3)) {
        setWord(rec, sh::mission, 7);
        target(sh::tow);
    } else if (beginsWith(v, "inter", 5)) {
        setWord(rec, sh::mission, 8);
        target(sh::intr);
    } else {
        setWord(rec, sh::mission, low16(readNumber(v)));
    }
    if (word(rec, sh::mission) != 8) setWord(rec, sh::intr, 0);
    if (word(rec, sh::mission) != 7) setWord(rec, sh::tow, 0);
    return Step::Next;
}

// A text field (name, fc): the value's first `width` characters, the rest filled.
Step textStep(Words& w, std::size_t off, std::size_t width, std::uint8_t fill) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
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
        case T_NAME: return textStep(w, sh::name, sh::nameSize, ' ');
        case T_FC: return textStep(w, sh::fc, sh::fcSize, 0);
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

constexpr Token ownWords[] = {T_DELETE, T_LOAD, T_LOC, T_WAY, T_HULL, T_MISSION, T_NAME, T_FC};
constexpr Token stepOnly[] = {T_DELETE, T_LOAD};  // they act on the ship; get reads nothing by them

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
    .file = "ship.hst", .generation = shipGeneration,
    .stepOnly = stepOnly,
};

}  // namespace zembra
