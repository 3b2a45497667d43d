// The keyword table: the words that object commands take, turned into tokens.
// Every kind reads its words through it, so it lives with what the kinds share.
#pragma once

#include <cstdint>

namespace zembra {

// Token numbers of the keyword table. Several words may share a token.
enum Token : std::int16_t {
    T_NONE = -1,
    T_EMPTY = 0,
    T_HELP = 1, T_PRINT = 2, T_DELETE = 3, T_LIST = 4, T_DUMP = 5, T_UNDO = 6, T_LOAD = 7, T_ZAP = 8,
    T_QUIT = 9, T_END = 10, T_EXIT = 11, T_SAVE = 12, T_ENABLE = 13, T_DISABLE = 14,
    T_SHIP = 16, T_BASE = 17, T_PLANET = 18,
    T_LOC = 20, T_WAY = 21, T_INTERCEPT = 22, T_HULL = 23, T_DRIVE = 24, T_TORP = 25, T_TUBES = 26,
    T_LAUNCHER = 27, T_BEAMS = 28, T_ORDNANCE = 29, T_TORPS = 30, T_FISH = 31, T_BAYS = 32, T_WEAPON = 33,
    T_CREW = 34, T_ENEMY = 35, T_NAME = 36, T_WARP = 37, T_FIGHTERS = 38, T_MISSION = 39, T_DAMAGE = 40,
    T_FUEL = 41, T_TRIT = 42, T_DUR = 43, T_MOLY = 44,
    T_NEUT_IN = 45, T_TRIT_IN = 46, T_DUR_IN = 47, T_MOLY_IN = 48, T_TEMP = 49, T_MC = 50,
    T_SUPPLIES = 51, T_CREDITS = 52, T_FC = 53, T_PLAYER = 54, T_FACTORIES = 55, T_MINES = 56,
    T_DEFENSE = 57, T_HULLTECH = 58, T_ENGTECH = 59, T_WEAPONTECH = 60, T_TORPTECH = 61,
    T_NATIVES = 62, T_NATTYPE = 63, T_NATORG = 64, T_CLANHAPPY = 65, T_NATHAPPY = 66,
    T_NEUT_DENS = 67, T_TRIT_DENS = 68, T_DUR_DENS = 69, T_MOLY_DENS = 70,
    T_CLANS = 71, T_NATIVETAX = 72, T_CLANTAX = 73, T_FREE = 74,
    T_END_MARKER = 75,
};

struct Keyword {
    char word[14];
    std::int16_t token;
};

// The table in its order (the order decides which row a word reaches), ending
// with the end marker.
extern const Keyword commands[79];

// The token of a typed word: an exact match first, then the first row that
// agrees with it in five characters (both at least five long); -1 when none.
std::int16_t findToken(const char* word);

// The first word carrying `token`, as the table holds it (constant, shared by
// every thread); none for the end marker and for tokens without a row.
const char* getToken(int token);

}  // namespace zembra
