// The ship store on generated host directories: fetching, the save rules,
// position records, empty slots, and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ship_test.h"
#include "shim/faults.h"

namespace zembra {
namespace {

using namespace shiptest;

// Tests the ship store by fetching records by slot, changing and saving them, and then reading the
// files back through separate streams to compare bytes. The ship file has a 2-byte head before its
// 107-byte records, so slot 12 starts at 2 + 11 * 107 = 1179; the position file has 8-byte records
// and no head, which puts slot 12 at 88. The open files and _ship_result are state that outlives a
// test, so the fixture closes the store before and after each one. Directions, empty slots and
// copies are tested on records in memory, without an open store.
constexpr long shipOffset(int n) { return 2 + (n - 1) * 107L; }

Bytes slice(const Bytes& b, long off, std::size_t len) {
    // The range must lie within b, as the iterators are not checked.
    return Bytes(b.begin() + off, b.begin() + off + static_cast<long>(len));
}

// The byte ranges [first, last] in which two files differ.
std::vector<std::pair<long, long>> changes(const Bytes& a, const Bytes& b) {
    std::vector<std::pair<long, long>> out;
    // -1 means that no differing range is open. For 1 2 3 4 against 1 9 9 4, index 1 opens a range
    // and index 3 closes it as {1, 2}.
    long first = -1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i] && first < 0) first = static_cast<long>(i);
        if (a[i] == b[i] && first >= 0) {
            out.push_back({first, static_cast<long>(i) - 1});
            first = -1;
        }
    }
    // Closes a range that runs up to the end of the shorter file. Bytes beyond that end are not
    // reported.
    if (first >= 0) out.push_back({first, static_cast<long>(std::min(a.size(), b.size())) - 1});
    return out;
}

TEST(ShipDirection, TheTableOfDirections) {
    // The directions agree with twice the angle whose tangent is wayy / wayx, negated, in whole
    // degrees: 3,4 has an angle of 53.13 degrees and gives -106. Only the quotient counts, so
    // 10,-10 and -10,10 share a direction. With wayx 0 there is no quotient, and the result is 179
    // whatever wayy is here.
    struct Case { int wayx, wayy, direction; } cases[] = {
        {0, 0, 179}, {0, 50, 179}, {0, -50, 179}, {10, 10, -90}, {10, -10, 90}, {-10, 10, 90},
        {10, 0, 0}, {3, 4, -106}, {7, -3, 46},
        // Quotients whose single-precision arctangent is one unit in the last
        // place short of the rounded double one, just below a whole direction.
        {2136, 863, -44}, {-2136, 863, 44}, {920, 2598, -141}, {950, -2759, 142}, {780, 2911, -150},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shipDirection(static_cast<std::int16_t>(c.wayx), static_cast<std::int16_t>(c.wayy)), c.direction)
            << c.wayx << "," << c.wayy;
}

TEST(ShipEmptySlot, ZapAndNewShip) {
    Ship s;
    // Filled with a value other than zero, so a byte that zapShip leaves alone is noticed.
    s.fill(0xAB);
    ASSERT_EQ(zapShip(&s, 7), &s);
    // Built from plain offsets instead of the sh constants, so a wrong constant cannot hide
    // itself. Words are stored low byte first, so setting byte 0 is enough for id 7.
    Bytes want(107, 0);
    want[0] = 7;
    std::memcpy(want.data() + 4, "MOO", 3);
    std::memcpy(want.data() + 45, "Dull                ", 20);
    EXPECT_EQ(Bytes(s.begin(), s.end()), want);

    for (int n : {0, 501, -1}) {
        EXPECT_EQ(zapShip(&s, n), nullptr);
        EXPECT_STREQ(_ship_result.c_str(), "zapShip(): invalid ship id");
        EXPECT_EQ(newShip(n), nullptr);
        EXPECT_STREQ(_ship_result.c_str(), "newShip(): invalid ship id");
    }
    EXPECT_EQ(zapShip(nullptr, 7), nullptr);
    // The id is valid here and only the record is missing; the message of the last newShip call
    // must be gone all the same.
    EXPECT_STREQ(_ship_result.c_str(), "");
    std::unique_ptr<Ship> fresh = newShip(7);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Bytes(fresh->begin(), fresh->end()), want);
}

TEST(ShipCopies, DupeSumAndFree) {
    Ship s = blankShip(12, 11), dest{};
    // 200 is above 127, so a sum over signed bytes would add -56 and miss the expected 223.
    s[50] = 200;
    EXPECT_EQ(dupeShip(&s, &dest), &dest);
    EXPECT_EQ(dest, s);
    EXPECT_EQ(sumShip(&s), 12u + 11u + 200u);
    // One id on each side of 1 to 500, and one player on each side of the valid ones; player 11
    // was accepted above.
    for (Ship bad : {blankShip(0, 1), blankShip(501, 1), blankShip(3, 12), blankShip(3, -1)}) {
        EXPECT_EQ(dupeShip(&bad, &dest), nullptr);
        EXPECT_STREQ(_ship_result.c_str(), "dupeShip(): invalid parameter");
    }
    EXPECT_EQ(dupeShip(&s, nullptr), nullptr);
    EXPECT_EQ(dupeShip(nullptr, &dest), nullptr);
    freeShip(nullptr);
    freeShip(new Ship{});
}

// A generated host directory with the store opened on it.
class ShipStore : public ::testing::Test {
protected:
    void SetUp() override {
        useTestHulls();
        // Starts each test with a closed store, whatever ran before in the same process.
        closeShip();
    }
    // Runs even when a test stops at a failed ASSERT. The HostDir of the test is already gone by
    // then, which POSIX allows while its files are open.
    void TearDown() override { closeShip(); }

    void open(const HostDir& dir) { ASSERT_EQ(openShip(dir.path()), 0) << _ship_result.c_str(); }
};

TEST_F(ShipStore, FetchReadsTheRecordOfItsSlot) {
    HostDir dir;
    Bytes file = dir.bytes("ship.hst");
    // Changes both the copy in memory and the file, before the store opens it.
    setWord(file.data() + shipOffset(500), sh::id, 4321);  // a stored id that is not the slot's
    dir.poke("ship.hst", shipOffset(500), slice(file, shipOffset(500), 107));
    open(dir);
    for (int n : {1, 2, 250, 500}) {
        std::unique_ptr<Ship> s = getShip(n);
        ASSERT_NE(s, nullptr) << n;
        Bytes want = slice(file, shipOffset(n), 107);
        // The slot number replaces the stored id: slot 500 holds 4321 in the file but must come
        // back as 500.
        setWord(want.data(), sh::id, static_cast<std::uint16_t>(n));
        EXPECT_EQ(Bytes(s->begin(), s->end()), want) << n;
    }
    for (int n : {0, 501, -1}) {
        EXPECT_EQ(getShip(n), nullptr);
        EXPECT_STREQ(_ship_result.c_str(), "getShip(): invalid ship number");
    }
}

TEST_F(ShipStore, SaveWritesOneShipAndOnePositionRecordFlushed) {
    HostDir dir;
    open(dir);
    Bytes ships = dir.bytes("ship.hst"), xy = dir.bytes("shipxy.hst");
    std::unique_ptr<Ship> s = getShip(12);
    ASSERT_NE(s, nullptr);
    // The values are chosen for the position record checked below: waypoint 3,4 gives direction
    // -106.
    setFields(*s, {{sh::player, 5}, {sh::warp, 9}, {sh::x, 1234}, {sh::y, 2345}, {sh::wayx, 3}, {sh::wayy, 4}});
    ASSERT_EQ(putShip(s.get()), 0) << _ship_result.c_str();
    EXPECT_STREQ(_ship_result.c_str(), "");
    // Read back through other streams while the store keeps its files open.
    Bytes ships2 = dir.bytes("ship.hst"), xy2 = dir.bytes("shipxy.hst");
    EXPECT_EQ(slice(ships2, shipOffset(12), 107), Bytes(s->begin(), s->end()));
    // Every changed byte must lie in record 12, that is from 1179 to 1285.
    for (auto [first, last] : changes(ships, ships2)) {
        EXPECT_GE(first, shipOffset(12));
        EXPECT_LT(last, shipOffset(13));
    }
    // A position record is four words: x, y, player and direction. The negative direction is
    // stored as 65536 - 106 = 65430.
    Bytes pos(8);
    setWord(pos.data(), 0, 1234);
    setWord(pos.data(), 2, 2345);
    setWord(pos.data(), 4, 5);
    setWord(pos.data(), 6, static_cast<std::uint16_t>(-106));
    EXPECT_EQ(slice(xy2, 88, 8), pos);
    for (auto [first, last] : changes(xy, xy2)) {
        EXPECT_GE(first, 88);
        EXPECT_LT(last, 96);
    }
    // The 2-byte head of the ship file must survive a save.
    EXPECT_EQ(slice(ships2, 0, 2), slice(ships, 0, 2));
}

TEST_F(ShipStore, SavingAnEmptySlotWritesTheEmptySlotForm) {
    HostDir dir;
    open(dir);
    std::unique_ptr<Ship> s = getShip(3);
    ASSERT_NE(s, nullptr);
    // The slot must have an owner at first, or clearing the player would change nothing and the
    // test would prove little.
    ASSERT_NE(word(s->data(), sh::player), 0);
    setWord(s->data(), sh::player, 0);
    ASSERT_EQ(putShip(s.get()), 0);
    Ship want{};
    zapShip(&want, 3);
    EXPECT_EQ(*s, want);  // the caller's record is cleared too
    EXPECT_EQ(slice(dir.bytes("ship.hst"), shipOffset(3), 107), Bytes(want.begin(), want.end()));
    // The position record of slot 3 starts at (3 - 1) * 8 = 16 and becomes all zeros.
    EXPECT_EQ(slice(dir.bytes("shipxy.hst"), 16, 8), Bytes(8, 0));
}

TEST_F(ShipStore, RefusedSavesWriteNothing) {
    HostDir dir;
    open(dir);
    Bytes ships = dir.bytes("ship.hst"), xy = dir.bytes("shipxy.hst");
    struct Case { int id, player; const char* text; } cases[] = {
        {0, 1, "putShip(): bad ID"}, {501, 1, "putShip(): bad ID"}, {-4, 1, "putShip(): bad ID"},
        {12, 12, "putShip(): bad player"}, {12, -1, "putShip(): bad player"},
    };
    for (const Case& c : cases) {
        Ship s = blankShip(c.id, c.player);
        EXPECT_EQ(putShip(&s), 1);
        EXPECT_STREQ(_ship_result.c_str(), c.text);
    }
    EXPECT_EQ(putShip(nullptr), 1);
    EXPECT_STREQ(_ship_result.c_str(), "putShip(): ship=NULL");
    Ship bad = blankShip(12, 12);
    EXPECT_EQ(updateLocation(&bad), 1);
    EXPECT_STREQ(_ship_result.c_str(), "updateLocation(): invalid ship data");
    EXPECT_EQ(updateLocation(nullptr), 1);
    EXPECT_STREQ(_ship_result.c_str(), "updateLocation(): invalid ship data");
    // Compared only after all the refused calls, so a write by any one of them shows up.
    EXPECT_EQ(dir.bytes("ship.hst"), ships);
    EXPECT_EQ(dir.bytes("shipxy.hst"), xy);
}

TEST_F(ShipStore, TwoFetchesAreIndependentAndTheLastSaveWins) {
    HostDir dir;
    open(dir);
    std::unique_ptr<Ship> a = getShip(5), b = getShip(5);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    setFields(*a, {{sh::player, 1}, {sh::warp, 1}});
    setFields(*b, {{sh::player, 2}, {sh::warp, 2}});
    EXPECT_EQ(word(b->data(), sh::warp), 2);
    ASSERT_EQ(putShip(a.get()), 0);
    ASSERT_EQ(putShip(b.get()), 0);
    // The second save replaces the whole record; nothing of the first is merged into it.
    EXPECT_EQ(*getShip(5), *b);
}

TEST_F(ShipStore, WithoutShipHst) {
    HostDir dir({"--omit", "ship.hst"});
    EXPECT_EQ(openShip(dir.path()), 1);
    EXPECT_EQ(std::string(_ship_result.c_str()), "ship.hst: No such file or directory\n");
    EXPECT_EQ(getShip(1), nullptr);
    EXPECT_STREQ(_ship_result.c_str(), "getShip(): shipfile not loaded");
    // The ship record cannot be written, which is refused without a message
    // before the position file is looked at.
    Ship s = blankShip(1, 1);
    _ship_result.set("left over");
    EXPECT_EQ(putShip(&s), 1);
    EXPECT_STREQ(_ship_result.c_str(), "");
    EXPECT_EQ(writeship(&s), 1);
}

TEST_F(ShipStore, WithoutShipxyHstASaveIsRefusedBeforeAnythingIsWritten) {
    HostDir dir({"--omit", "shipxy.hst"});
    // openShip reports the missing position file, yet the ship file stays open and getShip below
    // still works.
    EXPECT_EQ(openShip(dir.path()), 1);
    EXPECT_EQ(std::string(_ship_result.c_str()), "shipxy.hst: No such file or directory\n");
    Bytes ships = dir.bytes("ship.hst");
    std::unique_ptr<Ship> s = getShip(4);
    ASSERT_NE(s, nullptr);
    setWord(s->data(), sh::warp, 7);
    EXPECT_EQ(putShip(s.get()), 1);
    EXPECT_STREQ(_ship_result.c_str(), "updateLocation(): shipxy.hst not opened");
    EXPECT_EQ(updateLocation(s.get()), 1);
    EXPECT_STREQ(_ship_result.c_str(), "updateLocation(): shipxy.hst not opened");
    EXPECT_EQ(dir.bytes("ship.hst"), ships);
}

TEST_F(ShipStore, AShortShipHst) {
    // Nine records end at 2 + 9 * 107 = 965, which leaves 35 bytes of the tenth. Opening still
    // succeeds; the shortage only shows when a record is fetched.
    HostDir dir({"--truncate", "ship.hst=1000"});  // records 1 to 9 whole, 10 cut
    open(dir);
    EXPECT_NE(getShip(9), nullptr);
    for (int n : {10, 500}) {
        EXPECT_EQ(getShip(n), nullptr);
        EXPECT_STREQ(_ship_result.c_str(), "ship.hst: No data available\n");
    }
    Bytes buf(107);
    EXPECT_EQ(readship(buf.data(), 10), 1);
    EXPECT_EQ(readship(buf.data(), 0), 1);
    EXPECT_EQ(readship(nullptr, 1), 1);
}

TEST_F(ShipStore, AFailedShipWriteIsAFailedSave) {
    HostDir dir;
    // Set up before the store opens its files and ended before the directory is removed, as locals
    // go in reverse order.
    faults::WritesFail full("ship.hst");  // every write to it fails as on a full disk
    open(dir);
    Bytes xy = dir.bytes("shipxy.hst");
    // Only writes fail, so the record can still be fetched.
    std::unique_ptr<Ship> s = getShip(6);
    ASSERT_NE(s, nullptr);
    setWord(s->data(), sh::player, 3);
    EXPECT_EQ(putShip(s.get()), 1);
    EXPECT_STREQ(_ship_result.c_str(), "ship.hst: No space left on device\n");
    EXPECT_EQ(writeship(s.get()), 1);
    EXPECT_EQ(dir.bytes("shipxy.hst"), xy);  // the position record is not written after it
}

TEST_F(ShipStore, AFailedPositionWriteIsAFailedSave) {
    HostDir dir;
    faults::WritesFail full("shipxy.hst");
    open(dir);
    std::unique_ptr<Ship> s = getShip(6);
    ASSERT_NE(s, nullptr);
    setWord(s->data(), sh::player, 3);
    EXPECT_EQ(putShip(s.get()), 1);
    EXPECT_STREQ(_ship_result.c_str(), "shipxy.hst: No space left on device\n");
    // Called directly, updateLocation fails with the same text that putShip passed on.
    EXPECT_EQ(updateLocation(s.get()), 1);
    EXPECT_STREQ(_ship_result.c_str(), "shipxy.hst: No space left on device\n");
}

TEST_F(ShipStore, CloseReleasesTheTextAndTheFiles) {
    HostDir dir;
    open(dir);
    closeShip();
    // Closing drops the text itself, not just its content; the next call that fails creates it
    // again.
    EXPECT_FALSE(_ship_result.exists());
    EXPECT_EQ(getShip(1), nullptr);
    EXPECT_STREQ(_ship_result.c_str(), "getShip(): shipfile not loaded");
}

}  // namespace
}  // namespace zembra
