// The long and short forms of a ship, and hull names as the forms show them.
#include <cstring>

#include "kinds/forms.h"
#include "kinds/ship/libship.h"

namespace zembra {

namespace {

unsigned u(const Ship& s, std::size_t off) { return word(s.data(), off); }
int i(const Ship& s, std::size_t off) { return sword(s.data(), off); }

// One character of the friendly code; a zero byte shows as a blank so that the
// line goes on after it.
int fcChar(const Ship& s, std::size_t k) {
    std::uint8_t c = s[sh::fc + k];
    return c == 0 ? ' ' : c;
}

// The ship's 20 name characters as a text; a zero byte ends it early.
struct ShipName {
    char text[sh::nameSize + 1] = {};
    explicit ShipName(const Ship& s) { std::memcpy(text, s.data() + sh::name, sh::nameSize); }
};

// The 30 stored characters of the ship's hull when the forms show one (a hull
// table and a hull 1..105), else none.
struct HullName {
    char text[hs::nameSize + 1] = {};
    bool shown = false;
    explicit HullName(const Ship& s) {
        if (const Hullspec* h = hullRecord(i(s, sh::hull))) {
            std::memcpy(text, h->data() + hs::name, hs::nameSize);
            shown = true;
        }
    }
};

}  // namespace

int printShip(const Ship* p) {
    if (!beginForm(_ship_result, p, "printShip(): ship is null")) return 1;
    const Ship& s = *p;
    ShipName name(s);
    _ship_result.format("ID: %3u  player %2u %c%c%c %20.20s", u(s, sh::id), u(s, sh::player), fcChar(s, 0),
                        fcChar(s, 1), fcChar(s, 2), name.text);
    HullName hull(s);
    if (hull.shown) _ship_result.append("\t%30.30s", hull.text);
    _ship_result.append("\n\twarp %u waypoint (%i,%i) from (%u,%u)\n", u(s, sh::warp), i(s, sh::wayx),
                        i(s, sh::wayy), u(s, sh::x), u(s, sh::y));
    _ship_result.append("\tdrive %u hull %u damage %u crew %u enemy %u mission %u", u(s, sh::drive),
                        u(s, sh::hull), u(s, sh::damage), u(s, sh::crew), u(s, sh::enemy), u(s, sh::mission));
    switch (u(s, sh::mission)) {
        case 8: _ship_result.append(" intr %u\n", u(s, sh::intr)); break;
        case 7: _ship_result.append(" tow %u\n", u(s, sh::tow)); break;
        default: _ship_result.append("\n"); break;
    }
    if (u(s, sh::bays) != 0)
        _ship_result.append("\tweapon %u x %u, bays %u fighters %u\n", u(s, sh::weapon), u(s, sh::beams),
                            u(s, sh::bays), u(s, sh::ordnance));
    else if (u(s, sh::tubes) != 0)
        _ship_result.append("\tweapon %u x %u, torp %u fish %u tubes %u\n", u(s, sh::weapon), u(s, sh::beams),
                            u(s, sh::torp), u(s, sh::ordnance), u(s, sh::tubes));
    _ship_result.append("\t%u Fuel  %u Tri  %u Dur  %u Moly  %u Col  %u Sup  %u Mc\n", u(s, sh::fuel),
                        u(s, sh::tritanium), u(s, sh::duranium), u(s, sh::molybdenum), u(s, sh::clans),
                        u(s, sh::supplies), u(s, sh::credits));
    return 0;
}

int listShip(const Ship* p) {
    if (!beginForm(_ship_result, p, "listShip(): ship is null")) return 1;
    const Ship& s = *p;
    if (u(s, sh::player) == 0) {  // an empty slot has no short form
        if (i(s, sh::hull) > 106)
            _ship_result.format("listShip(): invalid hull %u on ship %u\n", u(s, sh::hull), u(s, sh::id));
        return 1;
    }
    if (!hullTableLoaded()) loadHullspec();
    ShipName name(s);
    _ship_result.format("%3u: %2up %c%c%c %2um (%u,%u) %20.20s", u(s, sh::id), u(s, sh::player), fcChar(s, 0),
                        fcChar(s, 1), fcChar(s, 2), u(s, sh::mission), u(s, sh::x), u(s, sh::y), name.text);
    HullName hull(s);
    if (hull.shown)
        _ship_result.append("  %28.28s\n", hull.text);
    else
        _ship_result.append("\n");
    return 0;
}

const char* hullname(int h) {
    char* text = hullNameAnswer();
    std::memset(text, 0, hs::nameSize + 1);
    if (const Hullspec* hull = hullRecord(h)) {
        std::memcpy(text, hull->data() + hs::name, hs::nameSize);
        for (std::size_t k = hs::nameSize - 1; k > 0 && text[k] == ' '; --k) text[k] = '\0';
    }
    return text;
}

void cleanString(char* buf, std::size_t len) {
    _ship_result.reset();
    if (buf == nullptr) return;
    for (std::size_t k = 0; k < len; ++k) {
        unsigned char c = static_cast<unsigned char>(buf[k]);
        if (c < 32 || c > 126) buf[k] = ' ';
    }
}

}  // namespace zembra
