/*
 * Maps command and field words to numeric tokens and back, both directions resting on one table.
 * findToken looks in two hash maps, built from the table when first needed; getToken walks the
 * table itself up to its end marker. The first matching row wins both ways, so row order decides
 * which token or word comes back.
 */
#include "shell/hosttok.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace zembra {

// Rows may share a token: 41 belongs to fuel, neutronium and neut, and getToken(41) gives fuel
// because it comes first. The last row must keep T_END_MARKER, which stops both walks.
const Keyword commands[79] = {
    {"", 0},           {"help", 1},        {"print", 2},      {"delete", 3},      {"list", 4},
    {"dump", 5},       {"undo", 6},        {"load", 7},       {"zap", 8},         {"quit", 9},
    {"end", 10},       {"save", 12},       {"exit", 11},      {"enable", 13},     {"disable", 14},
    {"ship", 16},      {"base", 17},       {"planet", 18},    {"loc", 20},        {"way", 21},
    {"intercept", 22}, {"hull", 23},       {"drive", 24},     {"torps", 30},      {"tubes", 26},
    {"torp", 25},      {"ordnance", 29},   {"launcher", 27},  {"fish", 31},       {"beams", 28},
    {"bays", 32},      {"warp", 37},       {"weapon", 33},    {"crew", 34},       {"enemy", 35},
    {"name", 36},      {"fighters", 38},   {"mission", 39},   {"fuel", 41},       {"neutronium", 41},
    {"neut", 41},      {"tritanium", 42},  {"trit", 42},      {"duranium", 43},   {"dur", 43},
    {"molybdenum", 44}, {"moly", 44},      {"neut_in", 45},   {"trit_in", 46},    {"dur_in", 47},
    {"moly_in", 48},   {"neut_dens", 67},  {"trit_dens", 68}, {"dur_dens", 69},   {"moly_dens", 70},
    {"temp", 49},      {"damage", 40},     {"mc", 50},        {"supplies", 51},   {"credits", 52},
    {"fc", 53},        {"player", 54},     {"factories", 55}, {"mines", 56},      {"defense", 57},
    {"hulltech", 58},  {"engtech", 59},    {"weapontech", 60}, {"torptech", 61},  {"natives", 62},
    {"nattype", 63},   {"natorg", 64},     {"clans", 71},     {"nativetax", 72},  {"clanhappy", 65},
    {"nathappy", 66},  {"clantax", 73},    {"free", 74},      {"", T_END_MARKER},
};

namespace {

constexpr std::size_t kPrefix = 5;

// The two walks of findToken, done once over the table: the token of every
// word, and the token of the first row that each five-character beginning
// reaches. A lookup is then one search in each.
struct Index {
    std::unordered_map<std::string_view, std::int16_t> exact;
    std::unordered_map<std::string_view, std::int16_t> prefix;
    Index() {
        for (const Keyword* k = commands; k->token != T_END_MARKER; ++k) {
            std::string_view w = k->word;
            exact.emplace(w, k->token);  // the first row of a word wins
            // emplace keeps an entry that is already there: neut_in claims "neut_" with 45, so
            // neut_dens (67) adds nothing here.
            if (w.size() >= kPrefix) prefix.emplace(w.substr(0, kPrefix), k->token);
        }
    }
};

const Index& index() {
    static const Index idx;
    return idx;
}

}  // namespace

std::int16_t findToken(const char* word) {
    if (word == nullptr) return T_NONE;
    const Index& idx = index();
    std::string_view w = word;
    // The whole word goes first: weapontech is 60, but its beginning "weapo" leads to weapon, 33.
    if (auto e = idx.exact.find(w); e != idx.exact.end()) return e->second;
    if (w.size() < kPrefix) return T_NONE;
    // Only the first five characters count here, so "planets" gives 18, the token of planet.
    if (auto p = idx.prefix.find(w.substr(0, kPrefix)); p != idx.prefix.end()) return p->second;
    return T_NONE;
}

const char* getToken(int token) {
    // All calls share this buffer, so a returned word holds only until the next successful call.
    static char buf[14];
    for (const Keyword* k = commands; k->token != T_END_MARKER; ++k) {
        if (k->token == token) {
            std::memcpy(buf, k->word, sizeof buf);
            return buf;
        }
    }
    return nullptr;
}

}  // namespace zembra
