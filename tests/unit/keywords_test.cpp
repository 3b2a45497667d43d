#include "kinds/keywords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zembra {
namespace {

TEST(KeywordTable, EndsWithTheMarkerAndHoldsEveryTokenOnceAtLeast) {
    EXPECT_EQ(commands[78].token, T_END_MARKER);
    EXPECT_STREQ(commands[78].word, "");
    EXPECT_STREQ(commands[0].word, "");
    EXPECT_EQ(commands[0].token, 0);
    // Tokens 0 to 74 each have a word, except 15 and 19, which are gaps in the numbering.
    for (int t = 0; t < 75; ++t) {
        if (t == 15 || t == 19) {
            EXPECT_EQ(getToken(t), nullptr) << t;
        } else {
            EXPECT_NE(getToken(t), nullptr) << t;
        }
    }
}

TEST(KeywordTable, RowsKeepTheirOrder) {
    // The rows where order decides what a word reaches.
    struct Row { int row; const char* word; int token; } rows[] = {
        {11, "save", 12}, {12, "exit", 11}, {23, "torps", 30}, {24, "tubes", 26}, {25, "torp", 25},
        {32, "weapon", 33}, {67, "weapontech", 60}, {69, "natives", 62}, {73, "nativetax", 72},
        {47, "neut_in", 45}, {51, "neut_dens", 67}, {77, "free", 74},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(commands[r.row].word, r.word);
        EXPECT_EQ(commands[r.row].token, r.token) << r.word;
    }
}

// An exact match wins over the five-character one: weapontech gives 60, while weaponry matches
// only by "weapo" and gives 33, since weapon (row 32) precedes weapontech (row 67). Shorter words
// need the exact spelling, so helpme fails against help.
TEST(FindToken, ExactThenFiveCharacters) {
    struct Case { const char* word; int token; } cases[] = {
        {"", 0}, {"help", 1}, {"helpme", -1}, {"Fuel", -1}, {"fue", -1}, {"fuelx", -1}, {"fuel", 41},
        {"neut", 41}, {"neu", -1}, {"neutr", 41}, {"torpt", 61}, {"torpx", -1}, {"torps", 30}, {"torp", 25},
        {"dur_densities", 69}, {"dur_in", 47}, {"dur_inx", 47}, {"weapon", 33}, {"weapontech", 60},
        {"weaponry", 33}, {"natives", 62}, {"nativetax", 72}, {"nativ", 62}, {"neut_in", 45}, {"neut_dens", 67},
        {"neut_x", 45}, {"trit_dens", 68}, {"trit_q", 46}, {"moly_dens", 70}, {"moly_zz", 48},
        {"fight", 38}, {"inter", 22}, {"intercepting", 22}, {"mc", 50}, {"list", 4}, {"lists", -1},
        {"LIST", -1}, {"supply", 51}, {"save", 12}, {"exit", 11},
    };
    for (const Case& c : cases) EXPECT_EQ(findToken(c.word), c.token) << '"' << c.word << '"';
}

TEST(GetToken, FirstWordOfAToken) {
    EXPECT_STREQ(getToken(41), "fuel");
    EXPECT_STREQ(getToken(42), "tritanium");
    EXPECT_STREQ(getToken(0), "");
    // A gap, the first number past the tokens, a negative and a large number all give nullptr.
    EXPECT_EQ(getToken(15), nullptr);
    EXPECT_EQ(getToken(75), nullptr);
    EXPECT_EQ(getToken(-1), nullptr);
    EXPECT_EQ(getToken(1000), nullptr);
}

}  // namespace
}  // namespace zembra
