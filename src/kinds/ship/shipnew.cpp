// ship new: a new ship in the first free slot of ship.hst, owned, placed and,
// with -hull, fitted out as the fitting words fit an empty slot.
#include <cstring>
#include <iterator>
#include <string>

#include "core/numbers.h"
#include "core/textcodec.h"
#include "kinds/typed.h"
#include "kinds/planet/libpdata.h"
#include "kinds/ship/shipmod.h"

namespace zembra {

namespace {

// Where a new ship stands when no option places it: the middle of the map,
// where the fitting words put a new ship.
constexpr int kMiddle = 2000;

// What the words after "ship new" ask for.
struct NewShipWords {
    int owner = 0;  // 0: the first player that gen.hst enables
    const char* hull = nullptr;
    bool at = false;
    long x = kMiddle, y = kMiddle;
    int planet = 0;  // 0: none
};

}  // namespace

// The options, sorted, as chooseWord takes them (a whole word or the beginning
// of one), and the count of values that follows each.
constexpr const char* kOptions[] = {"-at", "-hull", "-owner", "-planet"};
constexpr int kValues[] = {2, 1, 1, 1};
static_assert(std::size(kOptions) == std::size(kValues), "a count of values for each option");
constinit const NewWords newShipWords = {.options = kOptions, .values = kValues};

namespace {

bool readWords(Tcl_Interp* interp, int argc, const char** argv, NewShipWords* w) {
    for (int i = 2; i < argc;) {
        int o = 0;
        if (!chooseWord(interp, argv[i], kOptions, "option", &o)) return false;
        const char* option = kOptions[o];
        int values = kValues[o];
        if (i + values >= argc) return missingValue(interp, option);
        const char* v = argv[i + 1];
        long n = 0;
        switch (o) {
            case 0:
                if (!wholeNumber(interp, v, -32768, 32767, "coordinate", &w->x) ||
                    !wholeNumber(interp, argv[i + 2], -32768, 32767, "coordinate", &w->y))
                    return false;
                w->at = true;
                break;
            case 1: w->hull = v; break;
            case 2:
                if (!wholeNumber(interp, v, 1, kPlayers, "owner", &n)) return false;
                w->owner = static_cast<int>(n);
                break;
            default:
                if (!wholeNumber(interp, v, 1, kRecords, "planet", &n)) return false;
                w->planet = static_cast<int>(n);
                break;
        }
        i += 1 + values;
    }
    if (w->at && w->planet != 0) {
        setResult(interp, "ship new: -at and -planet both place the ship; give one of them");
        usageCode(interp, "option", "-planet");
        return false;
    }
    return true;
}

// The first player that gen.hst enables; 0 when it enables none.
int firstEnabledPlayer() {
    CheckContext game = readCheckContext();
    for (int p = 1; p <= kPlayers; ++p)
        if (game.enabled[p]) return p;
    return 0;
}

// The first slot whose record has no owner and that no object command
// holds, into `found`; 0 when there is none, with the result saying why.
int freeSlot(Tcl_Interp* interp, const std::set<int>& held, Bytes found) {
    std::string firstFailure;
    for (int n = 1; n <= kRecords; ++n) {
        std::unique_ptr<Ship> s = getShip(n);
        if (!s) {
            if (firstFailure.empty()) firstFailure = _ship_result.c_str();
            continue;
        }
        if (word(s->data(), sh::player) != 0 || held.count(n) != 0) continue;
        copyRecord(*s, found);
        return n;
    }
    // A slot that cannot be read may be free: its error is the answer.
    if (!firstFailure.empty() && firstFailure.find_first_not_of(" \n") != std::string::npos) {
        setResultf(interp, "ship new: %s", firstFailure.c_str());
        return 0;
    }
    std::string why = "ship new: no free ship slot: every slot of ship.hst has an owner";
    if (!held.empty()) why += " or is held by an object command";
    setResult(interp, why.c_str());
    Tcl_SetErrorCode(interp, "ZEMBRA", "FULL", "ship.hst", static_cast<char*>(nullptr));
    return 0;
}

// -hull: fits the empty slot `s` out as the hull that `type` names (a number
// 1..105 or a piece of a hull's name), as the load word fits one.
bool fitHull(Tcl_Interp* interp, Ship* s, const char* type) {
    Tcl_Obj* word = Tcl_NewStringObj(type, -1);
    Tcl_IncrRefCount(word);
    Tcl_WideInt number = 0;
    bool isNumber = Tcl_GetWideIntFromObj(nullptr, word, &number) == TCL_OK;
    Tcl_DecrRefCount(word);
    bool fits = isNumber ? number >= 1 && number <= kHulls : readNumber(type) <= 0 && type[0] != '\0';
    if (fits) fits = loadShip(s, textToBytes(type).c_str()) == 0;
    if (fits) return true;
    if (!hullTableLoaded()) {
        setResult(interp, "ship new: couldn't find hullspec.dat");
        Tcl_SetErrorCode(interp, "ZEMBRA", "HULLSPEC", static_cast<char*>(nullptr));
        return false;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad hull \"%s\": no hull of hullspec.dat has that number or name", type));
    valueCode(interp, "hull", type);
    return false;
}

}  // namespace

// ship new ?-owner N? ?-hull TYPE? ?-at X Y | -planet N?: the record that a
// bang leaves in the first free slot (no owner, friendly code MOO, name
// Dull), or with -hull the new ship that the fitting words make there (see
// loadShip); then the owner (by default the first player gen.hst enables)
// and the position (-at, the position of planet N in xyplan.hst, or the
// middle of the map).
bool newShipRecord(Tcl_Interp* interp, int argc, const char** argv, const std::set<int>& held, int* n, Bytes found,
                 Bytes rec) {
    NewShipWords w;
    if (!readWords(interp, argc, argv, &w)) return false;
    int owner = w.owner != 0 ? w.owner : firstEnabledPlayer();
    if (owner == 0) {
        setResult(interp, "ship new: gen.hst enables no player; give the owner with -owner");
        Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", "OWNER", static_cast<char*>(nullptr));
        return false;
    }
    if (w.planet != 0) {
        if (!ensurePlanetStore()) {
            setResultf(interp, "ship new: %s", pdataText().c_str());
            return false;
        }
        const Xyplan* at = getxyplan(w.planet);
        w.x = sword(at->data(), xy::x);
        w.y = sword(at->data(), xy::y);
    }
    int slot = freeSlot(interp, held, found);
    if (slot == 0) return false;
    Ship s;
    zapShip(&s, slot);
    if (w.hull != nullptr && !fitHull(interp, &s, w.hull)) return false;
    setWord(s.data(), sh::player, static_cast<std::uint16_t>(owner));
    setWord(s.data(), sh::x, low16(w.x));
    setWord(s.data(), sh::y, low16(w.y));
    copyRecord(s, rec);
    *n = slot;
    return true;
}

}  // namespace zembra
