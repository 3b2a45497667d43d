/*
 * Checks the path from a command's words to bytes in a data file and back to text. Words are read
 * as numbers, narrowed to 16 or 32 bits, stored little-endian in a record, and shown signed or
 * unsigned as the field table says. Around that path stand the parsing of subcommands, identifiers
 * and list options, which leaves its errors in the Tcl interpreter's result, and the helpers for
 * paths, bounded message text and numbered records in a file. The tests that need an interpreter
 * share a fixture that makes a new one for each test.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <tcl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/datafile.h"
#include "kinds/kind.h"
#include "core/numbers.h"
#include "core/record.h"
#include "core/storetext.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/shipmod.h"
#include "scratch.h"

namespace zembra {
namespace {

// Leading white space and a sign are taken, and reading stops at the first character that is not a
// digit, so "0x10" gives 0. Values out of range stop at LONG_MAX or LONG_MIN, and a null word
// counts as 0.
TEST(ReadNumber, ReadsLikeAtol) {
    struct Case { const char* word; long value; } cases[] = {
        {"42", 42}, {"  -7x", -7}, {"+5", 5}, {"abc", 0}, {"", 0}, {"12 34", 12}, {"\t9", 9},
        {"0x10", 0}, {"99999999999999999999999", LONG_MAX}, {"-99999999999999999999999", LONG_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(readNumber(c.word), c.value) << c.word;
    EXPECT_EQ(readNumber(nullptr), 0);
}

// Narrowing keeps the low bits: 70000 - 65536 = 4464, and 65539 - 65536 = 3. slow16 then reads bit
// 15 as the sign, which turns 65535 into -1.
TEST(ReadNumber, NarrowsToTheFieldWidth) {
    EXPECT_EQ(low16(70000), 4464);
    EXPECT_EQ(low16(-1), 65535);
    EXPECT_EQ(slow16(65535), -1);
    EXPECT_EQ(slow16(65539), 3);
    EXPECT_EQ(low32(-5), 4294967291u);
    // With a 64-bit long, the low 32 bits of LONG_MAX are all ones.
    EXPECT_EQ(low32(LONG_MAX), 0xFFFFFFFFu);
}

// The number is the length of the prefix. The word may go on after it but may not end sooner, and
// a null word matches nothing.
TEST(BeginsWith, NeedsTheWholePrefix) {
    EXPECT_TRUE(beginsWith("getaway", "get", 3));
    EXPECT_TRUE(beginsWith("-player", "-play", 5));
    EXPECT_FALSE(beginsWith("ge", "get", 3));
    EXPECT_FALSE(beginsWith("-pla", "-play", 5));
    EXPECT_FALSE(beginsWith(nullptr, "get", 3));
}

// The odd offsets 1 and 3 show that no alignment is needed. Bytes 0 and 7 stay zero, so the sum at
// the end also proves that nothing was written outside the two values.
TEST(Record, LittleEndianWordsAndLongsAtAnyOffset) {
    Record<8> r{};
    setWord(r.data(), 1, 0xBEEF);
    EXPECT_EQ(r[1], 0xEF);
    EXPECT_EQ(r[2], 0xBE);
    EXPECT_EQ(word(r.data(), 1), 0xBEEF);
    EXPECT_EQ(sword(r.data(), 1), static_cast<std::int16_t>(0xBEEF));
    setDword(r.data(), 3, 0xFFFFFFFEu);
    EXPECT_EQ(dword(r.data(), 3), 0xFFFFFFFEu);
    EXPECT_EQ(r[3], 0xFE);
    EXPECT_EQ(r[6], 0xFF);
    EXPECT_EQ(byteSum(r.data(), r.size()), 0xEFu + 0xBEu + 0xFEu + 3 * 0xFFu);
}

TEST(JoinPath, OneSeparatorAndNeverCutShort) {
    EXPECT_EQ(joinPath(nullptr, "gen.hst"), "gen.hst");
    EXPECT_EQ(joinPath("game", "gen.hst"), "game/gen.hst");
    EXPECT_EQ(joinPath("game/", "gen.hst"), "game/gen.hst");
    EXPECT_EQ(joinPath("/", "gen.hst"), "/gen.hst");
    // 300 characters in one component, to show that the result is not held in a short fixed
    // buffer.
    std::string deep(300, 'd');
    EXPECT_EQ(joinPath(deep.c_str(), "ship.hst"), deep + "/ship.hst");
}

TEST(StoreText, SystemErrorsAreCutTo99Characters) {
    StoreText t;
    // The text has two empty states: not existing before reset or after release, and existing but
    // empty after reset.
    EXPECT_FALSE(t.exists());
    t.reset();
    EXPECT_TRUE(t.empty());
    errno = ENOENT;
    t.sysError("ship.hst");
    EXPECT_EQ(std::string(t.c_str()), std::string("ship.hst: ") + std::strerror(ENOENT) + "\n");
    std::string longName(200, 'n');
    // sysError takes its message from errno, so errno is set again right before the call; the
    // calls in between may have changed it.
    errno = ENOENT;
    t.sysError(longName.c_str());
    // The limit covers the whole line, so a 200-character name uses up all 99 places and leaves
    // none for the error text.
    EXPECT_EQ(std::string(t.c_str()), longName.substr(0, 99));
    // format replaces what was there, while append goes on from its end.
    t.format("%d-%s", 7, "x");
    t.append(" and %d", 8);
    EXPECT_STREQ(t.c_str(), "7-x and 8");
    std::string huge(5000, 'h');
    t.set(huge.c_str());
    // One place of the capacity is kept for the terminator.
    EXPECT_EQ(std::string(t.c_str()).size(), StoreText::capacity - 1);
    t.release();
    EXPECT_FALSE(t.exists());
}

class WithInterp : public ::testing::Test {
protected:
    void SetUp() override { interp = Tcl_CreateInterp(); }
    void TearDown() override { Tcl_DeleteInterp(interp); }
    // Copies the result at once, because Tcl's pointer is good only until the result changes.
    std::string result() const { return Tcl_GetStringResult(interp); }
    Tcl_Interp* interp = nullptr;
};

// A word must begin with the full name of a subcommand: "getaway" means get, while "ge" is too
// short.
TEST_F(WithInterp, SubcommandsByTheirLeadingCharacters) {
    struct Case { const char* word; Sub sub; } cases[] = {
        {"?", Sub::Help}, {"?x", Sub::Help}, {"get", Sub::Get}, {"getaway", Sub::Get}, {"ge", Sub::Unknown},
        {"enum", Sub::Enum}, {"free", Sub::Free}, {"list", Sub::List}, {"lists", Sub::List}, {"bang", Sub::Bang},
        {"whatever", Sub::Unknown}, {"", Sub::Unknown},
        // new and remove only whole: no beginning or longer word names them
        {"new", Sub::New}, {"remove", Sub::Remove}, {"newt", Sub::Unknown}, {"ne", Sub::Unknown},
        {"removes", Sub::Unknown}, {"rem", Sub::Unknown}, {"New", Sub::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseSub(c.word), c.sub) << c.word;
    // A kind without them takes the two words as it takes every unknown word.
    const Kind& without = planetKind;
    const Kind& with = shipKind;
    for (const char* w : {"new", "remove"}) {
        // The kind decides whether new and remove exist; the two extra entries in its word list,
        // counted below, match that.
        EXPECT_EQ(chooseSub(without, w), Sub::Unknown) << w;
        EXPECT_NE(chooseSub(with, w), Sub::Unknown) << w;
    }
    EXPECT_EQ(chooseSub(without, "getaway"), Sub::Get);
    EXPECT_EQ(subcommandWordsOf(without).size(), subcommandWords().size());
    EXPECT_EQ(subcommandWordsOf(with).size(), subcommandWords().size() + 2);
}

TEST_F(WithInterp, RecordIdentifiers) {
    int n = 0;
    const char* ok[] = {"ship", "get", "500"};
    EXPECT_TRUE(readRecordId(interp, 3, ok, &n));
    EXPECT_EQ(n, 500);
    // "x" reads as 0, and 65536 has only zeros in its low 16 bits, so both fall below 1.
    for (const char* bad : {"0", "501", "x", "-3", "65536"}) {
        const char* argv[] = {"ship", "get", bad};
        EXPECT_FALSE(readRecordId(interp, 3, argv, &n)) << bad;
        EXPECT_EQ(result(), "bad id; must be between 1 and 500");
    }
    const char* wraps[] = {"ship", "get", "65537"};  // identifiers are 16-bit words
    EXPECT_TRUE(readRecordId(interp, 3, wraps, &n));
    EXPECT_EQ(n, 1);
    // The array still holds "500", but a count of 2 says the identifier is missing, and the count
    // decides.
    EXPECT_FALSE(readRecordId(interp, 2, ok, &n));
    EXPECT_EQ(result(), "wrong # args");
}

// Unknown options and a missing or out-of-range player fall back to All without an error. For
// -loc, the two coordinates may be two words or one, and extra words are ignored. LocMissing
// matters when both are absent: Origin gives 0 0 and Error refuses. A single coordinate is refused
// even with Origin. Free sets player to 0, where All and Loc leave -1.
TEST_F(WithInterp, ListOptions) {
    struct Case {
        std::vector<const char*> words;
        LocMissing missing;
        bool ok;
        ListOption::Kind kind;
        int player, x, y;
    } cases[] = {
        {{"ship", "list"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-all"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-bogus"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-player", "3"}, LocMissing::Error, true, ListOption::Player, 3, 0, 0},
        {{"ship", "list", "-play", "11"}, LocMissing::Error, true, ListOption::Player, 11, 0, 0},
        {{"ship", "list", "-player", "12"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-player", "0"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-player"}, LocMissing::Error, true, ListOption::All, -1, 0, 0},
        {{"ship", "list", "-loc", "1000", "1200", "x"}, LocMissing::Error, true, ListOption::Loc, -1, 1000, 1200},
        {{"ship", "list", "-loc", "1000 1200"}, LocMissing::Error, true, ListOption::Loc, -1, 1000, 1200},
        {{"ship", "list", "-loc", "1000"}, LocMissing::Origin, false, ListOption::Loc, -1, 0, 0},
        {{"ship", "list", "-loc"}, LocMissing::Origin, true, ListOption::Loc, -1, 0, 0},
        {{"ship", "list", "-loc"}, LocMissing::Error, false, ListOption::Loc, -1, 0, 0},
        {{"ship", "list", "-free"}, LocMissing::Error, true, ListOption::Free, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ListOption opt;
        bool ok = readListOption(interp, static_cast<int>(c.words.size()), const_cast<const char**>(c.words.data()),
                                 c.missing, &opt);
        std::string what = c.words.size() > 2 ? c.words[2] : "(none)";
        ASSERT_EQ(ok, c.ok) << what;
        // For a refused option the message is checked and the other expected columns are not
        // looked at.
        if (!ok) {
            EXPECT_EQ(result(), "wrong # of arguments");
            continue;
        }
        EXPECT_EQ(opt.kind, c.kind) << what;
        EXPECT_EQ(opt.player, c.player) << what;
        EXPECT_EQ(opt.x, c.x) << what;
        EXPECT_EQ(opt.y, c.y) << what;
    }
}

TEST_F(WithInterp, FieldsStoreLowBitsAndShowByTheirKind) {
    Record<8> r{};
    // The three fields lie side by side and fill the eight bytes: a signed word at 0, an unsigned
    // word at 2 and an unsigned long at 4.
    const Field w{1, 0, 2, Show::Signed, Can::ReadsSets}, u{2, 2, 2, Show::Unsigned, Can::ReadsSets}, l{3, 4, 4, Show::Unsigned, Can::ReadsSets};
    setField(r.data(), w, 65535);
    fieldResult(interp, r.data(), w);
    EXPECT_EQ(result(), "-1");
    setField(r.data(), u, 70000);
    fieldResult(interp, r.data(), u);
    EXPECT_EQ(result(), "4464");
    setField(r.data(), l, -1);
    fieldResult(interp, r.data(), l);
    EXPECT_EQ(result(), "4294967295");
    const Field table[] = {w, u, l};
    // The address is compared, not the content: findField returns the entry inside the table
    // itself.
    EXPECT_EQ(findField(table, 2), &table[1]);
    EXPECT_EQ(findField(table, 9), nullptr);
}

TEST(RecordFile, ReadsAndWritesRecordsInPlace) {
    scratch::TempDir dir("zembra-recfile");
    std::string file = (dir.path() / "recs").string();
    const char* path = file.c_str();
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const char start[] = "HHaaaabbbbcc";  // a 2-byte header, two records of 4, a short third
    ASSERT_EQ(write(fd, start, sizeof start - 1), static_cast<ssize_t>(sizeof start - 1));
    close(fd);
    // Header 2, record size 4, three records: record n starts at 2 + (n - 1) * 4, so record 2
    // starts at byte 6 and reads "bbbb".
    RecordFile f(2, 4, 3);
    ASSERT_TRUE(f.open(nullptr, path, "r+b"));
    std::uint8_t buf[4];
    ASSERT_TRUE(f.read(2, buf));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "bbbb");
    // Record 3 starts at byte 10, where two of its four bytes exist. Such a short read is reported
    // through errno as ENODATA.
    EXPECT_FALSE(f.read(3, buf));
    EXPECT_EQ(errno, ENODATA);
    EXPECT_FALSE(f.read(4, buf));
    EXPECT_FALSE(f.read(0, buf));
    const std::uint8_t rec[4] = {'x', 'y', 'z', 'w'};
    // Replaces bytes 2 to 5; the header, record 2 and the short tail must come through unchanged.
    ASSERT_TRUE(f.write(1, rec));
    std::FILE* check = std::fopen(path, "rb");  // flushed: another reader sees it at once
    char got[16] = {};
    std::size_t n = std::fread(got, 1, sizeof got, check);
    std::fclose(check);
    EXPECT_EQ(std::string(got, n), "HHxyzwbbbbcc");
    f.close();
}

}  // namespace
}  // namespace zembra
