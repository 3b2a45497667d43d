// A transaction's images: reads that see its writes, savepoints, and the
// runs of whole records it ends in.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "journal/transaction.h"
#include "scratch.h"

namespace zembra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file of the given bytes, open for reading.
struct File {
    scratch::TempDir dir{"zembra-tx"};
    int fd = -1;
    explicit File(const std::string& bytes) {
        std::string path = (dir.path() / "ship.hst").string();
        int w = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(w);
        fd = ::open(path.c_str(), O_RDONLY);
    }
    ~File() { ::close(fd); }
};

JournalWrite write(std::uint64_t at, const std::string& bytes) { return JournalWrite{"ship.hst", at, {}, bytesOf(bytes)}; }

std::string readAll(Transaction& t, int fd) {
    long n = t.size("ship.hst", fd);
    std::string out(static_cast<std::size_t>(n), '\0');
    EXPECT_TRUE(t.read("ship.hst", fd, 0, out.data(), out.size()));
    return out;
}

TEST(Transaction, ReadsSeeItsWritesAndTheFileIsReadOnce) {
    File f("HHaaaabbbbcccc");
    Transaction t;
    char buf[4];
    ASSERT_TRUE(t.read("ship.hst", f.fd, 6, buf, 4));
    EXPECT_EQ(std::string(buf, 4), "bbbb");
    t.write(write(6, "BBBB"));
    t.write(write(14, "dddd"));  // past the end: the image grows
    ::close(f.fd);               // read whole the first time: the descriptor is not needed again
    f.fd = -1;
    EXPECT_EQ(readAll(t, -1), "HHaaaaBBBBccccdddd");
    EXPECT_FALSE(t.read("ship.hst", -1, 16, buf, 4));
    EXPECT_EQ(errno, ENODATA);
}

TEST(Transaction, ASavepointTakesBackTheWritesAfterItOnly) {
    File f("HHaaaabbbbcccc");
    Transaction t;
    ASSERT_NE(t.image("ship.hst", f.fd), nullptr);
    std::vector<std::string> restored;
    t.onBack([&] { restored.push_back("outer"); });
    t.write(write(2, "AAAA"));
    Transaction::Savepoint mark = t.mark();
    t.onBack([&] { restored.push_back("inner"); });  // at once: no write lies between the two
    t.write(write(6, "BBBB"));
    t.write(write(14, "dd"));
    t.back(mark);
    EXPECT_EQ(readAll(t, f.fd), "HHAAAAbbbbcccc");
    EXPECT_EQ(restored, std::vector<std::string>{"inner"});
    t.abandon();
    EXPECT_EQ(readAll(t, f.fd), "HHaaaabbbbcccc");
    EXPECT_EQ(restored, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_TRUE(t.changes().empty());
}

// The writes a transaction ends in: whole records, changed records next to
// each other in one write, and a growth as a write whose old bytes stop
// where the file ended.
TEST(Transaction, ChangesAreRunsOfWholeRecords) {
    const RecordGrid grid{2, 4};  // a 2-byte header, then records of 4 bytes
    struct Case {
        const char* name;
        std::string base, now;
        std::vector<std::pair<std::uint64_t, std::string>> runs;  // offset, new bytes
        std::vector<std::size_t> oldSizes;
    } cases[] = {
        {"nothing changed", "HHaaaabbbb", "HHaaaabbbb", {}, {}},
        {"one byte of one record", "HHaaaabbbbcccc", "HHaaaabXbbcccc", {{6, "bXbb"}}, {4}},
        {"two records side by side", "HHaaaabbbbcccc", "HHaaXabXbbcccc", {{2, "aaXabXbb"}}, {8}},
        {"two records apart", "HHaaaabbbbcccc", "HHXaaabbbbcccX", {{2, "Xaaa"}, {10, "cccX"}}, {4, 4}},
        {"a record past the end", "HHaaaa", "HHaaaabbbb", {{6, "bbbb"}}, {0}},
        {"a change and a growth", "HHaaaabb", "HHaaaXbbbb", {{2, "aaaXbbbb"}}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JournalWrite> runs = changedRuns("ship.hst", bytesOf(c.base), bytesOf(c.now), grid);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].offset, c.runs[i].first);
            EXPECT_EQ(runs[i].newBytes, bytesOf(c.runs[i].second));
            EXPECT_EQ(runs[i].oldBytes.size(), c.oldSizes[i]);
            EXPECT_EQ(runs[i].oldBytes, Bytes(c.base.begin() + static_cast<long>(runs[i].offset),
                                              c.base.begin() + static_cast<long>(runs[i].offset + c.oldSizes[i])));
        }
    }
}

}  // namespace
}  // namespace zembra
