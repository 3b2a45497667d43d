// The journal file: its format, its index, appending steps and end marks, and
// keeping it within its limit.
//
// Format (every number little-endian, as in the data files):
//
//   header   "ZJOURNAL"  8 bytes
//            u32 version            1
//            u32 n, n bytes         the real path of the game's host directory
//            u32 crc                CRC-32 of the header's bytes before it
//   entries, one after the other:
//            u8  type               'S' a step, 'E' the end mark of a step
//            u32 n, n bytes         the body
//            u32 crc                CRC-32 of the type, n and the body
//   step body:
//            u64 number             1, 2, ...: one more than the step before
//            i64 time               seconds since 1970-01-01 UTC
//            u32 n, n bytes         the command's text
//            u32 k, k x u64         the steps it takes back (an undo), else k = 0
//            u32 w, then w writes:  u16 n, n bytes (data-file name), u64 offset,
//                                   u32 n, n bytes (old), u32 n, n bytes (new)
//   end body:
//            u64 number             the step it ends
//            u8  how                1 written, 2 completed, 3 rolled back
//
// A step's entry is appended in one write() before its first data write, its
// end mark in one write() after its last. An entry that runs past the end of
// the file is a write cut short (a kill): it never reached a data file and is
// cut off. Any other entry that fails its checks makes the journal damaged.
#include "core/journal.h"

#include <fcntl.h>
#include <sys/file.h>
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
constexpr std::uint8_t stepType = 'S';
constexpr std::uint8_t endType = 'E';
constexpr std::size_t frameOverhead = 1 + 4 + 4;   // type, length, crc
constexpr std::size_t endFrameSize = frameOverhead + 8 + 1;

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends little-endian numbers and counted byte strings.
struct Writer {
    std::vector<std::uint8_t>& out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void num(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu));
    }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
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
    bool take(std::size_t len, const std::uint8_t*& out) {
        if (!ok || n - at < len) return ok = false;
        out = p + at;
        at += len;
        return true;
    }
    std::vector<std::uint8_t> counted(int lenBytes) {
        std::uint64_t len = num(lenBytes);
        const std::uint8_t* b = nullptr;
        if (!ok || !take(static_cast<std::size_t>(len), b)) return {};
        return {b, b + len};
    }
};

// A whole entry: type, body, crc.
std::vector<std::uint8_t> frame(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + frameOverhead);
    Writer w{out};
    w.u8(type);
    w.num(body.size(), 4);
    w.bytes(body.data(), body.size());
    w.num(crc32(out.data(), out.size()), 4);
    return out;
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

std::vector<std::uint8_t> stepBody(std::uint64_t number, std::int64_t time, std::string_view command,
                                   const std::vector<std::uint64_t>& takesBack, const std::vector<JournalWrite>& writes) {
    std::size_t size = 8 + 8 + 4 + command.size() + 4 + 8 * takesBack.size() + 4;
    for (const JournalWrite& jw : writes) size += 2 + jw.file.size() + 8 + 4 + jw.oldBytes.size() + 4 + jw.newBytes.size();
    std::vector<std::uint8_t> out;
    out.reserve(size);
    Writer w{out};
    w.num(number, 8);
    w.num(static_cast<std::uint64_t>(time), 8);
    w.counted(command.data(), command.size(), 4);
    w.num(takesBack.size(), 4);
    for (std::uint64_t n : takesBack) w.num(n, 8);
    w.num(writes.size(), 4);
    for (const JournalWrite& jw : writes) {
        w.counted(jw.file.data(), jw.file.size(), 2);
        w.num(jw.offset, 8);
        w.counted(jw.oldBytes.data(), jw.oldBytes.size(), 4);
        w.counted(jw.newBytes.data(), jw.newBytes.size(), 4);
    }
    return out;
}

std::vector<std::uint8_t> endBody(std::uint64_t number, StepEnd how) {
    std::vector<std::uint8_t> out;
    Writer w{out};
    w.num(number, 8);
    w.u8(static_cast<std::uint8_t>(how));
    return out;
}

// Parses a step body; false when it is not well formed.
bool parseStep(const std::uint8_t* p, std::size_t n, JournalStep& s, bool withWrites) {
    Reader r{p, n};
    s.number = r.num(8);
    s.time = static_cast<std::int64_t>(r.num(8));
    std::vector<std::uint8_t> cmd = r.counted(4);
    s.command.assign(cmd.begin(), cmd.end());
    std::uint64_t k = r.num(4);
    if (!r.ok || k > (n - r.at) / 8) return false;
    s.takesBack.clear();
    for (std::uint64_t i = 0; i < k; ++i) s.takesBack.push_back(r.num(8));
    std::uint64_t count = r.num(4);
    s.writes.clear();
    for (std::uint64_t i = 0; r.ok && i < count; ++i) {
        JournalWrite jw;
        std::vector<std::uint8_t> name = r.counted(2);
        jw.file.assign(name.begin(), name.end());
        jw.offset = r.num(8);
        jw.oldBytes = r.counted(4);
        jw.newBytes = r.counted(4);
        if (withWrites && r.ok) s.writes.push_back(std::move(jw));
    }
    return r.ok && r.at == n && s.number != 0;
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

bool readAll(int fd, std::uint64_t offset, std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = ENODATA;
            return false;
        }
        done += static_cast<std::size_t>(k);
    }
    return true;
}

int openJournalFile(const std::string& path, int extra) {
    return ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | extra, 0600);
}

// Makes the missing directories of `dir` (absolute) one at a time, checking
// before each that it is not in the host directory: nothing is ever created
// there. Returns 0 or an errno; EPERM-like refusals come back as -1.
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
    if (j->path_.empty() || j->path_.back() == '/') {
        errno = EISDIR;
        j->fail(errno);
        error = j->error_;
        return nullptr;
    }
    if (j->path_[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) {
            j->fail(errno);
            error = j->error_;
            return nullptr;
        }
        j->path_ = joinPath(cwd, j->path_.c_str());
    }
    std::string dir = j->path_.substr(0, j->path_.rfind('/'));
    if (dir.empty()) dir = "/";
    int made = place.makeParents ? makeDirectories(dir, hostRealPath) : 0;
    if (made == -1 || (made == 0 && pathInside(j->path_, hostRealPath))) {
        error = j->path_ + ": in the host directory " + hostRealPath + "; the journal is kept outside it";
        return nullptr;
    }
    if (made != 0) {
        j->fail(made);
        error = j->error_;
        return nullptr;
    }
    j->fd_ = openJournalFile(j->path_, O_CREAT);
    struct stat st;
    if (j->fd_ < 0 || ::fstat(j->fd_, &st) != 0) {
        j->fail(errno);
    } else if (!S_ISREG(st.st_mode)) {
        j->error_ = j->path_ + ": not a regular file";
    } else if (j->lock()) {
        j->unlock();
        return j;
    }
    error = j->error_;
    return nullptr;
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

// The host directory named in the header, for messages.
std::string Journal::headerHost(std::uint64_t size) {
    std::uint8_t len[4];
    if (size < 16 || !readAll(fd_, 12, len, 4)) return "?";
    std::uint32_t n = static_cast<std::uint32_t>(Reader{len, 4}.num(4));
    if (n > 4096 || size < 16 + n) return "?";
    std::string host(n, '\0');
    if (n > 0 && !readAll(fd_, 16, reinterpret_cast<std::uint8_t*>(host.data()), n)) return "?";
    return host;
}

bool Journal::fail(int err) {
    error_ = path_ + ": " + describeError(err);
    return false;
}

// Takes the lock of the journal file and catches up with what other processes
// appended since: a journal renamed over (compacted elsewhere) is opened again.
bool Journal::lock() {
    if (locked_) return true;
    for (int tries = 0; tries < 8; ++tries) {
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) return fail(errno);
        }
        struct stat mine, named;
        if (::fstat(fd_, &mine) != 0) return fail(errno);
        if (::stat(path_.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
            locked_ = true;
            std::uint64_t size = static_cast<std::uint64_t>(mine.st_size);
            bool fresh = size == 0 || headerSize_ == 0 || size < end_;
            if ((fresh || size != end_) && !load(fresh)) {
                unlock();
                return false;
            }
            return true;
        }
        // Another process put a new file in its place (or removed it): open that one.
        int fd = openJournalFile(path_, O_CREAT);
        if (fd < 0) return fail(errno);
        ::close(fd_);
        fd_ = fd;
        headerSize_ = 0;
    }
    return fail(EAGAIN);
}

void Journal::unlock() {
    if (!locked_) return;
    ::flock(fd_, LOCK_UN);
    locked_ = false;
}

// Reads the entries from end_ (or the header, from the start) to the end of
// the file into the index. A torn last entry is cut off.
bool Journal::load(bool fromStart) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(errno);
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::vector<std::uint8_t> want = headerBytes(host_);
    if (fromStart) {
        index_.clear();
        end_ = 0;
        headerSize_ = 0;
        std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, want.size()));
        if (!head.empty() && !readAll(fd_, 0, head.data(), head.size())) return fail(errno);
        bool prefix = std::equal(head.begin(), head.end(), want.begin());
        if (size < want.size() && prefix) {
            // New, or a header cut short while it was being created.
            if (::ftruncate(fd_, 0) != 0 || !writeAll(fd_, want.data(), want.size())) return fail(errno);
            headerSize_ = end_ = want.size();
            return true;
        }
        if (size < sizeof magic + 8 || std::memcmp(head.data(), magic, sizeof magic) != 0) {
            error_ = path_ + ": not a journal of zembra";
            return false;
        }
        std::uint32_t v = static_cast<std::uint32_t>(Reader{head.data() + 8, 4}.num(4));
        if (v != version) {
            error_ = path_ + ": journal version " + std::to_string(v) + ", this zembra reads version 1";
            return false;
        }
        if (!prefix) {
            error_ = path_ + ": the journal of another game (" + headerHost(size) + ")";
            return false;
        }
        headerSize_ = end_ = want.size();
    }
    if (size <= end_) return true;
    std::vector<std::uint8_t> buf(size - end_);
    if (!readAll(fd_, end_, buf.data(), buf.size())) return fail(errno);
    std::size_t at = 0;
    while (at < buf.size()) {
        std::size_t left = buf.size() - at;
        Reader r{buf.data() + at, left};
        std::uint8_t type = static_cast<std::uint8_t>(r.num(1));
        std::uint64_t len = r.num(4);
        if (!r.ok || left < frameOverhead || len > left - frameOverhead) {
            // Runs past the end of the file: a write cut short. Drop it.
            if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) return fail(errno);
            return true;
        }
        const std::uint8_t* body = buf.data() + at + 5;
        std::uint32_t crc = static_cast<std::uint32_t>(Reader{body + len, 4}.num(4));
        bool good = crc == crc32(buf.data() + at, 5 + len);
        if (good && type == stepType) {
            JournalStep s;
            good = parseStep(body, len, s, false) && (index_.empty() || s.number > index_.back().number);
            if (good) index_.push_back(Entry{s.number, end_, len + frameOverhead, std::move(s.takesBack), {}, 0});
        } else if (good && type == endType) {
            Reader e{body, static_cast<std::size_t>(len)};
            std::uint64_t number = e.num(8);
            std::uint8_t how = static_cast<std::uint8_t>(e.num(1));
            good = e.ok && e.at == len && how >= 1 && how <= 3;
            for (auto it = index_.rbegin(); good && it != index_.rend(); ++it) {
                if (it->number != number) continue;
                it->end = static_cast<StepEnd>(how);
                it->endOffset = end_;
                break;
            }
        } else {
            good = false;
        }
        if (!good) {
            error_ = path_ + ": damaged journal (a bad entry at byte " + std::to_string(end_) +
                     "); move it away to go on";
            return false;
        }
        at += static_cast<std::size_t>(len) + frameOverhead;
        end_ += len + frameOverhead;
    }
    return true;
}

// Appends one entry with one write(). A write cut short is taken off again.
bool Journal::append(const std::vector<std::uint8_t>& bytes) {
    if (writeAll(fd_, bytes.data(), bytes.size())) {
        end_ += bytes.size();
        return true;
    }
    int err = errno;
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
        // Left as a torn entry: the next reader drops it.
    }
    return fail(err);
}

std::uint64_t Journal::begin(std::string_view command, const std::vector<JournalWrite>& writes,
                             const std::vector<std::uint64_t>& takesBack) {
    if (openStep_ != 0) {
        error_ = path_ + ": step " + std::to_string(openStep_) + " has not ended";
        return 0;
    }
    if (fd_ < 0 || !lock()) return 0;
    if (!index_.empty() && index_.back().end == StepEnd::Unfinished) {
        error_ = path_ + ": ends in step " + std::to_string(index_.back().number) +
                 ", left unfinished by a process that stopped; open the game again to recover it";
        unlock();
        return 0;
    }
    std::uint64_t number = index_.empty() ? 1 : index_.back().number + 1;
    std::int64_t now = options_.clock ? options_.clock() : static_cast<std::int64_t>(std::time(nullptr));
    std::uint64_t at = end_;
    std::vector<std::uint8_t> bytes = frame(stepType, stepBody(number, now, command, takesBack, writes));
    if (!append(bytes)) {
        unlock();
        return 0;
    }
    index_.push_back(Entry{number, at, bytes.size(), takesBack, StepEnd::Unfinished, 0});
    openStep_ = number;
    return number;
}

bool Journal::end(StepEnd how) {
    if (openStep_ == 0 || how == StepEnd::Unfinished) {
        error_ = path_ + ": no step to end";
        return false;
    }
    std::uint64_t at = end_;
    bool ok = append(frame(endType, endBody(openStep_, how)));
    if (ok) {
        index_.back().end = how;
        index_.back().endOffset = at;
        if (end_ > options_.limit) {
            std::string kept = error_;
            if (!compact()) error_ = kept;  // tried again at the next end
        }
    }
    openStep_ = 0;
    unlock();
    return ok;
}

void Journal::leave() {
    openStep_ = 0;
    unlock();
}

std::optional<JournalStep> Journal::takeUnfinished() {
    if (openStep_ != 0 || fd_ < 0 || !lock()) return std::nullopt;
    JournalStep s;
    if (index_.empty() || index_.back().end != StepEnd::Unfinished || !readStep(index_.back(), s)) {
        unlock();
        return std::nullopt;
    }
    openStep_ = s.number;
    return s;
}

bool Journal::readStep(const Entry& e, JournalStep& out) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(e.length));
    if (!readAll(fd_, e.offset, buf.data(), buf.size())) return fail(errno);
    if (!parseStep(buf.data() + 5, buf.size() - frameOverhead, out, true)) {
        error_ = path_ + ": damaged journal (a bad entry at byte " + std::to_string(e.offset) + ")";
        return false;
    }
    out.end = e.end;
    return true;
}

bool Journal::steps(std::vector<JournalStep>& out, std::size_t limit) {
    out.clear();
    bool wasLocked = locked_;
    if (fd_ < 0 || !lock()) return false;
    std::unordered_set<std::uint64_t> takenBack;
    bool ok = true;
    for (auto it = index_.rbegin(); it != index_.rend() && ok; ++it) {
        bool effect = (it->end == StepEnd::Written || it->end == StepEnd::Completed) && takenBack.count(it->number) == 0;
        if (effect) takenBack.insert(it->takesBack.begin(), it->takesBack.end());
        if (out.size() >= limit) continue;
        JournalStep s;
        ok = readStep(*it, s);
        s.inEffect = effect;
        if (ok) out.push_back(std::move(s));
    }
    if (!wasLocked) unlock();
    return ok;
}

bool Journal::undoTargets(std::size_t n, std::vector<JournalStep>& out) {
    std::vector<JournalStep> all;
    out.clear();
    if (!steps(all)) return false;
    for (JournalStep& s : all) {
        if (out.size() >= n) break;
        if (s.inEffect && s.takesBack.empty()) out.push_back(std::move(s));
    }
    return true;
}

// Rewrites the journal with its newest steps, together no longer than half
// its limit (the newest one always), and renames it over the old file.
bool Journal::compact() {
    std::uint64_t budget = options_.limit / 2;
    std::size_t first = index_.size();
    std::uint64_t total = headerSize_;
    while (first > 0) {
        const Entry& e = index_[first - 1];
        std::uint64_t size = e.length + (e.end != StepEnd::Unfinished ? endFrameSize : 0);
        if (first < index_.size() && total + size > budget) break;
        total += size;
        --first;
    }
    if (first == 0) return true;
    std::vector<std::uint8_t> bytes = headerBytes(host_);
    for (std::size_t i = first; i < index_.size(); ++i) {
        const Entry& e = index_[i];
        std::size_t at = bytes.size();
        bytes.resize(at + e.length);
        if (!readAll(fd_, e.offset, bytes.data() + at, e.length)) return fail(errno);
        if (e.end != StepEnd::Unfinished) {
            std::vector<std::uint8_t> mark = frame(endType, endBody(e.number, e.end));
            bytes.insert(bytes.end(), mark.begin(), mark.end());
        }
    }
    std::string fresh = path_ + ".new";
    int fd = openJournalFile(fresh, O_CREAT | O_TRUNC);
    if (fd < 0) return fail(errno);
    if (::flock(fd, LOCK_EX) != 0 || !writeAll(fd, bytes.data(), bytes.size()) ||
        ::rename(fresh.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(fresh.c_str());
        return fail(err);
    }
    ::close(fd_);  // lets waiting processes see the new file
    fd_ = fd;
    return load(true);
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

void journalKillPoint(int writesDone) {
    static const int at = parseKillPoint(std::getenv("ZEMBRA_TEST_KILL_AT"));
    if (at >= 0 && writesDone == at) ::kill(::getpid(), SIGKILL);
}

}  // namespace zembra
