// The long and short forms of a planet, from records built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kinds/planet/libpdata.h"

namespace zembra {
namespace {

Xyplan position(std::uint16_t x, std::uint16_t y) {
    Xyplan at{};
    setWord(at.data(), xy::x, x);
    setWord(at.data(), xy::y, y);
    return at;
}

// Planet 12 of the worked example: player 3, fc abc, temp code 30, 10 mines,
// 20 factories, defense 5, its minerals, colonists, natives, supplies and cash.
Pdata examplePlanet() {
    // Value-initialised, so whatever is not set below is zero.
    Pdata p{};
    std::uint8_t* r = p.data();
    setWord(r, pd::player, 3);
    setWord(r, pd::id, 12);
    // The friendly code is three bytes with no terminator, hence memcpy with a fixed length.
    std::memcpy(r + pd::fc, "abc", 3);
    setWord(r, pd::temp, 30);
    setWord(r, pd::mines, 10);
    setWord(r, pd::factories, 20);
    setWord(r, pd::defense, 5);
    const std::uint32_t surface[] = {100, 50, 25, 10}, ground[] = {2000, 1500, 900, 700};
    const std::uint16_t density[] = {45, 30, 20, 15};
    // Relies on the four minerals lying side by side in the order fuel, tritanium, duranium,
    // molybdenum: amounts four bytes apart, densities two. For m = 1 it stores 50, 1500 and 30,
    // which the long form shows as "50/1500/30% Tri".
    for (std::size_t m = 0; m < 4; ++m) {
        setDword(r, pd::neut + 4 * m, surface[m]);
        setDword(r, pd::neut_in + 4 * m, ground[m]);
        setWord(r, pd::neut_dens + 2 * m, density[m]);
    }
    setDword(r, pd::clans, 1000);
    setWord(r, pd::clanhappy, 100);
    setDword(r, pd::natives, 5000);
    setWord(r, pd::nathappy, 90);
    setDword(r, pd::supplies, 300);
    setDword(r, pd::credits, 2500);
    return p;
}

// Returns a std::string copy, because the StoreText that holds the characters ends with the call.
std::string longForm(const Pdata& p, const Xyplan& at, const char* name) {
    StoreText t;
    pdataLongForm(t, p, at, name);
    return t.c_str();
}

std::string shortForm(const Pdata& p, const Xyplan& at, const char* name) {
    StoreText t;
    pdataShortForm(t, p, at, name);
    return t.c_str();
}

// Each length includes its newline, so "ab\nc" gives 3 and 1.
std::vector<std::size_t> lineLengths(const std::string& text) {
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lengths.push_back(nl + 1 - start);
    if (start != text.size()) lengths.push_back(text.size() - start);  // a line without its newline
    return lengths;
}

TEST(PlanetForms, WorkedExample) {
    Pdata p = examplePlanet();
    Xyplan at = position(1234, 2345);
    EXPECT_EQ(longForm(p, at, "Test planet"),
              "ID:  12  player  3  (1234,2345) abc 70C  10M 20F 5D           Test planet\n"
              "\t100/2000/45% Fuel  50/1500/30% Tri  25/900/20% Dur  10/700/15% Moly\n"
              "\t1000 (100) Col  5000 (90) Natives  300 Sup  2500 Mc\n");
    // Colonists and natives are right-aligned in six columns and the name in twenty, so "Test
    // planet" (11 characters) gets nine blanks of padding after the two that separate the columns.
    EXPECT_EQ(shortForm(p, at, "Test planet"),
              " 12:  3p abc (1234,2345)  70C    1000   5000           Test planet\n");
}

// A zero temperature code shows as 100C, and a friendly code of three blanks still takes up its
// three columns.
TEST(PlanetForms, ResetPlanetOne) {
    Pdata p{};
    p[0] = 0xA5;  // the leading bytes are not shown
    p[1] = 0x5A;
    setWord(p.data(), pd::id, 1);
    std::memset(p.data() + pd::fc, ' ', 3);
    Xyplan at = position(1234, 2345);
    EXPECT_EQ(longForm(p, at, "Test planet"),
              "ID:   1  player  0  (1234,2345)     100C  0M 0F 0D           Test planet\n"
              "\t0/0/0% Fuel  0/0/0% Tri  0/0/0% Dur  0/0/0% Moly\n"
              "\t0 (0) Col  0 (0) Natives  0 Sup  0 Mc\n");
    EXPECT_EQ(shortForm(p, at, "Test planet"), "  1:  0p     (1234,2345) 100C       0      0           Test planet\n");
}

TEST(PlanetForms, AllMaximumValuesWidenTheColumns) {
    Pdata p;
    p.fill(0xFF);  // every word 65535 (temp code 65535: 101), every long 4294967295
    setWord(p.data(), pd::temp, 101);  // shows the widest temperature, 65535
    Xyplan at = position(65535, 65535);
    const char* name = "ABCDEFGHIJKLMNOPQRST";
    std::string text = longForm(p, at, name);
    // The second line, for example, is a tab, four minerals of 29 characters plus their names (14
    // in total), three two-blank gaps and a newline: 1 + 116 + 14 + 6 + 1 = 138.
    EXPECT_EQ(lineLengths(text), (std::vector<std::size_t>{94, 138, 83})) << text;
    EXPECT_EQ(text.substr(0, 94),
              "ID: 65535  player 65535  (65535,65535) \xFF\xFF\xFF 65535C  65535M 65535F 65535D  "
              "ABCDEFGHIJKLMNOPQRST\n");
    std::string line = shortForm(p, at, name);
    EXPECT_EQ(lineLengths(line), std::vector<std::size_t>{84}) << line;
    EXPECT_EQ(line, "65535: 65535p \xFF\xFF\xFF (65535,65535) 65535C  4294967295 4294967295  ABCDEFGHIJKLMNOPQRST\n");
}

// Codes above 100 wrap around: 100 - 101 is -1, shown as 65535, and 100 - 65535 comes back to 101.
TEST(PlanetForms, TemperatureIs100MinusTheCodeIn16Bits) {
    struct Case { std::uint16_t code; unsigned shown; } cases[] = {
        {0, 100}, {30, 70}, {100, 0}, {101, 65535}, {65535, 101},
    };
    for (const Case& c : cases) {
        Pdata p{};
        setWord(p.data(), pd::temp, c.code);
        EXPECT_EQ(pdataTemperature(p), c.shown) << c.code;
        // The blank in front of the number matters: without it, a search for "0C " would also
        // succeed on "70C " or "100C ".
        std::string line = shortForm(p, position(0, 0), "");
        // Built with append: g++ 12 at -O2 warns falsely (-Wrestrict) on " " + std::string.
        std::string shown = std::string(" ").append(std::to_string(c.shown)).append("C ");
        EXPECT_NE(line.find(shown), std::string::npos) << line;
    }
}

TEST(PlanetForms, ZeroBytesOfTheFriendlyCodeShowAsBlanks) {
    Pdata p = examplePlanet();
    // The explicit length carries both zero bytes into the record. Copied unchanged into the text,
    // the first of them would end the string that the helpers build from c_str().
    std::memcpy(p.data() + pd::fc, "a\0\0", 3);
    Xyplan at = position(1234, 2345);
    EXPECT_EQ(shortForm(p, at, "Test planet"),
              " 12:  3p a   (1234,2345)  70C    1000   5000           Test planet\n");
    EXPECT_EQ(longForm(p, at, "Test planet"),
              "ID:  12  player  3  (1234,2345) a   70C  10M 20F 5D           Test planet\n"
              "\t100/2000/45% Fuel  50/1500/30% Tri  25/900/20% Dur  10/700/15% Moly\n"
              "\t1000 (100) Col  5000 (90) Natives  300 Sup  2500 Mc\n");
}

TEST(PlanetForms, NamesFillTheirColumn) {
    Pdata p = examplePlanet();
    // Coordinates are padded to four columns, so 1 and 2 show as "(   1,   2)".
    Xyplan at = position(1, 2);
    // a full name is shown as it is, trailing blanks included; a shorter one
    // (ended by a zero byte) is right-aligned; nothing beyond 20 characters shows
    EXPECT_EQ(shortForm(p, at, "Zanraron            "),
              " 12:  3p abc (   1,   2)  70C    1000   5000  Zanraron            \n");
    EXPECT_EQ(shortForm(p, at, "(unknown)"), " 12:  3p abc (   1,   2)  70C    1000   5000             (unknown)\n");
    EXPECT_EQ(shortForm(p, at, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              " 12:  3p abc (   1,   2)  70C    1000   5000  ABCDEFGHIJKLMNOPQRST\n");
}

TEST(PlanetForms, PlayerAndNumbersShowUnsigned) {
    Pdata p = examplePlanet();
    setWord(p.data(), pd::player, 0xFFFF);
    // Read as unsigned, -5 becomes 4294967296 - 5 = 4294967291. It is wider than its column, so
    // the rest of the line moves right.
    setDword(p.data(), pd::clans, 0xFFFFFFFBu);  // a long set to -5
    EXPECT_EQ(shortForm(p, position(0xFFFF, 7), "x"),
              " 12: 65535p abc (65535,   7)  70C  4294967291   5000                     x\n");
}

TEST(PlanetForms, NoRecordReplacesTheText) {
    // Old text is put in first, so the checks also show that the message replaces it instead of
    // being added to it. Both functions return 1 for a null record and 0 on success.
    _pdata_result.set("an earlier message");
    EXPECT_EQ(printPdata(nullptr), 1);
    EXPECT_STREQ(_pdata_result.c_str(), "printPdata(): pdata is null");
    EXPECT_EQ(listPdata(nullptr), 1);
    EXPECT_STREQ(_pdata_result.c_str(), "listPdata(): pdata is null");
}

TEST(PlanetForms, WithoutTheStoreThePositionIsZeroAndTheNameUnknown) {
    // Closed first, so that no open store can supply a position or a name. Both forms must still
    // succeed with (0,0) and "(unknown)", and the record's own values are shown as usual.
    closePlanet();
    Pdata p = examplePlanet();
    _pdata_result.set("an earlier message");
    ASSERT_EQ(listPdata(&p), 0);
    EXPECT_STREQ(_pdata_result.c_str(), " 12:  3p abc (   0,   0)  70C    1000   5000             (unknown)\n");
    ASSERT_EQ(printPdata(&p), 0);
    // The first 74 characters are the whole first line with its newline, the only line of the long
    // form that holds the position and the name.
    EXPECT_EQ(std::string(_pdata_result.c_str()).substr(0, 74),
              "ID:  12  player  3  (   0,   0) abc 70C  10M 20F 5D             (unknown)\n");
}

}  // namespace
}  // namespace zembra
