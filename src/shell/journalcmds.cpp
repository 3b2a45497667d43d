// undo, changes and unsaved: the journal of the open game in the shell's words.
#include "shell/journalcmds.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "bases/basemod.h"
#include "core/fielddiff.h"
#include "core/host.h"
#include "core/journalwire.h"
#include "core/kind.h"
#include "core/numbers.h"
#include "core/record.h"
#include "core/tclresult.h"
#include "core/typed.h"
#include "planets/pdatamod.h"
#include "shell/zembra.h"
#include "ships/shipmod.h"

namespace zembra {

namespace {

// The data files the journal names, and the records they hold.
struct RecordPlace {
    const char* file;
    // Bytes before the first record; 0 where the records start at once.
    long header;
    std::size_t size;
    const char* prefix;  // the record's name: prefix and identifier
    const char* kind;    // the -kind of changes
    const Kind* described;  // the kind whose words describe its changes; none: not described
};
// bulkSummary reports the kinds in this order and counts once for each row that has a described
// kind. A kind must therefore be described by one row only, or its records would be counted twice.
const RecordPlace places[] = {
    {"ship.hst", kShipHeader, kShipSize, "ship", "ship", &shipKind},
    {"shipxy.hst", 0, kShipxySize, "ship", "ship", nullptr},
    {"pdata.hst", 0, kPdataSize, "planet", "planet", &planetKind},
    {"xyplan.hst", 0, kXyplanSize, "planet", "planet", nullptr},
    {"bdata.hst", kBaseHeader, kBaseSize, "base", "base", &baseKind},
};

const RecordPlace* placeOf(const std::string& file) {
    // File names are compared without regard to case.
    for (const RecordPlace& p : places)
        if (strcasecmp(p.file, file.c_str()) == 0) return &p;
    return nullptr;
}

bool isGen(const std::string& file) { return strcasecmp(file.c_str(), "gen.hst") == 0; }

// The record at a place of a data file: "ship28", "player table", else "<file> at <offset>".
std::string recordAt(const std::string& file, std::uint64_t offset) {
    // Any offset inside a record names that record, counting from 1: in shipxy.hst the offsets
    // from 27 * kShipxySize up to just below 28 * kShipxySize give "ship28". An offset inside the
    // header belongs to no record and falls through to the plain form.
    if (const RecordPlace* p = placeOf(file); p != nullptr && offset >= static_cast<std::uint64_t>(p->header))
        return p->prefix + std::to_string((offset - static_cast<std::uint64_t>(p->header)) / p->size + 1);
    if (isGen(file)) return "player table";
    return file + " at " + std::to_string(offset);
}

// The -kind a write belongs to.
const char* kindOf(const JournalWrite& w) {
    if (const RecordPlace* p = placeOf(w.file)) return p->kind;
    // The empty kind equals none of the values that -kind accepts, so a filtered listing leaves
    // such writes out.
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
        // A position before the write wraps round to a huge unsigned number, so the one comparison
        // rejects both sides. With the write at 100 and from at 98, out[0] and out[1] stay zero
        // and out[2] takes bytes[0].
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
void describeWrite(const JournalWrite& w, std::vector<ChangeLine>& lines) {
    if (isGen(w.file)) {
        for (int p = 1; p <= kPlayers; ++p) {
            std::uint64_t at = static_cast<std::uint64_t>(playerOffset(p));
            // A player counts only when both bytes of the entry lie within the new bytes.
            if (at < w.offset || at + 2 > w.offset + w.newBytes.size()) continue;
            std::vector<std::uint8_t> b = slice(w.oldBytes, w.offset, at, 2), a = slice(w.newBytes, w.offset, at, 2);
            bool was = word(b.data(), 0) != 0, is = word(a.data(), 0) != 0;
            // In the words zembra-diff uses for the player table.
            if (was != is)
                lines.push_back({"player" + std::to_string(p) + (is ? ": disabled -> enabled" : ": enabled -> disabled")});
        }
        return;
    }
    const RecordPlace* p = placeOf(w.file);
    if (p == nullptr || p->described == nullptr) return;
    const std::uint64_t header = static_cast<std::uint64_t>(p->header);
    // The old and new bytes may differ in length, so the longer of the two sets the end.
    std::uint64_t end = w.offset + std::max(w.oldBytes.size(), w.newBytes.size());
    // A write that begins inside the header starts at record 0; one that begins 5 bytes into the
    // second record starts at record 1, and the loop then takes in each record that begins before
    // the end.
    std::uint64_t first = w.offset < header ? 0 : (w.offset - header) / p->size;
    for (std::uint64_t r = first; header + r * p->size < end; ++r) {
        std::uint64_t at = header + r * p->size;
        // Bytes outside the write come out as zero in both copies, so they show no difference
        // between before and after.
        std::vector<std::uint8_t> b = slice(w.oldBytes, w.offset, at, p->size);
        std::vector<std::uint8_t> a = slice(w.newBytes, w.offset, at, p->size);
        std::string line = describeChanges(*p->described, static_cast<int>(r + 1), b, a);
        if (line.empty()) continue;
        // The clearing is recognised by the last 9 characters of the text from describeChanges, so
        // that wording and this test have to change together. It is read before the line is moved
        // from.
        bool cleared = line.size() > 9 && line.compare(line.size() - 9, 9, ": cleared") == 0;
        lines.push_back({std::move(line), p->described, cleared});
    }
}

// A bulk step (a bang, a transaction: more than one record) in one line:
// "297 ships cleared", "3 ships changed, 2 planets cleared"; none for a step
// of one record or none.
std::string bulkSummary(const std::vector<ChangeLine>& lines) {
    std::size_t records = 0;
    // Player lines have no kind and do not count as records.
    for (const ChangeLine& l : lines) records += l.kind != nullptr;
    if (records < 2) return {};
    std::string out;
    for (const RecordPlace& p : places) {
        if (p.described == nullptr) continue;
        std::size_t n = 0, cleared = 0;
        for (const ChangeLine& l : lines) {
            if (l.kind != p.described) continue;
            ++n;
            // One record that was not cleared makes the whole kind "changed": 3 ships of which 2
            // were cleared read "3 ships changed".
            cleared += l.cleared;
        }
        if (n == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + (n == 1 ? p.described->noun : p.described->nouns) +
               (cleared == n ? " cleared" : " changed");
    }
    return out;
}

// How the step ended is tested first, so a rolled back or unfinished step never reads as undone.
const char* endNote(const JournalStep& s) {
    if (s.end == StepEnd::RolledBack) return " (not made)";
    if (s.end == StepEnd::Unfinished) return " (under way)";
    if (!s.inEffect) return " (undone)";
    return "";
}

// Returns TCL_ERROR so that a caller can set the message and leave in one statement.
int usage(Tcl_Interp* interp, const char* text) {
    setResult(interp, text);
    return TCL_ERROR;
}

// The journal that undo and changes read; none with the result saying why.
Journal* openJournal(Tcl_Interp* interp, const char* command) {
    GameJournal* g = hostJournal();
    if (g == nullptr || !g->enabled()) {
        setResultf(interp, "%s: the journal is off (ZEMBRA_JOURNAL is set and empty)", command);
        return nullptr;
    }
    if (g->journal() == nullptr) {
        // The refusal is in the system encoding and is converted for the Tcl result.
        setResultf(interp, "%s: %s", command, systemToTcl(g->refusal().c_str()).c_str());
        return nullptr;
    }
    return g->journal();
}

}  // namespace

int ChangesCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    static const char use[] = "usage: changes ?-limit N? ?-kind ship|planet|base|player? ?-long?";
    // Without -limit the count of steps shown cannot reach this.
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
            // Refuses an empty word, trailing characters as in "5x", and negative numbers. A limit
            // of 0 is accepted and lists nothing.
            if (end == argv[i + 1] || *end != '\0' || n < 0) return usage(interp, use);
            limit = static_cast<std::size_t>(n);
        } else if (std::strcmp(argv[i], "-kind") == 0) {
            kind = argv[i + 1];
            if (kind != "ship" && kind != "planet" && kind != "base" && kind != "player") return usage(interp, use);
        } else {
            return usage(interp, use);
        }
    }
    Journal* j = openJournal(interp, "changes");
    if (j == nullptr) return TCL_ERROR;
    std::vector<JournalStep> steps;
    if (!j->steps(steps)) {
        setResultf(interp, "changes: %s", j->error().c_str());
        return TCL_ERROR;
    }
    std::string out;
    std::size_t shown = 0;
    for (const JournalStep& s : steps) {
        // The limit counts the steps shown, not those read, so steps that -kind leaves out do not
        // use it up.
        if (shown >= limit) break;
        std::vector<ChangeLine> lines;
        // Without -kind each step is listed, even one with nothing to describe. With it, one write
        // of that kind is enough, also when the write yields no lines, as for shipxy.hst.
        bool touches = kind.empty();
        for (const JournalWrite& w : s.writes) {
            if (!kind.empty() && kind != kindOf(w)) continue;
            touches = true;
            describeWrite(w, lines);
        }
        if (!touches) continue;
        ++shown;
        if (!out.empty()) out += '\n';
        out += timeText(s.time) + "  " + s.command + endNote(s);
        // The summary is empty with -long or with fewer than two record lines, and then each line
        // is listed below the step. Otherwise only player lines are: a step that clears 3 ships
        // and disables player 4 ends in ": 3 ships cleared" with "player4: enabled -> disabled"
        // beneath it.
        std::string summary = longForm ? std::string() : bulkSummary(lines);
        if (!summary.empty()) out += ": " + summary;
        for (const ChangeLine& l : lines)
            if (summary.empty() || l.kind == nullptr) out += "\n    " + l.text;
    }
    setResult(interp, out.c_str());
    return TCL_OK;
}

int UndoCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
    static const char use[] = "usage: undo ?N? ?-force?";
    long n = 1;
    bool force = false, counted = false;
    for (int i = 1; i < argc; ++i) {
        // A second -force is not taken here; it falls through to the number check, which fails and
        // gives the usage text.
        if (std::strcmp(argv[i], "-force") == 0 && !force) {
            force = true;
            continue;
        }
        char* end = nullptr;
        long v = std::strtol(argv[i], &end, 10);
        // One count at most, and from 1 up: "undo 0", "undo 2x" and "undo 1 2" all give the usage
        // text.
        if (counted || end == argv[i] || *end != '\0' || v < 1) return usage(interp, use);
        n = v;
        counted = true;
    }
    Journal* j = openJournal(interp, "undo");
    if (j == nullptr) return TCL_ERROR;
    std::vector<JournalStep> targets;
    if (!j->undoTargets(static_cast<std::size_t>(n), targets)) {
        setResultf(interp, "undo: %s", j->error().c_str());
        return TCL_ERROR;
    }
    if (targets.empty()) return usage(interp, "undo: nothing to undo");
    // hostJournal() cannot be null here, since openJournal has just returned a journal taken from
    // it.
    const std::string dir = hostJournal()->dir;
    JournalReader read = hostReader(dir);
    std::vector<JournalDifference> changed = verifySteps(targets, read);
    // Nothing has been written up to this point, so a refusal leaves the files as they are.
    if (!changed.empty() && !force) {
        std::vector<std::string> names;
        for (const JournalDifference& d : changed) {
            std::string name = recordAt(d.file, d.offset);
            // Several differences in one record name it once, in the order first met.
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
    // The whole plan is worked out before the first write, and beginDirect gets it together with
    // the ids of the steps it undoes. Keep that order: a refusal there must still find the data
    // files untouched.
    std::vector<JournalWrite> plan;
    if (!planUndo(targets, read, plan)) {
        setResultf(interp, "undo: %s", std::strerror(errno));
        return TCL_ERROR;
    }
    std::vector<std::uint64_t> ids;
    for (const JournalStep& s : targets) ids.push_back(s.id);
    std::string refusal;
    if (!beginDirect(commandText(argc, argv), plan, refusal, ids)) {
        setResultf(interp, "undo: %s", systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    int done = 0;
    for (const JournalWrite& w : plan) {
        std::string error;
        if (!applyWrite(dir, w, error)) {
            // Left unfinished: the next open that has the journal alone finishes or rolls it back.
            endDirect(false, false);
            setResultf(interp, "undo: %s; the journal finishes the undo at the next open", error.c_str());
            return TCL_ERROR;
        }
        // Passes the number of writes made so far, 1 after the first.
        journalKillPoint(++done);
    }
    // Reached only when each write of the plan has succeeded.
    endDirect(true, true);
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
    // Extra words are an error only under strict editing and are otherwise ignored. The comma
    // makes the return value TCL_ERROR whatever wrongArgs returns.
    if (argc > 1 && strictEditing(interp)) return wrongArgs(interp, "unsaved"), TCL_ERROR;
    // Tcl_AppendElement adds to the result that is there, so it has to start empty; with nothing
    // unsaved the result stays an empty list.
    Tcl_ResetResult(interp);
    for (const std::string& name : unsavedObjects(interp)) Tcl_AppendElement(interp, name.c_str());
    return TCL_OK;
}

void openHostJournal(const char* dir) {
    std::vector<std::string> messages;
    // The journal is installed before the messages are printed. Nothing is returned to the caller:
    // a journal that could not be had shows up later, when openJournal reports the refusal to undo
    // or changes.
    setHostJournal(GameJournal::open(dir, messages));
    for (const std::string& m : messages) {
        std::string line = m + "\n";
        if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) {
            Tcl_WriteChars(err, line.c_str(), -1);
            Tcl_Flush(err);
        }
    }
}

void flushHostJournal(Tcl_Interp* interp) {
    HostScope scope(interp);
    // Does nothing when there is no journal to flush, whether it is off or was refused.
    if (GameJournal* g = hostJournal(); g != nullptr && g->journal() != nullptr) g->journal()->flush();
}

void warnUnsaved(Tcl_Interp* interp) {
    std::vector<std::string> names = unsavedObjects(interp);
    if (names.empty()) return;
    std::string line = "zembra: not saved:";
    for (const std::string& n : names) line += " " + n;
    line += "\n";
    // Goes straight to the descriptor in one call, so the warning does not depend on a Tcl channel
    // for standard error.
    ssize_t r = ::write(STDERR_FILENO, line.data(), line.size());
    (void)r;
}

}  // namespace zembra
