// The starbase store and its long and short forms, on a generated host
// directory opened through the planet store and the starbase store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kinds/base/libbase.h"
#include "kinds/planet/libpdata.h"
#include "scratch.h"

namespace zembra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records count from 1 and follow the header without gaps, so baseOffset(1) is kBaseHeader itself,
// and a file cut at baseOffset(400) keeps records 1 to 399 whole.
long baseOffset(int n) { return kBaseHeader + static_cast<long>(n - 1) * static_cast<long>(kBaseSize); }

// The stores are process-wide: they are opened and closed without a handle and leave their text in
// _base_result. The tests therefore change the files through the poke helpers first, call
// openStores afterwards, and read the files back directly to check what a store did.
class BaseStore : public ::testing::Test {
protected:
    // The scratch directory goes with the fixture, also when the generator fails.
    void SetUp() override {
        // When this ASSERT fails, gtest skips the test body but still runs TearDown, so
        // closeStores is also called on stores that were not opened.
        ASSERT_TRUE(scratch::generate(dir_));
        // FetchChecksTheStoreAndTheIdentifier depends on closed stores at its start, because it
        // asks for a base before openStores.
        closeStores();
    }
    void TearDown() override { closeStores(); }

    static void closeStores() {
        closeBase();
        closePlanet();
    }
    // A failed first ASSERT returns from this helper, so the base store is not opened without the
    // planet store.
    void openStores() {
        ASSERT_EQ(openPlanet(dir_.c_str()), 0) << _pdata_result.c_str();
        ASSERT_EQ(openBase(dir_.c_str()), 0) << _base_result.c_str();
    }

    std::string path(const char* file) const { return dir_ + "/" + file; }
    // Reads the file afresh, past the stores, so a comparison sees what has reached the disk. A
    // file that cannot be opened gives an empty vector.
    Bytes bytes(const char* file) const {
        std::ifstream in(path(file), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Opening with both in and out keeps the bytes around the patch and does not create a missing
    // file, so a wrong file name fails at the ASSERT.
    void poke(const char* file, long offset, const void* data, std::size_t len) const {
        std::fstream f(path(file), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
        ASSERT_TRUE(f.good());
    }
    void pokeWord(const char* file, long offset, std::uint16_t v) const {
        std::uint8_t w[2];
        setWord(w, 0, v);
        poke(file, offset, w, 2);
    }
    // The recorded owner and the position of planet n in xyplan.hst.
    void setPlanetOwner(int n, std::uint16_t owner) const { pokeWord("xyplan.hst", (n - 1) * 6L + 4, owner); }
    // A planet takes six bytes here: x at 0, y at 2, owner at 4. Planet 7 thus has its x at byte
    // 36 and its owner at byte 40.
    void setPlanetPosition(int n, std::uint16_t x, std::uint16_t y) const {
        pokeWord("xyplan.hst", (n - 1) * 6L, x);
        pokeWord("xyplan.hst", (n - 1) * 6L + 2, y);
    }
    // The field is filled up with zero bytes; a name of 20 characters or more takes all of it and
    // leaves no terminator.
    void setPlanetName(int n, const char* name) const {
        char field[20] = {};
        std::memcpy(field, name, std::min<std::size_t>(std::strlen(name), 20));
        poke("planet.nm", (n - 1) * 20L, field, 20);
    }
    // Three bytes are copied whatever they hold, so a shorter code must be padded by the caller,
    // as in "x\0\0". For planet 7 they land at 6 * 85 + 6 = 516.
    void setPlanetCode(int n, const char* fc) const { poke("pdata.hst", (n - 1) * 85L + 6, fc, 3); }
    // The file must hold record n whole, since the range is taken without a length check.
    Bytes baseBytes(int n) const {
        Bytes all = bytes("bdata.hst");
        return Bytes(all.begin() + baseOffset(n), all.begin() + baseOffset(n) + static_cast<long>(kBaseSize));
    }

    // Must stay ahead of dir_, whose initialiser calls scratch_.path(); members are initialised in
    // the order of their declaration.
    scratch::TempDir scratch_{"zembra-base-unit"};
    std::string dir_ = (scratch_.path() / "host").string();
};

// Starbase 7 of the worked example.
Base exampleBase() {
    // Bytes that are not set below stay zero. The identifier 7 also picks the planet whose
    // position, code and name the forms show.
    Base b{};
    std::uint8_t* r = b.data();
    setWord(r, bs::id, 7);
    setWord(r, bs::player, 3);
    setWord(r, bs::defense, 100);
    setWord(r, bs::damage, 0);
    setWord(r, bs::fighters, 20);
    setWord(r, bs::mission, 1);
    setWord(r, bs::hulltech, 10);
    setWord(r, bs::engtech, 9);
    setWord(r, bs::weapontech, 8);
    setWord(r, bs::torptech, 7);
    return b;
}

TEST_F(BaseStore, WorkedExampleByteForByte) {
    setPlanetPosition(7, 1234, 2345);
    setPlanetCode(7, "abc");
    setPlanetName(7, "Some planet name");
    openStores();
    Base b = exampleBase();
    ASSERT_EQ(printBase(&b), 0);
    EXPECT_STREQ(_base_result.c_str(),
                 "ID:   7  player  3  (1234,2345) 100D 0dam 20F mission 1\n"
                 "\tHulltech 10  Engtech 9  Weapontech 8  Torptech 7\n");
    // The name is set right in 20 columns: 16 characters get four blanks in front, after the two
    // that separate it from the torpedo column.
    ASSERT_EQ(listBase(&b), 0);
    EXPECT_STREQ(_base_result.c_str(),
                 "  7:  3p abc 1m (1234,2345) 100D  0% 20F  10H  9E  8W  7T      Some planet name\n");
}

TEST_F(BaseStore, FormsShowThePlanetAsTheStoreGivesIt) {
    setPlanetPosition(7, 1234, 2345);
    // A one-character code is set right in its three columns, so "x" comes out as two blanks and
    // x.
    setPlanetCode(7, "x\0\0");
    // Blanks stored at the end of a name are text and stay in the form, unlike zero bytes.
    poke("planet.nm", 6 * 20L, "Blank tail          ", 20);
    openStores();
    Base b = exampleBase();
    setWord(b.data(), bs::player, 0);
    setWord(b.data(), bs::mission, 0xFFFF);  // unsigned in the forms
    ASSERT_EQ(listBase(&b), 0);
    EXPECT_STREQ(_base_result.c_str(),
                 "  7:  0p   x 65535m (1234,2345) 100D  0% 20F  10H  9E  8W  7T  Blank tail          \n");
    ASSERT_EQ(printBase(&b), 0);
    EXPECT_EQ(std::string(_base_result.c_str()).substr(0, 20), "ID:   7  player  0  ");
}

TEST_F(BaseStore, UnreadablePlanetRecordShowsThreeBlanks) {
    // Six whole records remain, so the record of planet 7 would start exactly at the end of the
    // file and cannot be read.
    std::filesystem::resize_file(path("pdata.hst"), 6 * 85);
    setPlanetName(7, "Some planet name");
    openStores();
    Base b = exampleBase();
    testing::internal::CaptureStderr();
    ASSERT_EQ(listBase(&b), 0);
    std::string err = testing::internal::GetCapturedStderr();
    // Thirteen characters: "  7:", "  3p", a separator, three blanks in place of the code, and a
    // separator.
    EXPECT_EQ(std::string(_base_result.c_str()).substr(0, 13), "  7:  3p     ");
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix. The read error goes to stderr while listBase still succeeds.
    EXPECT_EQ(err.rfind("pdata.hst: ", 0), 0u) << err;
}

// The column widths are minimums, so five-digit values widen the line instead of being cut. The
// planet's part is passed in as a BasePlanet, which is why no store has to be open.
TEST(BaseForms, AllMaximumValuesAreProducedWhole) {
    Base b;
    b.fill(0xFF);
    BasePlanet p{65535, 65535, "abc", "12345678901234567890"};
    std::string shortText = shortForm(b, p);
    // 90 characters up to the name, 20 for the name and one for the newline.
    EXPECT_EQ(shortText.size(), 111u);
    EXPECT_EQ(shortText,
              "65535: 65535p abc 65535m (65535,65535) 65535D 65535% 65535F  65535H 65535E 65535W 65535T  "
              "12345678901234567890\n");
    std::string longText = longForm(b, p);
    std::size_t nl = longText.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(nl + 1, 76u);
    EXPECT_EQ(longText.size() - (nl + 1), 65u);
    EXPECT_EQ(longText.back(), '\n');
}

// The code is cut to three characters and the name to twenty, which ends "a name longer than
// twenty" after its first t. Small coordinates are padded to four columns.
TEST(BaseForms, CodeAndNameAreCutAndPaddedOnTheLeft) {
    Base b = exampleBase();
    std::string text = shortForm(b, BasePlanet{1, 2, "abcdef", "a name longer than twenty"});
    EXPECT_NE(text.find(" abc 1m (   1,   2) "), std::string::npos) << text;
    EXPECT_NE(text.find("  a name longer than t\n"), std::string::npos) << text;
}

TEST_F(BaseStore, FormsWithoutRecordAndReplacingEarlierText) {
    openStores();
    EXPECT_EQ(printBase(nullptr), 1);
    EXPECT_STREQ(_base_result.c_str(), "printBase(): base is null");
    EXPECT_EQ(listBase(nullptr), 1);
    EXPECT_STREQ(_base_result.c_str(), "listBase(): base is null");
    // Leaves an error text behind on purpose: the printBase below must replace it, not add to it,
    // for "ID:   7" to stand at position 0.
    EXPECT_EQ(getBase(0), nullptr);
    Base b = exampleBase();
    ASSERT_EQ(printBase(&b), 0);
    EXPECT_EQ(std::string(_base_result.c_str()).rfind("ID:   7", 0), 0u);
}

TEST_F(BaseStore, FetchChecksTheStoreAndTheIdentifier) {
    // Comes before openStores: with the store closed, even a valid number gets the "not loaded"
    // answer.
    EXPECT_EQ(getBase(1), nullptr);
    EXPECT_STREQ(_base_result.c_str(), "getBase(): basefile not loaded");
    openStores();
    // The values just outside the range 1 to 500, and a negative one.
    for (int n : {0, 501, -1}) {
        EXPECT_EQ(getBase(n), nullptr) << n;
        EXPECT_STREQ(_base_result.c_str(), "getBase(): invalid base number");
    }
    for (int n : {1, 10, 500}) {
        auto b = getBase(n);
        ASSERT_NE(b, nullptr) << n;
        Bytes expected = baseBytes(n);
        EXPECT_TRUE(std::equal(b->begin(), b->end(), expected.begin())) << n;
        // A successful fetch also clears the message that the refused numbers above left.
        EXPECT_STREQ(_base_result.c_str(), "");
    }
}

// The position in the file decides the identifier: record 12 carries 99 on disk but is handed out
// as 12. The comparison therefore starts at byte 2, behind the identifier word.
TEST_F(BaseStore, FetchCorrectsAStoredIdentifier) {
    pokeWord("bdata.hst", baseOffset(12), 99);
    openStores();
    auto b = getBase(12);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sword(b->data(), bs::id), 12);
    Bytes file = baseBytes(12);
    EXPECT_TRUE(std::equal(b->begin() + 2, b->end(), file.begin() + 2));
}

TEST_F(BaseStore, FetchBeyondAShortFile) {
    std::filesystem::resize_file(path("bdata.hst"), static_cast<std::uintmax_t>(baseOffset(400)));
    openStores();
    EXPECT_NE(getBase(399), nullptr);
    testing::internal::CaptureStderr();
    // 400 passes the range check and fails at the read, so the system error goes to stderr and the
    // store's text stays empty, unlike for an invalid number.
    EXPECT_EQ(getBase(400), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(_base_result.c_str(), "");
    EXPECT_EQ(err.rfind("bdata.hst: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
}

// A failed open leaves the store closed, not half loaded: getBase answers "not loaded", and a
// later openBase tries the file again and clears the text on success.
TEST_F(BaseStore, OpenFailureIsReportedAndTriedAgain) {
    std::filesystem::rename(path("bdata.hst"), path("bdata.away"));
    ASSERT_EQ(openPlanet(dir_.c_str()), 0);
    EXPECT_EQ(openBase(dir_.c_str()), 1);
    EXPECT_EQ(std::string(_base_result.c_str()), std::string("bdata.hst: ") + std::strerror(ENOENT) + "\n");
    EXPECT_EQ(getBase(1), nullptr);
    EXPECT_STREQ(_base_result.c_str(), "getBase(): basefile not loaded");
    std::filesystem::rename(path("bdata.away"), path("bdata.hst"));
    EXPECT_EQ(openBase(dir_.c_str()), 0);
    EXPECT_STREQ(_base_result.c_str(), "");
    EXPECT_NE(getBase(1), nullptr);
}

// The identifier is checked first, then the range of the player, then the owner recorded in
// xyplan.hst. The pair 0 and 12 breaks several rules and gets the identifier's message; 20 and 12
// gets the player's, although 12 is not the owner 4 either.
TEST_F(BaseStore, SaveRulesInTheirOrderWriteNothing) {
    setPlanetOwner(20, 4);
    openStores();
    struct Case {
        int id, player;
        const char* message;
    } cases[] = {
        {0, 4, "putBase(): bad ID"},          {501, 4, "putBase(): bad ID"},
        {0, 12, "putBase(): bad ID"},         {20, 12, "putBase(): bad player"},
        {20, 5, "putBase(): player mismatch"}, {20, 0, "putBase(): player mismatch"},
        {20, -4, "putBase(): player mismatch"},
    };
    Bytes before = bytes("bdata.hst");
    EXPECT_EQ(putBase(nullptr), 1);
    EXPECT_STREQ(_base_result.c_str(), "putBase(): base=NULL");
    for (const Case& c : cases) {
        Base b{};
        setWord(b.data(), bs::id, static_cast<std::uint16_t>(c.id));
        setWord(b.data(), bs::player, static_cast<std::uint16_t>(c.player));
        // With mission 0 an accepted save would set the player to 0, so an unchanged player shows
        // that the refusal came before that step.
        setWord(b.data(), bs::mission, 0);
        EXPECT_EQ(putBase(&b), 1) << c.id << " " << c.player;
        EXPECT_STREQ(_base_result.c_str(), c.message) << c.id << " " << c.player;
        EXPECT_EQ(sword(b.data(), bs::player), c.player);  // refused: no consistency change either
    }
    EXPECT_EQ(bytes("bdata.hst"), before);
}

// Mission 0 clears the player, and player 0 clears the mission. The owner must be compared before
// the clearing: base 20 passes with player 3 against owner 3, whereas a player already 0 would be
// refused as a mismatch.
TEST_F(BaseStore, SaveMakesOwnerAndMissionAgreeInTheCallersRecord) {
    setPlanetOwner(20, 3);
    setPlanetOwner(21, 0);
    openStores();
    auto owned = getBase(20);
    setWord(owned->data(), bs::player, 3);
    setWord(owned->data(), bs::mission, 0);
    ASSERT_EQ(putBase(owned.get()), 0) << _base_result.c_str();
    EXPECT_EQ(sword(owned->data(), bs::player), 0);
    auto ownerless = getBase(21);
    setWord(ownerless->data(), bs::player, 0);
    setWord(ownerless->data(), bs::mission, 2);
    ASSERT_EQ(putBase(ownerless.get()), 0) << _base_result.c_str();
    EXPECT_EQ(sword(ownerless->data(), bs::mission), 0);
    // What the file holds is what the callers' records show.
    Bytes a = baseBytes(20), b = baseBytes(21);
    EXPECT_TRUE(std::equal(owned->begin(), owned->end(), a.begin()));
    EXPECT_TRUE(std::equal(ownerless->begin(), ownerless->end(), b.begin()));
}

TEST_F(BaseStore, FetchAndSaveKeepEveryOtherByte) {
    // The save compares the player of base 500 with this owner, so the two must agree for putBase
    // to accept the record.
    setPlanetOwner(500, 0);
    openStores();
    Bytes before = bytes("bdata.hst");
    // The file can stay the same only for records whose player and mission already agree;
    // otherwise the save would clear one of them.
    for (int n : {10, 53, 500}) {
        auto b = getBase(n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(putBase(b.get()), 0) << n << _base_result.c_str();
    }
    EXPECT_EQ(bytes("bdata.hst"), before);
}

// Planets 30 and 31 share one position, and the lower number is returned. A position without a
// planet gives 0.
TEST_F(BaseStore, LocationIsThePlanetsWhetherOrNotABaseIsActive) {
    setPlanetPosition(30, 1500, 1600);
    setPlanetPosition(31, 1500, 1600);
    openStores();
    EXPECT_EQ(getBaseLoc(1500, 1600), 30);
    EXPECT_EQ(getBaseLoc(-5, -5), 0);
}

// The raw calls report a refusal by returning 1 and leave _base_result empty, whereas getBase and
// putBase put a message there.
TEST_F(BaseStore, RawAccessRefusesWhatIsNotARecord) {
    openStores();
    Base b{};
    EXPECT_EQ(readbase(nullptr, 1), 1);
    EXPECT_EQ(readbase(b.data(), 0), 1);
    EXPECT_EQ(readbase(b.data(), 501), 1);
    EXPECT_EQ(writebase(nullptr), 1);
    EXPECT_EQ(writebase(&b), 1);  // id 0
    EXPECT_STREQ(_base_result.c_str(), "");
    EXPECT_EQ(readbase(b.data(), 10), 0);
    EXPECT_EQ(sumBase(&b), byteSum(b.data(), b.size()));
    EXPECT_EQ(sumBase(nullptr), 0u);
}

}  // namespace
}  // namespace zembra
