// The journal file: its format, reading it, appending steps and end marks,
// recovery's exclusive open, and keeping the journal within its limit.
//
// The journal is one file, and <journal>.old beside it: the file it was until
// it passed half the limit. Both have this format, and are read in turn.
//
// Format (every number little-endian, as in the data files):
//
//   header   "ZJOURNAL"  8 bytes
//            u32 version            1
//            u32 n, n bytes         the real path of the game's host directory
//            u32 crc                CRC-32 of the header's bytes before it
//   entries, one after the other:
//            4 bytes                1E 5A 4A 45 (a marker to find entries by)
//            u8  type               'S' a step, 'E' the end mark of a step
//            u32 n, n bytes         the body
//            u32 crc                CRC-32 of the marker, type, n and body
//   step body:
//            u64 session            the shell session that wrote it (random)
//            u64 id                 the step's identifier (random, not 0)
//            i64 time               seconds since 1970-01-01 UTC
//            u32 n, n bytes         the command's text
//            u32 k, k x u64         the ids of the steps it takes back (an undo)
//            u32 w, then w writes:  u16 n, n bytes (data-file name), u64 offset,
//                                   u32 n, n bytes (old), u32 n, n bytes (new)
//   end body:
//            u64 session            the session that wrote the mark
//            u64 id                 the step it ends
//            u8  how                1 written, 2 completed, 3 rolled back
//
// How a step ended: its last end mark; else Written when its session wrote
// any entry after it (a session starts a step only once the one before has
// ended, and marks at once a step it put back); else unfinished.
//
// Each entry is appended with one write(). A step's entry has returned before
// the step's first data write, so an entry cut short by a kill never reached
// a data file: an entry that fails its checks is skipped, and reading goes on
// at the next marker. An incomplete entry at the end is one being written, or
// a torn tail; the shell that holds the journal alone cuts it off.
#include "core/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "core/datafile.h"
#include "core/storetext.h"

namespace zembra {

namespace {

constexpr char magic[8] = {'Z', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
constexpr std::uint32_t version = 1;
constexpr std::uint8_t marker[4] = {0x1E, 'Z', 'J', 'E'};
constexpr std::uint8_t stepType = 'S';
constexpr std::uint8_t endType = 'E';
constexpr std::size_t entryHead = 4 + 1 + 4;           // marker, type, length
constexpr std::size_t entryOverhead = entryHead + 4;   // and the crc

// CRC-32 (the polynomial of zip and PNG), eight bytes at a time.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint32_t lo = c ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        c = table[7][lo & 0xFFu] ^ table[6][(lo >> 8) & 0xFFu] ^ table[5][(lo >> 16) & 0xFFu] ^ table[4][lo >> 24] ^
            table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
    }
    for (; n > 0; ++p, --n) c = table[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends little-endian numbers and counted byte strings.
struct Writer {
    std::vector<std::uint8_t>& out;
    void num(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu));
    }
    void bytes(const void* p, std::size_t n) {
        if (n == 0) return;
        std::size_t at = out.size();
        out.resize(at + n);
        std::memcpy(out.data() + at, p, n);
    }
    void counted(const void* p, std::size_t n, int lenBytes) {
        num(n, lenBytes);
        bytes(p, n);
    }
};

// Reads what Writer writes; every read checks that the bytes are there.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t num(int bytes) {
        if (!ok || n - at < static_cast<std::size_t>(bytes)) return ok = false, 0;
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[at + i]) << (8 * i);
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    void skip(int lenBytes) {
        std::uint64_t len = num(lenBytes);
        if (!ok || len > n - at) ok = false;
        else at += static_cast<std::size_t>(len);
    }
    std::vector<std::uint8_t> counted(int lenBytes) {
        std::uint64_t len = num(lenBytes);
        if (!ok || len > n - at) return ok = false, std::vector<std::uint8_t>{};
        std::vector<std::uint8_t> v(p + at, p + at + len);
        at += static_cast<std::size_t>(len);
        return v;
    }
};

// Starts an entry of `type` at the end of `out`; finishEntry fills in its
// length and crc once its body follows.
std::size_t startEntry(std::vector<std::uint8_t>& out, std::uint8_t type) {
    std::size_t start = out.size();
    Writer w{out};
    w.bytes(marker, sizeof marker);
    w.num(type, 1);
    w.num(0, 4);
    return start;
}

void finishEntry(std::vector<std::uint8_t>& out, std::size_t start) {
    std::size_t len = out.size() - start - entryHead;
    for (int i = 0; i < 4; ++i) out[start + 5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((len >> (8 * i)) & 0xFFu);
    Writer{out}.num(crc32(out.data() + start, out.size() - start), 4);
}

// A whole entry: marker, type, body, crc, appended to `out`.
void entry(std::vector<std::uint8_t>& out, std::uint8_t type, const std::vector<std::uint8_t>& body) {
    std::size_t start = startEntry(out, type);
    Writer{out}.bytes(body.data(), body.size());
    finishEntry(out, start);
}

std::vector<std::uint8_t> headerBytes(const std::string& host) {
    std::vector<std::uint8_t> out;
    Writer w{out};
    w.bytes(magic, sizeof magic);
    w.num(version, 4);
    w.counted(host.data(), host.size(), 4);
    w.num(crc32(out.data(), out.size()), 4);
    return out;
}

void appendStepBody(std::vector<std::uint8_t>& out, std::uint64_t session, std::uint64_t id, std::int64_t time,
                    std::string_view command, const std::vector<std::uint64_t>& takesBack,
                    const std::vector<JournalWrite>& writes) {
    std::size_t size = out.size() + 8 + 8 + 8 + 4 + command.size() + 4 + 8 * takesBack.size() + 4 + 4;
    for (const JournalWrite& jw : writes) size += 2 + jw.file.size() + 8 + 4 + jw.oldBytes.size() + 4 + jw.newBytes.size();
    out.reserve(size);
    Writer w{out};
    w.num(session, 8);
    w.num(id, 8);
    w.num(static_cast<std::uint64_t>(time), 8);
    w.counted(command.data(), command.size(), 4);
    w.num(takesBack.size(), 4);
    for (std::uint64_t n : takesBack) w.num(n, 8);
    w.num(writes.size(), 4);
    for (const JournalWrite& jw : writes) {
        w.counted(jw.file.data(), std::min<std::size_t>(jw.file.size(), 0xFFFF), 2);
        w.num(jw.offset, 8);
        w.counted(jw.oldBytes.data(), jw.oldBytes.size(), 4);
        w.counted(jw.newBytes.data(), jw.newBytes.size(), 4);
    }
}

std::vector<std::uint8_t> endBody(std::uint64_t session, std::uint64_t id, StepEnd how) {
    std::vector<std::uint8_t> out;
    Writer w{out};
    w.num(session, 8);
    w.num(id, 8);
    w.num(static_cast<std::uint8_t>(how), 1);
    return out;
}

// Parses a step body; false when it is not well formed.
bool parseStep(const std::uint8_t* p, std::size_t n, JournalStep& s, bool withWrites) {
    Reader r{p, n};
    s.session = r.num(8);
    s.id = r.num(8);
    s.time = static_cast<std::int64_t>(r.num(8));
    if (withWrites) {
        std::vector<std::uint8_t> cmd = r.counted(4);
        s.command.assign(cmd.begin(), cmd.end());
    } else {
        r.skip(4);
    }
    std::uint64_t k = r.num(4);
    if (!r.ok || k > (n - r.at) / 8) return false;
    s.takesBack.clear();
    for (std::uint64_t i = 0; i < k; ++i) s.takesBack.push_back(r.num(8));
    std::uint64_t count = r.num(4);
    s.writes.clear();
    for (std::uint64_t i = 0; r.ok && i < count; ++i) {
        if (!withWrites) {  // only checked: the index needs none of it
            r.skip(2);
            r.num(8);
            r.skip(4);
            r.skip(4);
            continue;
        }
        JournalWrite jw;
        std::vector<std::uint8_t> name = r.counted(2);
        jw.file.assign(name.begin(), name.end());
        jw.offset = r.num(8);
        jw.oldBytes = r.counted(4);
        jw.newBytes = r.counted(4);
        if (r.ok) s.writes.push_back(std::move(jw));
    }
    return r.ok && r.at == n && s.id != 0;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = ::write(fd, p + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(k);
    }
    return true;
}

bool lockFile(int fd, int how) {
    while (::flock(fd, how) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int openJournalFile(const std::string& path, int extra) {
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | extra, 0600);
}

// Makes the missing directories of `dir` (absolute) one at a time, checking
// before each that it is not in the host directory: nothing is ever created
// there. Returns 0, an errno, or -1 for a directory in the host directory.
int makeDirectories(const std::string& dir, const std::string& host) {
    std::size_t at = 1;
    while (at <= dir.size()) {
        std::size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        std::string prefix = dir.substr(0, slash);
        at = slash + 1;
        if (prefix.empty() || prefix.back() == '/') continue;
        struct stat st;
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            continue;
        }
        if (errno != ENOENT) return errno;
        if (pathInside(prefix, host)) return -1;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// The entry at `p` (n bytes to the end of what was read): its whole length
// when it is complete and passes its checks, 0 when it is bad, and
// SIZE_MAX when it may still be being written.
std::size_t checkEntry(const std::uint8_t* p, std::size_t n) {
    if (n < entryHead) return std::memcmp(p, marker, std::min(n, sizeof marker)) == 0 ? SIZE_MAX : 0;
    if (std::memcmp(p, marker, sizeof marker) != 0) return 0;
    std::uint64_t len = Reader{p + 5, 4}.num(4);
    if (len > n - entryOverhead || n < entryOverhead) return SIZE_MAX;
    std::size_t whole = static_cast<std::size_t>(len) + entryOverhead;
    std::uint32_t crc = static_cast<std::uint32_t>(Reader{p + whole - 4, 4}.num(4));
    return crc == crc32(p, whole - 4) ? whole : 0;
}

// The next marker at or after `from`, or n.
std::size_t nextMarker(const std::uint8_t* p, std::size_t n, std::size_t from) {
    for (std::size_t i = from; i < n; ++i) {
        if (p[i] == marker[0] && std::memcmp(p + i, marker, std::min(n - i, sizeof marker)) == 0) return i;
    }
    return n;
}

}  // namespace

std::unique_ptr<Journal> Journal::open(const JournalPlace& place, const std::string& hostRealPath, std::string& error,
                                       JournalOptions options) {
    error.clear();
    if (!place.enabled) {
        error = place.error.empty() ? "the journal is turned off" : place.error;
        return nullptr;
    }
    std::unique_ptr<Journal> j(new Journal);
    j->options_ = std::move(options);
    j->host_ = hostRealPath;
    j->path_ = place.path;
    auto refuse = [&](int err) {
        if (err != 0) j->fail(err);
        error = j->error_;
        return nullptr;
    };
    if (j->path_.empty() || j->path_.back() == '/') return refuse(EISDIR);
    if (j->path_[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return refuse(errno);
        j->path_ = joinPath(cwd, j->path_.c_str());
    }
    std::size_t slash = j->path_.rfind('/');
    std::string dir = slash == 0 ? std::string(1, '/') : j->path_.substr(0, slash);
    int made = place.makeParents ? makeDirectories(dir, hostRealPath) : 0;
    if (made == -1 || (made == 0 && pathInside(j->path_, hostRealPath))) {
        j->error_ = j->path_ + ": in the host directory " + hostRealPath + "; the journal is kept outside it";
        return refuse(0);
    }
    if (made != 0) return refuse(made);
    // Holding the journal alone means that no other shell has it open. The
    // file must still be the one under the name once locked: a shell that
    // rewrote it renamed a new one over it.
    for (int tries = 0;; ++tries) {
        j->fd_ = openJournalFile(j->path_, O_CREAT);
        struct stat mine, named;
        if (j->fd_ < 0 || ::fstat(j->fd_, &mine) != 0) return refuse(errno);
        if (!S_ISREG(mine.st_mode)) {
            j->error_ = j->path_ + ": not a regular file";
            return refuse(0);
        }
        j->exclusive_ = lockFile(j->fd_, LOCK_EX | LOCK_NB);
        if (!j->exclusive_ && !lockFile(j->fd_, LOCK_SH)) return refuse(errno);
        if (::stat(j->path_.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) break;
        ::close(j->fd_);
        j->fd_ = -1;
        if (tries == 8) return refuse(EAGAIN);
    }
    j->session_ = j->newId();
    // The older half of the journal, once the file has passed half its limit.
    j->oldFd_ = ::open((j->path_ + ".old").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (j->oldFd_ < 0 && errno != ENOENT) return refuse(errno);
    if (!j->parse(j->exclusive_)) return refuse(0);
    if (j->exclusive_) {
        for (auto e = j->index_.rbegin(); e != j->index_.rend(); ++e) {
            JournalStep s;
            if (e->end == StepEnd::Unfinished && j->readStep(*e, s)) j->unfinished_.push_back(std::move(s));
        }
        if (j->unfinished_.empty()) j->endRecovery();
    }
    return j;
}

Journal::~Journal() {
    if (oldFd_ >= 0) ::close(oldFd_);
    if (fd_ < 0) return;
    flush();
    ::close(fd_);
}

bool Journal::fail(int err) {
    error_ = path_ + ": " + describeError(err);
    return false;
}

std::uint64_t Journal::newId() {
    if (idState_ == 0) {
        if (::getrandom(&idState_, sizeof idState_, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof idState_))
            idState_ = static_cast<std::uint64_t>(std::time(nullptr)) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                       reinterpret_cast<std::uintptr_t>(this);
    }
    for (;;) {  // splitmix64
        std::uint64_t z = (idState_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        if (z != 0) return z;
    }
}

void Journal::endRecovery() {
    if (!exclusive_) return;
    lockFile(fd_, LOCK_SH);
    exclusive_ = false;
    unfinished_.clear();
}

// The host directory named in the header, for messages.
std::string Journal::headerHost(int fd, std::uint64_t size) {
    std::uint8_t len[4];
    if (size < 16 || !readWhole(fd, 12, len, 4)) return "?";
    std::uint32_t n = static_cast<std::uint32_t>(Reader{len, 4}.num(4));
    if (n > 4096 || size < 16 + n) return "?";
    std::string host(n, '\0');
    if (n > 0 && !readWhole(fd, 16, reinterpret_cast<std::uint8_t*>(host.data()), n)) return "?";
    return host;
}

// Reads both files (the older one first) from where reading stopped into the
// index. A file cut by someone since is read again from the start, both with it.
bool Journal::parse(bool exclusive) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(errno);
    if (static_cast<std::uint64_t>(st.st_size) < end_) {
        index_.clear();
        byId_.clear();
        lastOpen_.clear();
        end_ = headerSize_ = oldEnd_ = oldHeader_ = 0;
    }
    if (oldFd_ >= 0 && !parseFile(oldFd_, path_ + ".old", oldEnd_, oldHeader_, 0, false)) return false;
    if (!parseFile(fd_, path_, end_, headerSize_, 1, exclusive)) return false;
    appended_ = 0;
    return true;
}

// Reads one file from `end` (from its header when `header` is 0) into the
// index. Holding the journal alone, it may write the header of a new file and
// cut off a torn tail.
bool Journal::parseFile(int fd, const std::string& name, std::uint64_t& end, std::uint64_t& header,
                        std::uint8_t part, bool exclusive) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(errno);
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (header == 0) {
        std::vector<std::uint8_t> want = headerBytes(host_);
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, want.size()));
        if (!head.empty() && !readWhole(fd, 0, head.data(), head.size())) return fail(errno);
        bool prefix = std::equal(head.begin(), head.end(), want.begin());
        if (size < want.size() && prefix && exclusive) {
            // New, or a header cut short while it was being made.
            if (::ftruncate(fd, 0) != 0 || !writeAll(fd, want.data(), want.size())) return fail(errno);
            size = want.size();
        } else if (size < sizeof magic + 8 || std::memcmp(head.data(), magic, sizeof magic) != 0) {
            error_ = name + ": not a journal of zembra";
            return false;
        } else if (std::uint32_t v = static_cast<std::uint32_t>(Reader{head.data() + 8, 4}.num(4)); v != version) {
            error_ = name + ": journal version " + std::to_string(v) + ", this zembra reads version 1";
            return false;
        } else if (!prefix || size < want.size()) {
            error_ = name + ": the journal of another game (" + headerHost(fd, size) + ")";
            return false;
        }
        header = end = want.size();
    }
    if (size <= end) return true;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size - end));
    if (!readWhole(fd, end, buf.data(), buf.size())) return fail(errno);
    std::size_t at = 0;
    while (at < buf.size()) {
        std::size_t whole = checkEntry(buf.data() + at, buf.size() - at);
        if (whole == SIZE_MAX) {
            // Incomplete: being written, or torn when a complete entry follows it.
            std::size_t next = nextMarker(buf.data(), buf.size(), at + 1);
            while (next < buf.size() && checkEntry(buf.data() + next, buf.size() - next) == SIZE_MAX)
                next = nextMarker(buf.data(), buf.size(), next + 1);
            if (next >= buf.size()) break;
            at = next;
            continue;
        }
        if (whole == 0 || !take(buf.data() + at, whole, end + at, part)) {
            at = nextMarker(buf.data(), buf.size(), at + 1);
            continue;
        }
        at += whole;
    }
    end += at;
    if (at < buf.size() && exclusive && ::ftruncate(fd, static_cast<off_t>(end)) != 0) return fail(errno);
    return true;
}

// Takes one whole, checked entry into the index; false when its body is not
// well formed.
bool Journal::take(const std::uint8_t* p, std::size_t whole, std::uint64_t offset, std::uint8_t part) {
    const std::uint8_t type = p[4];
    const std::uint8_t* body = p + entryHead;
    const std::size_t len = whole - entryOverhead;
    std::uint64_t writer = 0;
    if (type == stepType) {
        JournalStep s;
        if (!parseStep(body, len, s, false) || byId_.count(s.id) != 0) return false;
        writer = s.session;
        impliedEnd(writer);
        byId_[s.id] = index_.size();
        lastOpen_[writer] = index_.size();
        index_.push_back(Entry{s.id, s.session, part, offset, whole, std::move(s.takesBack), StepEnd::Unfinished, false});
        return true;
    }
    if (type != endType) return false;
    Reader r{body, len};
    writer = r.num(8);
    std::uint64_t id = r.num(8);
    std::uint64_t how = r.num(1);
    if (!r.ok || r.at != len || how < 1 || how > 3) return false;
    impliedEnd(writer);
    auto it = byId_.find(id);
    if (it != byId_.end()) {
        index_[it->second].end = static_cast<StepEnd>(how);
        index_[it->second].marked = true;
    }
    return true;
}

// Any entry of a session says that the step it began before has ended.
void Journal::impliedEnd(std::uint64_t session) {
    auto it = lastOpen_.find(session);
    if (it == lastOpen_.end()) return;
    Entry& e = index_[it->second];
    if (!e.marked) e.end = StepEnd::Written;
    lastOpen_.erase(it);
}

StepEnd Journal::endOf(const Entry& e) const {
    if (e.id == pending_) return StepEnd::Written;
    return e.end;
}

// Appends bytes with one write(). A write cut short leaves an entry that
// fails its checks and is skipped by every reader.
bool Journal::append(const std::vector<std::uint8_t>& bytes) {
    if (!writeAll(fd_, bytes.data(), bytes.size())) return fail(errno);
    appended_ += bytes.size();
    return true;
}

std::uint64_t Journal::begin(std::string_view command, const std::vector<JournalWrite>& writes,
                             const std::vector<std::uint64_t>& takesBack) {
    if (begun_ != 0) {
        error_ = path_ + ": a step has not ended";
        return 0;
    }
    endRecovery();
    std::uint64_t id = newId();
    std::int64_t now = options_.clock ? options_.clock() : static_cast<std::int64_t>(std::time(nullptr));
    scratch_.clear();
    std::size_t start = startEntry(scratch_, stepType);
    appendStepBody(scratch_, session_, id, now, command, takesBack, writes);
    finishEntry(scratch_, start);
    if (!append(scratch_)) return 0;
    pending_ = 0;  // this entry says that the step before it ended
    begun_ = id;
    return id;
}

bool Journal::end(StepEnd how) {
    if (begun_ == 0 || how == StepEnd::Unfinished) {
        error_ = path_ + ": no step to end";
        return false;
    }
    std::uint64_t id = begun_;
    begun_ = 0;
    if (how == StepEnd::Written) {
        pending_ = id;
    } else if (!settle(id, how)) {
        return false;
    }
    if (size() > options_.limit / 2 && size() >= nextCompaction_) rotate();
    return true;
}

// The session's next entry would say that the step ended: the session goes on
// under a new identifier, so the step stays unfinished for recovery.
void Journal::leave() {
    if (begun_ == 0) return;
    begun_ = 0;
    session_ = newId();
}

bool Journal::settle(std::uint64_t id, StepEnd how) {
    std::vector<std::uint8_t> bytes;
    entry(bytes, endType, endBody(session_, id, how));
    if (!append(bytes)) return false;
    if (id == pending_) pending_ = 0;
    unfinished_.erase(std::remove_if(unfinished_.begin(), unfinished_.end(),
                                     [&](const JournalStep& s) { return s.id == id; }),
                      unfinished_.end());
    return true;
}

bool Journal::flush() { return pending_ == 0 || settle(pending_, StepEnd::Written); }

bool Journal::readStep(const Entry& e, JournalStep& out) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(e.length));
    if (!readWhole(e.part == 0 ? oldFd_ : fd_, e.offset, buf.data(), buf.size())) return fail(errno);
    if (!parseStep(buf.data() + entryHead, buf.size() - entryOverhead, out, true)) {
        error_ = path_ + ": a bad entry at byte " + std::to_string(e.offset);
        return false;
    }
    out.end = endOf(e);
    if (e.id == begun_) out.end = StepEnd::Unfinished;
    return true;
}

bool Journal::steps(std::vector<JournalStep>& out, std::size_t limit) {
    out.clear();
    if (fd_ < 0 || !parse(exclusive_)) return false;
    std::unordered_set<std::uint64_t> takenBack;
    for (auto it = index_.rbegin(); it != index_.rend(); ++it) {
        bool effect = endOf(*it) != StepEnd::RolledBack && takenBack.count(it->id) == 0;
        if (effect) takenBack.insert(it->takesBack.begin(), it->takesBack.end());
        if (out.size() >= limit) continue;
        JournalStep s;
        if (!readStep(*it, s)) return false;
        s.inEffect = effect;
        out.push_back(std::move(s));
    }
    return true;
}

bool Journal::undoTargets(std::size_t n, std::vector<JournalStep>& out) {
    std::vector<JournalStep> all;
    out.clear();
    if (!steps(all)) return false;
    for (JournalStep& s : all) {
        if (out.size() >= n) break;
        if (s.inEffect && s.takesBack.empty() && s.id != begun_) out.push_back(std::move(s));
    }
    return true;
}

// Keeps the journal within its limit: once the file passes half of it, it
// becomes <journal>.old, in place of the one before (the oldest steps go),
// and a new file starts. Only a shell that holds the journal alone does; with
// other shells on the game it tries again after another limit / 8 bytes.
bool Journal::rotate() {
    nextCompaction_ = size() + options_.limit / 8;
    if (!lockFile(fd_, LOCK_EX | LOCK_NB)) {
        lockFile(fd_, LOCK_SH);  // a failed conversion gives up the shared lock too
        return false;
    }
    std::string fresh = path_ + ".new", older = path_ + ".old";
    std::vector<std::uint8_t> header = headerBytes(host_);
    int fd = openJournalFile(fresh, O_CREAT | O_TRUNC);
    if (fd < 0 || !lockFile(fd, LOCK_SH) || !writeAll(fd, header.data(), header.size()) ||
        ::rename(path_.c_str(), older.c_str()) != 0) {
        fail(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(fresh.c_str());
        lockFile(fd_, LOCK_SH);
        return false;
    }
    if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        // The journal is .old now, and stays the file this shell writes.
        fail(errno);
        ::close(fd);
        ::unlink(fresh.c_str());
        lockFile(fd_, LOCK_SH);
        return false;
    }
    // The former file is the older half now; shells waiting on it find the new one.
    ::flock(fd_, LOCK_UN);
    if (oldFd_ >= 0) ::close(oldFd_);
    oldFd_ = fd_;
    oldEnd_ = end_;
    oldHeader_ = headerSize_;
    fd_ = fd;
    end_ = headerSize_ = header.size();
    appended_ = 0;
    nextCompaction_ = 0;
    index_.erase(std::remove_if(index_.begin(), index_.end(), [](const Entry& e) { return e.part == 0; }),
                 index_.end());
    byId_.clear();
    lastOpen_.clear();
    for (std::size_t i = 0; i < index_.size(); ++i) {
        index_[i].part = 0;
        byId_[index_[i].id] = i;
        if (index_[i].end == StepEnd::Unfinished) lastOpen_[index_[i].session] = i;
    }
    return true;
}

int parseKillPoint(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || n > 100000) return -1;
        n = n * 10 + (*p - '0');
    }
    return n;
}

void journalKillPoint([[maybe_unused]] int writesDone) {
#ifdef ZEMBRA_TEST_HOOKS
    static const int at = parseKillPoint(std::getenv("ZEMBRA_TEST_KILL_AT"));
    if (at >= 0 && writesDone == at) ::kill(::getpid(), SIGKILL);
#endif
}

}  // namespace zembra
