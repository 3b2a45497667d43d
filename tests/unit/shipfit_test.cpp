// Fitting ships out by hull type; cargo of hulls and ships.
#include <gtest/gtest.h>

#include <string>

#include "ship_test.h"

namespace zembra {
namespace {

using namespace shiptest;

// Tests loadShip, which fits out a ship record from a hull type given as text, and the cargo
// functions maxcargo and calcCargo. A record is built in memory, passed to the function and then
// compared with the hull's own record, with a wanted ship or with a copy taken before the call.
// Messages are read from _ship_result, which the calls share, so each check of a text follows its
// call directly. The fixture must load the hull table first, because the expected values come from
// it.
std::string nameOf(const Ship& s) { return std::string(reinterpret_cast<const char*>(s.data() + sh::name), 20); }
std::string fcOf(const Ship& s) { return std::string(reinterpret_cast<const char*>(s.data() + sh::fc), 3); }
std::string hullName30(int h) { return std::string(reinterpret_cast<const char*>(hullRecord(h)->data()), 30); }

// An owned ship with every byte set to something.
Ship ownedShip(int id) {
    Ship s;
    // Since 7 is odd, no value comes back within 256 bytes: the bytes run 3, 10, 17 and so on, and
    // byte 37 is 262 - 256 = 6. A byte that loadShip moves or clears therefore shows up in a
    // comparison.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 7 + 3);
    setFields(s, {{sh::id, id}, {sh::player, 4}});
    return s;
}

class ShipFit : public ::testing::Test {
protected:
    // When loading the table fails fatally here, GoogleTest skips the test body, so no test reads
    // hull records that are not there.
    void SetUp() override { useTestHulls(); }
};

TEST_F(ShipFit, OwnedShipChangesOnlyHullCountsAndName) {
    Ship before = ownedShip(203);
    Ship s = before;
    ASSERT_EQ(loadShip(&s, "15"), 0);
    EXPECT_STREQ(_ship_result.c_str(), "");
    const Hullspec& h = *hullRecord(kTestHull);
    EXPECT_EQ(word(s.data(), sh::hull), kTestHull);
    EXPECT_EQ(word(s.data(), sh::crew), word(h.data(), hs::crew));
    EXPECT_EQ(word(s.data(), sh::bays), word(h.data(), hs::bays));
    EXPECT_EQ(word(s.data(), sh::beams), word(h.data(), hs::beams));
    EXPECT_EQ(word(s.data(), sh::tubes), word(h.data(), hs::tubes));
    // The name is 16 columns of hull name, a blank and three columns of ship number. "SMALL TEST
    // HULL" has 15 letters, hence two blanks before 203.
    EXPECT_EQ(nameOf(s), "SMALL TEST HULL  203");
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool fitted = (i >= sh::hull && i < sh::hull + 2) || (i >= sh::crew && i < sh::crew + 2) ||
                      (i >= sh::bays && i < sh::bays + 2) || (i >= sh::beams && i < sh::beams + 2) ||
                      (i >= sh::tubes && i < sh::tubes + 2) || (i >= sh::name && i < sh::name + sh::nameSize);
        if (!fitted) {
            EXPECT_EQ(s[i], before[i]) << "byte " << i;
        }
    }
}

TEST_F(ShipFit, EmptySlotBecomesANewShip) {
    struct Case {
        int hull, torp, ordnance;
    } cases[] = {
        {kBoatHull, 6, 50},    // 4 tubes, cargo 120: ordnance capped at 50
        {kTubeHull, 6, 30},    // 2 tubes, cargo 30
        {kHaulerHull, 0, 0},   // neither bays nor tubes
        {kCarrierHull, 6, 40}, // bays and tubes, cargo 40
    };
    for (const Case& c : cases) {
        // The old pattern stays in the record and only the player is set to 0, so the comparison
        // below also proves that loadShip clears what it does not fill.
        Ship s = ownedShip(203);
        setFields(s, {{sh::player, 0}});
        ASSERT_EQ(loadShip(&s, std::to_string(c.hull).c_str()), 0) << c.hull;
        const Hullspec& h = *hullRecord(c.hull);
        // Starts from zero bytes, so a field that is not named below must come out as zero.
        Ship want = blankShip(203, 0);
        setFields(want, {{sh::x, 2000}, {sh::y, 2000}, {sh::drive, 9}, {sh::weapon, 2}, {sh::fuel, 1},
                         {sh::mission, 4}, {sh::hull, c.hull}, {sh::crew, word(h.data(), hs::crew)},
                         {sh::bays, word(h.data(), hs::bays)}, {sh::beams, word(h.data(), hs::beams)},
                         {sh::tubes, word(h.data(), hs::tubes)}, {sh::torp, c.torp}, {sh::ordnance, c.ordnance}});
        std::memcpy(want.data() + sh::fc, "AAD", 3);
        // 16 bytes of hull name and the four of " 203" give the 20 bytes copied into the name
        // field.
        std::string name = hullName30(c.hull).substr(0, 16) + " 203";
        std::memcpy(want.data() + sh::name, name.data(), 20);
        EXPECT_EQ(s, want) << c.hull;
    }
}

TEST_F(ShipFit, NewShipFriendlyCodeAndNameFromTheId) {
    // In these cases the first letter stays A, and the other two stand for the tens and units
    // digits, counted from A for 0. Ship 57 gives F for 5 and H for 7; the hundreds of 203 and 500
    // leave no trace. Short numbers are padded with blanks on the right.
    struct Case { int id; const char* fc; const char* name; } cases[] = {
        {203, "AAD", "SMALL TEST HULL  203"}, {57, "AFH", "SMALL TEST HULL  57 "},
        {7, "AAH", "SMALL TEST HULL  7  "},   {500, "AAA", "SMALL TEST HULL  500"},
    };
    for (const Case& c : cases) {
        Ship s = blankShip(c.id, 0);
        ASSERT_EQ(loadShip(&s, "15"), 0);
        EXPECT_EQ(fcOf(s), c.fc) << c.id;
        EXPECT_EQ(nameOf(s), c.name) << c.id;
    }
    Ship s = blankShip(203, 0);
    ASSERT_EQ(loadShip(&s, std::to_string(kZeroHull).c_str()), 0);
    // The hull name here is all zero bytes, which must arrive as blanks: 16 for the hull name and
    // one as separator.
    EXPECT_EQ(nameOf(s), std::string(17, ' ') + "203");
}

// The first hull whose stored name contains `piece`, or 0.
int firstHullContaining(const std::string& piece) {
    // Counts upwards, so the lowest matching hull wins, as loadShip is expected to choose. The
    // comparison is case-sensitive.
    for (int h = 1; h <= kHulls; ++h)
        if (hullName30(h).find(piece) != std::string::npos) return h;
    return 0;
}

TEST_F(ShipFit, ChoosingTheHull) {
    int scout = firstHullContaining("SCOUT");
    int zero = firstHullContaining("0");
    ASSERT_GT(scout, 0);
    ASSERT_GT(zero, 0);
    // An empty type matches the first hull. "0" is no hull number and is searched as a piece of a
    // name; " 42xyz" shows that leading blanks and trailing letters do not matter; 65551 is 65536
    // + 15 and so means hull 15.
    struct Case { const char* type; int hull; } cases[] = {
        {"scout", scout}, {"ScOuT", scout}, {"SCOUT", scout}, {"", 1}, {"0", zero},
        {"105", 105}, {"1", 1}, {" 42xyz", 42}, {"65551", 15},  // a number is taken in 16 bits
        {"test hull", kTestHull}, {"torpedo", kBoatHull},
    };
    for (const Case& c : cases) {
        Ship s = ownedShip(9);
        EXPECT_EQ(loadShip(&s, c.type), 0) << '"' << c.type << '"';
        EXPECT_EQ(word(s.data(), sh::hull), c.hull) << '"' << c.type << '"';
    }
}

TEST_F(ShipFit, FailuresLeaveTheShipUnchanged) {
    struct Case { int id; const char* type; const char* text; } cases[] = {
        {9, "106", "loadShip(): ship type not found"},
        {9, "500", "loadShip(): ship type not found"},
        {9, "-3", "loadShip(): ship type not found"},     // searched as a name piece
        {9, "quiet", "loadShip(): ship type not found"},  // lower-case names are never found by letters
        {9, "no such hull", "loadShip(): ship type not found"},
        {0, "15", "loadShip(): bad ID, can't load ship.\n"},
        {501, "15", "loadShip(): bad ID, can't load ship.\n"},
        {-1, "15", "loadShip(): bad ID, can't load ship.\n"},
    };
    for (const Case& c : cases) {
        // The copy is taken before the call, so a partly fitted ship would be noticed even when
        // loadShip reports the failure.
        Ship before = ownedShip(c.id);
        Ship s = before;
        EXPECT_EQ(loadShip(&s, c.type), 1) << c.type;
        EXPECT_STREQ(_ship_result.c_str(), c.text) << c.type;
        EXPECT_EQ(s, before) << c.type;
    }
    // The hull 104 that "quiet" does not find by its letters is found by its number.
    Ship s = ownedShip(9);
    EXPECT_EQ(loadShip(&s, "104"), 0);
    EXPECT_EQ(word(s.data(), sh::hull), kLowerHull);
    EXPECT_EQ(loadShip(nullptr, "15"), 1);
}

TEST_F(ShipFit, Cargo) {
    EXPECT_EQ(maxcargo(0), -1);
    EXPECT_EQ(maxcargo(106), -1);
    EXPECT_EQ(maxcargo(kBoatHull), 120);
    EXPECT_EQ(maxcargo(1), word(hullRecord(1)->data(), hs::cargo));

    Ship s = blankShip(5, 2);
    setFields(s, {{sh::ordnance, 1}, {sh::fuel, 2}, {sh::tritanium, 4}, {sh::duranium, 8}, {sh::molybdenum, 16},
                  {sh::supplies, 32}, {sh::clans, 64}, {sh::credits, 1000}});
    // The amounts are different powers of two, so a field left out or counted twice changes the
    // sum: 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127. The 1000 credits take no room.
    EXPECT_EQ(calcCargo(&s), 127);
    setFields(s, {{sh::fuel, 65535}});
    // The other six fields make 125, and 125 + 65535 = 65660, which is 124 after taking off 65536.
    EXPECT_EQ(calcCargo(&s), 124);  // added in 16 bits
    for (auto [id, player] : {std::pair{0, 1}, {501, 1}, {5, 12}, {5, -1}}) {
        Ship bad = blankShip(id, player);
        // The failure value 1 could also be a real cargo, so only the text tells the two apart.
        EXPECT_EQ(calcCargo(&bad), 1);
        EXPECT_STREQ(_ship_result.c_str(), "calcCargo(): invalid argument");
    }
    EXPECT_EQ(calcCargo(nullptr), 1);
}

}  // namespace
}  // namespace zembra
