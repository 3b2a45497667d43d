#include "core/datafile.h"
#include "core/datahook.h"
#include "core/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zembra {

void beginFileChecks() { currentHost().beginFileChecks(); }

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
// refused: a directory (EISDIR), a file that cannot be positioned (ESPIPE)
// and anything else that is not a regular file, such as a device (ENODEV).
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
    } else if (!S_ISREG(st.st_mode)) {
        why = ENODEV;  // a device (/dev/zero, /dev/null) reads and writes, but keeps nothing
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

FilePtr openIn(const char* dir, const char* name, const char* mode, std::string* opened) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string path = joinPath(dir, name);
    FilePtr f = openPath(path, mode);
    if (!f && errno == ENOENT) {
        // Games copied from other systems often carry their names in upper case.
        std::string other = caselessMatch(dir, name);
        if (other.empty()) return nullptr;
        path = joinPath(dir, other.c_str());
        f = openPath(path, mode);
    }
    if (f && opened != nullptr) *opened = path;
    return f;
}

bool lookAt(int at, const char* path, int flags, FileKey& key, bool withSize) {
#ifdef STATX_INO
    struct statx sx;
    const unsigned mask = STATX_INO | (withSize ? STATX_SIZE : 0u);
    if (::statx(at, path, flags, mask, &sx) == 0) {
        if ((sx.stx_mask & mask) == mask) {
            key.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
            key.ino = static_cast<ino_t>(sx.stx_ino);
            key.size = sx.stx_size;
            return true;
        }
    } else if (errno != ENOSYS && errno != EPERM && errno != EINVAL) {
        return false;
    }
    // A system without statx, or a file system that does not answer it for
    // the inode: the whole status, as before.
#endif
    struct stat st;
    if (::fstatat(at, path, &st, flags) != 0) return false;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    key.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

namespace {

// The status of what `name` in `dir` names as openIn finds it: the exact name,
// else the one entry that matches it without regard to case.
bool statIn(const char* dir, const char* name, FileKey* st) {
    if (lookAt(AT_FDCWD, joinPath(dir, name).c_str(), 0, *st)) return true;
    if (errno != ENOENT) return false;
    std::string other = caselessMatch(dir, name);
    return !other.empty() && lookAt(AT_FDCWD, joinPath(dir, other.c_str()).c_str(), 0, *st);
}

}  // namespace

void readEnabledPlayers(std::FILE* gen, bool enabled[kPlayers + 1]) {
    std::uint8_t table[2 * kPlayers] = {};
    std::size_t got = 0;
    DataHook* hook = dataHook();
    if (bool ok = false; hook != nullptr && hook->read("gen.hst", fileno(gen), kPlayerTable, table, sizeof table, ok))
        got = ok ? sizeof table : 0;  // a transaction's view of the table
    else if (std::fseek(gen, kPlayerTable, SEEK_SET) == 0)
        got = std::fread(table, 1, sizeof table, gen);
    enabled[0] = false;
    for (int p = 1; p <= kPlayers; ++p) {
        std::size_t at = 2 * static_cast<std::size_t>(p - 1);
        enabled[p] = at + 2 <= got && (table[at] | table[at + 1]) != 0;
    }
}

std::FILE* openFile(const char* dir, const char* name) { return openIn(dir, name, "r+b").release(); }

namespace {

// A path as the current directory makes it now: relative paths (and, for
// nullptr, the current directory itself) under the current directory's own
// path. An open file is later looked for by this path, so that a cd in the
// session does not make it seem gone; when the current directory has no
// path to give, the path stays as it is.
std::optional<std::string> anchored(const char* path) {
    if (path != nullptr && path[0] == '/') return std::string(path);
    std::vector<char> buf(256);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) {
            return path != nullptr ? std::optional<std::string>(path) : std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
    std::string cwd = buf.data();
    return path != nullptr ? joinPath(cwd.c_str(), path) : cwd;
}

// What the system tells of changes to the directories that lead to the open
// data files of a host (inotify), so that the look at each file's name once
// per command is one read of the watch for every file, not a walk of each
// path. A change to an entry on a watched path (made, removed or renamed),
// a watched directory moved or removed, events lost, or a file system mounted
// or unmounted anywhere (the mount table tells of it) counts as a change,
// after which every watched file is looked at by its path again. Only local
// file systems are watched, where the system tells of the changes whoever
// makes them; a path through a symbolic link, or one that cannot be watched,
// is looked at by its path every time, as without a watch.
struct NameWatch : HostPart {
    static constexpr PartStage stage = PartStage::NameWatch;
    int fd = -1;      // the inotify watch
    int mounts = -1;  // the mount table, which tells of a file system mounted or unmounted
    int poller = -1;  // both, asked at once
    bool tried = false;
    unsigned long asked = 0;  // the command that last asked the watch
    // Changes seen, counted from a start of its own, so that a count a file
    // took from a watch that is gone never matches this one's.
    unsigned long changes = startOfCount();
    // The entry names that matter in each watched directory: the next
    // component of a watched path.
    std::unordered_map<int, std::vector<std::string>> names;

    static unsigned long startOfCount() {
        static std::atomic<unsigned long> next{1};
        return next.fetch_add(0x100000ul);
    }

    NameWatch() = default;
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;
    ~NameWatch() override { stop(); }

    void stop() {
        for (int* d : {&poller, &mounts, &fd}) {
            if (*d >= 0) ::close(*d);
            *d = -1;
        }
    }

    // Starts the watch: false (and none) when the system gives none.
    bool start() {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        mounts = ::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
        poller = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event watchEvent{}, mountEvent{};
        watchEvent.events = EPOLLIN;
        watchEvent.data.fd = fd;
        mountEvent.events = EPOLLPRI | EPOLLERR;
        mountEvent.data.fd = mounts;
        if (fd < 0 || mounts < 0 || poller < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &watchEvent) != 0 ||
            ::epoll_ctl(poller, EPOLL_CTL_ADD, mounts, &mountEvent) != 0) {
            stop();
            return false;
        }
        return true;
    }

    // The count of changes so far (one look at the watch when none came);
    // ~0 once the watch cannot be read (every file is then looked at by path).
    // Not `fresh`: the look made in this command, when one was made.
    unsigned long count(bool fresh = true) {
        if (fd < 0) return ~0ul;
        const unsigned long command = currentHost().fileChecks();
        if (!fresh && asked == command) return changes;
        asked = command;
        const int saved = errno;
        epoll_event ready[2];
        int n = 0;
        while ((n = ::epoll_wait(poller, ready, 2, 0)) < 0 && errno == EINTR) {
        }
        bool events = false;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.fd == mounts) ++changes;  // mounted or unmounted: anything may lie elsewhere
            if (ready[i].data.fd == fd) events = true;
        }
        if (n < 0 || (events && !drain())) {  // a watch that cannot be read tells nothing from now on
            stop();
            errno = saved;
            return ~0ul;
        }
        errno = saved;
        return changes;
    }

    // Reads the events that came, counting those that matter; false when the watch cannot be read.
    bool drain() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            if (n <= 0) return false;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (matters(*e)) ++changes;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

    bool matters(const inotify_event& e) const {
        if (e.len == 0) return true;  // the directory itself, lost events
        auto it = names.find(e.wd);
        if (it == names.end()) return true;
        for (const std::string& n : it->second)
            if (std::strcmp(n.c_str(), e.name) == 0) return true;
        return false;
    }

    // Watches the directories on `path` (absolute, without symbolic links,
    // "." or ".." in it); false when it cannot be watched whole.
    bool cover(const std::string& path) {
        if (!tried) {
            tried = true;
            start();
        }
        if (fd < 0 || path.size() < 2 || path[0] != '/') return false;
        if (!localFileSystem(path.c_str())) return false;
        constexpr std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos;
             slash = slash == 0 ? std::string::npos : path.rfind('/', slash - 1)) {
            std::string dir = slash == 0 ? "/" : path.substr(0, slash);
            std::string next = path.substr(slash + 1, path.find('/', slash + 1) - slash - 1);
            if (!localFileSystem(dir.c_str())) return false;
            int wd = ::inotify_add_watch(fd, dir.c_str(), mask);
            if (wd < 0) return false;
            std::vector<std::string>& n = names[wd];
            if (std::find(n.begin(), n.end(), next) == n.end()) n.push_back(next);
        }
        return true;
    }

    static bool localFileSystem(const char* path) {
        struct statfs fs;
        if (::statfs(path, &fs) != 0) return false;
        constexpr unsigned long local[] = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0xF2F52010};
        return std::find(std::begin(local), std::end(local), static_cast<unsigned long>(fs.f_type)) != std::end(local);
    }
};

// `path` with its "." components and repeated slashes dropped, when it is
// absolute and the path the system resolves it to (no symbolic link and no
// ".." on it); empty otherwise.
std::string plainRealPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::string out;
    for (std::size_t at = 0; at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (part == "..") return {};
        if (!part.empty() && part != ".") out += "/" + part;
        at = end + 1;
    }
    char real[PATH_MAX];
    if (::realpath(out.c_str(), real) == nullptr || out != real) return {};
    return out;
}

}  // namespace

bool RecordFile::open(const char* dir, const char* name, const char* mode) {
    if (file_) return true;
    std::string path;
    FilePtr f = openIn(dir, name, mode, &path);
    if (!f) return false;
    FileKey st;
    if (!lookAt(fileno(f.get()), "", AT_EMPTY_PATH, st)) return false;
    keptAt_ = -1;
    lengthCommand_ = 0;
    whole_.clear();
    wholeTried_ = false;
    file_ = std::move(f);
    opened_ = true;
    dir_ = anchored(dir);
    name_ = name;
    mode_ = mode;
    path_ = anchored(path.c_str()).value_or(path);
    dev_ = st.dev;
    ino_ = st.ino;
    // Watched from now on; the first look after it is by the path, so that a
    // change between the open and the watch is seen.
    watchPath_ = plainRealPath(path_);
    watched_ = !watchPath_.empty() && currentHost().part<NameWatch>().cover(watchPath_);
    watchSeen_ = ~0ul;
    ++generation_;
    return true;
}

FileIdentity RecordFile::identity() const { return look(true); }

FileIdentity RecordFile::look(bool fresh) const {
    FileKey st;
    if (!file_) {
        if (!opened_) return FileIdentity::Closed;
        // Opening it anew failed: whatever the name names now is another file.
        const char* dir = dir_ ? dir_->c_str() : nullptr;
        return statIn(dir, name_.c_str(), &st) || errno != ENOENT ? FileIdentity::Replaced : FileIdentity::Removed;
    }
    // Nothing changed on the watched path since it last named the open file.
    const unsigned long changes = watched_ ? currentHost().part<NameWatch>().count(fresh) : ~0ul;
    if (changes != ~0ul && changes == watchSeen_) return FileIdentity::Same;
    // The path that was opened still names the open file: the usual case, one call.
    if (lookAt(AT_FDCWD, path_.c_str(), 0, st, true) && st.dev == dev_ && st.ino == ino_) {
        length_ = st.size;
        lengthCommand_ = currentHost().fileChecks();
        if (watched_ && watchSeen_ != ~0ul && changes != watchSeen_) {
            // After a change the directories on the path may be others than
            // those watched (one moved away, another in its place): they are
            // watched anew, and the next look is by the path once more, the
            // watch then being in place.
            watched_ = currentHost().part<NameWatch>().cover(watchPath_);
            watchSeen_ = ~0ul;
        } else {
            watchSeen_ = watched_ ? changes : ~0ul;
        }
        return FileIdentity::Same;
    }
    const char* dir = dir_ ? dir_->c_str() : nullptr;
    if (statIn(dir, name_.c_str(), &st)) {
        return st.dev == dev_ && st.ino == ino_ ? FileIdentity::Same : FileIdentity::Replaced;
    }
    if (errno == ENOENT || errno == ENOTDIR) return FileIdentity::Removed;
    // A name that cannot be looked at (a directory no longer searchable)
    // tells nothing: the open file is kept, as it always was.
    return FileIdentity::Same;
}

bool RecordFile::stepIdentity(FileKey& key, bool withSize) const {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    // The open file is the one opened: its device and inode are known.
    key.dev = dev_;
    key.ino = ino_;
    if (!withSize) {
        key.size = FileKey::unknownSize;
        return true;
    }
    if (lengthCommand_ == currentHost().fileChecks()) {
        key.size = length_;
        return true;
    }
    // Its length as the system keeps it, the cheapest way to ask (the records
    // are read and written at their offsets, never at the file's position).
    const off_t end = ::lseek(fileno(file_.get()), 0, SEEK_END);
    if (end < 0) return lookAt(fileno(file_.get()), "", AT_EMPTY_PATH, key, true);
    key.size = static_cast<std::uint64_t>(end);
    return true;
}

bool RecordFile::refresh() {
    if (!opened_) {
        errno = EBADF;
        return false;
    }
    const unsigned long command = currentHost().fileChecks();
    if (file_ && checked_ == command) return true;
    // A transaction that has read the file reads its own image of it; its
    // commit looks at the file.
    if (DataHook* hook = dataHook(); file_ && hook != nullptr && hook->holds(name_)) return true;
    checked_ = command;
    // One look at the watch serves every file the command refreshes.
    if (look(false) == FileIdentity::Same) return true;
    file_.reset();
    std::string dir = dir_.value_or(std::string());
    std::string name = name_, mode = mode_;
    return open(dir_ ? dir.c_str() : nullptr, name.c_str(), mode.c_str());
}


const char* RecordFile::staleText() const {
    if (DataHook* hook = dataHook(); file_ && hook != nullptr && hook->holds(name_))
        return nullptr;  // a transaction's commit looks at it
    switch (identity()) {
        case FileIdentity::Replaced: return "was replaced since it was opened";
        case FileIdentity::Removed: return "was deleted since it was opened";
        default: return nullptr;
    }
}

namespace {

// Sets or clears a write lock on [offset, offset + len), waiting for it:
// an open file description lock, else (a system without them) a process lock.
bool setLock(int fd, short type, long offset, long len) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(len);
    int r;
#ifdef F_OFD_SETLKW
    while ((r = ::fcntl(fd, F_OFD_SETLKW, &range)) != 0 && errno == EINTR) {
    }
    if (r == 0 || errno != EINVAL) return r == 0;
    // A kernel that does not know the command answers EINVAL.
#endif
    while ((r = ::fcntl(fd, F_SETLKW, &range)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

}  // namespace

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        whole_ = other.whole_;
        offset_ = other.offset_;
        len_ = other.len_;
        other.fd_ = -1;
    }
    return *this;
}

bool FileLock::lock(int fd, long offset, long len) {
    release();
    // The whole file, with flock: a lock and its release cost a third less
    // than a record lock's, and a save holds it for microseconds only.
    int r;
    while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r == 0) {
        fd_ = fd;
        whole_ = true;
        return true;
    }
    // A file system without flock: a lock on the bytes.
    if (!setLock(fd, F_WRLCK, offset, len)) return false;
    fd_ = fd;
    whole_ = false;
    offset_ = offset;
    len_ = len;
    return true;
}

void FileLock::release() {
    if (fd_ < 0) return;
    int saved = errno;
    if (whole_) ::flock(fd_, LOCK_UN);
    else setLock(fd_, F_UNLCK, offset_, len_);
    errno = saved;
    fd_ = -1;
}

bool readUpTo(int fd, std::uint64_t offset, void* buf, std::size_t len, std::size_t* got) {
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    *got = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, p + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the file ends here
        done += static_cast<std::size_t>(n);
        *got = done;
    }
    return true;
}

bool readWhole(int fd, std::uint64_t offset, void* buf, std::size_t len) {
    std::size_t got = 0;
    if (!readUpTo(fd, offset, buf, len, &got)) return false;
    if (got == len) return true;
    errno = ENODATA;  // the file ends before the bytes do
    return false;
}

bool writeWhole(int fd, std::uint64_t offset, const void* buf, std::size_t len, std::size_t* written) {
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t done = 0;
    if (written != nullptr) *written = 0;
    while (done < len) {
        ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(offset + done));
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

// Records are read and written with one positioned system call each, straight
// to and from the file: nothing waits in a stream buffer, so a record that has
// been written is in the file, and the stream's own buffer is never used.
bool RecordFile::readAt(long offset, void* buf, std::size_t len) {
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (keptAt_ >= 0) {
        const bool same = keptAt_ == offset && kept_.size() == len && keptCommand_ == currentHost().fileChecks();
        keptAt_ = -1;
        if (same) {
            std::memcpy(buf, kept_.data(), len);
            return true;
        }
    }
    if (DataHook* hook = dataHook(); hook != nullptr) {
        bool ok = false;
        if (hook->read(name_, fileno(file_.get()), static_cast<std::uint64_t>(offset), buf, len, ok)) return ok;
    }
    if (wholeWanted_ && offset >= 0) {
        if (!wholeTried_) readAllNow();
        if (wholeTried_ && !whole_.empty()) {
            const std::size_t at = static_cast<std::size_t>(offset);
            if (at + len <= whole_.size()) {
                std::memcpy(buf, whole_.data() + at, len);
                return true;
            }
            if (wholeEnds_) {  // as a read of the file: what is there, then the end
                if (at < whole_.size()) std::memcpy(buf, whole_.data() + at, whole_.size() - at);
                errno = ENODATA;
                return false;
            }
        }
    }
    return readWhole(fileno(file_.get()), static_cast<std::uint64_t>(offset), buf, len);
}

void RecordFile::readAllNow() {
    wholeTried_ = true;
    wholeEnds_ = false;
    whole_.assign(static_cast<std::size_t>(header_) + size_ * static_cast<std::size_t>(count_), 0);
    std::size_t done = 0;
    if (!readUpTo(fileno(file_.get()), 0, whole_.data(), whole_.size(), &done)) {
        whole_.clear();  // each read goes to the file and meets the error itself
        return;
    }
    wholeEnds_ = done < whole_.size();  // the file ends here
    whole_.resize(done);
}

void RecordFile::keepRead(long offset, const std::uint8_t* bytes, std::size_t len) {
    kept_.assign(bytes, bytes + len);
    keptAt_ = offset;
    keptCommand_ = currentHost().fileChecks();
}

bool RecordFile::writeAt(long offset, const void* buf, std::size_t len, std::size_t* written) {
    if (written != nullptr) *written = 0;
    keptAt_ = -1;
    if (wholeWanted_) readAllAtOnce(false);
    if (!file_) {
        errno = EBADF;
        return false;
    }
    std::size_t done = 0;
    bool ok = writeWhole(fileno(file_.get()), static_cast<std::uint64_t>(offset), buf, len, &done);
    if (written != nullptr) *written = done;
    // A write past the end made the file longer.
    if (done > 0 && static_cast<std::uint64_t>(offset) + done > length_) length_ = static_cast<std::uint64_t>(offset) + done;
    return ok;
}

long RecordFile::size() const {
    FileKey st;
    if (!file_) {
        errno = EBADF;
        return -1;
    }
    if (DataHook* hook = dataHook(); hook != nullptr)
        if (std::optional<long> size = hook->size(name_, fileno(file_.get()))) return *size;
    if (!lookAt(fileno(file_.get()), "", AT_EMPTY_PATH, st, true)) return -1;
    return static_cast<long>(st.size);
}

bool RecordFile::truncate(long size) {
    keptAt_ = -1;
    if (wholeWanted_) readAllAtOnce(false);
    if (!file_) {
        errno = EBADF;
        return false;
    }
    if (::ftruncate(fileno(file_.get()), static_cast<off_t>(size)) == 0) {
        length_ = static_cast<std::uint64_t>(size);
        return true;
    }
    lengthCommand_ = 0;  // not known: looked at again
    return false;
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

bool saveBytes(RecordFile& file, const char* name, long offset, const std::uint8_t* bytes, std::size_t len,
               Extent extent, StoreText& text, const std::function<bool()>& rest) {
    DataHook* hook = dataHook();
    std::vector<std::uint8_t> old(len);
    // The bytes that are in the file before the write, so that they can be put back.
    std::size_t had = len;
    long size = 0;
    bool haveOld = false;
    if (extent == Extent::MayGrow) {
        // A write that lies within the file is the usual case: reading its old
        // bytes whole says so, and the file's length is then not needed (the
        // write cannot make the file longer, so it is never cut back).
        if (file.readAt(offset, old.data(), len)) {
            haveOld = true;
            size = offset + static_cast<long>(len);  // at least
        } else if (errno != ENODATA) {
            text.sysError(name);
            return false;
        } else {
            size = file.size();
            if (size < 0) {
                text.sysError(name);
                return false;
            }
            had = size <= offset ? 0 : std::min(len, static_cast<std::size_t>(size - offset));
        }
    }
    if (!haveOld && had > 0 && !file.readAt(offset, old.data(), had)) {  // what cannot be put back is not written
        text.sysError(name);
        return false;
    }
    // A position record that already holds what the save would write (the
    // usual case: most saves do not move a record or change its owner) is
    // not written again, nor journalled; the save goes on with the rest.
    if (extent == Extent::MayGrow && haveOld && std::memcmp(old.data(), bytes, len) == 0) return !rest || rest();
    if (hook != nullptr && hook->planning())
        return hook->plan(SaveWrite{&file, name, offset, bytes, len, had, size, extent == Extent::MayGrow, &text},
                          std::move(old), rest);
    return writeSaved(file, name, offset, bytes, len, had, size, old, text, rest);
}

bool writeSaved(RecordFile& file, const char* name, long offset, const std::uint8_t* bytes, std::size_t len,
                std::size_t had, long size, const std::vector<std::uint8_t>& old, StoreText& text,
                const std::function<bool()>& rest) {
    DataHook* hook = dataHook();
    std::size_t written = 0;
    bool ok = file.writeAt(offset, bytes, len, &written);
    if (!ok) text.sysError(name);
    if (ok && hook != nullptr) hook->wrote();
    if (ok && (!rest || rest())) return true;
    // Put back what reached the file: the whole write, or the part of it that
    // a write cut short had written; a file that grew by it gets its length back.
    std::size_t back = std::min(written, had);
    bool restored = back == 0 || file.writeAt(offset, old.data(), back);
    if (restored && written > had) restored = file.truncate(size);
    if (!restored) {
        const char* why = describeError(errno);
        text.append("%s not restored: %s\n", name, why);
        if (hook != nullptr) hook->notPutBack();
    }
    return false;
}

bool saveRecord(RecordFile& file, const char* name, int n, const std::uint8_t* rec, StoreText& text,
                const std::function<bool()>& rest) {
    if (!file.validId(n)) {
        errno = EINVAL;
        text.sysError(name);
        return false;
    }
    return saveBytes(file, name, file.offsetOf(n), rec, file.recordSize(), Extent::Within, text, rest);
}

bool refreshStoreFile(RecordFile& file, const char* name, StoreText& text) {
    if (file.refresh() || errno == EBADF) return true;
    text.reset();
    text.sysError(name);
    return false;
}

bool refuseStale(const RecordFile& file, const char* name, const char* again, StoreText& text) {
    const char* why = file.staleText();
    if (why == nullptr) return false;
    text.format("%s %s; %s", name, why, again);
    text.markFileError();
    return true;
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
