#include "core/datafile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zembra {

const char* directory = nullptr;
const char* hullDirectory = nullptr;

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

// Opens a path in a reading mode of stdio. The open itself never waits (a FIFO
// opened for reading would wait for a writer); what cannot hold records is
// refused: a directory (EISDIR) and a file that cannot be positioned (ESPIPE).
FilePtr openPath(const std::string& path, const char* mode) {
    int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
    int fd = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    int why = 0;
    if (::fstat(fd, &st) != 0) {
        why = errno;
    } else if (S_ISDIR(st.st_mode)) {
        why = EISDIR;
    } else if (::lseek(fd, 0, SEEK_CUR) < 0) {
        why = ESPIPE;
    } else {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) why = errno;
    }
    if (why == 0) {
        if (std::FILE* f = ::fdopen(fd, mode)) return FilePtr(f);
        why = errno;
    }
    ::close(fd);
    errno = why;
    return nullptr;
}

}  // namespace

FilePtr openIn(const char* dir, const char* name, const char* mode) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    FilePtr f = openPath(joinPath(dir, name), mode);
    if (f || errno != ENOENT) return f;
    // Games copied from other systems often carry their names in upper case.
    std::string other = caselessMatch(dir, name);
    if (other.empty()) return nullptr;
    return openPath(joinPath(dir, other.c_str()), mode);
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

bool RecordFile::writeAt(long offset, const void* buf, std::size_t len, std::size_t* written) {
    std::size_t done = 0;
    if (written != nullptr) *written = 0;
    if (!file_) {
        errno = EBADF;
        return false;
    }
    int fd = fileno(file_.get());
    const auto* p = static_cast<const std::uint8_t*>(buf);
    while (done < len) {
        ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (written != nullptr) *written = done;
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

bool RecordFile::write(int n, const std::uint8_t* buf, std::size_t* written) {
    if (written != nullptr) *written = 0;
    if (!validId(n)) {
        errno = EINVAL;
        return false;
    }
    return writeAt(offsetOf(n), buf, size_, written);
}

bool saveRecord(RecordFile& file, const char* name, int n, const std::uint8_t* rec, StoreText& text,
                const std::function<bool()>& rest) {
    std::vector<std::uint8_t> old(file.recordSize());
    if (!file.read(n, old.data())) {  // what cannot be put back is not written
        text.sysError(name);
        return false;
    }
    std::size_t written = 0;
    bool ok = file.write(n, rec, &written);
    if (!ok) text.sysError(name);
    if (ok && (!rest || rest())) return true;
    // Put back what reached the file: the whole record, or the part of it
    // that a write cut short had written.
    if (written > 0 && !file.writeAt(file.offsetOf(n), old.data(), written)) {
        const char* why = describeError(errno);
        text.append("%s not restored: %s\n", name, why);
    }
    return false;
}

int readStoreRecord(RecordFile& file, const char* name, StoreText* text, std::uint8_t* buf, int n) {
    if (buf == nullptr || !file.validId(n) || !file.isOpen()) return 1;
    if (file.read(n, buf)) return 0;
    if (text != nullptr)
        text->sysError(name);
    else
        std::perror(name);
    return 1;
}

int writeStoreRecord(RecordFile& file, const char* name, StoreText& text, const std::uint8_t* rec,
                     std::size_t idOffset) {
    if (rec == nullptr || !file.isOpen()) return 1;
    int id = sword(rec, idOffset);
    if (!file.validId(id)) return 1;
    if (file.write(id, rec)) return 0;
    text.sysError(name);
    return 1;
}

}  // namespace zembra
