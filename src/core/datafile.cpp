#include "core/datafile.h"

#include <dirent.h>
#include <unistd.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

namespace zembra {

const char* directory = nullptr;

std::string joinPath(const char* dir, const char* name) {
    if (dir == nullptr) return name;
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

namespace {

// The one entry of `dir` whose name equals `name` without regard to case.
// Empty with errno ENOENT when there is none, ENOTUNIQ when there are several.
std::string caselessMatch(const char* dir, const char* name) {
    std::string found;
    int matches = 0;
    if (DIR* d = ::opendir(dir != nullptr ? dir : ".")) {
        while (const dirent* e = ::readdir(d)) {
            if (::strcasecmp(e->d_name, name) == 0) {
                found = e->d_name;
                ++matches;
            }
        }
        ::closedir(d);
    }
    errno = matches == 0 ? ENOENT : ENOTUNIQ;
    return matches == 1 ? found : std::string();
}

}  // namespace

FilePtr openIn(const char* dir, const char* name, const char* mode) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    FilePtr f(std::fopen(joinPath(dir, name).c_str(), mode));
    if (f || errno != ENOENT) return f;
    // Games copied from other systems often carry their names in upper case.
    std::string other = caselessMatch(dir, name);
    if (other.empty()) return nullptr;
    return FilePtr(std::fopen(joinPath(dir, other.c_str()).c_str(), mode));
}

std::FILE* openFile(const char* dir, const char* name) { return openIn(dir, name, "r+b").release(); }

bool RecordFile::open(const char* dir, const char* name, const char* mode) {
    if (file_) return true;
    file_ = openIn(dir, name, mode);
    return file_ != nullptr;
}

// Records are read and written with one positioned system call each, straight
// to and from the file: nothing waits in a stream buffer, so a record that has
// been written is in the file, and the stream's own buffer is never used.
bool RecordFile::readAt(long offset, void* buf, std::size_t len) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    int fd = fileno(file_.get());
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, p + done, len - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENODATA;  // the file ends before the record does
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RecordFile::writeAt(long offset, const void* buf, std::size_t len) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    int fd = fileno(file_.get());
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool RecordFile::read(int n, std::uint8_t* buf) {
    if (!validId(n)) {
        errno = EINVAL;
        return false;
    }
    return readAt(offsetOf(n), buf, size_);
}

bool RecordFile::write(int n, const std::uint8_t* buf) {
    if (!validId(n)) {
        errno = EINVAL;
        return false;
    }
    return writeAt(offsetOf(n), buf, size_);
}

}  // namespace zembra
