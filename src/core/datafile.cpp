#include "core/datafile.h"

#include <dirent.h>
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

bool RecordFile::readAt(long offset, void* buf, std::size_t len) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (std::fseek(file_.get(), offset, SEEK_SET) != 0) return false;
    errno = 0;
    if (std::fread(buf, len, 1, file_.get()) != 1) {
        if (!std::ferror(file_.get())) errno = ENODATA;  // the file ends before the record does
        std::clearerr(file_.get());
        return false;
    }
    return true;
}

bool RecordFile::writeAt(long offset, const void* buf, std::size_t len) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (std::fseek(file_.get(), offset, SEEK_SET) != 0) return false;
    bool ok = std::fwrite(buf, len, 1, file_.get()) == 1;
    ok = (std::fflush(file_.get()) == 0) && ok;
    if (!ok) std::clearerr(file_.get());
    return ok;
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
