// Data files of the host directory: the path rule, opening, and records read or
// written in place at positions computed from their identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "core/record.h"
#include "core/storetext.h"

namespace zembra {

// The host directory: the first command-line word when it names a directory,
// else none (the current directory). Set once at start-up.
extern const char* directory;
// The directory of hullspec.dat and of the read-only fallback copy of
// planet.nm; none (the current directory) unless a script opened the host
// with one.
extern const char* hullDirectory;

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
// the open fails with errno ENOTUNIQ. What cannot hold records is refused: a
// directory with EISDIR, a file that cannot be positioned (a FIFO, a terminal)
// with ESPIPE; the open never waits for a writer. Returns none with errno set
// when the open is refused.
FilePtr openIn(const char* dir, const char* name, const char* mode);

// Opens `name` in `dir` for reading and writing in binary, never creating or
// truncating it ("r+b"). The caller owns and closes the file; none on failure.
std::FILE* openFile(const char* dir, const char* name);

// A file of fixed-size records after a leading header: record n (1..count)
// starts at header + (n - 1) * size.
class RecordFile {
public:
    RecordFile(long header, std::size_t size, int count = 500) : header_(header), size_(size), count_(count) {}

    // Opens the file; false with errno set on failure. An open file is kept.
    bool open(const char* dir, const char* name, const char* mode);
    bool isOpen() const { return file_ != nullptr; }
    void close() { file_.reset(); }

    bool validId(long n) const { return n >= 1 && n <= count_; }
    long offsetOf(int n) const { return header_ + static_cast<long>(n - 1) * static_cast<long>(size_); }

    std::size_t recordSize() const { return size_; }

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

private:
    long header_;
    std::size_t size_;
    int count_;
    FilePtr file_;
};

// Saves record n of `file` (called `name` in messages) as `rec`, followed by
// `rest`, the save's write of its second file, which leaves its own message in
// `text` when it fails. A save is whole or changes nothing: the record's old
// bytes are read before it is written (a record that cannot be read is not
// written), and when its own write fails part way or `rest` fails, the old
// bytes are written back. Messages in `text`: "<name>: <error>\n" when the
// record cannot be read or written, or what `rest` left; followed by
// "<name> not restored: <error>\n" only when the old bytes could not be put
// back. True when everything was written.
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
