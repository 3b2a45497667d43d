// The ship command (ship get/free/list/enum/bang) and the ship object commands.
#include "ships/shipmod.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/datafile.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "shell/hosttok.h"

namespace zembra {

int _shipopened = 0;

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

int shipId(const Ship& s) { return sword(s.data(), sh::id); }

// ---- the ship command -------------------------------------------------------------

int ShipCmdHelp(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(kShipUsage), TCL_STATIC);
    return TCL_OK;
}

void releaseShip(ClientData record) { releaseRecord<kShipSize>(record); }

// ship get n: fetches ship n into the new object command "ship<n>".
int ShipCmdGet(Tcl_Interp* interp, int argc, const char** argv) {
    return getSubcommand(interp, argc, argv, "ship", getShip, _ship_result, ShipObjectCmd, releaseShip);
}

// ship free n: deletes "ship<n>" without saving its record.
int ShipCmdFree(Tcl_Interp* interp, int argc, const char** argv) { return freeSubcommand(interp, argc, argv, "ship"); }

// ship list and ship enum: the saved ships that the option selects, as short
// forms or as identifiers.
int ShipCmdList(Tcl_Interp* interp, int argc, const char** argv, bool enumerate) {
    ListOption opt;
    if (!readListOption(interp, argc, argv, LocMissing::Origin, &opt)) return TCL_ERROR;
    if (opt.kind == ListOption::Free && !enumerate) {
        Tcl_SetResult(interp, const_cast<char*>("'ship list -free' is invalid; try 'ship enum -free'"), TCL_STATIC);
        return TCL_ERROR;
    }
    bool atLocation = opt.kind == ListOption::Loc && opt.y != 0;
    auto select = [&](const Ship& s) {
        unsigned player = word(s.data(), sh::player);
        bool owner = opt.player >= 0 ? player == static_cast<unsigned>(opt.player) : player >= 1 && player <= 11;
        return owner && (!atLocation || (sword(s.data(), sh::x) == opt.x && sword(s.data(), sh::y) == opt.y));
    };
    auto show = [](const Ship* s) {
        listShip(s);
        return _ship_result.c_str();
    };
    Tcl_ResetResult(interp);
    walkRecords(interp, enumerate, "getShip(%d) failed.\n", getShip, select, show);
    return TCL_OK;
}

// ship bang: clears every owned ship in ship.hst and its position record.
int ShipCmdBang(Tcl_Interp* interp) {
    for (int n = 1; n <= nships; ++n) {
        std::unique_ptr<Ship> s = getShip(n);
        if (!s || word(s->data(), sh::player) == 0) continue;
        setWord(s->data(), sh::player, 0);
        putShip(s.get());  // a failed save is passed over
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// ---- the words of an object command -------------------------------------------------

// One step of the word loop: the keyword is argv[*next - 1]; values are taken
// from argv[*next] on.
struct Words {
    Tcl_Interp* interp;
    Ship* ship;
    int argc;
    const char** argv;

    const char* value(int* next) const { return takeValue(interp, argc, argv, next); }


    Step clear() const {
        int id = shipId(*ship);
        setResultf(interp, "ship%d zapped", id);
        zapShip(ship, id);
        return Step::Done;
    }

    Step load(int* next) const {
        if (*next >= argc) {
            setResult(interp, "No ship type specified");
            return Step::Fail;
        }
        if (loadShip(ship, textToBytes(argv[*next]).c_str()) != 0) {
            storeResult(interp, _ship_result, TCL_ERROR);
            return Step::Fail;
        }
        std::string loaded = "Ship '" + bytesToText(hullname(sword(ship->data(), sh::hull))) + "' loaded";
        setResult(interp, loaded.c_str());
        return Step::Done;
    }


    // Deletes this command; its record is released, so nothing may touch it after.
    Step free() const {
        deleteObjectCommand(interp, "ship", shipId(*ship));
        return Step::Done;
    }

    // loc and way: "x y" as one word, or x and y as two.
    Step pair(int* next, std::size_t xOff, std::size_t yOff) const {
        const char* first = value(next);
        if (first == nullptr) return Step::Fail;
        std::string x, y;
        if (const char* blank = std::strchr(first, ' ')) {
            x.assign(first, blank);
            y = blank + 1;
        } else {
            const char* second = value(next);
            if (second == nullptr) return Step::Fail;
            x = first;
            y = second;
        }
        setWord(ship->data(), xOff, low16(readNumber(x.c_str())));
        setWord(ship->data(), yOff, low16(readNumber(y.c_str())));
        return Step::Next;
    }

    // hull: a number other than 0 is the hull; anything else is a type to fit
    // the ship out as, and a type that fits no hull is passed over.
    Step hull(int* next) const {
        const char* v = value(next);
        if (v == nullptr) return Step::Fail;
        long n = readNumber(v);
        if (n != 0)
            setWord(ship->data(), sh::hull, low16(n));
        else
            loadShip(ship, textToBytes(v).c_str());
        return Step::Next;
    }

    // mission: kill, tow [target], inter [target] or a number; the tow and
    // intercept targets hold only while their mission does.
    Step mission(int* next) const {
        const char* v = value(next);
        if (v == nullptr) return Step::Fail;
        std::uint8_t* rec = ship->data();
        auto target = [&](std::size_t off) {
            if (*next < argc) setWord(rec, off, low16(readNumber(argv[(*next)++])));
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

    // A text field: the value's first `width` characters, the rest filled.
    Step text(int* next, std::size_t off, std::size_t width, std::uint8_t fill) const {
        const char* v = value(next);
        if (v == nullptr) return Step::Fail;
        storeTextField(ship->data() + off, width, v, fill);
        return Step::Next;
    }

    Step number(int* next, const Field& f) const {
        const char* v = value(next);
        if (v == nullptr) return Step::Fail;
        setField(ship->data(), f, readNumber(v));
        return Step::Next;
    }

    Step operator()(std::int16_t token, int* next) const {
        switch (token) {
            case T_PRINT:
            case T_DUMP: return formStep(interp, printShip, ship, _ship_result);
            case T_LIST: return formStep(interp, listShip, ship, _ship_result);
            case T_DELETE: return clear();
            case T_LOAD: return load(next);
            case T_SAVE: return saveObjectStep(interp, "ship", shipId(*ship), putShip, ship, _ship_result);
            case T_FREE: return free();
            case T_LOC: return pair(next, sh::x, sh::y);
            case T_WAY: return pair(next, sh::wayx, sh::wayy);
            case T_HULL: return hull(next);
            case T_MISSION: return mission(next);
            case T_NAME: return text(next, sh::name, sh::nameSize, ' ');
            case T_FC: return text(next, sh::fc, sh::fcSize, 0);
            default: break;
        }
        const Field* f = findField(shipFields, token);
        if (f != nullptr && f->settable) return number(next, *f);
        return Step::Unsupported;
    }
};

// A text field as get shows it: its characters up to a zero byte.
void textResult(Tcl_Interp* interp, const Ship& s, std::size_t off, std::size_t width) {
    std::string v(reinterpret_cast<const char*>(s.data() + off), width);
    v.resize(std::strlen(v.c_str()));
    setResultFromBytes(interp, v.c_str());
}

}  // namespace

const std::span<const Field> shipFields(shipFieldTable);

int ShipCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    if (!_shipopened) {
        openShip(directory);  // a failure shows in the fetches and saves that follow
        _shipopened = 1;
    }
    static const KindSubcommands subs = {ShipCmdHelp, ShipCmdGet, ShipCmdFree, ShipCmdList, ShipCmdBang};
    return runSubcommand(interp, argc, argv, subs);
}

int ShipObjectCmdHelp(Tcl_Interp* interp) {
    Tcl_SetResult(interp, const_cast<char*>(kObjectUsage), TCL_STATIC);
    return TCL_OK;
}

int getshipvalue(Tcl_Interp* interp, const Ship* s, int token) {
    Tcl_ResetResult(interp);
    if (s == nullptr) return TCL_OK;
    switch (token) {
        case T_LOC: setResultf(interp, "%d %d", sword(s->data(), sh::x), sword(s->data(), sh::y)); return TCL_OK;
        case T_WAY:
            setResultf(interp, "%d %d", sword(s->data(), sh::wayx), sword(s->data(), sh::wayy));
            return TCL_OK;
        case T_FC: textResult(interp, *s, sh::fc, sh::fcSize); return TCL_OK;
        case T_NAME: textResult(interp, *s, sh::name, sh::nameSize); return TCL_OK;
        default: break;
    }
    if (const Field* f = findField(shipFields, token)) fieldResult(interp, s->data(), *f);
    return TCL_OK;
}

int ShipObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv) {
    Ship* ship = static_cast<Ship*>(record);
    if (argc < 2) {
        printShip(ship);
        setResultFromBytes(interp, _ship_result.c_str());
        return TCL_OK;
    }
    if (beginsWith(argv[1], "?", 1)) return ShipObjectCmdHelp(interp);
    if (beginsWith(argv[1], "get", 3)) return getshipvalue(interp, ship, argc > 2 ? findToken(argv[2]) : static_cast<int>(T_LOC));
    return runWords(interp, argc, argv, Words{interp, ship, argc, argv});
}

}  // namespace zembra
