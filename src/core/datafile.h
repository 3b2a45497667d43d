// Data files of the host directory: the path rule, opening, and records read or
// written in place at positions computed from their identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/limits.h"
#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

// The host directory and the directory of hullspec.dat belong to the host of
// each interpreter (core/host.h).

// Joins a directory and a file name with "/" (no second one when the directory
// already ends in "/"); without a directory the bare name. Never cut short.
std::string joinPath(const char* dir, const char* name);

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` in `dir` (or the current directory) with the given stdio mode
// (a reading mode: "r+b", "rb", "r" or "rt"; nothing is created or truncated).
// When no entry has exactly that name, the one entry whose name matches it
// without regard to case is opened (SHIP.HST for ship.hst); when several do,
// the open fails with errno ENOTUNIQ. Only a regular file (or a link to one,
// wherever it leads) holds records; anything else is refused: a directory with
// EISDIR, a file that cannot be positioned (a FIFO, a terminal) with ESPIPE,
// any other file that is not a regular one (a device such as /dev/zero or
// /dev/null) with ENODEV; the open never waits for a writer. Returns none with
// errno set when the open is refused; `opened`, when given, receives the path
// that was opened.
FilePtr openIn(const char* dir, const char* name, const char* mode, std::string* opened = nullptr);

// The players that the player table of `gen` enables: enabled[p] for p
// 1..11 when its word is not 0; a word past the end of the file is 0.
void readEnabledPlayers(std::FILE* gen, bool enabled[kPlayers + 1]);

// Opens `name` in `dir` for reading and writing in binary, never creating or
// truncating it ("r+b"). The caller owns and closes the file; none on failure.
std::FILE* openFile(const char* dir, const char* name);

// Reads `len` bytes at byte `offset` of open descriptor `fd` with positioned
// reads, a read cut short by a signal or by less being ready carried on.
// False with errno set; ENODATA when the file ends first.
bool readWhole(int fd, std::uint64_t offset, void* buf, std::size_t len);
// Reads up to `len` bytes at `offset` of `fd` into buf, as many as the file
// holds there (`*got` of them, fewer where it ends), across interrupted and
// short reads; false with errno when a read fails. The one positioned read
// loop: readWhole is this with nothing short.
bool readUpTo(int fd, std::uint64_t offset, void* buf, std::size_t len, std::size_t* got);
// Writes `len` bytes at byte `offset` of `fd` likewise. False with errno set;
// `written`, when given, tells how many bytes reached the file all the same.
bool writeWhole(int fd, std::uint64_t offset, const void* buf, std::size_t len, std::size_t* written = nullptr);

// Which file a look found, and its length when asked for.
struct FileKey {
    static constexpr std::uint64_t unknownSize = UINT64_MAX;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t size = 0;
};

// Looks at what `path` names, relative to directory descriptor `at` (an empty
// path with AT_EMPTY_PATH in `flags`: at `at` itself), asking only for its
// device and inode, and its length with `withSize`. The timestamps are not
// asked for: once a process has read them, the system stamps the file's next
// write with a finer clock, which makes that write cost twice as much. False
// with errno set.
bool lookAt(int at, const char* path, int flags, FileKey& key, bool withSize = false);

// Whether the name a file was opened by still names it.
enum class FileIdentity {
    Same,      // it does
    Replaced,  // it names another file now (a new file renamed over it)
    Removed,   // it names nothing (the file was deleted)
    Closed,    // no file was opened
};

// A file of fixed-size records after a leading header: record n (1..count)
// starts at header + (n - 1) * size.
//
// The file is known by the name it was opened by. Programs that run the host
// write a file by renaming a new one over it; the file then open is no longer
// the game's. identity() tells whether the name still names the open file,
// and refresh() opens it anew when it does not, so that what is read comes
// from the file the name names now.
class RecordFile {
public:
    RecordFile(long header, std::size_t size, int count = kRecords) : header_(header), size_(size), count_(count) {}

    // Opens the file; false with errno set on failure. An open file is kept.
    bool open(const char* dir, const char* name, const char* mode);
    bool isOpen() const { return file_ != nullptr; }
    // Closes the file; the next open is a first open again.
    void close() {
        watched_ = false;
        keptAt_ = -1;
        readAllAtOnce(false);
        lengthCommand_ = 0;
        file_.reset();
        opened_ = false;
        generation_ = 0;
    }

    // Whether the name the file was opened by still names the open file; once
    // opening it anew has failed, Replaced or Removed by what the name names.
    FileIdentity identity() const;
    // Opens the file anew by its name when that no longer names the open file
    // (or a reopening failed before). True when a file is open that the name
    // names; false with errno set, and for a file that was never opened.
    // The name is looked at once per command (see beginFileChecks); later
    // calls in the same command trust that look.
    bool refresh();
    // Which opening of the file this is: 1 for the first, one more each time
    // it is opened anew (0 while closed). A record fetched under another
    // generation holds bytes of another file.
    unsigned generation() const { return generation_; }
    // Why a save must not write into the file: "was replaced since it was
    // opened" or "was deleted since it was opened"; none when it may.
    const char* staleText() const;

    bool validId(long n) const { return n >= 1 && n <= count_; }
    long offsetOf(int n) const { return header_ + static_cast<long>(n - 1) * static_cast<long>(size_); }

    std::size_t recordSize() const { return size_; }
    // The device, inode and length of the open file for a journal step: the
    // device and inode it was opened as; with `withSize` the length as the
    // look at its name in this command found it (and this process's writes
    // since left it), else as the open file has it now; without, the length
    // unknownSize. False with errno set.
    bool stepIdentity(FileKey& key, bool withSize) const;

    // The descriptor of the open file, for its locks; -1 while closed.
    int descriptor() const { return file_ ? fileno(file_.get()) : -1; }

    // Reads record n whole into buf. False (errno set; ENODATA past the end of
    // the file) when not exactly one record could be read.
    bool read(int n, std::uint8_t* buf);
    // Writes record n whole from buf straight to the file, so that a record
    // reported as written is in the file. False with errno set; `written`, when
    // given, tells how many bytes reached the file all the same.
    bool write(int n, const std::uint8_t* buf, std::size_t* written = nullptr);
    // Reads or writes `len` bytes at a byte offset. A write past the end of
    // the file makes it longer, the gap reading as zeros.
    bool readAt(long offset, void* buf, std::size_t len);
    bool writeAt(long offset, const void* buf, std::size_t len, std::size_t* written = nullptr);
    // While on, the first read outside a transaction reads every record of
    // the file in one read, and later reads are served from that copy until
    // it goes off (or the file is written or opened anew): a walk over all
    // records reads the file once, not once per record. A read of the whole
    // that fails leaves each read to the file, so that it fails as it would.
    void readAllAtOnce(bool on) {
        std::vector<std::uint8_t>().swap(whole_);  // the copy's memory goes with it
        wholeWanted_ = on;
        wholeTried_ = false;
    }
    // Hands `len` bytes just read at `offset` on to the next read of the file,
    // which takes them in place of reading again when it reads exactly that
    // place in the same command (any other read, and any write, drops them):
    // a save reads its record once under its lock, to check that it is as
    // fetched and to keep the old bytes it puts back.
    void keepRead(long offset, const std::uint8_t* bytes, std::size_t len);
    // The length of the open file, or -1 with errno set; truncate sets it.
    long size() const;
    bool truncate(long size);

private:
    void readAllNow();
    // identity(), the host's name watch asked anew (`fresh`) or, for
    // refresh, as already asked in this command.
    FileIdentity look(bool fresh) const;

    long header_;
    std::size_t size_;
    int count_;
    FilePtr file_;
    // What the file was opened by, and which file that was.
    bool opened_ = false;
    std::optional<std::string> dir_;
    std::string name_, mode_, path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    // Opens so far; the command whose refresh last looked at the name.
    unsigned generation_ = 0;
    unsigned long checked_ = 0;
    // Whether the host's watch of names covers the path, and the count of
    // the watch's changes at which the path last named the open file.
    mutable bool watched_ = false;
    mutable unsigned long watchSeen_ = 0;
    std::string watchPath_;  // the path as watched
    // The length the look at the name found, and the command it was taken in.
    mutable std::uint64_t length_ = 0;
    mutable unsigned long lengthCommand_ = 0;
    // readAllAtOnce: wanted, read (or tried and failed), and what was read.
    bool wholeWanted_ = false, wholeTried_ = false, wholeEnds_ = false;
    std::vector<std::uint8_t> whole_;
    // What keepRead handed on: where, and in which command; none at -1.
    std::vector<std::uint8_t> kept_;
    long keptAt_ = -1;
    unsigned long keptCommand_ = 0;
};

// An advisory write lock on an open file, held while it lives: what a save
// checks and writes, or an undo, is not written by another process (or
// another interpreter of this one) in between. It is a flock on the whole
// file, which belongs to the open file description, so that closing another
// descriptor of the same file keeps it and two opens of one file exclude
// each other. Where the file system has no flock it is a lock (fcntl) on the
// bytes asked for: the open file description's where the system has such
// locks, else the process's. Two locks through one open file are one lock
// (the release of either ends it), so a lock is never taken inside another
// on the same descriptor.
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(FileLock&& other) noexcept
        : fd_(other.fd_), whole_(other.whole_), offset_(other.offset_), len_(other.len_) {
        other.fd_ = -1;
    }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits for the lock on the file `fd` (or, without flock, on `len` bytes
    // at `offset`; len 0: to the end of the file, however long it grows),
    // dropping one held before. False with errno set when it cannot be had
    // (a file system without locks).
    bool lock(int fd, long offset, long len);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    bool whole_ = false;  // flock on the file, else a lock on offset_, len_
    long offset_ = 0, len_ = 0;
};

// Starts a command on the current host: the next refresh of every file of
// the host looks at its name again.
// Within one command a file is looked at once, so a list of 500 records costs
// one look, not 500.
void beginFileChecks();

// How far a save's write may reach: only over bytes the file holds, or also
// past its end (a position record or owner word of a short file).
enum class Extent { Within, MayGrow };

// Writes `len` bytes at `offset` of `file` (called `name` in messages), then
// runs `rest`, the writes that must follow; whole or nothing: the bytes there
// are read first (what cannot be read is not written, except past the end with
// MayGrow), and when the write fails part way or `rest` fails, the bytes that
// reached the file are put back, and a file that grew by them gets its length
// back. Messages in `text`: "<name>: <error>\n" when the write fails, or what
// `rest` left, followed by "<name> not restored: <error>\n" when the old bytes
// could not be put back. True when everything was written.
bool saveBytes(RecordFile& file, const char* name, long offset, const std::uint8_t* bytes, std::size_t len,
               Extent extent, StoreText& text, const std::function<bool()>& rest = {});

// The write of a save whose old bytes are known (`had` of them, `old`, in a
// file `size` long), made, then `rest`; put back on failure, as saveBytes
// says. The journal's writing pass makes its planned saves with it.
bool writeSaved(RecordFile& file, const char* name, long offset, const std::uint8_t* bytes, std::size_t len,
                std::size_t had, long size, const std::vector<std::uint8_t>& old, StoreText& text,
                const std::function<bool()>& rest);

// A fetch's look at `file` (called `name`): opened anew when its name names
// another file now or names nothing. False with "<name>: <error>\n" in `text`
// when it cannot be opened; true for a file that was never opened, which the
// fetch reports as it always has.
bool refreshStoreFile(RecordFile& file, const char* name, StoreText& text);

// A save's check that `file` (called `name`) is still the game's: when not,
// the text reads "<name> was replaced since it was opened; <again>" (or "was
// deleted since it was opened"), marked as a file error, and true tells the
// save to write nothing. A record fetched before the file was opened anew is
// refused by its kind, which knows the generation it was fetched under.
bool refuseStale(const RecordFile& file, const char* name, const char* again, StoreText& text);

// Saves record n of `file` (called `name` in messages) as `rec`, followed by
// `rest`, the save's write of its second file (itself a saveBytes), which
// leaves its own message in `text` when it fails: saveBytes over the record,
// which must be in the file.
bool saveRecord(RecordFile& file, const char* name, int n, const std::uint8_t* rec, StoreText& text,
                const std::function<bool()>& rest = {});

// readship, readpdata and readbase: record n of `file` (called `name`) into
// buf. 1 without a message for no buffer, an identifier outside 1..500 or a
// closed file; 1 when the read fails, with "<name>: <error>\n" in `text`, or
// on standard error in perror form when `text` is none.
int readStoreRecord(RecordFile& file, const char* name, StoreText* text, std::uint8_t* buf, int n);

// writeship, writepdata and writebase: `rec` into the slot that its
// identifier (the word at `idOffset`) names. 1 without a message for no
// record, a bad identifier or a closed file; 1 with "<name>: <error>\n" in
// `text` when the write fails.
int writeStoreRecord(RecordFile& file, const char* name, StoreText& text, const std::uint8_t* rec,
                     std::size_t idOffset);

// What a store's fetch says when it cannot give a record.
struct FetchTexts {
    const char* notLoaded;  // the file is not open
    const char* invalid;    // the identifier is outside 1..500
    const char* noMemory;   // the name in the "%s: %s\n" line when no record can be allocated
};

// A store's fetch of record n into a new record owned by the caller: the
// store's text emptied, the checks in this order, the record read with `read`
// (which reports its own failure), and the identifier at `idOffset` set to n
// when the file holds another there. None with a message on failure.
template <std::size_t N, class Read>
std::unique_ptr<Record<N>> fetchRecord(StoreText& text, const RecordFile& file, int n, const FetchTexts& says,
                                       std::size_t idOffset, Read read) {
    text.reset();
    if (!file.isOpen()) {
        text.set(says.notLoaded);
        return nullptr;
    }
    if (!file.validId(n)) {
        text.set(says.invalid);
        return nullptr;
    }
    std::unique_ptr<Record<N>> rec(new (std::nothrow) Record<N>);
    if (!rec) {
        text.sysError(says.noMemory);
        return nullptr;
    }
    if (read(rec->data(), n) != 0) return nullptr;
    if (sword(rec->data(), idOffset) != n) setWord(rec->data(), idOffset, static_cast<std::uint16_t>(n));
    return rec;
}

}  // namespace zembra
