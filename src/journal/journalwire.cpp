// The journal of the open game: opening it with recovery, and the step that
// a writing command runs under (see journalwire.h).
#include "journal/journalwire.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <tcl.h>

#include "core/datafile.h"
#include "core/host.h"
#include "core/storetext.h"

namespace zembra {

namespace {

// The journal of a host, which is the host's data hook: it is the only hook there is.
std::unique_ptr<DataHook>& current() { return currentHost().part<DataHookPart>().hook; }

const char* dirOrNone(const std::string& dir) { return dir.empty() ? nullptr : dir.c_str(); }

// The real path of the host directory; empty with errno when it has none.
std::string realDirectory(const char* dir) {
    char buf[PATH_MAX];
    if (::realpath(dir != nullptr ? dir : ".", buf) == nullptr) return {};
    return buf;
}

// The one line that tells what recovery did with a step; none when it wrote nothing.
std::string recoveryLine(const JournalStep& step, const JournalRecovery& r, const std::string& journal) {
    using Verdict = JournalRecovery::Verdict;
    const std::string what = "the interrupted '" + step.command + "'";
    switch (r.verdict) {
    case Verdict::Nothing:
    case Verdict::Whole:
        return {};
    case Verdict::RollBack: {
        std::size_t n = r.writes.size();
        return "zembra: rolled back " + what + " from the journal (" + std::to_string(n) +
               (n == 1 ? " place written)" : " places written)");
    }
    case Verdict::LeftAlone:
        if (r.replaced)
            return "zembra: left " + what + " alone: " + r.file + " is not the file it wrote; nothing written";
        return "zembra: left " + what + " alone: " + r.file + " at byte " + std::to_string(r.offset) +
               " holds what it did not write (changed since); nothing written";
    case Verdict::Blocked:
        break;
    }
    return "zembra: " + what + " could not be rolled back: " + r.file + " cannot be written; it stays in the journal " +
           journal;
}

void recover(GameJournal& g, Journal& j, std::vector<std::string>& messages) {
    const JournalFiles files = hostFiles(g.dir);
    const std::vector<JournalStep> left = j.unfinished();  // a copy: settle() changes the journal's list
    for (auto it = left.rbegin(); it != left.rend(); ++it) {  // oldest first
        const JournalStep& step = *it;
        JournalRecovery plan = planRecovery(step, files);
        std::string line = recoveryLine(step, plan, j.path());
        if (plan.verdict == JournalRecovery::Verdict::Blocked) {
            messages.push_back(line);
            continue;
        }
        std::string error;
        bool ok = true;
        for (const JournalWrite& w : plan.writes) ok = ok && applyWrite(g.dir, w, error);
        if (!ok) {
            messages.push_back("zembra: the interrupted '" + step.command + "' could not be rolled back: " + error +
                               "; it stays in the journal " + j.path());
            continue;
        }
        using Verdict = JournalRecovery::Verdict;
        j.settle(step.id, plan.verdict == Verdict::LeftAlone ? StepEnd::LeftAlone
                          : plan.verdict == Verdict::Whole   ? StepEnd::Completed
                                                             : StepEnd::RolledBack);
        if (!line.empty()) messages.push_back(line);
    }
    j.endRecovery();
}

// Ends the journal cleanly when Tcl is finalized in the thread (exit), where
// no interpreter is deleted and no destructor runs.
void closeAtExit(ClientData data) { static_cast<Journal*>(data)->close(); }

}  // namespace

GameJournal::~GameJournal() {
    if (journal_) Tcl_DeleteThreadExitHandler(closeAtExit, journal_.get());
}

std::unique_ptr<GameJournal> GameJournal::open(const char* dir, std::vector<std::string>& messages,
                                               JournalOptions options) {
    auto g = std::make_unique<GameJournal>();
    g->dir = dir != nullptr ? dir : "";
    std::string real = realDirectory(dir);
    if (real.empty()) {
        g->enabled_ = true;
        g->refusal_ = std::string(dir != nullptr ? dir : ".") + ": " + std::strerror(errno);
        return g;
    }
    g->dir = real;  // the journal's own reads and writes do not follow a later cd
    JournalPlace place = journalPath(real);
    if (!place.enabled) {
        g->enabled_ = !place.error.empty();
        g->refusal_ = place.error;
        return g;
    }
    g->enabled_ = true;
    std::string error;
    g->journal_ = Journal::open(place, real, error, std::move(options));
    if (!g->journal_) {
        g->refusal_ = error;
        return g;
    }
    Tcl_CreateThreadExitHandler(closeAtExit, g->journal_.get());
    recover(*g, *g->journal_, messages);
    return g;
}

GameJournal* hostJournal() { return static_cast<GameJournal*>(current().get()); }

void setHostJournal(std::unique_ptr<GameJournal> journal) { current() = std::move(journal); }

namespace {

// The planning pass of a command: its saves check and plan their writes
// into `g`, writing nothing. False when the command refused before a write.
bool planPass(GameJournal& g, const std::function<bool(bool)>& body) {
    g.planned.clear();
    g.writes.clear();
    g.depth = 0;
    g.mode = GameJournal::Mode::Planning;
    bool planned = false;
    try {
        planned = body(false);
    } catch (...) {
        g.mode = GameJournal::Mode::Direct;
        throw;
    }
    g.mode = GameJournal::Mode::Direct;
    return planned;
}

// Whether a write of the step makes the file longer: the step then records
// the file's length, which recovery cuts it back to. A step within a file
// records none (recovery compares the places it writes).
bool growsFile(const std::vector<JournalWrite>& writes, const std::string& file) {
    return std::any_of(writes.begin(), writes.end(), [&](const JournalWrite& w) { return w.file == file && w.grows(); });
}

}  // namespace

bool journalled(const std::string& command, const std::function<bool(bool)>& body, std::string& refusal,
                const std::function<void(bool, StoreText&)>& onSave) {
    GameJournal* g = hostJournal();
    if (g != nullptr && g->transaction) {
        // Inside a transaction the planned writes go into it; the files are
        // written when it ends.
        if (!planPass(*g, body)) return false;
        for (JournalWrite& w : g->writes) g->transaction->write(std::move(w));
        if (onSave)
            for (const GameJournal::Planned& p : g->planned)
                if (p.depth == 0) onSave(true, *p.text);
        return true;
    }
    if (g == nullptr || !g->enabled()) return body(true);
    Journal* j = g->journal();
    if (j == nullptr) {
        refusal = g->refusal();
        return false;
    }
    if (!planPass(*g, body)) return false;  // refused before a write: the store's message stands
    if (g->writes.empty()) return true;
    std::vector<JournalFile>& files = g->files;
    files.clear();
    for (const GameJournal::Planned& p : g->planned) {
        if (std::any_of(files.begin(), files.end(), [&](const JournalFile& f) { return f.name == p.name; })) continue;
        FileKey id;
        if (!p.file->stepIdentity(id, growsFile(g->writes, p.name))) {
            refusal = p.name + ": " + describeError(errno);
            return false;
        }
        files.push_back(JournalFile{p.name, static_cast<std::uint64_t>(id.dev), static_cast<std::uint64_t>(id.ino), id.size});
    }
    if (j->begin(command, g->writes, {}, files) == 0) {
        refusal = j->error();
        return false;
    }
    journalKillPoint(0);
    g->mode = GameJournal::Mode::Writing;
    g->dataWrites = 0;
    g->putBackFailed = false;
    g->landed = 0;
    g->putBack.clear();
    bool ok = false;
    try {
        ok = writePlanned(*g, onSave);
    } catch (...) {
        g->mode = GameJournal::Mode::Direct;
        j->leave();
        throw;
    }
    g->mode = GameJournal::Mode::Direct;
    if (g->putBackFailed) {
        j->leave();  // not made: the next open that has the journal alone takes back what is left
        return ok;
    }
    if (g->landed == 0) {
        // Every write was put back: the command failed for its own reason,
        // which its message says. A mark that cannot be written leaves the
        // step open, which reads the same: not made.
        j->end(StepEnd::RolledBack);
        return ok;
    }
    if (j->end(StepEnd::Written, g->putBack)) return ok;
    // No mark, so the command is not made: what it wrote is put back now,
    // newest first, and it is refused. What cannot be put back is taken back
    // at the next open, the step having no mark.
    refusal = j->error();
    std::vector<JournalWrite> made;
    for (std::size_t i = 0; i < g->writes.size(); ++i)
        if (std::find(g->putBack.begin(), g->putBack.end(), i) == g->putBack.end()) made.push_back(g->writes[i]);
    takeBack(g->dir, made, made.size());
    return false;
}

bool beginDirect(const std::string& command, std::vector<JournalWrite> writes, std::string& refusal,
                 const std::vector<std::uint64_t>& takesBack, const std::vector<JournalFile>& files) {
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->enabled()) return true;
    Journal* j = g->journal();
    if (j == nullptr) {
        refusal = g->refusal();
        return false;
    }
    if (j->begin(command, writes, takesBack, files) == 0) {
        refusal = j->error();
        return false;
    }
    journalKillPoint(0);
    return true;
}

bool endDirect(bool ok, bool putBack, std::string* refusal) {
    GameJournal* g = hostJournal();
    if (g == nullptr || g->journal() == nullptr) return true;
    Journal& j = *g->journal();
    if (!ok && !putBack) {
        j.leave();
        return true;
    }
    if (j.end(ok ? StepEnd::Written : StepEnd::RolledBack)) return true;
    if (refusal != nullptr) *refusal = j.error();
    return false;
}

Transaction* activeTransaction() {
    GameJournal* g = hostJournal();
    return g != nullptr ? g->transaction.get() : nullptr;
}

bool GameJournal::read(const std::string& name, int fd, std::uint64_t offset, void* buf, std::size_t len, bool& ok) {
    if (!transaction) return false;
    // A file the transaction has read is one of its data files; another is asked about once.
    if (!transaction->holds(name) && (!layout || !layout(name))) return false;
    ok = transaction->read(name, fd, offset, buf, len);
    return true;
}

bool GameJournal::holds(const std::string& name) { return transaction && transaction->holds(name); }

std::optional<long> GameJournal::size(const std::string& name, int fd) {
    if (!transaction || !layout || !layout(name).has_value()) return std::nullopt;
    return transaction->size(name, fd);
}

// The planning pass: the write as the journal keeps it (a write past the end
// of the file starts at that end, the gap as the zeros it reads as), and as
// the writing pass makes it; then, inside it, the save's next write.
bool GameJournal::plan(const SaveWrite& s, std::vector<std::uint8_t> old, const std::function<bool()>& rest) {
    JournalWrite w;
    w.file = s.name;
    if (s.mayGrow && s.size < s.offset) {
        w.offset = static_cast<std::uint64_t>(s.size);
        w.newBytes.assign(static_cast<std::size_t>(s.offset - s.size), 0);
    } else {
        w.offset = static_cast<std::uint64_t>(s.offset);
        old.resize(s.had);
        w.oldBytes = std::move(old);
    }
    w.newBytes.insert(w.newBytes.end(), s.bytes, s.bytes + s.len);
    writes.push_back(std::move(w));
    // The plan's bytes are those of its write (a transaction takes the writes themselves).
    planned.push_back({s.file, s.name, s.text, s.offset, writes.size() - 1, s.len, s.had, s.size, depth});
    ++depth;
    bool ok = !rest || rest();
    --depth;
    return ok;
}

void GameJournal::wrote() {
    if (mode == Mode::Writing) journalKillPoint(++dataWrites);
}

void GameJournal::notPutBack() {
    if (mode == Mode::Writing) putBackFailed = true;
}

namespace {

// Makes planned write i and, inside it as its `rest`, the one its save
// planned next; `i` ends past both.
bool writeChain(GameJournal& g, std::size_t& i) {
    const GameJournal::Planned& p = g.planned[i++];
    std::function<bool()> rest;
    if (i < g.planned.size() && g.planned[i].depth == p.depth + 1) rest = [&g, &i] { return writeChain(g, i); };
    const JournalWrite& w = g.writes[p.write];
    return writeSaved(*p.file, p.name.c_str(), p.offset, w.newBytes.data() + (w.newBytes.size() - p.len), p.len, p.had,
                      p.size, w.oldBytes, *p.text, rest);
}

}  // namespace

bool writePlanned(GameJournal& g, const std::function<void(bool, StoreText&)>& onSave) {
    bool all = true;
    for (std::size_t i = 0; i < g.planned.size();) {
        StoreText& text = *g.planned[i].text;
        const std::size_t first = i;
        bool saved = writeChain(g, i);
        while (i < g.planned.size() && g.planned[i].depth > 0) ++i;  // the rest of a save whose write failed
        if (!saved)  // put back: its writes are not made
            for (std::size_t k = first; k < i; ++k) g.putBack.push_back(static_cast<std::uint32_t>(k));
        if (saved) ++g.landed;
        all = all && saved;
        if (onSave) onSave(saved, text);
    }
    return all;
}

namespace {

// A data file that a transaction writes back: open anew by its name, locked
// whole against the saves and undos of other shells until the commit is done.
struct CommitFile {
    std::string name;
    FilePtr file;
    FileLock lock;
};

}  // namespace

bool commitTransaction(const std::string& command, std::string& error, std::string& code) {
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->transaction) return true;
    std::unique_ptr<Transaction> t = std::move(g->transaction);
    std::vector<JournalWrite> writes = t->changes([g](const std::string& name) {
        std::optional<RecordGrid> grid = g->layout ? g->layout(name) : std::nullopt;
        return grid.value_or(RecordGrid{});
    });
    auto abandon = [&](const std::string& why, const char* word) {
        error = why;
        code = word;
        t->abandon();
        return false;
    };
    if (writes.empty()) return true;
    // Every file the transaction read must still be the one it read, holding
    // what it read: else another program wrote between, and nothing is written.
    std::vector<CommitFile> files;
    std::vector<JournalFile> identities;
    for (const auto& [name, im] : t->images()) {
        CommitFile f{name, FilePtr(openIn(dirOrNone(g->dir), name.c_str(), "r+b")), {}};
        if (!f.file) return abandon(name + ": " + describeError(errno) + "; nothing written", "WRITE");
        int fd = fileno(f.file.get());
        f.lock.lock(fd, 0, 0);
        std::optional<JournalFile> id = fileIdentity(fd, name);
        if (!id) return abandon(name + ": " + describeError(errno) + "; nothing written", "WRITE");
        if (id->device != im.device || id->inode != im.inode)
            return abandon(name + " was replaced since the transaction read it; nothing written", "REPLACED");
        std::vector<std::uint8_t> now(static_cast<std::size_t>(id->size));
        if (id->size != im.base.size() || (!now.empty() && !readWhole(fd, 0, now.data(), now.size())) ||
            now != im.base)
            return abandon(name + " changed since the transaction read it; nothing written", "CHANGED");
        identities.push_back(*id);
        files.push_back(std::move(f));
    }
    auto fdOf = [&](const std::string& name) {
        for (const CommitFile& f : files)
            if (f.name == name) return fileno(f.file.get());
        return -1;
    };
    auto putBack = [&](std::size_t n) { return takeBack(g->dir, writes, n); };
    Journal* j = g->enabled() ? g->journal() : nullptr;
    if (g->enabled() && j == nullptr) return abandon(g->refusal() + "; nothing written", "JOURNAL");
    if (j != nullptr && j->begin(command, writes, {}, identities) == 0)
        return abandon(j->error() + "; nothing written", "JOURNAL");
    journalKillPoint(0);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const JournalWrite& w = writes[i];
        std::size_t written = 0;
        if (!writeWhole(fdOf(w.file), w.offset, w.newBytes.data(), w.newBytes.size(), &written)) {
            std::string why = w.file + ": " + describeError(errno);
            if (putBack(i + 1)) {
                if (j != nullptr) j->end(StepEnd::RolledBack);
                return abandon(why + "; nothing written", "WRITE");
            }
            if (j != nullptr) j->leave();  // taken back at the next open
            return abandon(why + "; the journal takes the transaction back at the next open", "WRITE");
        }
        journalKillPoint(static_cast<int>(i + 1));
    }
    if (j != nullptr && !j->end(StepEnd::Written)) {
        std::string why = j->error();
        putBack(writes.size());
        return abandon(why + "; nothing written", "JOURNAL");
    }
    return true;
}

namespace {

// The characters a Tcl list holds as they stand: letters, digits and _-+.,:/
constexpr std::array<bool, 256> plainChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    for (char c : std::string_view("_-+.,:/")) t[static_cast<unsigned char>(c)] = true;
    return t;
}();

}  // namespace

std::string commandText(int argc, const char** argv) {
    // The usual command (ship5 warp 9 save) is its words with blanks between;
    // Tcl_Merge quotes the others.
    std::string s;
    s.reserve(32);
    bool plain = true;
    for (int i = 0; i < argc && plain; ++i) {
        const char* w = argv[i];
        plain = *w != '\0';
        if (i > 0) s += ' ';
        for (; plain && *w != '\0'; ++w) {
            plain = plainChars[static_cast<unsigned char>(*w)];
            s += *w;
        }
    }
    if (plain) return s;
    char* merged = Tcl_Merge(argc, argv);
    s = merged;
    Tcl_Free(merged);
    return s;
}

JournalReader hostReader(const std::string& dir) {
    return [dir](const std::string& file, std::uint64_t offset, std::size_t len, std::vector<std::uint8_t>& out) {
        out.clear();
        FilePtr f = openIn(dirOrNone(dir), file.c_str(), "rb");
        if (!f) return false;
        out.resize(len);
        std::size_t done = 0;
        if (!readUpTo(fileno(f.get()), offset, out.data(), len, &done)) return false;
        out.resize(done);
        return true;
    };
}

std::optional<JournalFile> fileIdentity(int fd, const std::string& name) {
    FileKey st;
    if (fd < 0) {
        errno = EBADF;
        return std::nullopt;
    }
    if (!lookAt(fd, "", AT_EMPTY_PATH, st, true)) return std::nullopt;
    return JournalFile{name, static_cast<std::uint64_t>(st.dev), static_cast<std::uint64_t>(st.ino), st.size};
}

JournalFiles hostFiles(const std::string& dir) {
    JournalFiles files;
    files.read = hostReader(dir);
    files.identify = [dir](const std::string& file) -> std::optional<JournalFile> {
        FilePtr f = openIn(dirOrNone(dir), file.c_str(), "rb");
        if (!f) return std::nullopt;
        return fileIdentity(fileno(f.get()), file);
    };
    files.canWrite = [dir](const std::string& file) {
        return FilePtr(openIn(dirOrNone(dir), file.c_str(), "r+b")) != nullptr;
    };
    return files;
}

bool takeBack(const std::string& dir, const std::vector<JournalWrite>& writes, std::size_t n) {
    std::string ignored;
    bool all = true;
    for (std::size_t i = std::min(n, writes.size()); i-- > 0;) {
        const JournalWrite& w = writes[i];
        all = applyWrite(dir, JournalWrite{w.file, w.offset, w.newBytes, w.oldBytes}, ignored) && all;
    }
    return all;
}

bool applyWrite(const std::string& dir, const JournalWrite& w, std::string& error) {
    FilePtr f = openIn(dirOrNone(dir), w.file.c_str(), "r+b");
    auto failed = [&] {
        error = w.file + ": " + std::strerror(errno);
        return false;
    };
    if (!f) return failed();
    int fd = fileno(f.get());
    if (!writeWhole(fd, w.offset, w.newBytes.data(), w.newBytes.size())) return failed();
    if (w.cuts() && ::ftruncate(fd, static_cast<off_t>(w.offset + w.newBytes.size())) != 0) return failed();
    return true;
}

}  // namespace zembra
