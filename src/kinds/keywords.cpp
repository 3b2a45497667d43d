#include "kinds/keywords.h"

#include <string_view>
#include <unordered_map>

namespace zembra {

// The words and their tokens in table order: the order decides which row a
// word reaches (an exact match first, then the first row that agrees in five
// characters). Several words may share a token.
const Keyword commands[79] = {
    {"", T_EMPTY},                {"help", T_HELP},             {"print", T_PRINT},           {"delete", T_DELETE},
    {"list", T_LIST},             {"dump", T_DUMP},             {"undo", T_UNDO},             {"load", T_LOAD},
    {"zap", T_ZAP},               {"quit", T_QUIT},             {"end", T_END},               {"save", T_SAVE},
    {"exit", T_EXIT},             {"enable", T_ENABLE},         {"disable", T_DISABLE},       {"ship", T_SHIP},
    {"base", T_BASE},             {"planet", T_PLANET},         {"loc", T_LOC},               {"way", T_WAY},
    {"intercept", T_INTERCEPT},   {"hull", T_HULL},             {"drive", T_DRIVE},           {"torps", T_TORPS},
    {"tubes", T_TUBES},           {"torp", T_TORP},             {"ordnance", T_ORDNANCE},     {"launcher", T_LAUNCHER},
    {"fish", T_FISH},             {"beams", T_BEAMS},           {"bays", T_BAYS},             {"warp", T_WARP},
    {"weapon", T_WEAPON},         {"crew", T_CREW},             {"enemy", T_ENEMY},           {"name", T_NAME},
    {"fighters", T_FIGHTERS},     {"mission", T_MISSION},       {"fuel", T_FUEL},             {"neutronium", T_FUEL},
    {"neut", T_FUEL},             {"tritanium", T_TRIT},        {"trit", T_TRIT},             {"duranium", T_DUR},
    {"dur", T_DUR},               {"molybdenum", T_MOLY},       {"moly", T_MOLY},             {"neut_in", T_NEUT_IN},
    {"trit_in", T_TRIT_IN},       {"dur_in", T_DUR_IN},         {"moly_in", T_MOLY_IN},       {"neut_dens", T_NEUT_DENS},
    {"trit_dens", T_TRIT_DENS},   {"dur_dens", T_DUR_DENS},     {"moly_dens", T_MOLY_DENS},   {"temp", T_TEMP},
    {"damage", T_DAMAGE},         {"mc", T_MC},                 {"supplies", T_SUPPLIES},     {"credits", T_CREDITS},
    {"fc", T_FC},                 {"player", T_PLAYER},         {"factories", T_FACTORIES},   {"mines", T_MINES},
    {"defense", T_DEFENSE},       {"hulltech", T_HULLTECH},     {"engtech", T_ENGTECH},       {"weapontech", T_WEAPONTECH},
    {"torptech", T_TORPTECH},     {"natives", T_NATIVES},       {"nattype", T_NATTYPE},       {"natorg", T_NATORG},
    {"clans", T_CLANS},           {"nativetax", T_NATIVETAX},   {"clanhappy", T_CLANHAPPY},   {"nathappy", T_NATHAPPY},
    {"clantax", T_CLANTAX},       {"free", T_FREE},             {"", T_END_MARKER},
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
    if (auto e = idx.exact.find(w); e != idx.exact.end()) return e->second;
    if (w.size() < kPrefix) return T_NONE;
    if (auto p = idx.prefix.find(w.substr(0, kPrefix)); p != idx.prefix.end()) return p->second;
    return T_NONE;
}

const char* getToken(int token) {
    for (const Keyword* k = commands; k->token != T_END_MARKER; ++k) {
        if (k->token == token) return k->word;
    }
    return nullptr;
}

}  // namespace zembra
