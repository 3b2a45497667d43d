// The journal of the open game: opening it with recovery, and the step that
// a writing command runs under (see journalwire.h).
#include "core/journalwire.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <tcl.h>

#include "core/datafile.h"
#include "core/host.h"
#include "core/storetext.h"

namespace zembra {

namespace {

// The journal of a host, as the part of the host that holds it.
struct JournalPart : HostPart {
    static constexpr PartSlot slot = PartSlot::Journal;
    std::unique_ptr<GameJournal> journal;
};

// Returns a reference so that setHostJournal can replace the journal through it. The pointer is
// null until one is set.
std::unique_ptr<GameJournal>& current() { return currentHost().part<JournalPart>().journal; }

const char* dirOrNone(const std::string& dir) { return dir.empty() ? nullptr : dir.c_str(); }

// The real path of the host directory; empty with errno when it has none.
std::string realDirectory(const char* dir) {
    // On failure errno is left for the caller, which puts it into the refusal text.
    char buf[PATH_MAX];
    if (::realpath(dir != nullptr ? dir : ".", buf) == nullptr) return {};
    return buf;
}

// One line telling what recovery did with an unfinished step.
std::string recoveryLine(const JournalStep& step, const JournalRecovery& r) {
    std::string what = r.decision == StepEnd::Completed ? "completed" : "rolled back";
    std::string line = "zembra: " + what + " the interrupted '" + step.command + "' from the journal";
    if (!r.changed.empty())
        line += " (" + std::to_string(r.changed.size()) + " place(s) changed since were left alone)";
    return line;
}

// Takes the unfinished steps one at a time; each plan is made from the files as the steps before
// it left them. A step that fails is reported and not settled, and the loop goes on to the next.
void recover(GameJournal& g, Journal& j, std::vector<std::string>& messages) {
    JournalReader read = hostReader(g.dir);
    auto canWrite = [&g](const std::string& file) {
        // Mode "r+b" tests for write access without creating or emptying the file; the handle is
        // closed again at once.
        return FilePtr(openIn(dirOrNone(g.dir), file.c_str(), "r+b")) != nullptr;
    };
    const std::vector<JournalStep> left = j.unfinished();  // a copy: settle() changes the journal's list
    for (auto it = left.rbegin(); it != left.rend(); ++it) {  // oldest first
        const JournalStep& step = *it;
        JournalRecovery plan = planRecovery(step, canWrite, read);
        if (!plan.blocked.empty()) {
            std::string files;
            for (const std::string& f : plan.blocked) {
                if (!files.empty()) files += ", ";
                files += f;
            }
            messages.push_back("zembra: the interrupted '" + step.command + "' could not be recovered: " + files +
                               " cannot be written; it stays in the journal " + j.path());
            continue;
        }
        std::string error;
        bool ok = true;
        // After the first failure ok stops further writes. Those already made do no harm to a
        // later try, since planRecovery looks at the bytes really present.
        for (const JournalWrite& w : plan.writes) ok = ok && applyWrite(g.dir, w, error);
        if (!ok) {
            messages.push_back("zembra: the interrupted '" + step.command + "' could not be recovered: " + error);
            continue;
        }
        // Settled only after the data writes have succeeded; the other way round, a crash in
        // between would lose the repair.
        j.settle(step.id, plan.decision);
        // No message when every write had already landed: nothing was repaired, only the step's
        // end was missing.
        if (!plan.writes.empty() || !plan.changed.empty()) messages.push_back(recoveryLine(step, plan));
    }
    j.endRecovery();
}

}  // namespace

// Never returns null; the state of the object tells the outcome. Not enabled means commands write
// without a journal. Enabled without a journal means journalled() and beginDirect() refuse with
// the stored text. Otherwise recovery has run before the caller gets it.
std::unique_ptr<GameJournal> GameJournal::open(const char* dir, std::vector<std::string>& messages) {
    auto g = std::make_unique<GameJournal>();
    g->dir = dir != nullptr ? dir : "";
    std::string real = realDirectory(dir);
    if (real.empty()) {
        // Enabled although there is no journal, so that commands are refused instead of writing
        // without a record.
        g->enabled_ = true;
        g->refusal_ = std::string(dir != nullptr ? dir : ".") + ": " + std::strerror(errno);
        return g;
    }
    g->dir = real;  // the journal's own reads and writes do not follow a later cd
    JournalPlace place = journalPath(real);
    if (!place.enabled) {
        // An empty error means the journal was switched off by choice; with an error it counts as
        // wanted but not to be had.
        g->enabled_ = !place.error.empty();
        g->refusal_ = place.error;
        return g;
    }
    g->enabled_ = true;
    std::string error;
    g->journal_ = Journal::open(place, real, error);
    if (!g->journal_) {
        g->refusal_ = error;
        return g;
    }
    recover(*g, *g->journal_, messages);
    return g;
}

GameJournal* hostJournal() { return current().get(); }

void setHostJournal(std::unique_ptr<GameJournal> journal) { current() = std::move(journal); }

// Without an enabled journal, body(true) does the whole work. Otherwise body(false) runs in
// Planning mode, the collected writes are recorded, and only then does writePlanned touch the
// data. refusal is set only when the journal itself stops the step; other failures leave it as it
// was.
bool journalled(const std::string& command, const std::function<bool(bool)>& body, std::string& refusal,
                const std::function<void(bool, StoreText&)>& onSave) {
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->enabled()) return body(true);
    Journal* j = g->journal();
    if (j == nullptr) {
        refusal = g->refusal();
        return false;
    }
    // These lists belong to the journal object and outlive a command, so leftovers must go before
    // planning starts.
    g->planned.clear();
    g->writes.clear();
    g->depth = 0;
    g->mode = GameJournal::Mode::Planning;
    bool planned = false;
    try {
        planned = body(false);
    } catch (...) {
        // The mode must be reset before the exception leaves, or the next command would still be
        // treated as planning.
        g->mode = GameJournal::Mode::Direct;
        throw;
    }
    g->mode = GameJournal::Mode::Direct;
    if (!planned) return false;  // refused before a write: the store's message stands
    if (g->writes.empty()) return true;
    // A result of 0 means the step was not recorded, so no data may be written. The record has to
    // come first: recovery works from the old and new bytes in it.
    if (j->begin(command, g->writes) == 0) {
        refusal = j->error();
        return false;
    }
    journalKillPoint(0);
    g->mode = GameJournal::Mode::Writing;
    g->dataWrites = 0;
    g->putBackFailed = false;
    g->landed = 0;
    bool ok = false;
    try {
        ok = writePlanned(*g, onSave);
    } catch (...) {
        g->mode = GameJournal::Mode::Direct;
        // How many writes were made is unknown after an exception, so the step is not given an
        // end.
        j->leave();
        throw;
    }
    g->mode = GameJournal::Mode::Direct;
    // If putting bytes back failed, the files are in between and neither end would be true.
    // Otherwise landed decides, not ok: a step can return false and still be recorded as Written
    // because some of its data stayed.
    if (g->putBackFailed)
        j->leave();
    else
        j->end(g->landed > 0 ? StepEnd::Written : StepEnd::RolledBack);
    return ok;
}

// For callers that make the writes themselves. True means they may go ahead, also when no journal
// is enabled; endDirect must follow once the writes are done or given up.
bool beginDirect(const std::string& command, std::vector<JournalWrite> writes, std::string& refusal,
                 const std::vector<std::uint64_t>& takesBack) {
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->enabled()) return true;
    Journal* j = g->journal();
    if (j == nullptr) {
        refusal = g->refusal();
        return false;
    }
    if (j->begin(command, writes, takesBack) == 0) {
        refusal = j->error();
        return false;
    }
    journalKillPoint(0);
    return true;
}

void endDirect(bool ok, bool putBack) {
    GameJournal* g = hostJournal();
    // Matches beginDirect letting a caller through without a journal: there is no step to end.
    if (g == nullptr || g->journal() == nullptr) return;
    if (ok)
        g->journal()->end(StepEnd::Written);
    else if (putBack)
        g->journal()->end(StepEnd::RolledBack);
    else
        g->journal()->leave();
}

std::string commandText(int argc, const char** argv) {
    // Tcl_Merge quotes the words as a Tcl list, so "save" and "a b" give "save {a b}". The string
    // is Tcl's own allocation and has to go back through Tcl_Free.
    char* merged = Tcl_Merge(argc, argv);
    std::string s = merged;
    Tcl_Free(merged);
    return s;
}

JournalReader hostReader(const std::string& dir) {
    // dir is captured by value, so the reader may outlive the string it was made from. The file is
    // opened anew for each call.
    return [dir](const std::string& file, std::uint64_t offset, std::size_t len, std::vector<std::uint8_t>& out) {
        out.clear();
        FilePtr f = openIn(dirOrNone(dir), file.c_str(), "rb");
        if (!f) return false;
        out.resize(len);
        std::size_t done = 0;
        int fd = fileno(f.get());
        while (done < len) {
            ssize_t n = ::pread(fd, out.data() + done, len - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            // The end of the file is not an error: the call succeeds with fewer bytes, which is
            // how readThrough and verifySteps learn where the file ends.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        out.resize(done);
        return true;
    };
}

bool applyWrite(const std::string& dir, const JournalWrite& w, std::string& error) {
    FilePtr f = openIn(dirOrNone(dir), w.file.c_str(), "r+b");
    // Runs while f is still open, so that closing the file cannot change errno before the message
    // is made.
    auto failed = [&] {
        error = w.file + ": " + std::strerror(errno);
        return false;
    };
    if (!f) return failed();
    int fd = fileno(f.get());
    if (!writeWhole(fd, w.offset, w.newBytes.data(), w.newBytes.size())) return failed();
    // The cut comes after the bytes are written: 3 new bytes at offset 100 leave a file of 103
    // bytes.
    if (w.cuts() && ::ftruncate(fd, static_cast<off_t>(w.offset + w.newBytes.size())) != 0) return failed();
    return true;
}

}  // namespace zembra
