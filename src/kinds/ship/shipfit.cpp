// Fitting a ship out by hull type, and the cargo a hull or a ship holds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/numbers.h"
#include "kinds/ship/libship.h"

namespace zembra {

namespace {

// The most ordnance a new ship starts with.
constexpr int kNewShipOrdnance = 50;
// What names no hull.
constexpr int kNoHull = kHulls + 1;

std::string upperCase(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The hull that a type names: its number when it reads as one above 0, else the
// first hull whose 30 stored characters contain it; kNoHull when none does.
int chooseHull(const std::string& type) {
    int n = slow16(readNumber(type.c_str()));
    if (n > 0) return n;
    for (int h = 1; h <= kHulls; ++h) {
        const Hullspec* hull = hullRecord(h);
        std::string_view name(reinterpret_cast<const char*>(hull->data() + hs::name), hs::nameSize);
        if (name.find(type) != std::string_view::npos) return h;
    }
    return kNoHull;
}

// An empty slot becomes a new ship: everything but its id cleared, then the
// fields every new ship starts with. Ship 203 gets the friendly code AAD.
void makeNewShip(Ship* s) {
    int id = sword(s->data(), sh::id);
    s->fill(0);
    setWord(s->data(), sh::id, static_cast<std::uint16_t>(id));
    setWord(s->data(), sh::x, 2000);
    setWord(s->data(), sh::y, 2000);
    setWord(s->data(), sh::drive, 9);
    setWord(s->data(), sh::weapon, 2);
    setWord(s->data(), sh::fuel, 1);
    setWord(s->data(), sh::mission, 4);
    std::uint8_t* fc = s->data() + sh::fc;
    fc[0] = 'A';
    fc[1] = static_cast<std::uint8_t>('A' + (id / 10) % 10);
    fc[2] = static_cast<std::uint8_t>('A' + id % 10);
}

// "%16.16s %u" of the hull's name and the ship's id, padded to 20 characters.
void nameAfterHull(Ship* s, const Hullspec& hull) {
    char hullName[hs::nameSize + 1] = {};
    std::memcpy(hullName, hull.data() + hs::name, hs::nameSize);
    char text[64];
    std::snprintf(text, sizeof text, "%16.16s %u", hullName, static_cast<unsigned>(word(s->data(), sh::id)));
    std::size_t len = std::strlen(text);
    std::uint8_t* name = s->data() + sh::name;
    std::memset(name, ' ', sh::nameSize);
    std::memcpy(name, text, std::min(len, sh::nameSize));
}

}  // namespace

int loadShip(Ship* s, const char* type) {
    _ship_result.reset();
    if (s == nullptr || sword(s->data(), sh::id) < 1 || sword(s->data(), sh::id) > kRecords) {
        _ship_result.set("loadShip(): bad ID, can't load ship.\n");
        return 1;
    }
    std::string wanted = upperCase(type);
    if (!hullTableLoaded()) loadHullspec();
    if (!hullTableLoaded()) {
        _ship_result.set("couldn't find hullspec.dat");
        return 1;
    }
    int h = chooseHull(wanted);
    if (h > kHulls) {
        _ship_result.set("loadShip(): ship type not found");
        return 1;
    }
    const Hullspec& hull = *hullRecord(h);
    bool newShip = word(s->data(), sh::player) == 0;
    if (newShip) makeNewShip(s);
    setWord(s->data(), sh::hull, static_cast<std::uint16_t>(h));
    setWord(s->data(), sh::crew, word(hull.data(), hs::crew));
    setWord(s->data(), sh::bays, word(hull.data(), hs::bays));
    setWord(s->data(), sh::beams, word(hull.data(), hs::beams));
    setWord(s->data(), sh::tubes, word(hull.data(), hs::tubes));
    if (newShip) {
        bool tubes = sword(s->data(), sh::tubes) > 0, bays = sword(s->data(), sh::bays) > 0;
        if (tubes) setWord(s->data(), sh::torp, 6);
        if (bays || tubes)
            setWord(s->data(), sh::ordnance, static_cast<std::uint16_t>(std::min(maxcargo(h), kNewShipOrdnance)));
    }
    nameAfterHull(s, hull);
    return 0;
}

int maxcargo(int h) {
    _ship_result.reset();
    const Hullspec* hull = hullRecord(h);
    return hull ? word(hull->data(), hs::cargo) : -1;
}

int calcCargo(const Ship* s) {
    _ship_result.reset();
    if (s == nullptr || sword(s->data(), sh::id) < 1 || sword(s->data(), sh::id) > kRecords ||
        word(s->data(), sh::player) > kPlayers) {
        _ship_result.set("calcCargo(): invalid argument");
        return 1;
    }
    std::uint16_t sum = 0;
    for (std::size_t off : {sh::ordnance, sh::fuel, sh::tritanium, sh::duranium, sh::molybdenum, sh::supplies,
                            sh::clans})
        sum = static_cast<std::uint16_t>(sum + word(s->data(), off));
    return sum;
}

}  // namespace zembra
