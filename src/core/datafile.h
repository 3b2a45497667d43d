// Data files of the host directory: the path rule, opening, and records read or
// written in place at positions computed from their identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zembra {

// The host directory: the first command-line word when it names a directory,
// else none (the current directory). Set once at start-up.
extern const char* directory;

// Joins a directory and a file name with "/" (no second one when the directory
// already ends in "/"); without a directory the bare name. Never cut short.
std::string joinPath(const char* dir, const char* name);

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens `name` in `dir` (or the current directory) with the given stdio mode.
// When no entry has exactly that name, the one entry whose name matches it
// without regard to case is opened (SHIP.HST for ship.hst); when several do,
// the open fails with errno ENOTUNIQ. Returns none with errno set when the
// open is refused.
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

    // Reads record n whole into buf. False (errno set; ENODATA past the end of
    // the file) when not exactly one record could be read.
    bool read(int n, std::uint8_t* buf);
    // Writes record n whole from buf straight to the file, so that a record
    // reported as written is in the file. False with errno set.
    bool write(int n, const std::uint8_t* buf);
    // Reads or writes `len` bytes at a byte offset.
    bool readAt(long offset, void* buf, std::size_t len);
    bool writeAt(long offset, const void* buf, std::size_t len);

private:
    long header_;
    std::size_t size_;
    int count_;
    FilePtr file_;
};

}  // namespace zembra
