// Saves that are whole or change nothing, writes that never make a file longer,
// and opening that refuses what cannot hold records.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/datafile.h"
#include "core/storetext.h"
#include "scratch.h"
#include "shim/faults.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

class SafeSave : public ::testing::Test {
protected:
    std::string path(const char* name) const { return dir + "/" + name; }
    void put(const char* name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string bytes(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A file of a 2-byte header and records of 4 bytes, opened for reading and writing.
    void openRecords(const std::string& content, const char* name = "recs") {
        put(name, content);
        ASSERT_TRUE(file.open(dir.c_str(), name, "r+b"));
    }
    static const std::uint8_t* rec(const char* four) { return reinterpret_cast<const std::uint8_t*>(four); }

    scratch::TempDir scratch_{"zembra-safesave"};
    std::string dir = scratch_.path().string();
    RecordFile file{2, 4, 5};
    StoreText text;
};

// Whether another open of the file (`fd`) could take the lock now: false
// while one is held on the file.
bool lockFree(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    ::flock(fd, LOCK_UN);
    return true;
}

// A save's lock keeps the file from every other open of it, of this process
// too (two interpreters), until it goes; closing another descriptor of the
// file (as the journal's reads do) does not drop it, nor does moving it.
TEST_F(SafeSave, ALockKeepsOtherOpensOffTheFileUntilItGoes) {
    openRecords("HHaaaabbbbcccc");
    int other = ::open(path("recs").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        FileLock lock;
        ASSERT_TRUE(lock.lock(file.descriptor(), file.offsetOf(2), 4));
        EXPECT_FALSE(lockFree(other));
        ::close(::open(path("recs").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_FALSE(lockFree(other));
        FileLock moved = std::move(lock);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(lockFree(other));
        lock.release();  // a moved-from lock lets go of nothing
        EXPECT_FALSE(lockFree(other));
    }
    EXPECT_TRUE(lockFree(other));
    ::close(other);
}

TEST_F(SafeSave, WritesTheRecordAndThenTheRest) {
    openRecords("HHaaaabbbb");
    bool restRan = false;
    EXPECT_TRUE(saveRecord(file, "recs", 2, rec("wxyz"), text, [&] { return restRan = true; }));
    EXPECT_TRUE(restRan);
    EXPECT_EQ(bytes("recs"), "HHaaaawxyz");
    EXPECT_TRUE(text.empty());
}

TEST_F(SafeSave, ARestThatFailsPutsTheRecordBack) {
    openRecords("HHaaaabbbb");
    auto failing = [&] {
        EXPECT_EQ(bytes("recs"), "HHwxyzbbbb");  // the record is written before the rest
        text.set("other: No space left on device\n");
        return false;
    };
    EXPECT_FALSE(saveRecord(file, "recs", 1, rec("wxyz"), text, failing));
    EXPECT_EQ(bytes("recs"), "HHaaaabbbb");
    EXPECT_STREQ(text.c_str(), "other: No space left on device\n");  // nothing said of a record put back
}

TEST_F(SafeSave, ARecordThatCannotBePutBackIsNamed) {
    openRecords("HHaaaabbbb");
    auto failing = [&] {
        text.set("other: No space left on device\n");
        file.close();  // the put-back write then fails
        return false;
    };
    EXPECT_FALSE(saveRecord(file, "recs", 1, rec("wxyz"), text, failing));
    EXPECT_STREQ(text.c_str(), "other: No space left on device\nrecs not restored: Bad file descriptor\n");
}

TEST_F(SafeSave, ARecordThatCannotBeReadIsNotWritten) {
    struct Case {
        const char* content;
        int n;
    } cases[] = {{"HHaaaabb", 2}, {"HHaaaa", 2}, {"", 1}, {"H", 1}};
    for (const Case& c : cases) {
        file.close();
        openRecords(c.content);
        bool restRan = false;
        EXPECT_FALSE(saveRecord(file, "recs", c.n, rec("wxyz"), text, [&] { return restRan = true; })) << c.content;
        EXPECT_FALSE(restRan);
        EXPECT_EQ(bytes("recs"), c.content);  // not written, not made longer
        EXPECT_STREQ(text.c_str(), "recs: No data available\n");
    }
}

TEST_F(SafeSave, AFailedWriteIsAFailedSaveWithoutTheRest) {
    put("full", "HHaaaabbbbcccc");
    ASSERT_TRUE(file.open(dir.c_str(), "full", "r+b"));
    faults::WritesFail full("full");  // every write fails as on a full disk
    bool restRan = false;
    EXPECT_FALSE(saveRecord(file, "full", 3, rec("wxyz"), text, [&] { return restRan = true; }));
    EXPECT_FALSE(restRan);
    EXPECT_STREQ(text.c_str(), "full: No space left on device\n");  // nothing was written, nothing to put back
}

// A limit on the file size stops writes at a position, also inside a file
// that is already longer: the record's write is cut short after two bytes.
TEST_F(SafeSave, ARecordWriteCutShortIsPutBack) {
    openRecords("HHaaaabbbb");
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limit = saved;
    limit.rlim_cur = 4;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool restRan = false;
    bool ok = saveRecord(file, "recs", 1, rec("wxyz"), text, [&] { return restRan = true; });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(restRan);
    EXPECT_EQ(bytes("recs"), "HHaaaabbbb");  // not "HHwxaabbbb"
    EXPECT_STREQ(text.c_str(), "recs: File too large\n");
}

// A write cut short and then failing, past the end of a short file: the byte
// it overwrote is put back and the file gets its length back.
TEST_F(SafeSave, AWriteCutShortPastTheEndLeavesTheFileAsItWas) {
    openRecords("HHaaaabbbb");
    const char two[] = "zz";
    {
        faults::WritesFail cut("recs", "2,EIO");  // two bytes reach the file, one of them past its end
        EXPECT_FALSE(saveBytes(file, "recs", 9, rec("wxyz"), 4, Extent::MayGrow, text));
    }
    EXPECT_EQ(bytes("recs"), "HHaaaabbbb");
    EXPECT_STREQ(text.c_str(), "recs: Input/output error\n");
    EXPECT_TRUE(saveBytes(file, "recs", 12, reinterpret_cast<const std::uint8_t*>(two), 2, Extent::MayGrow, text));
    EXPECT_EQ(bytes("recs"), std::string("HHaaaabbbb\0\0zz", 14));
}

// A file renamed over or deleted under an open RecordFile, as host programs do.
TEST_F(SafeSave, AFileReplacedOrDeletedIsOpenedAnew) {
    openRecords("HHaaaabbbb");
    std::uint8_t got[4];
    EXPECT_EQ(file.identity(), FileIdentity::Same);
    EXPECT_EQ(file.generation(), 1u);
    put("recs.new", "HHccccdddd");
    fs::rename(path("recs.new"), path("recs"));
    EXPECT_EQ(file.identity(), FileIdentity::Replaced);
    EXPECT_STREQ(file.staleText(), "was replaced since it was opened");
    ASSERT_TRUE(file.read(1, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "aaaa");  // the open file, until refreshed

    beginFileChecks();
    EXPECT_TRUE(file.refresh());
    ASSERT_TRUE(file.read(1, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "cccc");
    EXPECT_EQ(file.generation(), 2u);  // records fetched before carry generation 1
    EXPECT_EQ(file.staleText(), nullptr);

    std::ofstream(path("recs"), std::ios::binary | std::ios::app) << "ee";  // grows in place
    EXPECT_EQ(file.identity(), FileIdentity::Same);

    fs::rename(path("recs"), path("away"));
    EXPECT_EQ(file.identity(), FileIdentity::Removed);
    EXPECT_STREQ(file.staleText(), "was deleted since it was opened");
    beginFileChecks();
    errno = 0;
    EXPECT_FALSE(file.refresh());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(file.identity(), FileIdentity::Removed);
    fs::rename(path("away"), path("RECS"));  // back, by another case
    EXPECT_EQ(file.identity(), FileIdentity::Replaced);
    EXPECT_TRUE(file.refresh());
    EXPECT_EQ(file.identity(), FileIdentity::Same);
}

TEST_F(SafeSave, ARecordPastTheEndIsWrittenWhereItBelongs) {
    openRecords("HHaaaabb");
    const char two[] = "zz";
    EXPECT_TRUE(file.writeAt(10, two, 2));  // past the end: the file grows, the gap reads as zeros
    EXPECT_EQ(bytes("recs"), std::string("HHaaaabb\0\0zz", 12));
}

TEST_F(SafeSave, OpeningRefusesWhatCannotHoldRecords) {
    fs::create_directory(path("adir"));
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    put("plain", "HH");
    struct Case {
        const char* name;
        const char* mode;
        int err;  // 0: opens
    } cases[] = {
        {"adir", "r+b", EISDIR}, {"adir", "rb", EISDIR},  {"fifo", "r+b", ESPIPE},
        {"fifo", "rb", ESPIPE},  {"plain", "rb", 0},      {"plain", "r+b", 0},
        {"PLAIN", "r+b", 0},     {"missing", "rb", ENOENT},
    };
    for (const Case& c : cases) {
        errno = 0;
        FilePtr f = openIn(dir.c_str(), c.name, c.mode);  // a FIFO opened for reading must not wait
        EXPECT_EQ(f != nullptr, c.err == 0) << c.name << " " << c.mode;
        if (c.err != 0) {
            EXPECT_EQ(errno, c.err) << c.name << " " << c.mode;
        }
    }
    // Devices read and write but keep nothing: refused, however they are reached.
    for (const char* device : {"/dev/zero", "/dev/null", "/dev/full"}) {
        if (!fs::exists(device)) continue;
        fs::remove(path("dev"));
        fs::create_symlink(device, path("dev"));
        for (const char* name : {device, "dev"}) {
            RecordFile dev(0, 4);
            errno = 0;
            EXPECT_FALSE(dev.open(name[0] == '/' ? nullptr : dir.c_str(), name, "r+b")) << name;
            EXPECT_EQ(errno, ENODEV) << name;
        }
    }
    // A link that leads out of the directory to a regular file is followed.
    fs::create_directory(path("elsewhere"));
    put("elsewhere/shared", "HHaaaa");
    fs::create_symlink(path("elsewhere/shared"), path("link"));
    EXPECT_NE(openIn(dir.c_str(), "link", "rb"), nullptr);
}

}  // namespace
}  // namespace zembra
