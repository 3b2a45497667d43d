// The journal of a game: every write a command makes to a data file, kept
// outside the host directory so that commands can be listed, taken back and
// finished after a crash.
//
// One command is one step. A step holds the time, the command's text and its
// writes (the data-file name, the byte offset, the old bytes and the new
// bytes). It reaches the journal file in one write() that has returned before
// the first data write; no disk sync is asked for, as for the data files.
//
// Appending is one write() per command and nothing else: no lock, no stat.
// Each open journal is a session with its own random identifier, and a step
// is done once its session writes anything after it, or an end mark for it:
// the mark of a step that ended well waits for the session's next step (which
// says it too) or for flush() (at a prompt, at close); a step whose writes
// were put back is marked at once. Two shells on one game append side by side
// (appends to a file opened O_APPEND never mix); each holds a shared flock
// for as long as it has the journal open, so a shell that gets the journal to
// itself at open knows that every unfinished step belongs to a process that
// is gone, and only then recovers them, drops a torn tail, or moves the
// file aside to <journal>.old to keep both within the journal's limit.
//
// The file format is described at the top of journal.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zembra {

// ---- Where the journal of a game lives -------------------------------------

// The environment that places the journal; unset variables are none.
struct JournalEnvironment {
    std::optional<std::string> journal;    // ZEMBRA_JOURNAL
    std::optional<std::string> stateHome;  // XDG_STATE_HOME
    std::optional<std::string> home;       // HOME, else the password entry's home directory

    static JournalEnvironment fromProcess();
};

// Where the journal of one game is kept.
struct JournalPlace {
    bool enabled = false;      // false: turned off (ZEMBRA_JOURNAL set and empty), or `error`
    std::string path;          // the journal file
    bool makeParents = false;  // the default place: missing directories are made (mode 0700)
    std::string error;         // why there is no place, when not enabled and not turned off
};

// The journal of the game whose host directory has the real path
// `hostRealPath`: ZEMBRA_JOURNAL=FILE is FILE itself; ZEMBRA_JOURNAL set and
// empty turns the journal off; else the file journalFileName(hostRealPath) in
// $XDG_STATE_HOME/zembra/ (an absolute XDG_STATE_HOME only), else in
// $HOME/.local/state/zembra/. Computes names only; Journal::open refuses a
// place inside the host directory.
JournalPlace journalPath(const std::string& hostRealPath,
                         const JournalEnvironment& env = JournalEnvironment::fromProcess());

// The file name of a game's journal, one per host directory and never the
// same for two: each '/' of the real path becomes '+', the bytes A-Z a-z 0-9
// '.' '_' '-' stay, every other byte becomes %XX (upper-case hex), and
// ".journal" follows ("/home/host/game 1" -> "+home+host+game%201.journal").
// A name that would pass 255 bytes keeps its first 200 and ends in '~', the
// 16 hex digits of a 64-bit FNV-1a hash of the whole path, and ".journal"
// ('~' appears in no shorter name).
std::string journalFileName(const std::string& hostRealPath);

// True when `path` (absolute, its directories existing) lies in or below the
// directory `dirRealPath`, symbolic links of its directories followed.
bool pathInside(const std::string& path, const std::string& dirRealPath);

// ---- Steps -----------------------------------------------------------------

// One write of a step. The old and new bytes have the same length except at the
// end of a file: old bytes shorter than the new ones mean the file ended at
// offset + old size before the write (it grew), new bytes shorter than the old
// ones mean the write cuts the file at offset + new size (taking back a growth).
struct JournalWrite {
    std::string file;  // the data-file name, as the stores open it ("ship.hst")
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> oldBytes;
    std::vector<std::uint8_t> newBytes;

    // The write ends the file at offset + newBytes.size() (truncating it).
    bool cuts() const { return newBytes.size() < oldBytes.size(); }
};

// How a step ended: its end mark, or Written when its session wrote on after it.
enum class StepEnd : std::uint8_t {
    Unfinished = 0,  // not ended (yet): under way, or left by a process that was killed
    Written = 1,     // every write reached its file
    Completed = 2,   // finished after a crash from the new bytes
    RolledBack = 3,  // the data files hold the old bytes again (a failed save put back, or a crash rolled back)
};

struct JournalStep {
    std::uint64_t id = 0;       // random, never 0: what undo steps name
    std::uint64_t session = 0;  // the session that wrote it
    std::int64_t time = 0;      // seconds since 1970-01-01 UTC
    std::string command;        // the command that made the step
    std::vector<std::uint64_t> takesBack;  // an undo: the steps it takes back
    std::vector<JournalWrite> writes;
    StepEnd end = StepEnd::Unfinished;
    // Computed on reading: the step's writes hold in the files as far as the
    // journal knows (not rolled back, and no undo that is itself in effect
    // takes it back). A step still open in another shell counts as in effect.
    bool inEffect = false;
};

// Reads up to `len` bytes of data file `file` at `offset` into `out` (fewer
// where the file ends). False with errno set when the file cannot be read.
using JournalReader =
    std::function<bool(const std::string& file, std::uint64_t offset, std::size_t len, std::vector<std::uint8_t>& out)>;

// Makes a step's writes ready for Journal::begin from their files, offsets and
// new bytes: each write's old bytes become what its file holds once the
// writes before it in the step are made, and a write that starts past the end
// of its file starts at that end instead, the gap as zeros (as the data write
// leaves it), so that taking it back cuts the file where it ended. False with
// errno set when a file cannot be read.
bool fillOldBytes(std::vector<JournalWrite>& writes, const JournalReader& read);

// A place whose bytes are not what the journal expects there.
struct JournalDifference {
    std::string file;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> found;  // what the file holds (shorter: the file ends; empty with `error`)
    int error = 0;                    // errno when the place could not be read
};

// The places where the data files no longer hold what `steps` (newest first,
// as undoTargets gives them) left there: for each write, the bytes that no
// later write of these steps covers are compared with the file. Empty when
// every record still holds the bytes the commands wrote.
std::vector<JournalDifference> verifySteps(const std::vector<JournalStep>& steps, const JournalReader& read);

// The writes that take back `steps` (newest first): each write of each step in
// reverse order, its new bytes the write's old bytes, its old bytes what the
// file holds at that moment (read through `read`, with the plan's earlier
// writes applied), so that the undo step can itself be taken back exactly.
// False with errno set when a place cannot be read.
bool planUndo(const std::vector<JournalStep>& steps, const JournalReader& read, std::vector<JournalWrite>& plan);

// What to do with a step found unfinished when the journal is opened.
struct JournalRecovery {
    StepEnd decision = StepEnd::Completed;       // Completed or RolledBack: for Journal::settle
    std::vector<JournalWrite> writes;            // to be written in order (newBytes; cuts() truncates)
    std::vector<JournalDifference> changed;      // places holding neither old nor new bytes: left alone
    std::vector<std::string> blocked;            // files that must be written but cannot be: nothing to write now
};

// Recovery of an unfinished step, place by place: a place that holds the new
// bytes is done, one that holds the old bytes is still to do, one that holds
// neither was changed since (by another shell, a host run) and is left alone.
// The step is completed from its new bytes when every file still to do can be
// written (`canWrite`), else rolled back from its old bytes (newest write
// first) where the new bytes landed; `blocked` names files that even that
// needs but cannot write (then write nothing and leave the step). No writes and
// nothing changed: the step had ended, only its mark was missing.
JournalRecovery planRecovery(const JournalStep& step, const std::function<bool(const std::string& file)>& canWrite,
                             const JournalReader& read);

// ---- The journal file ------------------------------------------------------

struct JournalOptions {
    // Bytes for the journal and <journal>.old together: once the journal
    // passes half of it, it becomes <journal>.old (in place of the one
    // before) and a new one starts, done by a shell that has it alone.
    std::uint64_t limit = 10u << 20;
    std::function<std::int64_t()> clock = {};    // seconds since the epoch; the system clock when empty
};

class Journal {
public:
    // Opens the journal file at `place` for the game at `hostRealPath`,
    // creating it (mode 0600; its directories, mode 0700, for the default
    // place) when missing, and reads it. Refused with a message
    // "<path>: <error>" in `error`: a place in the host directory, a file that
    // is not a journal, of another game or of another version. Entries that
    // fail their checks (a write cut short by a kill) are skipped; they never
    // reached a data file.
    static std::unique_ptr<Journal> open(const JournalPlace& place, const std::string& hostRealPath,
                                         std::string& error, JournalOptions options = {});
    // Writes the mark of the last step (flush) and closes the file.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::string& path() const { return path_; }
    // The message of the last failure: "<path>: <error>".
    const std::string& error() const { return error_; }

    // The steps left unfinished by processes that are gone, newest first:
    // found only when the journal was opened while no other shell had it
    // open. Until endRecovery() (or the first begin) other shells wait to open
    // the journal, so the caller recovers them first: planRecovery, the
    // writes, then settle() for each.
    const std::vector<JournalStep>& unfinished() const { return unfinished_; }
    // Writes the end mark of step `id` (Completed, RolledBack or Written).
    bool settle(std::uint64_t id, StepEnd how);
    // Lets other shells open the journal again.
    void endRecovery();

    // Starts a step: appends it in one write(). Returns its id, or 0 (with
    // error()) when the journal cannot take it: the caller must then write
    // nothing and refuse the command with error().
    std::uint64_t begin(std::string_view command, const std::vector<JournalWrite>& writes,
                        const std::vector<std::uint64_t>& takesBack = {});
    // Ends the step begun last, after its data writes. Written costs nothing
    // now: the mark goes with the next step or flush(). RolledBack (the save
    // failed and its writes were put back) is written at once; false (with
    // error()) when it cannot be. Then keeps the journal within its limit.
    bool end(StepEnd how = StepEnd::Written);
    // Lets go of the step begun last without an end: it is recovered at the
    // next open that has the journal alone (a save whose writes failed and
    // could not all be put back). The session goes on under a new identifier.
    void leave();
    // Writes the waiting end mark, if any (at a prompt, before exit).
    bool flush();

    // The steps, newest first, at most `limit` of them, including those of
    // other shells. False (with error()) when the journal cannot be read.
    bool steps(std::vector<JournalStep>& out, std::size_t limit = SIZE_MAX);
    // The newest `n` steps that are in effect and are not undo steps: what
    // `undo n` takes back, newest first (fewer when the journal holds fewer).
    bool undoTargets(std::size_t n, std::vector<JournalStep>& out);

    // The size of the journal file as this session last knew it.
    std::uint64_t size() const { return end_ + appended_; }

private:
    // The index of one step in the file.
    struct Entry {
        std::uint64_t id = 0;
        std::uint64_t session = 0;
        std::uint8_t part = 1;     // 0 in <journal>.old, 1 in the journal
        std::uint64_t offset = 0;  // of its entry
        std::uint64_t length = 0;  // of its entry
        std::vector<std::uint64_t> takesBack;
        StepEnd end = StepEnd::Unfinished;
        bool marked = false;  // `end` comes from a mark, not from a later entry of its session
    };

    Journal() = default;
    bool parse(bool exclusive);
    bool parseFile(int fd, const std::string& name, std::uint64_t& end, std::uint64_t& header, std::uint8_t part,
                   bool exclusive);
    bool take(const std::uint8_t* p, std::size_t whole, std::uint64_t offset, std::uint8_t part);
    void impliedEnd(std::uint64_t session);
    bool append(const std::vector<std::uint8_t>& bytes);
    bool rotate();
    bool fail(int err);
    std::string headerHost(int fd, std::uint64_t size);
    bool readStep(const Entry& e, JournalStep& out);
    std::uint64_t newId();
    StepEnd endOf(const Entry& e) const;

    std::string path_;
    std::string host_;
    std::string error_;
    JournalOptions options_;
    int fd_ = -1;
    bool exclusive_ = false;      // holding the journal alone (recovery, moving it aside)
    std::uint64_t session_ = 0;
    std::uint64_t idState_ = 0;
    std::uint64_t begun_ = 0;     // the step begun last, until end or leave
    std::uint64_t pending_ = 0;   // a step that ended well, its mark not written yet
    std::uint64_t end_ = 0;       // the bytes of the file parsed so far
    std::uint64_t appended_ = 0;  // bytes this session appended since
    std::uint64_t nextCompaction_ = 0;
    std::uint64_t headerSize_ = 0;
    int oldFd_ = -1;              // <journal>.old, the older half, read only
    std::uint64_t oldEnd_ = 0;
    std::uint64_t oldHeader_ = 0;
    std::vector<Entry> index_;
    std::unordered_map<std::uint64_t, std::size_t> byId_;      // step id -> index_
    std::unordered_map<std::uint64_t, std::size_t> lastOpen_;  // session -> its last step, not known to have ended
    std::vector<JournalStep> unfinished_;
    std::vector<std::uint8_t> scratch_;  // the entry being built, kept for the next
};

// ---- Test hook -------------------------------------------------------------

// The test hook for a kill in the middle of a save: when ZEMBRA_TEST_KILL_AT
// holds a number N, the wiring calls journalKillPoint(k) after the step is in
// the journal (k = 0) and after each of its data writes (k = 1, 2, ...), and
// the process kills itself with SIGKILL at k = N. Any other value (or none)
// leaves it running, and so does every value in a build without the test
// hooks (ZEMBRA_TEST_HOOKS).
void journalKillPoint(int writesDone);
// The N of ZEMBRA_TEST_KILL_AT's text, or -1 for none or not a number.
int parseKillPoint(const char* text);

}  // namespace zembra
