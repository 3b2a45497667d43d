// The planet store on generated host directories: opening, fetching, finding,
// saving and the look-ups the starbases use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kinds/planet/libpdata.h"
#include "kinds/planet/pdatamod.h"
#include "scratch.h"
#include "shim/faults.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a comparison of two such
// reads would pass.
Bytes readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening for both in and out keeps the existing bytes and does not create a missing file; out
// alone would empty the file first.
void poke(const fs::path& file, long offset, const void* data, std::size_t len) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(offset);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
}

void pokeWord(const fs::path& file, long offset, std::uint16_t v) {
    std::uint8_t w[2];
    setWord(w, 0, v);
    poke(file, offset, w, 2);
}

// A generated host directory in a fresh temporary directory, the store closed
// before and after each test and the current directory restored.
class PlanetStore : public ::testing::Test {
protected:
    // The scratch directory goes with the fixture, also when the generator fails.
    void SetUp() override {
        closePlanet();
        ASSERT_TRUE(scratch::generate(host));
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, so the store is closed and the process
        // has left the scratch tree by the time scratch_ goes.
        closePlanet();
        fs::current_path(here);
    }
    fs::path file(const char* name) const { return host / name; }
    // A failing ASSERT returns from this helper only; the test that called it carries on with its
    // next line.
    void open() { ASSERT_EQ(openPlanet(host.c_str()), 0) << _pdata_result.c_str(); }
    // Planet numbers start at 1 and records are 85 bytes: planet 42 is bytes 3485 up to, not
    // including, 3570. Reads the file, not the store, and needs the file to reach the end of
    // record n.
    Bytes record(int n) const {
        Bytes all = readBytes(file("pdata.hst"));
        return Bytes(all.begin() + (n - 1) * 85, all.begin() + n * 85);
    }

    // Taken when the fixture is constructed, before a test can change directory. The members below
    // build on each other in declaration order: scratch_, then root, then host.
    fs::path here = fs::current_path();
    scratch::TempDir scratch_{"zembra-pdata"};
    fs::path root = scratch_.path(), host = root / "host";
};

TEST_F(PlanetStore, OpenFailsNamingTheFileAndLeavesTheStoreClosed) {
    struct Case { const char* missing; const char* message; } cases[] = {
        {"pdata.hst", "pdata.hst: No such file or directory\n"},
        {"xyplan.hst", "xyplan.hst: No such file or directory\n"},
        {"planet.nm", "planet.nm: No such file or directory\n"},
    };
    fs::current_path(root);  // no planet.nm to fall back on here
    for (const Case& c : cases) {
        fs::rename(file(c.missing), root / "aside");
        EXPECT_EQ(openPlanet(host.c_str()), 1) << c.missing;
        // Checked before the look-ups below, because the failing getPdata replaces the shared
        // result text.
        EXPECT_STREQ(_pdata_result.c_str(), c.message);
        EXPECT_EQ(getPdata(1), nullptr);
        EXPECT_STREQ(_pdata_result.c_str(), "getPdata(): pdatafile not loaded");
        EXPECT_STREQ(getpname(1), "(unknown)");
        // Put back before the next open, so that each round misses exactly one file.
        fs::rename(root / "aside", file(c.missing));
        // the next attempt opens all three again
        EXPECT_EQ(openPlanet(host.c_str()), 0) << c.missing;
        EXPECT_NE(getPdata(1), nullptr);
        closePlanet();
    }
}

TEST_F(PlanetStore, PlanetNamesFallBackToAReadOnlyCopyInTheCurrentDirectory) {
    fs::path cwd = root / "cwd";
    fs::create_directory(cwd);
    // Moved, not copied: with no planet.nm left in the host directory, only the current directory
    // can supply the names.
    fs::rename(file("planet.nm"), cwd / "planet.nm");
    // Replaces all permission bits, so for an ordinary user an open for writing would be refused
    // and the names have to be opened for reading.
    fs::permissions(cwd / "planet.nm", fs::perms::owner_read);
    Bytes before = readBytes(cwd / "planet.nm");
    fs::current_path(cwd);
    open();
    // Names are 20 bytes each and planet 500 is the last entry. The comparison holds only for a
    // name that fills its 20 bytes without a zero byte.
    EXPECT_EQ(std::string(getpname(500)), std::string(before.end() - 20, before.end()));
    std::unique_ptr<Pdata> p = getPdata(7);
    ASSERT_NE(p, nullptr);
    // The read-only names file must not stop a save, which goes to the planet files.
    EXPECT_EQ(putPdata(p.get()), 0) << _pdata_result.c_str();
    EXPECT_EQ(readBytes(cwd / "planet.nm"), before);
}

TEST_F(PlanetStore, FetchReadsTheRecordOfItsSlot) {
    pokeWord(file("pdata.hst"), 41 * 85 + pd::id, 9);  // planet 42 says it is 9
    open();
    for (int n : {1, 42, 500}) {
        std::unique_ptr<Pdata> p = getPdata(n);
        ASSERT_NE(p, nullptr) << n;
        Bytes want = record(n);
        // The slot decides the number: planet 42 has 9 in the file, yet the fetched record must
        // say 42. All other bytes must come through as stored.
        setWord(want.data(), pd::id, static_cast<std::uint16_t>(n));
        EXPECT_EQ(Bytes(p->begin(), p->end()), want) << n;
    }
    // Just outside both ends of the valid range 1 to 500, and a negative number.
    for (int n : {0, 501, -1}) {
        EXPECT_EQ(getPdata(n), nullptr);
        EXPECT_STREQ(_pdata_result.c_str(), "getPdata(): invalid pdata number");
    }
}

TEST_F(PlanetStore, AShortFileGivesNoRecordAndAnEmptyText) {
    // 42455 bytes: 499 whole records and the first 40 bytes of the 500th. The open below still
    // succeeds, so the short record only shows when it is fetched.
    fs::resize_file(file("pdata.hst"), 499 * 85 + 40);
    open();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getPdata(500), nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Here the reason goes to standard error, starting with the file's name, while the result text
    // is left empty; a caller has to go by the null pointer.
    EXPECT_STREQ(_pdata_result.c_str(), "");
    EXPECT_EQ(err.rfind("pdata.hst: ", 0), 0u) << err;
    EXPECT_NE(getPdata(499), nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_STREQ(getfc(500), "");
    ::testing::internal::GetCapturedStderr();
}

TEST_F(PlanetStore, FindsTheFirstPlanetAtAPosition) {
    std::uint8_t at[4];
    // 0xFFF0 is 65520 unsigned and 65520 - 65536 = -16 signed, so the look-up has to match a
    // negative x against the stored word.
    setWord(at, 0, 0xFFF0);  // -16, compared as the whole word
    setWord(at, 2, 77);
    poke(file("xyplan.hst"), 16 * 6, at, 4);   // planet 17
    // With two planets at one place the lower number wins, so the look-up below expects 17 and not
    // 300.
    poke(file("xyplan.hst"), 299 * 6, at, 4);  // planet 300, same place
    Bytes xy = readBytes(file("xyplan.hst"));
    open();
    EXPECT_EQ(getPdataLoc(-16, 77), 17);
    // The last entry is found by its own coordinates, which shows that the search reaches planet
    // 500. It relies on no earlier planet sharing that position.
    EXPECT_EQ(getPdataLoc(static_cast<std::int16_t>(word(xy.data(), 499 * 6)), word(xy.data(), 499 * 6 + 2)), 500);
    EXPECT_EQ(getPdataLoc(5, 5), 0);
    EXPECT_STREQ(_pdata_result.c_str(), "not found");
    closePlanet();
    EXPECT_EQ(getPdataLoc(-16, 77), 0);
    EXPECT_STREQ(_pdata_result.c_str(), "getPdata(): pdatafile not loaded");
}

TEST_F(PlanetStore, ACutCoordinatesFileMatchesNothingBeyondItsEnd) {
    Bytes xy = readBytes(file("xyplan.hst"));
    // Leaves 2997 bytes: the last entry keeps its x and one byte of its y. The coordinates were
    // read before the cut, so the search asks for the real position.
    fs::resize_file(file("xyplan.hst"), 499 * 6 + 3);
    open();
    EXPECT_EQ(getPdataLoc(static_cast<std::int16_t>(word(xy.data(), 499 * 6)), word(xy.data(), 499 * 6 + 2)), 0);
    EXPECT_STREQ(_pdata_result.c_str(), "not found");
    const Xyplan* last = getxyplan(500);
    // The incomplete entry reads as six zero bytes; the three bytes still in the file do not show
    // through.
    EXPECT_EQ(Bytes(last->begin(), last->end()), Bytes(6, 0));
}

TEST_F(PlanetStore, SaveWritesTheRecordAndItsOwnerOnly) {
    open();
    Bytes pdata = readBytes(file("pdata.hst")), xyplan = readBytes(file("xyplan.hst"));
    std::unique_ptr<Pdata> p = getPdata(12);
    ASSERT_NE(p, nullptr);
    setWord(p->data(), pd::player, 5);
    setWord(p->data(), pd::mines, 321);
    ASSERT_EQ(putPdata(p.get()), 0) << _pdata_result.c_str();
    // The expected files are built by patching the old images, at 11 * 85 = 935 for planet 12.
    // Comparing whole files then also proves that no other record changed.
    std::copy(p->begin(), p->end(), pdata.begin() + 11 * 85);
    setWord(xyplan.data(), 11 * 6 + xy::owner, 5);
    EXPECT_EQ(readBytes(file("pdata.hst")), pdata);  // the leading bytes included
    EXPECT_EQ(readBytes(file("xyplan.hst")), xyplan);
    // The entry held by the open store follows the save too, without a reopen.
    EXPECT_EQ(word(getxyplan(12)->data(), xy::owner), 5);

    // a negative player is saved like any other
    setWord(p->data(), pd::player, 0xFFFF);
    EXPECT_EQ(putPdata(p.get()), 0);
    EXPECT_EQ(word(getxyplan(12)->data(), xy::owner), 0xFFFF);
}

TEST_F(PlanetStore, RefusedSavesWriteNothing) {
    open();
    Bytes pdata = readBytes(file("pdata.hst")), xyplan = readBytes(file("xyplan.hst"));
    EXPECT_EQ(putPdata(nullptr), 1);
    EXPECT_STREQ(_pdata_result.c_str(), "putPdata(): pdata=NULL");
    std::unique_ptr<Pdata> p = getPdata(12);
    ASSERT_NE(p, nullptr);
    // A player of 12 is already out of range.
    setWord(p->data(), pd::player, 12);
    EXPECT_EQ(putPdata(p.get()), 1);
    EXPECT_STREQ(_pdata_result.c_str(), "putPdata(): bad player");
    // The player is still 12 in this loop, yet the text is "bad ID": the number is checked before
    // the player. 0xFFFF is -1 as a signed word.
    for (std::uint16_t id : {0, 501, 0xFFFF}) {
        setWord(p->data(), pd::id, id);
        EXPECT_EQ(putPdata(p.get()), 1);
        EXPECT_STREQ(_pdata_result.c_str(), "putPdata(): bad ID");
        // The lower-level write refuses the same numbers by itself, not only through putPdata.
        EXPECT_EQ(writepdata(p.get()), 1);
    }
    EXPECT_EQ(readBytes(file("pdata.hst")), pdata);
    EXPECT_EQ(readBytes(file("xyplan.hst")), xyplan);
}

// Every write to the file fails as on a full disk (the fault shim).
TEST_F(PlanetStore, FailedWritesAreFailedSaves) {
    Bytes pdata = readBytes(file("pdata.hst"));
    Bytes xyplan = readBytes(file("xyplan.hst"));
    open();
    // One file at a time refuses writes, and the error text has to name that one.
    for (const char* name : {"pdata.hst", "xyplan.hst"}) {
        faults::WritesFail full(name);
        std::unique_ptr<Pdata> p = getPdata(3);
        ASSERT_NE(p, nullptr);
        setWord(p->data(), pd::player, 5);
        EXPECT_EQ(putPdata(p.get()), 1);
        EXPECT_EQ(std::string(_pdata_result.c_str()), std::string(name) + ": No space left on device\n");
    }
    // Covers the second round as well, where pdata.hst could be written and only xyplan.hst
    // failed: a failed save may not leave the new record behind in either file.
    EXPECT_EQ(readBytes(file("pdata.hst")), pdata);
    EXPECT_EQ(readBytes(file("xyplan.hst")), xyplan);
}

TEST_F(PlanetStore, LookUps) {
    Bytes names = readBytes(file("planet.nm"));
    // Planet 7, whose record starts at 6 * 85 = 510. The length is given because the text has a
    // zero byte inside; getfc(7) below therefore ends after "q".
    poke(file("pdata.hst"), 6 * 85 + pd::fc, "q\0z", 3);
    open();
    const char* first = getpname(1);
    // Copied into a string at once, since the pointer is good for this name only until the next
    // call.
    EXPECT_EQ(std::string(first), std::string(names.begin(), names.begin() + 20));
    const char* second = getpname(2);
    EXPECT_EQ(first, second);  // one buffer, overwritten by the next call
    EXPECT_EQ(std::string(first), std::string(names.begin() + 20, names.begin() + 40));

    std::unique_ptr<Pdata> p = getPdata(12);
    ASSERT_NE(p, nullptr);
    std::string fc(reinterpret_cast<const char*>(p->data()) + pd::fc, 3);
    std::memcpy(p->data() + pd::fc, "xyz", 3);  // not saved: getfc reads the file
    EXPECT_EQ(std::string(getfc(12)), fc);
    EXPECT_STREQ(getfc(7), "q");

    Bytes xyplan = readBytes(file("xyplan.hst"));
    // Begin and end come from two separate calls, so both must return the same storage for the
    // range to be valid.
    EXPECT_EQ(Bytes(getxyplan(500)->begin(), getxyplan(500)->end()), Bytes(xyplan.end() - 6, xyplan.end()));
    // The sum is over the 85 bytes in memory, the unsaved "xyz" included.
    EXPECT_EQ(sumPdata(p.get()), byteSum(p->data(), 85));
    EXPECT_EQ(sumPdata(nullptr), 0u);

    closePlanet();
    // With the store closed the look-ups still return usable values, never null: a placeholder
    // name, a zero entry and an empty code.
    EXPECT_STREQ(getpname(1), "(unknown)");
    EXPECT_EQ(Bytes(getxyplan(1)->begin(), getxyplan(1)->end()), Bytes(6, 0));
    EXPECT_STREQ(getfc(12), "");
    EXPECT_TRUE(updatexyplan(1, 3));  // nothing to write to
}

TEST_F(PlanetStore, WorkedExamplesWithTheirPositionAndName) {
    std::uint8_t at[4];
    setWord(at, 0, 1234);
    setWord(at, 2, 2345);
    // Only the four coordinate bytes are replaced; the owner word of planets 12 and 1 stays as
    // generated.
    poke(file("xyplan.hst"), 11 * 6, at, 4);
    poke(file("xyplan.hst"), 0, at, 4);
    char name[20] = "Test planet";  // ended by zero bytes
    poke(file("planet.nm"), 11 * 20, name, 20);
    poke(file("planet.nm"), 0, name, 20);
    // The bytes not listed are zero, so every amount, density and the temperature field of planet
    // 1 is 0.
    std::uint8_t bang[85] = {0x12, 0x34};  // planet 1 as the big bang leaves it
    setWord(bang, pd::id, 1);
    std::memcpy(bang + pd::fc, "   ", 3);
    poke(file("pdata.hst"), 0, bang, 85);
    open();

    // Never saved: the printed amounts come from this record, while position and name are looked
    // up in the open store by its number, 12.
    Pdata p{};
    setWord(p.data(), pd::player, 3);
    setWord(p.data(), pd::id, 12);
    std::memcpy(p.data() + pd::fc, "abc", 3);
    // Shown as 100 minus the stored value: 30 prints as 70C, and planet 1 with 0 prints as 100C.
    setWord(p.data(), pd::temp, 30);
    setWord(p.data(), pd::mines, 10);
    setWord(p.data(), pd::factories, 20);
    setWord(p.data(), pd::defense, 5);
    const std::uint32_t surface[] = {100, 50, 25, 10}, ground[] = {2000, 1500, 900, 700};
    const std::uint16_t density[] = {45, 30, 20, 15};
    // The four minerals lie side by side, amounts 4 bytes apart and densities 2. For m = 1 the
    // values are 50, 1500 and 30, printed as "50/1500/30% Tri".
    for (std::size_t m = 0; m < 4; ++m) {
        setDword(p.data(), pd::neut + 4 * m, surface[m]);
        setDword(p.data(), pd::neut_in + 4 * m, ground[m]);
        setWord(p.data(), pd::neut_dens + 2 * m, density[m]);
    }
    setDword(p.data(), pd::clans, 1000);
    setWord(p.data(), pd::clanhappy, 100);
    setDword(p.data(), pd::natives, 5000);
    setWord(p.data(), pd::nathappy, 90);
    setDword(p.data(), pd::supplies, 300);
    setDword(p.data(), pd::credits, 2500);

    // The text goes into the shared result buffer, so it must be compared before listPdata
    // overwrites it.
    ASSERT_EQ(printPdata(&p), 0);
    EXPECT_STREQ(_pdata_result.c_str(),
                 "ID:  12  player  3  (1234,2345) abc 70C  10M 20F 5D           Test planet\n"
                 "\t100/2000/45% Fuel  50/1500/30% Tri  25/900/20% Dur  10/700/15% Moly\n"
                 "\t1000 (100) Col  5000 (90) Natives  300 Sup  2500 Mc\n");
    ASSERT_EQ(listPdata(&p), 0);
    EXPECT_STREQ(_pdata_result.c_str(), " 12:  3p abc (1234,2345)  70C    1000   5000           Test planet\n");

    // This one is fetched from the file, so the poked record passes through getPdata before it is
    // printed.
    std::unique_ptr<Pdata> one = getPdata(1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(printPdata(one.get()), 0);
    EXPECT_STREQ(_pdata_result.c_str(),
                 "ID:   1  player  0  (1234,2345)     100C  0M 0F 0D           Test planet\n"
                 "\t0/0/0% Fuel  0/0/0% Tri  0/0/0% Dur  0/0/0% Moly\n"
                 "\t0 (0) Col  0 (0) Natives  0 Sup  0 Mc\n");
    // The short form pads its columns, so planets 1 and 12 line up; the blank code keeps its three
    // places.
    ASSERT_EQ(listPdata(one.get()), 0);
    EXPECT_STREQ(_pdata_result.c_str(), "  1:  0p     (1234,2345) 100C       0      0           Test planet\n");
}

}  // namespace
}  // namespace zembra
