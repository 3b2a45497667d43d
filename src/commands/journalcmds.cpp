// undo, changes and unsaved: the journal of the open game in the shell's words.
#include "commands/journalcmds.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "kinds/base/basemod.h"
#include "core/datafile.h"
#include "kinds/fielddiff.h"
#include "core/host.h"
#include "journal/journalwire.h"
#include "kinds/kind.h"
#include "core/numbers.h"
#include "core/record.h"
#include "core/tclresult.h"
#include "kinds/typed.h"
#include "kinds/planet/pdatamod.h"
#include "commands/utilities.h"
#include "kinds/ship/shipmod.h"
#include "commands/words.h"

namespace zembra {

namespace {

// How a data file of the game is cut into records, for a transaction's
// writes; none for a file that is not one (hullspec.dat, planet.nm).
std::optional<RecordGrid> recordGrid(const KindRegistry& kinds, const std::string& file) {
    if (file == "gen.hst") return RecordGrid{static_cast<std::size_t>(kPlayerTable), 2 * kPlayers};
    for (const KindFile& p : kinds.files())
        if (file == p.file) return RecordGrid{static_cast<std::size_t>(p.header), p.size};
    return std::nullopt;
}

// A name from a journal entry, its bytes beyond printable ASCII as \xHH.
std::string printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// What is wrong with a write that a journal entry names, for a write no
// command of the game makes: every write is of whole records of a data file
// named as the stores name it, within its 500 records (a file that may grow
// grows from where it ended to a record's end, and is cut back no further
// than its records' start), or of the player table of gen.hst. Empty when
// the write is one of those.
std::string checkJournalWrite(const KindRegistry& kinds, const JournalWrite& w) {
    const std::uint64_t len = std::max(w.oldBytes.size(), w.newBytes.size());
    if (w.file == "gen.hst") {
        if (w.offset == static_cast<std::uint64_t>(kPlayerTable) && w.oldBytes.size() == 2 * kPlayers &&
            w.newBytes.size() == 2 * kPlayers)
            return {};
        return "a write to gen.hst outside its player table";
    }
    const KindFile* p = nullptr;
    for (const KindFile& place : kinds.files())
        if (w.file == place.file) p = &place;
    if (p == nullptr) return "a write to \"" + printable(w.file) + "\", which is not a data file of the game";
    const std::uint64_t header = static_cast<std::uint64_t>(p->header);
    const std::uint64_t end = header + static_cast<std::uint64_t>(kRecords) * p->size;
    const std::string where = std::string("a write outside the records of ") + p->file;
    if (w.offset < header || w.offset > end || len > end - w.offset || (w.offset + len - header) % p->size != 0)
        return where;
    if (!p->mayGrow && (w.oldBytes.size() != w.newBytes.size() || (w.offset - header) % p->size != 0))
        return where;
    return {};
}

const KindFile* placeOf(const KindRegistry& kinds, const std::string& file) {
    for (const KindFile& p : kinds.files())
        if (strcasecmp(p.file, file.c_str()) == 0) return &p;
    return nullptr;
}

bool isGen(const std::string& file) { return strcasecmp(file.c_str(), "gen.hst") == 0; }

// The record at a place of a data file: "ship28", "player table", else "<file> at <offset>".
std::string recordAt(const KindRegistry& kinds, const std::string& file, std::uint64_t offset) {
    if (const KindFile* p = placeOf(kinds, file); p != nullptr && offset >= static_cast<std::uint64_t>(p->header))
        return p->kind->name + std::to_string((offset - static_cast<std::uint64_t>(p->header)) / p->size + 1);
    if (isGen(file)) return "player table";
    return file + " at " + std::to_string(offset);
}

// The -kind a write belongs to.
const char* kindOf(const KindRegistry& kinds, const JournalWrite& w) {
    if (const KindFile* p = placeOf(kinds, w.file)) return p->kind->name;
    return isGen(w.file) ? "player" : "";
}

std::string timeText(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// The bytes of a write at [from, from + n) of the file, zeros where it holds none.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::uint64_t writeOffset, std::uint64_t from,
                                std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t at = from + i - writeOffset;
        if (at < bytes.size()) out[i] = bytes[at];
    }
    return out;
}

// A line that changes gives for a step: a record's changes (`kind` its kind),
// or a player's (no kind).
struct ChangeLine {
    std::string text;
    const Kind* kind = nullptr;
    bool cleared = false;  // the record was owned and is an empty slot now
};

// The lines describing one write: one per record whose words changed.
void describeWrite(const KindRegistry& kinds, const JournalWrite& w, std::vector<ChangeLine>& lines) {
    if (isGen(w.file)) {
        for (int p = 1; p <= kPlayers; ++p) {
            std::uint64_t at = static_cast<std::uint64_t>(playerOffset(p));
            if (at < w.offset || at + 2 > w.offset + w.newBytes.size()) continue;
            std::vector<std::uint8_t> b = slice(w.oldBytes, w.offset, at, 2), a = slice(w.newBytes, w.offset, at, 2);
            bool was = word(b.data(), 0) != 0, is = word(a.data(), 0) != 0;
            // In the words zembra-diff uses for the player table.
            if (was != is)
                lines.push_back({"player" + std::to_string(p) + (is ? ": disabled -> enabled" : ": enabled -> disabled")});
        }
        return;
    }
    const KindFile* p = placeOf(kinds, w.file);
    if (p == nullptr || !p->describes) return;
    const std::uint64_t header = static_cast<std::uint64_t>(p->header);
    std::uint64_t end = w.offset + std::max(w.oldBytes.size(), w.newBytes.size());
    std::uint64_t first = w.offset < header ? 0 : (w.offset - header) / p->size;
    for (std::uint64_t r = first; header + r * p->size < end; ++r) {
        std::uint64_t at = header + r * p->size;
        std::vector<std::uint8_t> b = slice(w.oldBytes, w.offset, at, p->size);
        std::vector<std::uint8_t> a = slice(w.newBytes, w.offset, at, p->size);
        std::string line = describeChanges(*p->kind, static_cast<int>(r + 1), b, a);
        if (line.empty()) continue;
        bool cleared = line.size() > 9 && line.compare(line.size() - 9, 9, ": cleared") == 0;
        lines.push_back({std::move(line), p->kind, cleared});
    }
}

// A bulk step (a bang, a transaction: more than one record) in one line:
// "297 ships cleared", "3 ships changed, 2 planets cleared"; none for a step
// of one record or none.
std::string bulkSummary(const KindRegistry& kinds, const std::vector<ChangeLine>& lines) {
    std::size_t records = 0;
    for (const ChangeLine& l : lines) records += l.kind != nullptr;
    if (records < 2) return {};
    std::string out;
    for (const KindFile& p : kinds.files()) {
        if (!p.describes) continue;
        std::size_t n = 0, cleared = 0;
        for (const ChangeLine& l : lines) {
            if (l.kind != p.kind) continue;
            ++n;
            cleared += l.cleared;
        }
        if (n == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + (n == 1 ? p.kind->noun : p.kind->nouns) +
               (cleared == n ? " cleared" : " changed");
    }
    // A step of records and players (a transaction) counts its players too.
    if (std::size_t players = lines.size() - records; players > 0)
        out += ", " + std::to_string(players) + (players == 1 ? " player changed" : " players changed");
    return out;
}

const char* endNote(const JournalStep& s) {
    if (s.end == StepEnd::RolledBack) return " (not made)";
    if (s.end == StepEnd::LeftAlone) return " (left alone)";
    if (s.end == StepEnd::Unfinished) return " (under way)";
    if (!s.inEffect) return " (undone)";
    return "";
}

int usage(Tcl_Interp* interp, const char* text) {
    setResult(interp, text);
    return TCL_ERROR;
}

// The journal that undo and changes read; none with the result saying why.
Journal* openJournal(Tcl_Interp* interp, const char* command) {
    if (currentHost().readOnly()) {
        setResultf(interp, "%s: %s, without its journal", command, kReadOnlyText);
        Tcl_SetErrorCode(interp, "ZEMBRA", "READONLY", static_cast<char*>(nullptr));
        return nullptr;
    }
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->enabled()) {
        setResultf(interp, "%s: the journal is off (ZEMBRA_JOURNAL is set and empty)", command);
        return nullptr;
    }
    if (g->journal() == nullptr) {
        setResultf(interp, "%s: %s", command, systemToTcl(g->refusal().c_str()).c_str());
        return nullptr;
    }
    return g->journal();
}

// A data file an undo holds open and locked.
struct LockedFile {
    FilePtr file;
    FileLock lock;
};

// Locks the data files that `steps` wrote, whole and in the order of their
// names, against the saves and undos of others until the undo is done: its
// look at the records and its writes have no one else's between them. A
// file that cannot be opened or locked is passed over: the undo's own look
// at it tells what is wrong.
std::vector<LockedFile> lockFiles(const std::string& dir, const std::vector<JournalStep>& steps) {
    std::set<std::string> names;
    for (const JournalStep& s : steps)
        for (const JournalWrite& w : s.writes) names.insert(w.file);
    std::vector<LockedFile> held;
    // Two names of one file are locked once: a second lock would wait for the first.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& name : names) {
        LockedFile f{openIn(dir.empty() ? nullptr : dir.c_str(), name.c_str(), "r+b"), {}};
        struct stat st;
        if (!f.file || ::fstat(fileno(f.file.get()), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) continue;
        if (f.lock.lock(fileno(f.file.get()), 0, 0)) held.push_back(std::move(f));
    }
    return held;
}

// Tells the object commands of the interpreter which records the writes of
// an undo change: their next save is refused.
void tellUndone(Tcl_Interp* interp, const KindRegistry& kinds, const std::vector<JournalWrite>& plan) {
    for (const JournalWrite& w : plan) {
        const KindFile* p = placeOf(kinds, w.file);
        std::size_t len = std::max(w.oldBytes.size(), w.newBytes.size());
        if (p == nullptr || len == 0 || w.offset < static_cast<std::uint64_t>(p->header)) continue;
        std::uint64_t from = w.offset - static_cast<std::uint64_t>(p->header);
        std::uint64_t first = from / p->size + 1, last = (from + len - 1) / p->size + 1;
        for (std::uint64_t n = first; n <= last && n <= static_cast<std::uint64_t>(kRecords); ++n)
            recordUndone(interp, p->kind->name, static_cast<int>(n));
    }
}

}  // namespace

int ChangesCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    const KindRegistry& kinds = vocabularyOf(interp).kinds();
    const std::string useText = "usage: changes ?-limit N? ?-kind " + kinds.names("|", "|") + "|player? ?-long?";
    const char* use = useText.c_str();
    std::size_t limit = SIZE_MAX;
    std::string kind;
    bool longForm = false;
    for (int i = 1; i < argc; i += 2) {
        if (std::strcmp(argv[i], "-long") == 0) {
            longForm = true;
            --i;  // an option without a value
            continue;
        }
        if (i + 1 >= argc) return usage(interp, use);
        if (std::strcmp(argv[i], "-limit") == 0) {
            char* end = nullptr;
            long n = std::strtol(argv[i + 1], &end, 10);
            if (end == argv[i + 1] || *end != '\0' || n < 0) return usage(interp, use);
            limit = static_cast<std::size_t>(n);
        } else if (std::strcmp(argv[i], "-kind") == 0) {
            kind = argv[i + 1];
            if (kinds.called(kind) == nullptr && kind != "player") return usage(interp, use);
        } else {
            return usage(interp, use);
        }
    }
    Journal* j = openJournal(interp, "changes");
    if (j == nullptr) return TCL_ERROR;
    // Read back from the journal's end only as far as the steps shown.
    auto touches = [&kind, &kinds](const JournalStep& s) {
        return kind.empty() || std::any_of(s.writes.begin(), s.writes.end(),
                                           [&](const JournalWrite& w) { return kind == kindOf(kinds, w); });
    };
    std::vector<JournalStep> steps;
    if (!j->steps(steps, limit, touches)) {
        setResultf(interp, "changes: %s", j->error().c_str());
        return TCL_ERROR;
    }
    std::string out;
    for (const JournalStep& s : steps) {
        std::vector<ChangeLine> lines;
        for (const JournalWrite& w : s.writes) {
            if (!kind.empty() && kind != kindOf(kinds, w)) continue;
            describeWrite(kinds, w, lines);
        }
        if (!out.empty()) out += '\n';
        out += timeText(s.time) + "  " + s.command + endNote(s);
        std::string summary = longForm ? std::string() : bulkSummary(kinds, lines);
        if (!summary.empty()) out += ": " + summary;
        if (summary.empty())
            for (const ChangeLine& l : lines) out += "\n    " + l.text;
    }
    setResult(interp, out.c_str());
    return TCL_OK;
}

int UndoCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    static const char use[] = "usage: undo ?N? ?-force?";
    long n = 1;
    bool force = false, counted = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-force") == 0 && !force) {
            force = true;
            continue;
        }
        char* end = nullptr;
        long v = std::strtol(argv[i], &end, 10);
        if (counted || end == argv[i] || *end != '\0' || v < 1) return usage(interp, use);
        n = v;
        counted = true;
    }
    if (activeTransaction() != nullptr) {
        setResult(interp, "undo: not inside zembra::transaction");
        Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", "TRANSACTION", "undo", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    if (currentHost().readOnly()) {
        setResultf(interp, "undo: nothing undone, %s", kReadOnlyText);
        Tcl_SetErrorCode(interp, "ZEMBRA", "READONLY", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    Journal* j = openJournal(interp, "undo");
    if (j == nullptr) return TCL_ERROR;
    std::vector<JournalStep> targets;
    if (!j->undoTargets(static_cast<std::size_t>(n), targets)) {
        setResultf(interp, "undo: %s", j->error().c_str());
        return TCL_ERROR;
    }
    if (targets.empty()) return usage(interp, "undo: nothing to undo");
    const std::string dir = hostJournal()->dir;
    std::vector<LockedFile> locked = lockFiles(dir, targets);
    JournalReader read = hostReader(dir);
    std::vector<JournalDifference> changed = verifySteps(targets, read);
    if (!changed.empty() && !force) {
        std::vector<std::string> names;
        for (const JournalDifference& d : changed) {
            std::string name = recordAt(vocabularyOf(interp).kinds(), d.file, d.offset);
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        std::string list;
        for (const std::string& name : names) {
            if (!list.empty()) list += ", ";
            list += name;
        }
        setResultf(interp, "undo: %s changed since %s, use -force", list.c_str(), timeText(targets.back().time).c_str());
        return TCL_ERROR;
    }
    std::vector<JournalWrite> plan;
    if (!planUndo(targets, read, plan)) {
        setResultf(interp, "undo: %s", std::strerror(errno));
        return TCL_ERROR;
    }
    std::vector<std::uint64_t> ids;
    for (const JournalStep& s : targets) ids.push_back(s.id);
    std::vector<JournalFile> files;
    for (const JournalWrite& w : plan) {
        if (std::any_of(files.begin(), files.end(), [&](const JournalFile& f) { return f.name == w.file; })) continue;
        FilePtr f = openIn(dir.c_str(), w.file.c_str(), "rb");
        std::optional<JournalFile> id = f ? fileIdentity(fileno(f.get()), w.file) : std::nullopt;
        if (!id) {
            setResultf(interp, "undo: %s: %s", w.file.c_str(), std::strerror(errno));
            return TCL_ERROR;
        }
        files.push_back(std::move(*id));
    }
    std::string refusal;
    if (!beginDirect(commandText(argc, argv), plan, refusal, ids, files)) {
        setResultf(interp, "undo: %s", systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    // Puts back the first `n` writes of the plan, newest first; true when all went back.
    auto putBack = [&](std::size_t n) { return takeBack(dir, plan, n); };
    std::size_t done = 0;
    for (const JournalWrite& w : plan) {
        std::string error;
        if (!applyWrite(dir, w, error)) {
            if (putBack(done + 1)) {
                endDirect(false, true);
                setResultf(interp, "undo: %s; nothing undone", error.c_str());
            } else {
                // Left without a mark: the next open that has the journal alone takes it back.
                endDirect(false, false);
                setResultf(interp, "undo: %s; the journal takes the undo back at the next open", error.c_str());
            }
            return TCL_ERROR;
        }
        journalKillPoint(static_cast<int>(++done));
    }
    if (!endDirect(true, true, &refusal)) {
        putBack(plan.size());
        setResultf(interp, "undo: nothing undone, %s", systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    tellUndone(interp, vocabularyOf(interp).kinds(), plan);
    std::string out;
    for (const JournalStep& s : targets) {
        if (!out.empty()) out += '\n';
        out += "undone: ";
        out += s.command;
    }
    setResult(interp, out.c_str());
    return TCL_OK;
}

int UnsavedCmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc > 1 && strictEditing(interp)) return wrongArgs(interp, "unsaved"), TCL_ERROR;
    Tcl_ResetResult(interp);
    for (const std::string& name : unsavedObjects(interp)) Tcl_AppendElement(interp, name.c_str());
    return TCL_OK;
}

void openHostJournal(const char* dir) {
    std::vector<std::string> messages;
    JournalOptions options;
    // The kinds of the interpreter whose host opens, held as long as its journal is.
    std::shared_ptr<const KindRegistry> kinds = vocabularyOf(currentHost()).registry();
    options.checkWrite = [kinds](const JournalWrite& w) { return checkJournalWrite(*kinds, w); };
    std::unique_ptr<GameJournal> journal = GameJournal::open(dir, messages, std::move(options));
    journal->layout = [kinds](const std::string& file) { return recordGrid(*kinds, file); };
    setHostJournal(std::move(journal));
    for (const std::string& m : messages) {
        std::string line = m + "\n";
        if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
            Tcl_WriteChars(err, line.c_str(), -1);
            Tcl_Flush(err);
        }
    }
}

void warnUnsaved(Tcl_Interp* interp) {
    std::vector<std::string> names = unsavedObjects(interp);
    if (names.empty()) return;
    std::string line = "zembra: not saved:";
    for (const std::string& n : names) line += " " + n;
    line += "\n";
    ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
    (void)r;
}

}  // namespace zembra
