// What the journal asks of the data files: checking that they still hold what
// steps wrote, the writes that take steps back, and the recovery of a step
// that a crash left unfinished. The callers write; these only read.
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "journal/journal.h"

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
    bool endKnown = visible < len;  // the file ends at offset + visible
    out.resize(len, 0);
    for (const JournalWrite& w : applied) {
        if (w.file != file) continue;
        std::uint64_t wEnd = w.offset + w.newBytes.size();
        std::size_t reach = wEnd <= offset ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(len, wEnd - offset));
        if (endKnown && reach > visible) {  // the write makes the file longer; a gap reads as zeros
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(visible), out.begin() + static_cast<std::ptrdiff_t>(reach), 0);
            visible = reach;
            endKnown = wEnd - offset < len;
        }
        for (std::uint64_t at = std::max(offset, w.offset); at < std::min<std::uint64_t>(offset + len, wEnd); ++at)
            out[static_cast<std::size_t>(at - offset)] = w.newBytes[static_cast<std::size_t>(at - w.offset)];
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
    std::vector<const JournalWrite*> all;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s)
        for (const JournalWrite& w : s->writes) all.push_back(&w);
    return all;
}

}  // namespace

bool fillOldBytes(std::vector<JournalWrite>& writes, const JournalReader& read) {
    std::vector<JournalWrite> done;
    for (JournalWrite& w : writes) {
        if (!readThrough(read, w.file, w.offset, w.newBytes.size(), done, w.oldBytes)) return false;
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
            if (lEnd > w.offset + n || later.cuts()) endMine = false;
        }
        if (std::find(mine.begin(), mine.end(), true) == mine.end() && !endMine) continue;
        JournalDifference d{w.file, w.offset, w.newBytes, {}, 0};
        if (!read(w.file, w.offset, n + (endMine ? 1 : 0), d.found)) {
            d.error = errno != 0 ? errno : EIO;
            d.found.clear();
            diffs.push_back(std::move(d));
            continue;
        }
        bool same = !(endMine && d.found.size() > n);
        for (std::size_t k = 0; same && k < n; ++k) same = !mine[k] || (k < d.found.size() && d.found[k] == w.newBytes[k]);
        if (!same) diffs.push_back(std::move(d));
    }
    return diffs;
}

bool planUndo(const std::vector<JournalStep>& steps, const JournalReader& read, std::vector<JournalWrite>& plan) {
    plan.clear();
    for (const JournalStep& s : steps) {
        for (auto w = s.writes.rbegin(); w != s.writes.rend(); ++w) {
            JournalWrite back{w->file, w->offset, {}, w->oldBytes};
            std::size_t len = std::max(w->oldBytes.size(), w->newBytes.size());
            if (!readThrough(read, w->file, w->offset, len, plan, back.oldBytes)) return false;
            plan.push_back(std::move(back));
        }
    }
    return true;
}

namespace {

// A byte of a state of the files: 0..255, or none where the file has ended.
constexpr int absent = -1;

// The places one file holds that a step writes: the span [lo, hi) over all of
// its writes, with the bytes there now and in the state being compared.
struct Span {
    std::uint64_t lo = UINT64_MAX, hi = 0;
    std::vector<bool> covered;  // the step writes this byte
    std::vector<int> now;       // what the file holds
    std::vector<int> state;     // what the state being compared holds
    std::uint64_t size = JournalFile::unknownSize;  // the file's length in that state, when known
    std::uint64_t nowSize = JournalFile::unknownSize;
};

// The region of the file a write decides: its old bytes and its new ones.
std::uint64_t reach(const JournalWrite& w) { return w.offset + std::max(w.oldBytes.size(), w.newBytes.size()); }

// The state of one byte after write `w`, from `before`.
int after(const JournalWrite& w, std::uint64_t pos, int before) {
    if (pos >= w.offset && pos < w.offset + w.newBytes.size()) return w.newBytes[static_cast<std::size_t>(pos - w.offset)];
    if (w.cuts() && pos >= w.offset + w.newBytes.size()) return absent;
    return before;
}

std::uint64_t sizeAfter(const JournalWrite& w, std::uint64_t before) {
    std::uint64_t end = w.offset + w.newBytes.size();
    if (w.grows() || w.cuts()) return end;
    return before == JournalFile::unknownSize ? before : std::max(before, end);
}

}  // namespace

JournalRecovery planRecovery(const JournalStep& step, const JournalFiles& files) {
    using Verdict = JournalRecovery::Verdict;
    JournalRecovery r;
    if (step.writes.empty()) return r;
    auto leftAlone = [&](const std::string& file, std::uint64_t offset, bool replaced) {
        r.verdict = Verdict::LeftAlone;
        r.file = file;
        r.offset = offset;
        r.replaced = replaced;
        r.writes.clear();
        return r;
    };
    // The files must be the ones the step wrote.
    std::unordered_map<std::string, Span> spans;
    for (const JournalFile& f : step.files) {
        std::optional<JournalFile> now = files.identify(f.name);
        if (!now || now->device != f.device || now->inode != f.inode) return leftAlone(f.name, 0, true);
        spans[f.name].size = f.size;
        spans[f.name].nowSize = now->size;
    }
    for (const JournalWrite& w : step.writes) {
        Span& s = spans[w.file];
        s.lo = std::min(s.lo, w.offset);
        s.hi = std::max(s.hi, reach(w));
    }
    for (auto& [name, s] : spans) {
        if (s.hi <= s.lo) {
            s.lo = s.hi = 0;
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(s.hi - s.lo);
        std::vector<std::uint8_t> bytes;
        if (!files.read(name, s.lo, n, bytes)) return leftAlone(name, s.lo, true);
        if (step.files.empty()) {  // a journal of the first version: the length now, for what follows
            std::optional<JournalFile> now = files.identify(name);
            if (!now) return leftAlone(name, s.lo, true);
            s.nowSize = now->size;
        }
        s.now.assign(n, absent);
        for (std::size_t i = 0; i < bytes.size() && i < n; ++i) s.now[i] = bytes[i];
        s.covered.assign(n, false);
        s.state.assign(n, absent);
    }
    // The state before the step: each byte as the first write over it found it.
    for (const JournalWrite& w : step.writes) {
        Span& s = spans[w.file];
        for (std::uint64_t pos = w.offset; pos < reach(w); ++pos) {
            std::size_t i = static_cast<std::size_t>(pos - s.lo);
            if (s.covered[i]) continue;
            s.covered[i] = true;
            std::size_t at = static_cast<std::size_t>(pos - w.offset);
            s.state[i] = at < w.oldBytes.size() ? w.oldBytes[at] : absent;
        }
        if (w.grows() && s.size == JournalFile::unknownSize) s.size = w.offset + w.oldBytes.size();
    }
    auto differs = [](const Span& s, std::size_t i) { return s.covered[i] && s.state[i] != s.now[i]; };
    std::size_t mismatched = 0;
    for (auto& [name, s] : spans)
        for (std::size_t i = 0; i < s.now.size(); ++i) mismatched += differs(s, i) ? 1 : 0;
    // The first place not as it was before the step, for a LeftAlone verdict.
    std::string firstFile = step.writes[0].file;
    std::uint64_t firstOffset = step.writes[0].offset;
    for (std::size_t j = 0; mismatched > 0 && j < step.writes.size(); ++j) {
        const JournalWrite& w = step.writes[j];
        const Span& s = spans[w.file];
        std::uint64_t pos = w.offset;
        while (pos < reach(w) && !differs(s, static_cast<std::size_t>(pos - s.lo))) ++pos;
        if (pos < reach(w)) {
            firstFile = w.file;
            firstOffset = pos;
            break;
        }
    }
    // Each state k in turn: the files as before the step with its first k
    // writes made, or with the k+1st in part.
    const std::size_t n = step.writes.size();
    std::size_t taken = SIZE_MAX;  // the writes to take back once a state matches
    auto sizesMatch = [&](std::size_t k, bool orNext) {
        for (auto& [name, s] : spans) {
            if (s.nowSize == JournalFile::unknownSize || s.size == JournalFile::unknownSize) continue;
            std::uint64_t size = s.size, next = s.size;
            for (std::size_t j = 0; j < k; ++j)
                if (step.writes[j].file == name) size = sizeAfter(step.writes[j], size);
            next = size;
            if (orNext && k < n && step.writes[k].file == name) next = sizeAfter(step.writes[k], size);
            if (s.nowSize != size && s.nowSize != next) return false;
        }
        return true;
    };
    for (std::size_t k = 0; k <= n && taken == SIZE_MAX; ++k) {
        if (mismatched == 0 && sizesMatch(k, false)) {
            taken = k;
            break;
        }
        if (k == n) break;
        const JournalWrite& w = step.writes[k];
        Span& s = spans[w.file];
        // Write k+1 in part: each of its bytes as before it or as it wrote it
        // (all as it wrote it is state k+1, found next round).
        std::size_t inside = 0, neither = 0, unwritten = 0;
        for (std::uint64_t pos = w.offset; pos < reach(w); ++pos) {
            std::size_t i = static_cast<std::size_t>(pos - s.lo);
            int next = after(w, pos, s.state[i]);
            if (next != s.now[i]) ++unwritten;
            if (s.state[i] != s.now[i]) {
                ++inside;
                if (next != s.now[i]) ++neither;
            }
        }
        if (mismatched - inside + neither == 0 && unwritten > 0 && sizesMatch(k, true)) {
            taken = k + 1;
            break;
        }
        for (std::uint64_t pos = w.offset; pos < reach(w); ++pos) {
            std::size_t i = static_cast<std::size_t>(pos - s.lo);
            bool was = s.state[i] != s.now[i];
            s.state[i] = after(w, pos, s.state[i]);
            bool is = s.state[i] != s.now[i];
            mismatched = mismatched - (was ? 1 : 0) + (is ? 1 : 0);
        }
    }
    if (taken == SIZE_MAX) return leftAlone(firstFile, firstOffset, false);
    if (taken == 0) return r;
    if (taken == n && mismatched == 0) {
        r.verdict = Verdict::Whole;
        return r;
    }
    for (std::size_t j = taken; j-- > 0;) {
        const JournalWrite& w = step.writes[j];
        if (!files.canWrite(w.file)) {
            r.verdict = Verdict::Blocked;
            r.file = w.file;
            r.writes.clear();
            return r;
        }
        r.writes.push_back(JournalWrite{w.file, w.offset, w.newBytes, w.oldBytes});
    }
    r.verdict = Verdict::RollBack;
    return r;
}

}  // namespace zembra
