// The journal file: its format, its rules, reading it back from its end,
// appending steps and their marks, recovery's exclusive open, and keeping the
// journal within its limit.
//
// The rules, and why they hold:
//
// 1. The commit point. A command is made exactly when the end mark of its step
//    is in the journal. The step's entry is appended (one write()) before the
//    first data write; the data writes follow; then the mark is appended (one
//    write()) and only then does the command answer. A write() to a file has
//    reached the kernel when it returns, so a process killed at any moment
//    leaves either a mark (the command answered, or was about to: made) or
//    none (the command never answered: not made). A command whose writes
//    failed is put back and marked rolled back; when even that mark cannot be
//    written the step is left without one, which reads the same: not made.
//
// 2. Recovery rolls back. A step without its mark was never acknowledged, so
//    recovery brings its files back to the state before it: rolling forward
//    would make a command the user was told had failed, or was told nothing
//    of. An acknowledged step has its mark and is never touched by recovery,
//    so nothing the user was told is made is taken back. One state is kept
//    as it is: every write of the step in place. Either the writer died in
//    the instant between its last data write and its mark, or the mark was
//    lost with the journal's tail (a power loss, rule 4) after the command
//    answered; recovery cannot tell which, and keeping it (marked as
//    completed, undoable like any made step) writes nothing, takes back
//    nothing anyone was told is made, and leaves every record whole.
//
// 3. Only a dead writer's step, and only whole. Each shell holds a shared
//    flock on the journal while it has it open; a shell that gets it alone
//    (LOCK_EX) knows every other writer is gone, and only then recovers. A
//    session writes one step at a time, so a gone writer left at most one step
//    open: the newest of its session, with no mark and no later entry of the
//    session. The step is judged as one unit (planRecovery): the files must
//    hold a state that the step's writes, made in order, explain; anything
//    else means another program wrote since, and the step is left alone,
//    reported once and marked so. A file that is not the one the step wrote
//    (another device or inode: a backup copied in, a directory moved) is left
//    alone the same way.
//
// 4. A lost tail loses nothing made. The journal is not synced; a power loss
//    can cut its tail. An entry cut short is skipped (it fails its checks). A
//    step whose mark went with the tail reads as open: when its files hold
//    all of its writes it is kept (rule 2); when they hold the bytes before
//    it (an undo that followed it went with the tail too, its writes made)
//    nothing is written; only files that hold exactly a part of the step
//    are written, and only with the step's own old bytes. Any other bytes
//    (later steps' results) mean the step is left alone.
//
// 5. Start-up that does not grow. A shell that ends while it has the journal
//    alone and finds no step open appends a clean mark: every step before it
//    is settled. Opening alone reads the journal back from its end only as far
//    as the last clean mark; undo and changes read back only as far as the
//    steps they show. Each entry ends in its own length, so that the file can
//    be read from its end.
//
// The journal is one file, and <journal>.old beside it: the file it was until
// it passed half the limit. Both have this format, and are read in turn.
//
// Format (every number little-endian, as in the data files):
//
//   header   "ZJOURNAL"  8 bytes
//            u32 version            2 (1: entries had no trailing length)
//            u32 n, n bytes         the real path of the game's host directory
//            u32 crc                CRC-32 of the header's bytes before it
//   entries, one after the other:
//            4 bytes                1E 5A 4A 45 (a marker to find entries by)
//            u8  type               'S' a step, 'E' the end mark of a step,
//                                   'K' a clean mark
//            u32 n, n bytes         the body
//            u32 crc                CRC-32 of the marker, type, n and body
//            u32 length             of the whole entry, these 4 bytes included
//                                   (version 2)
//   step body:
//            u64 session            the shell session that wrote it (random)
//            u64 id                 the step's identifier (random, not 0)
//            i64 time               seconds since 1970-01-01 UTC
//            u32 n, n bytes         the command's text
//            u32 k, k x u64         the ids of the steps it takes back (an undo)
//            u32 w, then w writes:  u16 n, n bytes (data-file name), u64 offset,
//                                   u32 n, n bytes (old), u32 n, n bytes (new)
//            u32 f, then f files:   u16 n, n bytes (data-file name), u64 device,
//                                   u64 inode, u64 length before the step
//                                   (version 2; the length all ones: unknown,
//                                   as a step that writes only within its
//                                   files records it)
//   end body:
//            u64 session            the session that wrote the mark
//            u64 id                 the step it ends
//            u8  how                1 written, 2 completed, 3 rolled back,
//                                   4 left alone
//            u32 k, k x u32         the writes that were put back (version 2)
//   clean body:
//            u64 session            the session that wrote the mark
//
// How a step ended: its last end mark; else Written when its session wrote
// any entry after it (journals of version 1 marked a step only that way);
// else it is open.
//
// Each entry is appended with one write(). A step's entry has returned before
// the step's first data write, so an entry cut short by a kill never reached
// a data file: an entry that fails its checks is skipped, and reading goes on
// at the entry before it (or, reading forward, at the next marker). An
// incomplete entry at the end is one being written, or a torn tail; the shell
// that holds the journal alone cuts it off. An entry that passes its checks
// but names a write no command makes is a damaged journal: refused, never
// obeyed.
#include "journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "core/datafile.h"
#include "core/storetext.h"
#include "journal/crc32.h"

namespace zembra {

namespace {

constexpr char magic[8] = {'Z', 'J', 'O', 'U', 'R', 'N', 'A', 'L'};
constexpr std::uint32_t version = 2;
constexpr std::uint8_t marker[4] = {0x1E, 'Z', 'J', 'E'};
constexpr std::uint8_t stepType = 'S';
constexpr std::uint8_t endType = 'E';
constexpr std::uint8_t cleanType = 'K';
constexpr std::size_t entryHead = 4 + 1 + 4;           // marker, type, length
constexpr std::size_t entryOverhead = entryHead + 4;   // and the crc
constexpr std::size_t trailer = 4;                     // the entry's own length, at its end
constexpr std::size_t window = 64 * 1024;              // bytes read at a time, reading back

// Puts little-endian numbers and counted byte strings into room made for
// them beforehand: every entry's length is known before it is built.
struct Cursor {
    std::uint8_t* p;
    void bytes(const void* s, std::size_t n) {
        if (n > 0) std::memcpy(p, s, n);
        p += n;
    }
    void num(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) *p++ = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
    }
    void counted(const void* s, std::size_t n, int lenBytes) {
        num(n, lenBytes);
        bytes(s, n);
    }
};

// Reads what Cursor writes; every read checks that the bytes are there.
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


// Starts an entry of `type` at the end of `out`; finishEntry fills in its
// length, crc and trailing length once its body follows.
std::size_t startEntry(std::vector<std::uint8_t>& out, std::uint8_t type) {
    const std::size_t start = out.size();
    out.resize(start + entryHead);
    Cursor w{out.data() + start};
    w.bytes(marker, sizeof marker);
    w.num(type, 1);
    w.num(0, 4);
    return start;
}

void finishEntry(std::vector<std::uint8_t>& out, std::size_t start) {
    const std::size_t end = out.size();
    Cursor{out.data() + start + 5}.num(end - start - entryHead, 4);
    out.resize(end + 4 + trailer);
    Cursor w{out.data() + end};
    w.num(crc32(out.data() + start, end - start), 4);
    w.num(end + 4 + trailer - start, 4);
}

std::vector<std::uint8_t> headerBytes(const std::string& host) {
    std::vector<std::uint8_t> out(sizeof magic + 4 + 4 + host.size() + 4);
    Cursor w{out.data()};
    w.bytes(magic, sizeof magic);
    w.num(version, 4);
    w.counted(host.data(), host.size(), 4);
    w.num(crc32(out.data(), out.size() - 4), 4);
    return out;
}

void appendStepBody(std::vector<std::uint8_t>& out, std::uint64_t session, std::uint64_t id, std::int64_t time,
                    std::string_view command, const std::vector<std::uint64_t>& takesBack,
                    const std::vector<JournalWrite>& writes, const std::vector<JournalFile>& files) {
    auto name = [](const std::string& n) { return std::min<std::size_t>(n.size(), 0xFFFF); };
    std::size_t body = 8 + 8 + 8 + 4 + command.size() + 4 + 8 * takesBack.size() + 4 + 4;
    for (const JournalWrite& jw : writes) body += 2 + name(jw.file) + 8 + 4 + jw.oldBytes.size() + 4 + jw.newBytes.size();
    for (const JournalFile& f : files) body += 2 + name(f.name) + 24;
    const std::size_t at = out.size();
    out.reserve(at + body + 4 + trailer);  // and the crc and the trailing length that finish the entry
    out.resize(at + body);
    Cursor w{out.data() + at};
    w.num(session, 8);
    w.num(id, 8);
    w.num(static_cast<std::uint64_t>(time), 8);
    w.counted(command.data(), command.size(), 4);
    w.num(takesBack.size(), 4);
    for (std::uint64_t n : takesBack) w.num(n, 8);
    w.num(writes.size(), 4);
    for (const JournalWrite& jw : writes) {
        w.counted(jw.file.data(), name(jw.file), 2);
        w.num(jw.offset, 8);
        w.counted(jw.oldBytes.data(), jw.oldBytes.size(), 4);
        w.counted(jw.newBytes.data(), jw.newBytes.size(), 4);
    }
    w.num(files.size(), 4);
    for (const JournalFile& f : files) {
        w.counted(f.name.data(), name(f.name), 2);
        w.num(f.device, 8);
        w.num(f.inode, 8);
        w.num(f.size, 8);
    }
}

// Appends the end mark of step `id`, written by `session`: how it ended and,
// for a step that was made in part, the writes that were put back.
void appendMark(std::vector<std::uint8_t>& out, std::uint64_t session, std::uint64_t id, StepEnd how,
                const std::vector<std::uint32_t>& putBack = {}) {
    std::size_t start = startEntry(out, endType);
    const std::size_t at = out.size();
    out.resize(at + 8 + 8 + 1 + (putBack.empty() ? 0 : 4 + 4 * putBack.size()));
    Cursor w{out.data() + at};
    w.num(session, 8);
    w.num(id, 8);
    w.num(static_cast<std::uint8_t>(how), 1);
    if (!putBack.empty()) {
        w.num(putBack.size(), 4);
        for (std::uint32_t i : putBack) w.num(i, 4);
    }
    finishEntry(out, start);
}

// Appends a clean mark, written by `session`: no step before it is open.
void appendCleanMark(std::vector<std::uint8_t>& out, std::uint64_t session) {
    std::size_t start = startEntry(out, cleanType);
    const std::size_t at = out.size();
    out.resize(at + 8);
    Cursor{out.data() + at}.num(session, 8);
    finishEntry(out, start);
}

// What an entry says, short of a step's writes: enough to walk the journal.
struct EntryInfo {
    std::uint8_t type = 0;
    std::uint64_t session = 0;  // the step's session; the writer of a mark
    std::uint64_t id = 0;       // the step; the step a mark ends
    StepEnd how = StepEnd::Unfinished;
    std::vector<std::uint32_t> putBack;
    std::vector<std::uint64_t> takesBack;
};

// Parses a step body; false when it is not well formed. Without `s.writes`
// wanted, the writes and files are only checked.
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
        if (!withWrites) {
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
    s.files.clear();
    if (r.ok && r.at < n) {  // the files it writes (version 2)
        std::uint64_t f = r.num(4);
        for (std::uint64_t i = 0; r.ok && i < f; ++i) {
            JournalFile jf;
            std::vector<std::uint8_t> name = r.counted(2);
            jf.name.assign(name.begin(), name.end());
            jf.device = r.num(8);
            jf.inode = r.num(8);
            jf.size = r.num(8);
            if (r.ok && withWrites) s.files.push_back(std::move(jf));
        }
    }
    return r.ok && r.at == n && s.id != 0;
}

// The short reading of a whole, checked entry; false when its body is not
// well formed.
bool parseInfo(const std::uint8_t* entryBytes, std::size_t bodyLen, EntryInfo& info) {
    info.type = entryBytes[4];
    const std::uint8_t* body = entryBytes + entryHead;
    if (info.type == stepType) {
        JournalStep s;
        if (!parseStep(body, bodyLen, s, false)) return false;
        info.session = s.session;
        info.id = s.id;
        info.takesBack = std::move(s.takesBack);
        return true;
    }
    Reader r{body, bodyLen};
    info.session = r.num(8);
    if (info.type == cleanType) return r.ok && r.at == bodyLen;
    if (info.type != endType) return false;
    info.id = r.num(8);
    std::uint64_t how = r.num(1);
    if (!r.ok || how < 1 || how > 4) return false;
    info.how = static_cast<StepEnd>(how);
    if (r.at < bodyLen) {  // the writes put back (version 2)
        std::uint64_t k = r.num(4);
        if (!r.ok || k > (bodyLen - r.at) / 4) return false;
        for (std::uint64_t i = 0; i < k; ++i) info.putBack.push_back(static_cast<std::uint32_t>(r.num(4)));
    }
    return r.ok && r.at == bodyLen;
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

// The entry at `p` (n bytes to the end of what was read), its trailing length
// not counted: its length when it is complete and passes its checks, 0 when
// it is bad, and SIZE_MAX when it may still be being written.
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

// Reads a file back from its end a window at a time.
class BackReader {
public:
    BackReader(int fd, std::uint64_t low) : fd_(fd), low_(low) {}
    // The bytes [off, off + len) of the file; none with errno set.
    const std::uint8_t* get(std::uint64_t off, std::size_t len) {
        if (off >= start_ && off + len <= start_ + buf_.size()) return buf_.data() + (off - start_);
        std::uint64_t to = off + len;
        std::uint64_t from = len >= window ? off : (to - low_ > window ? to - window : low_);
        buf_.resize(static_cast<std::size_t>(to - from));
        if (!readWhole(fd_, from, buf_.data(), buf_.size())) {
            buf_.clear();
            return nullptr;
        }
        start_ = from;
        return buf_.data() + (off - start_);
    }

private:
    int fd_;
    std::uint64_t low_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buf_;
};

bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string octal(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777u);
    return buf;
}

// Why the open file `fd` (called `name`) is not the user's alone: owned by
// another user or writable by anyone else. Empty when it is.
std::string notOwn(int fd, const std::string& name) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return name + ": " + describeError(errno);
    if (st.st_uid != ::geteuid())
        return name + ": owned by user " + std::to_string(st.st_uid) + ", not by you (user " +
               std::to_string(::geteuid()) + "); a journal must be yours alone: move it away to go on";
    if ((st.st_mode & 022) != 0)
        return name + ": writable by others (mode " + octal(st.st_mode) +
               "); a journal must be yours alone: chmod go-w it to go on";
    return {};
}

// Why the directory `dir` may not hold a journal: anyone but the user (or
// root) could replace the files in it. Empty when it may.
std::string notOwnDirectory(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return {};  // opening the journal in it says why
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return dir + ": the journal's directory is owned by user " + std::to_string(st.st_uid) +
               ", not by you; keep the journal in a directory of your own (ZEMBRA_JOURNAL)";
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return dir + ": the journal's directory is writable by others (mode " + octal(st.st_mode) +
               "); keep the journal in a directory only you can write (ZEMBRA_JOURNAL)";
    return {};
}

}  // namespace

// An entry found reading the journal back.
struct Journal::Entry {
    std::uint8_t part = 1;     // 0 in <journal>.old, 1 in the journal
    std::uint64_t offset = 0;  // of its first byte
    std::size_t length = 0;    // its marker to its crc (the trailing length not counted)
    EntryInfo info;
};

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
        j->closed_ = true;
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
    if (j->options_.checkOwner) {
        if (std::string why = notOwnDirectory(dir); !why.empty()) {
            j->error_ = why;
            return refuse(0);
        }
    }
    // Holding the journal alone means that no other shell has it open. The
    // file must still be the one under the name once locked: a shell that
    // moved it aside renamed a new one over it.
    for (int tries = 0;; ++tries) {
        j->fd_ = openJournalFile(j->path_, O_CREAT);
        if (j->fd_ < 0 && errno == ELOOP && isLink(j->path_)) {
            j->error_ = j->path_ + ": a symbolic link; the journal must be a file of its own: remove the link, or "
                                   "set ZEMBRA_JOURNAL to the file it names";
            return refuse(0);
        }
        struct stat mine, named;
        if (j->fd_ < 0 || ::fstat(j->fd_, &mine) != 0) return refuse(errno);
        if (!S_ISREG(mine.st_mode)) {
            j->error_ = j->path_ + ": not a regular file";
            return refuse(0);
        }
        if (j->options_.checkOwner) {
            if (std::string why = notOwn(j->fd_, j->path_); !why.empty()) {
                j->error_ = why;
                return refuse(0);
            }
        }
        j->exclusive_ = lockFile(j->fd_, LOCK_EX | LOCK_NB);
        if (!j->exclusive_ && !lockFile(j->fd_, LOCK_SH)) return refuse(errno);
        if (::stat(j->path_.c_str(), &named) == 0 && named.st_ino == mine.st_ino && named.st_dev == mine.st_dev) {
            j->size_ = static_cast<std::uint64_t>(named.st_size);  // as it is now it is locked: a new one has its header
            break;
        }
        ::close(j->fd_);
        j->fd_ = -1;
        if (tries == 8) return refuse(EAGAIN);
    }
    j->session_ = j->newId();
    if (!j->readHeader(j->fd_, j->path_, j->size_, j->exclusive_, j->version_, j->headerSize_)) return refuse(0);
    // The older half of the journal, once the file has passed half its limit.
    const std::string old = j->path_ + ".old";
    j->oldFd_ = ::open(old.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (j->oldFd_ < 0 && errno == ELOOP && isLink(old)) {
        j->error_ = old + ": a symbolic link; the journal must be a file of its own: move it away to go on";
        return refuse(0);
    }
    if (j->oldFd_ < 0 && errno != ENOENT) {
        j->error_ = old + ": " + describeError(errno);
        return refuse(0);
    }
    if (j->oldFd_ >= 0) {
        struct stat st;
        if (::fstat(j->oldFd_, &st) != 0) return refuse(errno);
        std::string why = j->options_.checkOwner ? notOwn(j->oldFd_, old) : std::string();
        if (why.empty() && !S_ISREG(st.st_mode)) why = old + ": not a regular file";
        if (!why.empty()) {
            j->error_ = why;
            return refuse(0);
        }
        if (!j->readHeader(j->oldFd_, old, static_cast<std::uint64_t>(st.st_size), false, j->oldVersion_,
                           j->oldHeader_))
            return refuse(0);
    }
    if (j->exclusive_) {
        std::vector<Entry> open;
        if (!j->findOpen(open)) return refuse(0);
        for (const Entry& e : open) {
            JournalStep s;
            if (!j->readStep(e, s)) return refuse(0);
            j->unfinished_.push_back(std::move(s));
        }
        if (j->unfinished_.empty()) j->endRecovery();
    }
    return j;
}

Journal::~Journal() {
    close();
    if (oldFd_ >= 0) ::close(oldFd_);
    if (fd_ >= 0) ::close(fd_);
}

bool Journal::fail(int err) {
    error_ = path_ + ": " + describeError(err);
    return false;
}

bool Journal::damaged(std::uint64_t offset, const std::string& why) {
    error_ = "damaged journal " + path_ + ": " + why + " (the entry at byte " + std::to_string(offset) +
             "); move it away to go on";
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

// Checks the header of a journal file (writing it into a new, empty one when
// `mayCreate`): its version and the length of the header.
bool Journal::readHeader(int fd, const std::string& name, std::uint64_t size, bool mayCreate, std::uint32_t& ver,
                         std::uint64_t& headerSize) {
    std::vector<std::uint8_t> want = headerBytes(host_);
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, std::max<std::size_t>(want.size(), 16)));
    if (!head.empty() && !readWhole(fd, 0, head.data(), head.size())) return fail(errno);
    if (size < want.size() && mayCreate && std::equal(head.begin(), head.end(), want.begin())) {
        // New, or a header cut short while it was being made.
        if (::ftruncate(fd, 0) != 0 || !writeAll(fd, want.data(), want.size())) return fail(errno);
        size_ = want.size();
        ver = version;
        headerSize = want.size();
        return true;
    }
    if (size < sizeof magic + 8 || std::memcmp(head.data(), magic, sizeof magic) != 0) {
        error_ = name + ": not a journal of zembra";
        return false;
    }
    ver = static_cast<std::uint32_t>(Reader{head.data() + 8, 4}.num(4));
    if (ver != 1 && ver != version) {
        error_ = name + ": journal version " + std::to_string(ver) + ", this zembra reads versions 1 and 2";
        return false;
    }
    std::uint64_t n = Reader{head.data() + 12, 4}.num(4);
    std::vector<std::uint8_t> whole;
    if (n <= 1u << 20 && size >= 20 + n) {
        whole.resize(static_cast<std::size_t>(20 + n));
        if (!readWhole(fd, 0, whole.data(), whole.size())) return fail(errno);
    }
    if (whole.empty() || Reader{whole.data() + 16 + n, 4}.num(4) != crc32(whole.data(), whole.size() - 4)) {
        error_ = "damaged journal " + name + ": its header fails its check; move it away to go on";
        return false;
    }
    std::string named(whole.begin() + 16, whole.begin() + 16 + static_cast<std::ptrdiff_t>(n));
    if (named != host_) {
        error_ = name + ": the journal of another game (" + named + ")";
        return false;
    }
    headerSize = whole.size();
    return true;
}

// Reads the journal back from its end, then <journal>.old from its end,
// handing each entry that passes its checks to `visit` until it answers
// false. Bytes that are no entry (a torn write, damage) are passed over; a
// torn tail of the journal is cut off when `cutTornTail` (holding it alone).
// False (with error()) when a file cannot be read or an entry that passes its
// checks is not well formed.
bool Journal::walkBack(const std::function<bool(const Entry&)>& visit, bool cutTornTail) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return fail(errno);
    size_ = static_cast<std::uint64_t>(st.st_size);
    struct Part {
        int fd;
        std::uint8_t part;
        std::uint32_t version;
        std::uint64_t header, size;
    };
    std::vector<Part> parts{{fd_, 1, version_, headerSize_, size_}};
    if (oldFd_ >= 0) {
        if (::fstat(oldFd_, &st) != 0) return fail(errno);
        parts.push_back({oldFd_, 0, oldVersion_, oldHeader_, static_cast<std::uint64_t>(st.st_size)});
    }
    for (const Part& f : parts) {
        BackReader in(f.fd, f.header);
        bool go = true;
        auto take = [&](std::uint64_t at, std::size_t len) {
            const std::uint8_t* p = in.get(at, len);
            if (p == nullptr) return fail(errno);
            Entry e{f.part, at, len, {}};
            if (!parseInfo(p, len - entryOverhead, e.info)) return damaged(at, "an entry that is not well formed");
            go = visit(e);
            return true;
        };
        if (f.version == 1) {
            // No trailing lengths: the entries are found reading forward.
            std::vector<std::pair<std::uint64_t, std::size_t>> found;
            std::vector<std::uint8_t> buf(static_cast<std::size_t>(f.size - std::min(f.size, f.header)));
            if (!buf.empty() && !readWhole(f.fd, f.header, buf.data(), buf.size())) return fail(errno);
            std::size_t at = 0;
            while (at < buf.size()) {
                std::size_t whole = checkEntry(buf.data() + at, buf.size() - at);
                if (whole == SIZE_MAX || whole == 0) {
                    at = nextMarker(buf.data(), buf.size(), at + 1);
                    continue;
                }
                found.emplace_back(f.header + at, whole);
                at += whole;
            }
            for (auto e = found.rbegin(); go && e != found.rend(); ++e)
                if (!take(e->first, e->second)) return false;
        } else {
            std::uint64_t end = f.size;
            bool last = true;
            while (go && end > f.header) {
                bool ok = end >= f.header + entryOverhead + trailer;
                std::uint64_t whole = 0;
                if (ok) {
                    const std::uint8_t* t = in.get(end - trailer, trailer);
                    if (t == nullptr) return fail(errno);
                    whole = Reader{t, trailer}.num(4);
                    ok = whole >= entryOverhead + trailer && whole <= end - f.header;
                }
                std::uint64_t start = end - whole;
                if (ok) {
                    const std::uint8_t* p = in.get(start, static_cast<std::size_t>(whole));
                    if (p == nullptr) return fail(errno);
                    ok = checkEntry(p, static_cast<std::size_t>(whole) - trailer) == whole - trailer;
                }
                if (ok) {
                    if (!take(start, static_cast<std::size_t>(whole - trailer))) return false;
                    end = start;
                    last = false;
                    continue;
                }
                // Not the end of an entry: the nearest entry that ends before it.
                std::uint64_t found = f.header;
                std::uint64_t top = end - f.header >= entryOverhead + trailer ? end - entryOverhead - trailer + 1 : f.header;
                for (std::uint64_t s = top; s-- > f.header;) {
                    const std::uint8_t* p = in.get(s, 1);
                    if (p == nullptr) return fail(errno);
                    if (*p != marker[0]) continue;
                    const std::uint8_t* h = in.get(s, entryHead);
                    if (h == nullptr || std::memcmp(h, marker, sizeof marker) != 0) continue;
                    std::uint64_t len = Reader{h + 5, 4}.num(4);
                    std::uint64_t e = s + len + entryOverhead + trailer;
                    if (e > end) continue;
                    const std::uint8_t* p2 = in.get(s, static_cast<std::size_t>(e - s));
                    if (p2 == nullptr) return fail(errno);
                    if (checkEntry(p2, static_cast<std::size_t>(e - s - trailer)) == e - s - trailer &&
                        Reader{p2 + (e - s - trailer), trailer}.num(4) == e - s) {
                        found = e;
                        break;
                    }
                }
                if (last && cutTornTail && f.part == 1 && ::ftruncate(f.fd, static_cast<off_t>(found)) == 0) size_ = found;
                end = found;
                last = false;
            }
        }
        if (!go) break;
    }
    return true;
}

// The steps open in the journal: read back to the last clean mark, each
// session's newest step when no mark ends it and the session wrote nothing
// after it. Newest first.
bool Journal::findOpen(std::vector<Entry>& open) {
    open.clear();
    std::unordered_set<std::uint64_t> ended, sessions;
    bool ok = walkBack(
        [&](const Entry& e) {
            switch (e.info.type) {
            case cleanType:
                return false;
            case endType:
                ended.insert(e.info.id);
                sessions.insert(e.info.session);
                return true;
            default:
                if (ended.count(e.info.id) == 0 && sessions.count(e.info.session) == 0 && e.info.id != begun_)
                    open.push_back(e);
                sessions.insert(e.info.session);
                return true;
            }
        },
        exclusive_);
    return ok;
}

constexpr std::size_t quietTailBytes = 64;

// Whether the journal holds no open step: known without reading it back
// while no other shell has appended since it was last known quiet (its
// length is then what this session made it), else read back.
bool Journal::quiet() {
    struct stat st;
    if (begun_ == 0 && quietSize_ != unknown && ::fstat(fd_, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) == quietSize_) {
        std::vector<std::uint8_t> tail(quietTail_.size());
        if (readWhole(fd_, quietSize_ - tail.size(), tail.data(), tail.size()) && tail == quietTail_) return true;
    }
    std::vector<Entry> open;
    return findOpen(open) && open.empty();
}

// The journal as it is now holds no open step: remembers its length and its
// last bytes.
void Journal::knowQuiet() {
    quietSize_ = unknown;
    quietTail_.assign(static_cast<std::size_t>(std::min<std::uint64_t>(size_, quietTailBytes)), 0);
    if (readWhole(fd_, size_ - quietTail_.size(), quietTail_.data(), quietTail_.size())) quietSize_ = size_;
}

void Journal::endRecovery() {
    if (!exclusive_) return;
    if (unfinished_.empty()) knowQuiet();  // held alone: no other shell appends
    unfinished_.clear();
    if (version_ == 1) rotate();  // a journal of the first version: a new file goes on in version 2
    if (exclusive_) lockFile(fd_, LOCK_SH);
    exclusive_ = false;
}

// Appends bytes with one write(). A write cut short leaves an entry that
// fails its checks and is skipped by every reader.
bool Journal::append(const std::vector<std::uint8_t>& bytes) {
    if (!writeAll(fd_, bytes.data(), bytes.size())) {
        quietSize_ = unknown;
        return fail(errno);
    }
    size_ += bytes.size();
    if (quietSize_ != unknown) {
        quietSize_ += bytes.size();
        quietTail_.assign(bytes.end() - static_cast<std::ptrdiff_t>(std::min(bytes.size(), quietTailBytes)), bytes.end());
    }
    return true;
}

std::uint64_t Journal::begin(std::string_view command, const std::vector<JournalWrite>& writes,
                             const std::vector<std::uint64_t>& takesBack, const std::vector<JournalFile>& files) {
    if (begun_ != 0) {
        error_ = path_ + ": a step has not ended";
        return 0;
    }
    endRecovery();
    std::uint64_t id = newId();
    std::int64_t now = options_.clock ? options_.clock() : static_cast<std::int64_t>(std::time(nullptr));
    scratch_.clear();
    std::size_t start = startEntry(scratch_, stepType);
    appendStepBody(scratch_, session_, id, now, command, takesBack, writes, files);
    finishEntry(scratch_, start);
    if (!append(scratch_)) return 0;
    begun_ = id;
    return id;
}

bool Journal::end(StepEnd how, const std::vector<std::uint32_t>& putBack) {
    if (begun_ == 0 || (how != StepEnd::Written && how != StepEnd::RolledBack)) {
        error_ = path_ + ": no step to end";
        return false;
    }
    scratch_.clear();
    appendMark(scratch_, session_, begun_, how, putBack);
    if (!append(scratch_)) {
        leave();
        return false;
    }
    begun_ = 0;
    if (size_ > options_.limit / 2 && size_ >= nextRotation_) rotate();
    return true;
}

void Journal::leave() {
    if (begun_ == 0) return;
    begun_ = 0;
    quietSize_ = unknown;  // the step left stays open
    session_ = newId();
}

bool Journal::settle(std::uint64_t id, StepEnd how) {
    scratch_.clear();
    appendMark(scratch_, session_, id, how);
    if (!append(scratch_)) return false;
    unfinished_.erase(std::remove_if(unfinished_.begin(), unfinished_.end(),
                                     [&](const JournalStep& s) { return s.id == id; }),
                      unfinished_.end());
    return true;
}

void Journal::close() {
    if (closed_ || fd_ < 0) return;
    closed_ = true;
    leave();
    if (!exclusive_ && !lockFile(fd_, LOCK_EX | LOCK_NB)) return;  // other shells have it: they end it
    exclusive_ = true;
    if (!quiet()) return;  // a later open recovers the open steps, reading back to here
    scratch_.clear();
    appendCleanMark(scratch_, session_);
    append(scratch_);
}

bool Journal::readStep(const Entry& e, JournalStep& out) {
    std::vector<std::uint8_t> buf(e.length);
    if (!readWhole(e.part == 0 ? oldFd_ : fd_, e.offset, buf.data(), buf.size())) return fail(errno);
    if (checkEntry(buf.data(), buf.size()) != buf.size() ||
        !parseStep(buf.data() + entryHead, buf.size() - entryOverhead, out, true))
        return damaged(e.offset, "a step that is not well formed");
    if (options_.checkWrite) {
        for (const JournalWrite& w : out.writes)
            if (std::string why = options_.checkWrite(w); !why.empty()) return damaged(e.offset, why);
    }
    return true;
}

bool Journal::steps(std::vector<JournalStep>& out, std::size_t limit,
                    const std::function<bool(const JournalStep&)>& counts) {
    out.clear();
    if (fd_ < 0) return false;
    std::unordered_map<std::uint64_t, const EntryInfo*> marks;
    std::vector<std::unique_ptr<EntryInfo>> kept;
    std::unordered_set<std::uint64_t> sessions, takenBack;
    bool readFailed = false;
    bool ok = walkBack([&](const Entry& e) {
        switch (e.info.type) {
        case cleanType:
            return true;
        case endType:
            if (marks.count(e.info.id) == 0) {
                kept.push_back(std::make_unique<EntryInfo>(e.info));
                marks[e.info.id] = kept.back().get();
            }
            sessions.insert(e.info.session);
            return true;
        default:
            break;
        }
        StepEnd how = StepEnd::Unfinished;
        const EntryInfo* mark = nullptr;
        if (auto m = marks.find(e.info.id); m != marks.end()) {
            mark = m->second;
            how = mark->how;
        } else if (sessions.count(e.info.session) != 0) {
            how = StepEnd::Written;
        }
        if (e.info.id == begun_) how = StepEnd::Unfinished;
        sessions.insert(e.info.session);
        bool made = how == StepEnd::Written || how == StepEnd::Completed;
        bool effect = made && takenBack.count(e.info.id) == 0;
        if (effect) takenBack.insert(e.info.takesBack.begin(), e.info.takesBack.end());
        if (out.size() >= limit) return false;
        JournalStep s;
        if (!readStep(e, s)) {
            readFailed = true;
            return false;
        }
        s.end = how;
        s.inEffect = effect;
        if (mark != nullptr && !mark->putBack.empty()) {
            std::vector<JournalWrite> kept;
            for (std::size_t i = 0; i < s.writes.size(); ++i)
                if (std::find(mark->putBack.begin(), mark->putBack.end(), i) == mark->putBack.end())
                    kept.push_back(std::move(s.writes[i]));
            s.putBack = s.writes.size() - kept.size();
            s.writes = std::move(kept);
        }
        if (!counts || counts(s)) out.push_back(std::move(s));
        return out.size() < limit;
    });
    return ok && !readFailed;
}

bool Journal::undoTargets(std::size_t n, std::vector<JournalStep>& out) {
    return steps(out, n, [](const JournalStep& s) { return s.inEffect && s.takesBack.empty(); });
}

// Keeps the journal within its limit: once the file passes half of it, it
// becomes <journal>.old, in place of the one before (the oldest steps go),
// and a new file starts, with a clean mark when no step is open. Only a
// shell that holds the journal alone does; with other shells on the game it
// tries again after another limit / 8 bytes.
bool Journal::rotate() {
    nextRotation_ = size_ + options_.limit / 8;
    bool wasExclusive = exclusive_;
    if (!exclusive_ && !lockFile(fd_, LOCK_EX | LOCK_NB)) {
        lockFile(fd_, LOCK_SH);  // a failed conversion gives up the shared lock too
        return false;
    }
    auto back = [&] {
        if (!wasExclusive) lockFile(fd_, LOCK_SH);
        return false;
    };
    const bool quietNow = quiet();
    std::string fresh = path_ + ".new", older = path_ + ".old";
    std::vector<std::uint8_t> header = headerBytes(host_);
    if (quietNow) appendCleanMark(header, session_);
    ::unlink(fresh.c_str());
    int fd = openJournalFile(fresh, O_CREAT | O_EXCL);
    if (fd < 0 || !lockFile(fd, wasExclusive ? LOCK_EX : LOCK_SH) || !writeAll(fd, header.data(), header.size()) ||
        ::rename(path_.c_str(), older.c_str()) != 0) {
        fail(errno);
        if (fd >= 0) ::close(fd);
        ::unlink(fresh.c_str());
        return back();
    }
    if (::rename(fresh.c_str(), path_.c_str()) != 0) {
        // The journal is .old now, and stays the file this shell writes.
        fail(errno);
        ::close(fd);
        ::unlink(fresh.c_str());
        return back();
    }
    // The former file is the older half now; shells waiting on it find the new one.
    ::flock(fd_, LOCK_UN);
    if (oldFd_ >= 0) ::close(oldFd_);
    oldFd_ = fd_;
    oldVersion_ = version_;
    oldHeader_ = headerSize_;
    fd_ = fd;
    version_ = version;
    headerSize_ = headerBytes(host_).size();
    size_ = header.size();
    quietSize_ = unknown;
    if (quietNow) knowQuiet();
    nextRotation_ = 0;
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
