// zembra-gen: writes a complete, invented game host directory.
//
//   zembra-gen DIR [--seed N] [--omit FILE]... [--truncate FILE=BYTES]... [--faults]
//
// Writes gen.hst, ship.hst, shipxy.hst, pdata.hst, xyplan.hst, planet.nm,
// bdata.hst and hullspec.dat into DIR (created when missing): eleven enabled
// players, 500 planets with invented names, owners, minerals and natives, a few
// dozen ships per player, starbases at the home planets and 105 invented hulls;
// and beside them the names of the races (race.nm), of the engines, beams and
// torpedoes (engspec.dat, beamspec.dat, torpspec.dat) and the hulls each race
// builds (truehull.dat).
// The same seed always gives the same bytes. --omit leaves a file out and
// --truncate cuts one to a length, for test fixtures. The game is one that
// `check` finds sound; --faults breaks one rule in each of eight records.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/record.h"

using zembra::kPlayers;
using zembra::kRecords;
using zembra::setDword;
using zembra::setWord;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Hull numbers run from 1 to this. makeHullspec, makeTruehull and makeShips share it, so a hull
// number they write always has a record in hullspec.dat.
constexpr int kHulls = 105;

class Rng {
public:
    explicit Rng(unsigned seed) : g_(seed) {}
    // Takes a remainder of the raw engine output instead of using a standard distribution: the
    // standard fixes the sequence of mt19937 but leaves the distributions' results to each
    // library. The result is 0 to n - 1, and n must be above zero.
    int below(int n) { return static_cast<int>(g_() % static_cast<unsigned>(n)); }
    // Both ends are included: between(3, 7) is 3 + below(5), so 3 to 7. It uses one draw even when
    // lo equals hi.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(g_() & 0xFF); }
    char letter() { return static_cast<char>('A' + below(26)); }

private:
    std::mt19937 g_;
};

// Pads short text with blanks and cuts long text at the width, with no terminating zero. The
// caller must make sure that off + width lies inside b, as nothing is checked here.
void putText(Bytes& b, std::size_t off, std::size_t width, const std::string& s) {
    for (std::size_t i = 0; i < width; ++i) b[off + i] = static_cast<std::uint8_t>(i < s.size() ? s[i] : ' ');
}

// The bounds 20, 11 and 11 must match the lengths of the three lists. The longest result is 14
// characters (4 + 3 + 4 and a suffix of 3), so it fits the 20-byte name fields uncut.
std::string inventName(Rng& r) {
    static const char* first[] = {"Ka", "Vel", "Or", "Tri", "Zan", "Mo", "Ep", "Ul", "Dra", "Si",
                                  "Qua", "Ne", "Bri", "Ho", "Ix", "Lu", "Fen", "Ar", "Ceto", "Gal"};
    static const char* mid[] = {"ra", "no", "li", "ve", "sto", "mi", "da", "qu", "re", "tha", ""};
    static const char* last[] = {"nis", "ron", "tar", "lia", "mos", "dor", "vex", "pha", "rion", "ssa", "kel"};
    std::string n = first[r.below(20)];
    n += mid[r.below(11)];
    n += last[r.below(11)];
    if (r.below(6) == 0) {
        // One draw per statement: the order of draws inside one expression is open.
        char numeral = static_cast<char>('I' + r.below(2));
        bool twice = r.below(2) != 0;
        n += std::string(" ") + numeral + (twice ? "I" : "");
    }
    return n;
}

// The braces make the three draws happen from left to right, which function arguments would not
// promise. The result is three characters long, and the callers copy exactly three.
std::string friendlyCode(Rng& r) { return {r.letter(), static_cast<char>('a' + r.below(26)), r.letter()}; }

// What the makers need to know of a planet before its records are written. Owner 0 means nobody's;
// otherwise it is the player's number.
struct Planet {
    int x, y, owner;
    bool home;
};

// Each vector is the whole image of one file, built in memory and written by main only at the end,
// so breakRules can still change records in several files.
struct Game {
    Bytes gen, ship, shipxy, pdata, xyplan, names, bdata, hullspec;
    Bytes races, engspec, beamspec, torpspec, truehull;
};

// ---- the names of races and parts ----------------------------------------------------
//
// Fixed tables, drawing nothing from the generator, so that every other file
// keeps the bytes it has for a seed.

struct Race {
    const char* full;       // 30 bytes
    const char* shortName;  // 20 bytes
    const char* adjective;  // 12 bytes
};
// Needs an entry for each of the kPlayers places: a missing one would hold null pointers, from
// which putText's string argument cannot be made.
constexpr Race kRaces[kPlayers] = {
    {"The Amber Concord of Veyl", "Amber Concord", "Amber"},
    {"The Free Tidewalkers", "Tidewalkers", "Tidal"},
    {"The Glass Hegemony", "Glass Hegemony", "Glassborn"},
    {"The Ossuary Choir", "Ossuary Choir", "Choral"},
    {"The Lantern Guilds", "Lantern Guilds", "Lantern"},
    {"The Thornback Clans", "Thornbacks", "Thornback"},
    {"The Quiet Ledger", "Quiet Ledger", "Ledger"},
    {"The Saffron Mechanists", "Mechanists", "Saffron"},
    {"The Drift Nomads of Ulm", "Drift Nomads", "Nomad"},
    {"The Cinder Republic", "Cinder Republic", "Cinder"},
    {"The Ninefold Orchard", "Ninefold Orchard", "Orchard"},
};

// race.nm: the 11 long names, then the 11 short ones, then the 11 adjectives.
Bytes makeRaces() {
    Bytes b(kPlayers * (30 + 20 + 12), ' ');
    for (std::size_t p = 0; p < kPlayers; ++p) {
        putText(b, p * 30, 30, kRaces[p].full);
        // The names are grouped by kind, not by race. The third race has its long name at 60, its
        // short one at 330 + 40 = 370 and its adjective at 550 + 24 = 574.
        putText(b, kPlayers * 30 + p * 20, 20, kRaces[p].shortName);
        putText(b, kPlayers * 50 + p * 12, 12, kRaces[p].adjective);
    }
    return b;
}

// A part file: each record a name of 20 bytes, then `words` words that grow
// with the part's number, then `dwords` double words.
Bytes makeParts(const std::vector<const char*>& names, int words, int dwords) {
    // The record length follows from the two counts: 20 + 10 + 36 = 66 bytes for an engine, 36 for
    // a beam and 38 for a torpedo.
    std::size_t size = 20 + 2 * static_cast<std::size_t>(words) + 4 * static_cast<std::size_t>(dwords);
    Bytes b(names.size() * size, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t at = i * size;
        int n = static_cast<int>(i) + 1;
        putText(b, at, 20, names[i]);
        // Word w of part n is n * (w + 1), so the third part holds 3, 6, 9 and so on.
        for (int w = 0; w < words; ++w)
            setWord(b.data(), at + 20 + 2 * static_cast<std::size_t>(w), static_cast<std::uint16_t>(n * (w + 1)));
        // The use grows with the square of the warp and shrinks with the engine's number, in whole
        // numbers: at warp 9 the first engine uses 8100 and the third 2700.
        for (int d = 0; d < dwords; ++d)  // an engine's fuel use at warp d + 1
            setDword(b.data(), at + 20 + 2 * static_cast<std::size_t>(words) + 4 * static_cast<std::size_t>(d),
                     static_cast<std::uint32_t>((d + 1) * (d + 1) * 100 / n));
    }
    return b;
}

// The nine names match the drive numbers 1 to 9 that makeShips draws; a shorter list would leave
// ships with a drive that has no record.
Bytes makeEngspec() {
    return makeParts({"Ember Push", "Tallow Drive", "Copperwind", "Slipstream Four", "Vantage Spinner",
                      "Hollow Torus", "Ninth Lantern", "Bright Keel", "Quiet Thunder"},
                     5, 9);
}

Bytes makeBeamspec() {
    return makeParts({"Glimmer Ray", "Needle Lance", "Hush Beam", "Arc Splitter", "Tallow Cutter", "Corona Rod",
                      "Prism Fang", "Sunder Line", "Cold Flare", "Halo Breaker"},
                     8, 0);
}

Bytes makeTorpspec() {
    return makeParts({"Pebble Dart", "Wasp Shell", "Cinder Mark III", "Lantern Mine", "Thorn Spike",
                      "Hollow Point", "Glass Seeker", "Drift Charge", "Ember Bolt", "Nova Thistle"},
                     9, 0);
}

// truehull.dat: each player builds 20 hulls, every slot filled, the players'
// hulls overlapping.
Bytes makeTruehull() {
    Bytes b(kPlayers * 20 * 2, 0);
    // Each player's run starts 9 hulls after the one before and is 20 long, so neighbours share
    // 11: the first has 1 to 20, the second 10 to 29. The remainder wraps the last player's run,
    // 91 to 105 and then 1 to 5.
    for (int p = 0; p < kPlayers; ++p)
        for (int s = 0; s < 20; ++s)
            setWord(b.data(), static_cast<std::size_t>(2 * (p * 20 + s)),
                    static_cast<std::uint16_t>((p * 9 + s) % kHulls + 1));
    return b;
}

// Hull h fills the 60 bytes at (h - 1) * 60. makeShips reads crew, cargo, bays, tubes and beams
// back from these records, so an offset changed here must change there and in breakRules too.
Bytes makeHullspec(Rng& r) {
    static const char* size[] = {"SMALL", "MEDIUM", "LARGE", "HEAVY", "LIGHT", "FAST", "ROYAL", "DEEP"};
    static const char* role[] = {"SCOUT", "FREIGHTER", "CRUISER", "CARRIER", "DESTROYER", "TRANSPORT", "FRIGATE",
                                 "BATTLESHIP", "TANKER", "COURIER", "LANCER", "WARDEN", "PATROL"};
    Bytes b(kHulls * 60, 0);
    std::set<std::string> used;
    for (int h = 1; h <= kHulls; ++h) {
        std::size_t at = static_cast<std::size_t>(h - 1) * 60;
        std::string name;
        // Hulls 15 and 104 have fixed names whatever the seed, and draw nothing for them. Neither
        // name holds a word tested below, so both get the ranges of an ordinary armed hull.
        if (h == 15) {
            name = "SMALL TEST HULL";
        } else if (h == 104) {
            name = "quiet lower case hull";  // found by number only
        } else {
            do {
                std::string s = size[r.below(8)];
                name = s + " " + role[r.below(13)] + " " + std::to_string(h);
            } while (!used.insert(name).second);
        }
        putText(b, at, 30, name);
        for (int i = 30; i < 42; ++i) b[at + i] = r.byte();
        // The name decides the fittings. A carrier has 2 to 12 bays and no tubes, an unarmed hull
        // has no bays, tubes or beams, and the others have no bays but 0 to 10 tubes and 0 to 10
        // beams.
        bool carrier = name.find("CARRIER") != std::string::npos;
        bool unarmed = name.find("FREIGHTER") != std::string::npos || name.find("TANKER") != std::string::npos ||
                       name.find("TRANSPORT") != std::string::npos;
        setWord(b.data(), at + 42, static_cast<std::uint16_t>(r.between(2, 1200)));  // crew
        setWord(b.data(), at + 44, static_cast<std::uint16_t>(r.between(10, 1200)));
        setWord(b.data(), at + 46, static_cast<std::uint16_t>(r.between(1, 12)));
        setWord(b.data(), at + 48, static_cast<std::uint16_t>(r.between(20, 1000)));
        setWord(b.data(), at + 50, static_cast<std::uint16_t>(r.between(20, 1200)));           // cargo
        // The side of the choice that gives 0 makes no draw. Changing such a condition therefore
        // shifts the draws that follow it, and with them the bytes of later records and files.
        setWord(b.data(), at + 52, static_cast<std::uint16_t>(carrier ? r.between(2, 12) : 0));  // bays
        setWord(b.data(), at + 54, static_cast<std::uint16_t>(carrier || unarmed ? 0 : r.between(0, 10)));
        setWord(b.data(), at + 56, static_cast<std::uint16_t>(unarmed ? 0 : r.between(0, 10)));  // beams
        setWord(b.data(), at + 58, static_cast<std::uint16_t>(r.between(0, 60)));
    }
    return b;
}

// The result is indexed by planet number, so entry 0 is a filler and there are kRecords + 1
// entries.
std::vector<Planet> placePlanets(Rng& r) {
    std::vector<Planet> ps(kRecords + 1);
    std::set<std::pair<int, int>> taken;
    for (int n = 1; n <= kRecords; ++n) {
        int x, y;
        // Draws again until the position is new, so no two planets share one.
        do {
            x = r.between(1000, 3000);
            y = r.between(1000, 3000);
        } while (!taken.insert({x, y}).second);
        ps[n] = {x, y, 0, false};
    }
    // Each player owns a home planet and a few more.
    for (int p = 1; p <= kPlayers; ++p) {
        // Homes are planets 10, 53, 96 and so on up to 440. They rise with the player's number,
        // and makeShips relies on that to match homes to players.
        int home = 10 + (p - 1) * 43;
        // Overwrites the owner without asking, since an earlier player's extra draw may have
        // landed here. Later extra draws pass over it because it now has an owner.
        ps[home].owner = p;
        ps[home].home = true;
        // The count is of tries, not of planets gained: a draw that hits an owned planet is spent
        // for nothing.
        for (int k = 0, extra = r.between(3, 7); k < extra; ++k) {
            int n = r.between(1, kRecords);
            if (ps[n].owner == 0) ps[n].owner = p;
        }
    }
    return ps;
}

// Writes position and owner to xyplan.hst, the name to planet.nm and the rest to pdata.hst. The
// owner goes into two files from the same entry of ps, so the two agree until breakRules changes
// one.
void makePlanets(Rng& r, const std::vector<Planet>& ps, Game& g) {
    g.pdata.assign(kRecords * 85, 0);
    g.xyplan.assign(kRecords * 6, 0);
    g.names.assign(kRecords * 20, ' ');
    std::set<std::string> usedNames;
    for (int n = 1; n <= kRecords; ++n) {
        const Planet& p = ps[n];
        std::uint8_t* x = g.xyplan.data() + (n - 1) * 6;
        setWord(x, 0, static_cast<std::uint16_t>(p.x));
        setWord(x, 2, static_cast<std::uint16_t>(p.y));
        setWord(x, 4, static_cast<std::uint16_t>(p.owner));

        std::string name;
        // Names are compared before they are padded. As none is long enough to be cut, they also
        // differ in the file.
        do name = inventName(r);
        while (!usedNames.insert(name).second);
        putText(g.names, static_cast<std::size_t>(n - 1) * 20, 20, name);

        std::uint8_t* d = g.pdata.data() + (n - 1) * 85;
        d[0] = r.byte();
        d[1] = r.byte();
        setWord(d, 2, static_cast<std::uint16_t>(p.owner));
        setWord(d, 4, static_cast<std::uint16_t>(n));
        std::string fc = friendlyCode(r);
        std::memcpy(d + 6, fc.data(), 3);
        bool owned = p.owner != 0;
        // A planet without an owner gets 0 here and makes no draw; a home planet draws from a
        // wider range than its owner's other planets.
        setWord(d, 9, static_cast<std::uint16_t>(owned ? r.between(0, p.home ? 200 : 60) : 0));   // mines
        setWord(d, 11, static_cast<std::uint16_t>(owned ? r.between(0, p.home ? 250 : 80) : 0));  // factories
        setWord(d, 13, static_cast<std::uint16_t>(owned ? r.between(0, p.home ? 150 : 40) : 0));  // defense
        // Three parallel groups of four: double words at 15 to 30, double words at 43 to 58 and
        // words at 59 to 66.
        for (int m = 0; m < 4; ++m) {
            setDword(d, 15 + 4 * m, static_cast<std::uint32_t>(owned ? r.between(0, 900) : r.between(0, 40)));
            setDword(d, 43 + 4 * m, static_cast<std::uint32_t>(r.between(100, 5000)));
            setWord(d, 59 + 2 * m, static_cast<std::uint16_t>(r.between(5, 95)));
        }
        setDword(d, 31, static_cast<std::uint32_t>(owned ? (p.home ? 25000 : r.between(10, 3000)) : 0));  // clans
        setDword(d, 35, static_cast<std::uint32_t>(owned ? r.between(0, 2000) : 0));  // supplies
        setDword(d, 39, static_cast<std::uint32_t>(owned ? r.between(0, 5000) : 0));  // credits
        // Drawn once for the record, about one planet in three, and independent of the owner. The
        // word at 69 needs both natives and an owner; the other native fields need only natives.
        bool natives = r.below(3) == 0;
        setWord(d, 67, static_cast<std::uint16_t>(owned ? r.between(0, 20) : 0));
        setWord(d, 69, static_cast<std::uint16_t>(natives && owned ? r.between(0, 20) : 0));
        setWord(d, 71, static_cast<std::uint16_t>(natives ? r.between(40, 100) : 0));
        setWord(d, 73, static_cast<std::uint16_t>(owned ? r.between(40, 100) : 0));
        setWord(d, 75, static_cast<std::uint16_t>(natives ? r.between(1, 9) : 0));
        setDword(d, 77, static_cast<std::uint32_t>(natives ? r.between(1000, 60000) : 0));
        setWord(d, 81, static_cast<std::uint16_t>(natives ? r.between(1, 9) : 0));
        setWord(d, 83, static_cast<std::uint16_t>(r.between(0, 100)));
    }
}

void makeBases(Rng& r, const std::vector<Planet>& ps, Game& g) {
    g.bdata.assign(2 + kRecords * 156, 0);
    // The exclusive or touches only the low byte, so the high byte stays 0xB0 for every seed.
    setWord(g.bdata.data(), 0, static_cast<std::uint16_t>(0xB00B ^ r.below(256)));
    for (int n = 1; n <= kRecords; ++n) {
        std::uint8_t* b = g.bdata.data() + 2 + (n - 1) * 156;
        // The number is written before the test below, so a planet without a base still has a
        // record that carries its number, with owner 0 and no draws made.
        setWord(b, 0, static_cast<std::uint16_t>(n));
        if (!ps[n].home) continue;
        setWord(b, 2, static_cast<std::uint16_t>(ps[n].owner));
        setWord(b, 4, static_cast<std::uint16_t>(r.between(0, 200)));
        setWord(b, 6, static_cast<std::uint16_t>(r.between(0, 30)));
        for (int t = 0; t < 4; ++t) setWord(b, 8 + 2 * t, static_cast<std::uint16_t>(r.between(1, 10)));
        for (int i = 16; i < 134; ++i) b[i] = static_cast<std::uint8_t>(r.below(4) == 0 ? r.byte() : 0);
        setWord(b, 134, static_cast<std::uint16_t>(r.between(0, 60)));
        for (int i = 136; i < 140; ++i) b[i] = r.byte();
        setWord(b, 140, static_cast<std::uint16_t>(r.between(1, 6)));
        for (int i = 142; i < 156; ++i) b[i] = static_cast<std::uint8_t>(r.below(3) == 0 ? r.byte() : 0);
    }
}

// Cuts what a ship's hold carries (clans first, then supplies, molybdenum,
// duranium, tritanium, ordnance) until it fits the hull's cargo. No draws:
// the ships that fit keep every byte.
void fitHold(std::uint8_t* s, int cargo) {
    // Offsets in the order in which they are cut; ordnance, at 29, goes last.
    static const std::size_t hold[] = {43, 73, 71, 69, 67, 29};
    int sum = 0;
    for (std::size_t off : hold) sum += zembra::word(s, off);
    for (std::size_t off : hold) {
        // The cut is the smaller of what the field holds and what is still over. With clans 60,
        // supplies 30, molybdenum 50 and cargo 50, the sum is 140: clans lose 60, supplies lose
        // 30, and the molybdenum stays.
        int v = zembra::word(s, off), cut = std::min(v, std::max(0, sum - cargo));
        setWord(s, off, static_cast<std::uint16_t>(v - cut));
        sum -= cut;
    }
}

// Needs the finished hull table and the placed planets. main passes g.hullspec as hulls together
// with g itself, so this function must not resize or refill that vector.
void makeShips(Rng& r, const std::vector<Planet>& ps, const Bytes& hulls, Game& g) {
    g.ship.assign(2 + kRecords * 107, 0);
    g.shipxy.assign(kRecords * 8, 0);
    setWord(g.ship.data(), 0, static_cast<std::uint16_t>(0x5A00 | r.below(256)));
    std::vector<int> homes;
    for (int n = 1; n <= kRecords; ++n)
        if (ps[n].home) homes.push_back(n);
    int id = 1;
    for (int p = 1; p <= kPlayers && id <= kRecords; ++p) {
        const Planet& home = ps[homes[static_cast<std::size_t>(p - 1)]];
        // k counts the player's ships and id counts slots. The test on id ends the loops when the
        // records run out, even if a player has not had the full count.
        for (int k = 0, count = r.between(24, 36); k < count && id <= kRecords; ++k, ++id) {
            if (r.below(12) == 0) {  // an empty slot now and then
                // Cancels the loop's ++k, so an empty slot uses up an id but not one of the
                // player's ships.
                --k;
                std::uint8_t* s = g.ship.data() + 2 + (id - 1) * 107;
                // Only the number is set. Owner 0 marks the slot as empty to breakRules, and its
                // shipxy.hst entry stays zero.
                setWord(s, 0, static_cast<std::uint16_t>(id));
                continue;
            }
            std::uint8_t* s = g.ship.data() + 2 + (id - 1) * 107;
            int hull = r.between(1, kHulls);
            const std::uint8_t* h = hulls.data() + (hull - 1) * 60;
            setWord(s, 0, static_cast<std::uint16_t>(id));
            setWord(s, 2, static_cast<std::uint16_t>(p));
            std::string fc = friendlyCode(r);
            std::memcpy(s + 4, fc.data(), 3);
            setWord(s, 7, static_cast<std::uint16_t>(r.between(0, 9)));
            int x = home.x + r.between(-120, 120), y = home.y + r.between(-120, 120);
            // Set after the offsets are drawn, so these ships use as many draws as the others.
            if (k < 4) x = home.x, y = home.y;  // a few ships sit at their home planet
            // Each axis is zero about one time in three. A negative value is stored as a 16-bit
            // two's complement word, so -80 becomes 65456.
            int wx = r.below(3) == 0 ? 0 : r.between(-80, 80), wy = r.below(3) == 0 ? 0 : r.between(-80, 80);
            setWord(s, 9, static_cast<std::uint16_t>(wx));
            setWord(s, 11, static_cast<std::uint16_t>(wy));
            setWord(s, 13, static_cast<std::uint16_t>(x));
            setWord(s, 15, static_cast<std::uint16_t>(y));
            setWord(s, 17, static_cast<std::uint16_t>(r.between(1, 9)));
            setWord(s, 19, static_cast<std::uint16_t>(hull));
            // The ship carries as many bays, tubes and beams as its hull allows. That is why
            // breakRules can break the beam rule by adding one.
            int bays = zembra::word(h, 52), tubes = zembra::word(h, 54), beams = zembra::word(h, 56);
            setWord(s, 21, static_cast<std::uint16_t>(beams ? r.between(1, 10) : 0));
            setWord(s, 23, static_cast<std::uint16_t>(beams));
            setWord(s, 25, static_cast<std::uint16_t>(bays));
            setWord(s, 27, static_cast<std::uint16_t>(tubes ? r.between(1, 10) : 0));
            setWord(s, 29, static_cast<std::uint16_t>(bays || tubes ? r.between(0, 60) : 0));
            setWord(s, 31, static_cast<std::uint16_t>(tubes));
            int mission = r.between(0, 9);
            setWord(s, 33, static_cast<std::uint16_t>(mission));
            setWord(s, 35, static_cast<std::uint16_t>(r.below(4) == 0 ? r.between(1, 11) : 0));
            // The words at 37 and 103 stay zero unless the mission is 7 or 8. The random fill
            // further down ends at byte 102, so it does not overwrite the second.
            if (mission == 7) setWord(s, 37, static_cast<std::uint16_t>(r.between(1, kRecords)));
            if (mission == 8) setWord(s, 103, static_cast<std::uint16_t>(r.between(1, kRecords)));
            setWord(s, 39, static_cast<std::uint16_t>(r.below(5) == 0 ? r.between(1, 80) : 0));
            setWord(s, 41, zembra::word(h, 42));
            setWord(s, 43, static_cast<std::uint16_t>(r.below(3) == 0 ? r.between(1, 200) : 0));
            // putText takes an offset from the start of the file, not of the record, so the
            // leading 2 bytes and the earlier records are added. Ship names may repeat.
            putText(g.ship, static_cast<std::size_t>(2 + (id - 1) * 107 + 45), 20, inventName(r));
            for (int c = 0; c < 5; ++c) setWord(s, 65 + 2 * c, static_cast<std::uint16_t>(r.between(0, 150)));
            // Must come after the words at 29, 43 and 67 to 73 are written, because it sums and
            // lowers them in place. The word at 65 is not part of that sum.
            fitHold(s, zembra::word(h, 50));
            for (int i = 75; i < 103; ++i) s[i] = static_cast<std::uint8_t>(r.below(3) == 0 ? r.byte() : 0);
            setWord(s, 105, static_cast<std::uint16_t>(r.between(0, 500)));

            // Repeats the position and owner from the ship's record, so both files must change
            // together. The fourth word stays zero.
            std::uint8_t* xy = g.shipxy.data() + (id - 1) * 8;
            setWord(xy, 0, static_cast<std::uint16_t>(x));
            setWord(xy, 2, static_cast<std::uint16_t>(y));
            setWord(xy, 4, static_cast<std::uint16_t>(p));
        }
    }
    // id goes on from where the loops stopped, so the slots left over are numbered and otherwise
    // empty.
    for (; id <= kRecords; ++id) setWord(g.ship.data() + 2 + (id - 1) * 107, 0, static_cast<std::uint16_t>(id));
}

Bytes makeGen(Rng& r) {
    Bytes b(157, 0);
    // A fixed stamp, not the clock, so that the output depends on the seed alone. Ten characters
    // of date and eight of time fill the 18 bytes exactly.
    putText(b, 0, 18, "12-22-202610:06:11");
    for (int i = 18; i < 46; ++i) b[i] = r.byte();
    // Sets the words at 46 to 66, one for each player. They follow the random bytes, which end at
    // 45, and the next loop starts right after them at 68.
    for (int p = 1; p <= kPlayers; ++p) setWord(b.data(), static_cast<std::size_t>(44 + 2 * p), 1);
    for (std::size_t i = 68; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(r.below(2) ? r.byte() : 0);
    return b;
}

// --faults: one rule of check broken in each of a few records, chosen by
// position so that the rest of the game keeps every byte. The ships are the
// first owned ones in order of id.
//   ship (1st owned) hull 999          ship (2nd) warp 12
//   ship (3rd) beams one over its hull  ship (4th) crew one over its hull
//   ship (5th) drive 0                 ship (6th) at x 5000
//   planet 1: xyplan.hst records owner 5 while pdata.hst holds another
//   base 10: owner 4, while its planet's recorded owner is 1
void breakRules(Game& g) {
    // Needs at least six ships. The first player alone is given 24 or more as long as slots
    // remain.
    std::vector<std::uint8_t*> owned;
    for (int n = 1; n <= kRecords; ++n) {
        std::uint8_t* s = g.ship.data() + 2 + (n - 1) * 107;
        if (zembra::word(s, 2) != 0) owned.push_back(s);
    }
    // Finds the hull record through the ship's own hull word, so it must not be used on the first
    // ship once that holds 999: the offset 998 * 60 lies far outside the table.
    auto hull = [&g](const std::uint8_t* s) { return g.hullspec.data() + (zembra::word(s, 19) - 1) * 60; };
    setWord(owned[0], 19, 999);
    setWord(owned[1], 7, 12);
    setWord(owned[2], 23, static_cast<std::uint16_t>(zembra::word(hull(owned[2]), 56) + 1));
    setWord(owned[3], 41, static_cast<std::uint16_t>(zembra::word(hull(owned[3]), 42) + 1));
    setWord(owned[4], 17, 0);
    setWord(owned[5], 13, 5000);
    std::uint8_t* xy1 = g.xyplan.data();
    // Takes 6 when pdata.hst already says 5, so the two files disagree for any seed.
    setWord(xy1, 4, static_cast<std::uint16_t>(zembra::word(g.pdata.data(), 2) == 5 ? 6 : 5));
    // Record 10 starts at 2 + 9 * 156. Planet 10 is the first player's home, so an owner of 4
    // contradicts it.
    setWord(g.bdata.data() + 2 + 9 * 156, 2, 4);
}

bool writeFile(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // Writes the whole image as a single item, so the result is 1 only if every byte was taken. An
    // empty image, as a truncation to 0 gives, needs its own test because fwrite then returns 0.
    bool ok = b.empty() || std::fwrite(b.data(), b.size(), 1, f) == 1;
    // fclose stands first so that the file is closed even after a failed write, and so that an
    // error in flushing the buffer counts as a failure.
    return std::fclose(f) == 0 && ok;
}

// Returns 2, which main passes on as the exit status; a failure to create or write something gives
// 1.
int usage() {
    std::fprintf(stderr,
                 "usage: zembra-gen DIR [--seed N] [--omit FILE]... [--truncate FILE=BYTES]... [--faults]\n"
                 "  --faults  break one rule of check in each of eight records: the first six owned\n"
                 "            ships (hull 999, warp 12, a beam over the hull's, a crewman over the\n"
                 "            hull's, drive 0, x 5000), planet 1's owner in xyplan.hst, base 10's owner\n"
                 "            (4, where its planet's recorded owner is 1)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return usage();
    std::string dir = argv[1];
    unsigned seed = 1994;
    std::set<std::string> omit;
    std::map<std::string, std::size_t> cut;
    bool faults = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Handled before the test below because it is the one option that takes no value.
        if (a == "--faults") {
            faults = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--seed") {
            seed = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
        } else if (a == "--omit") {
            omit.insert(v);
        } else if (a == "--truncate") {
            // Splits at the first equals sign: shipxy.hst=100 stores 100 under shipxy.hst. A
            // second length for the same file replaces the first.
            std::size_t eq = v.find('=');
            if (eq == std::string::npos) return usage();
            cut[v.substr(0, eq)] = std::strtoul(v.c_str() + eq + 1, nullptr, 10);
        } else {
            return usage();
        }
    }
    // A directory that exists already is accepted. Only the last level is created, so the parent
    // must exist.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(dir.c_str());
        return 1;
    }

    // One generator serves all the makers below, so their order is part of the output: moving a
    // call or adding a draw changes what comes after it. The hull table and the planets must also
    // exist before the makers that read them.
    Rng r(seed);
    Game g;
    g.hullspec = makeHullspec(r);
    std::vector<Planet> ps = placePlanets(r);
    g.gen = makeGen(r);
    makePlanets(r, ps, g);
    makeBases(r, ps, g);
    makeShips(r, ps, g.hullspec, g);
    // Runs after the makers that draw, since it edits their finished records.
    if (faults) breakRules(g);
    g.races = makeRaces();
    g.engspec = makeEngspec();
    g.beamspec = makeBeamspec();
    g.torpspec = makeTorpspec();
    g.truehull = makeTruehull();

    const std::pair<const char*, Bytes*> files[] = {
        {"gen.hst", &g.gen},       {"ship.hst", &g.ship},     {"shipxy.hst", &g.shipxy},
        {"pdata.hst", &g.pdata},   {"xyplan.hst", &g.xyplan}, {"planet.nm", &g.names},
        {"bdata.hst", &g.bdata},   {"hullspec.dat", &g.hullspec},
        {"race.nm", &g.races},     {"engspec.dat", &g.engspec}, {"beamspec.dat", &g.beamspec},
        {"torpspec.dat", &g.torpspec}, {"truehull.dat", &g.truehull},
    };
    for (const auto& [name, bytes] : files) {
        if (omit.count(name)) {
            // Removes a copy left by an earlier run, so the file is really absent. Omitting a file
            // takes precedence over truncating it.
            std::remove((dir + "/" + name).c_str());
            continue;
        }
        auto c = cut.find(name);
        // Only ever shortens: a length at or above the file's size changes nothing.
        if (c != cut.end() && c->second < bytes->size()) bytes->resize(c->second);
        if (!writeFile(dir + "/" + name, *bytes)) {
            std::perror((dir + "/" + name).c_str());
            // Stops at the first failure and leaves the files already written in place.
            return 1;
        }
    }
    return 0;
}
