// What the journal asks of the data files: checking that they still hold what
// steps wrote, the writes that take steps back, and the recovery of a step
// that a crash left unfinished. The callers write; these only read.
#include <algorithm>
#include <cerrno>

#include "core/journal.h"

namespace zembra {

namespace {

// Reads `len` bytes of `file` at `offset` as they are once the writes of
// `applied` (in order) have been made: out holds fewer bytes where the file
// would end.
bool readThrough(const JournalReader& read, const std::string& file, std::uint64_t offset, std::size_t len,
                 const std::vector<JournalWrite>& applied, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!read(file, offset, len, out)) return false;
    if (out.size() > len) out.resize(len);
    std::size_t visible = out.size();
    // A short read is the only sign of where the file ends. After a full read the end lies
    // somewhere at or past the window and stays unknown.
    bool endKnown = visible < len;  // the file ends at offset + visible
    out.resize(len, 0);
    for (const JournalWrite& w : applied) {
        if (w.file != file) continue;
        std::uint64_t wEnd = w.offset + w.newBytes.size();
        // How far into the window the write's end lies, capped at len. With offset 10, len 8 and a
        // file ending at 12, visible is 2; a write of 2 bytes at 14 gives reach 6, so places 2 to
        // 5 are zeroed and the copy below then fills 4 and 5.
        std::size_t reach = wEnd <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(len, wEnd - offset));
        if (endKnown && reach > visible) {  // the write makes the file longer; a gap reads as zeros
            // The zeroing matters after a cut as well: out still holds the bytes from before the
            // cut beyond visible, and they must not come back when a later write lengthens the
            // file.
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(visible), out.begin() + static_cast<std::ptrdiff_t>(reach), 0);
            visible = reach;
            endKnown = wEnd - offset < len;
        }
        // Copies just the overlap of the write and the window; the loop does not run when they do
        // not meet.
        for (std::uint64_t at = std::max(offset, w.offset); at < std::min<std::uint64_t>(offset + len, wEnd); ++at)
            out[static_cast<std::size_t>(at - offset)] = w.newBytes[static_cast<std::size_t>(at - w.offset)];
        // A cutting write ends the file at wEnd. If that is at or before offset, reach is 0 and
        // nothing of the window is left.
        if (w.cuts()) {
            visible = reach;
            endKnown = wEnd <= offset || wEnd - offset < len;
        }
    }
    out.resize(visible);
    return true;
}

// The writes of `steps` (newest first) from the oldest to the newest.
std::vector<const JournalWrite*> inOrder(const std::vector<JournalStep>& steps) {
    // The pointers refer into steps, which must outlive the result and stay unchanged meanwhile.
    std::vector<const JournalWrite*> all;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s)
        for (const JournalWrite& w : s->writes) all.push_back(&w);
    return all;
}

}  // namespace

// Each write's old bytes are read through the writes before it in the list, so overlapping writes
// record what they will really replace, not what the disk holds now. May also move a write's
// offset and lengthen its new bytes.
bool fillOldBytes(std::vector<JournalWrite>& writes, const JournalReader& read) {
    std::vector<JournalWrite> done;
    for (JournalWrite& w : writes) {
        if (!readThrough(read, w.file, w.offset, w.newBytes.size(), done, w.oldBytes)) return false;
        // Old bytes can be empty because the write starts at or past the end of the file. A gap is
        // then made part of the write: for a file of 10 bytes and 2 bytes written at 14, before
        // has 10 bytes, gap is 4, and the write becomes 6 bytes at 10. Taking it back then returns
        // the file to 10 bytes.
        if (w.oldBytes.empty() && w.offset > 0) {
            std::vector<std::uint8_t> before;
            if (!readThrough(read, w.file, 0, static_cast<std::size_t>(w.offset), done, before)) return false;
            std::size_t gap = static_cast<std::size_t>(w.offset) - before.size();
            w.newBytes.insert(w.newBytes.begin(), gap, 0);
            w.offset = before.size();
        }
        done.push_back(w);
    }
    return true;
}

// Compares each write only where it is still the last word: bytes that a later write covers are
// that write's to check. Unreadable places are reported as differences too, so one bad file does
// not stop the check of the others.
std::vector<JournalDifference> verifySteps(const std::vector<JournalStep>& steps, const JournalReader& read) {
    std::vector<JournalDifference> diffs;
    std::vector<const JournalWrite*> all = inOrder(steps);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const JournalWrite& w = *all[i];
        const std::size_t n = w.newBytes.size();
        std::vector<bool> mine(n, true);  // bytes no later write covers
        bool endMine = w.cuts();          // the file must still end where this write cut it
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const JournalWrite& later = *all[j];
            if (later.file != w.file) continue;
            std::uint64_t lEnd = later.offset + later.newBytes.size();
            for (std::uint64_t at = std::max(w.offset, later.offset); at < std::min<std::uint64_t>(w.offset + n, lEnd); ++at)
                mine[static_cast<std::size_t>(at - w.offset)] = false;
            // A later write that reaches further, or cuts the file itself, decides the end from
            // then on.
            if (lEnd > w.offset + n || later.cuts()) endMine = false;
        }
        if (std::find(mine.begin(), mine.end(), true) == mine.end() && !endMine) continue;
        JournalDifference d{w.file, w.offset, w.newBytes, {}, 0};
        // The one extra byte is a probe: if it can be read, the file goes on past the place where
        // it was cut.
        if (!read(w.file, w.offset, n + (endMine ? 1 : 0), d.found)) {
            // error must not be 0 here, since 0 marks a place that was read but holds other bytes.
            d.error = errno != 0 ? errno : EIO;
            d.found.clear();
            diffs.push_back(std::move(d));
            continue;
        }
        bool same = !(endMine && d.found.size() > n);
        // A missing byte counts as a difference only if it is one of this write's own; found may
        // be shorter than n.
        for (std::size_t k = 0; same && k < n; ++k) same = !mine[k] || (k < d.found.size() && d.found[k] == w.newBytes[k]);
        if (!same) diffs.push_back(std::move(d));
    }
    return diffs;
}

// Goes from the newest write to the oldest, reading through the plan so far. If "xy" became "AB"
// and then "CD", the plan is "CD" to "AB", then "AB" to "xy". The plan must be carried out in this
// order; on false it is incomplete.
bool planUndo(const std::vector<JournalStep>& steps, const JournalReader& read, std::vector<JournalWrite>& plan) {
    plan.clear();
    for (const JournalStep& s : steps) {
        for (auto w = s.writes.rbegin(); w != s.writes.rend(); ++w) {
            JournalWrite back{w->file, w->offset, {}, w->oldBytes};
            // The longer side is read so that bytes a write added past the old end are recorded as
            // well, and the undo write can cut them off.
            std::size_t len = std::max(w->oldBytes.size(), w->newBytes.size());
            if (!readThrough(read, w->file, w->offset, len, plan, back.oldBytes)) return false;
            plan.push_back(std::move(back));
        }
    }
    return true;
}

// Sorts each write by what the file holds now, then chooses one direction for the whole step.
// Nothing is written here; recover() carries out the plan.
JournalRecovery planRecovery(const JournalStep& step, const std::function<bool(const std::string& file)>& canWrite,
                             const JournalReader& read) {
    enum class Holds { New, Old, Neither };
    JournalRecovery r;
    std::vector<Holds> holds;
    std::vector<std::vector<std::uint8_t>> now(step.writes.size());
    for (std::size_t i = 0; i < step.writes.size(); ++i) {
        const JournalWrite& w = step.writes[i];
        std::size_t len = std::max(w.oldBytes.size(), w.newBytes.size());
        if (!readThrough(read, w.file, w.offset, len, {}, now[i])) {
            holds.push_back(Holds::Neither);
            r.changed.push_back(JournalDifference{w.file, w.offset, w.newBytes, {}, errno != 0 ? errno : EIO});
            continue;
        }
        // New is tested first, so a write whose old and new bytes are equal counts as made and
        // needs no work when completing.
        if (now[i] == w.newBytes) {
            holds.push_back(Holds::New);
        } else if (now[i] == w.oldBytes) {
            holds.push_back(Holds::Old);
        } else {
            holds.push_back(Holds::Neither);
            r.changed.push_back(JournalDifference{w.file, w.offset, w.newBytes, now[i], 0});
        }
    }
    // Completing is preferred. It is given up only when a write still to be made is in a file that
    // cannot be written; places that hold neither version have no say.
    bool complete = true;
    for (std::size_t i = 0; i < holds.size(); ++i)
        if (holds[i] == Holds::Old && !canWrite(step.writes[i].file)) complete = false;
    r.decision = complete ? StepEnd::Completed : StepEnd::RolledBack;
    auto add = [&](std::size_t i, bool forward) {
        const JournalWrite& w = step.writes[i];
        if (!canWrite(w.file)) {
            if (std::find(r.blocked.begin(), r.blocked.end(), w.file) == r.blocked.end()) r.blocked.push_back(w.file);
            return;
        }
        // The old bytes are those just read from the file, the new ones the side chosen for the
        // step.
        r.writes.push_back(forward ? JournalWrite{w.file, w.offset, now[i], w.newBytes}
                                   : JournalWrite{w.file, w.offset, now[i], w.oldBytes});
    };
    if (complete) {
        for (std::size_t i = 0; i < holds.size(); ++i)
            if (holds[i] == Holds::Old) add(i, true);
    } else {
        // Rolling back runs in reverse, so that the earliest old bytes are put down last. The test
        // i-- > 0 lets the unsigned index reach 0 and stop.
        for (std::size_t i = holds.size(); i-- > 0;)
            if (holds[i] == Holds::New) add(i, false);
    }
    // All or nothing: with one file blocked, no write is handed out, and recover() leaves the step
    // unsettled.
    if (!r.blocked.empty()) r.writes.clear();
    return r;
}

}  // namespace zembra
