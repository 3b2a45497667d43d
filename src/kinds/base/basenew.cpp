// base new PLANET: a new starbase at a planet that has an owner and no
// starbase, owned by the planet's owner.
#include <string>

#include "kinds/base/basemod.h"
#include "kinds/typed.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

namespace {

// A starbase as list and enum count one: active (a mission above 0) and owned.
bool isStarbase(const Base& b) { return sword(b.data(), bs::mission) > 0 && isPlayer(sword(b.data(), bs::player)); }

// A refusal of base new for planet n: "base new: planet <n> " and why, with
// errorCode {ZEMBRA <code> base<n>}.
bool refused(Tcl_Interp* interp, const char* code, int n, const std::string& why) {
    std::string name = "base" + std::to_string(n);
    setResultf(interp, "base new: planet %d %s", n, why.c_str());
    Tcl_SetErrorCode(interp, "ZEMBRA", code, name.c_str(), static_cast<char*>(nullptr));
    return false;
}

}  // namespace

// All zeros but the identifier, the planet's owner, mission 1 (the least
// that makes a starbase active) and each tech level 1, the least there is.
// Refused for a planet without owner, one whose owner xyplan.hst does not
// record yet (the save would refuse the starbase), and one that has a
// starbase.
bool newBaseRecord(Tcl_Interp* interp, int argc, const char** argv, const std::set<int>&, int* n, Bytes found,
                   Bytes rec) {
    if (argc != 3) return wrongArgs(interp, "base new PLANET");
    long id = 0;
    if (!wholeNumber(interp, argv[2], 1, kRecords, "planet", &id)) return false;
    int p = static_cast<int>(id);
    std::unique_ptr<Base> b = getBase(p);
    if (!b) return storeResult(interp, baseText(), TCL_ERROR), false;
    if (isStarbase(*b)) return refused(interp, "EXISTS", p, "has a starbase already");
    std::unique_ptr<Pdata> planet = getPdata(p);
    if (!planet) return storeResult(interp, pdataText(), TCL_ERROR), false;
    int owner = sword(planet->data(), pd::player);
    if (!isPlayer(owner)) return refused(interp, "UNOWNED", p, "has no owner");
    int recorded = sword(getxyplan(p)->data(), xy::owner);
    if (recorded != owner)
        return refused(interp, "MISMATCH", p,
                       "is player " + std::to_string(owner) + "'s, but xyplan.hst records owner " +
                           std::to_string(recorded) + " for it; save the planet first");
    copyRecord(*b, found);
    std::fill(rec.begin(), rec.end(), std::uint8_t{0});
    std::uint8_t* r = rec.data();
    setWord(r, bs::id, static_cast<std::uint16_t>(p));
    setWord(r, bs::player, static_cast<std::uint16_t>(owner));
    setWord(r, bs::mission, 1);
    for (std::size_t tech : {bs::hulltech, bs::engtech, bs::weapontech, bs::torptech}) setWord(r, tech, 1);
    *n = p;
    return true;
}

}  // namespace zembra
