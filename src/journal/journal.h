// The journal of a game: every write a command makes to a data file, kept
// outside the host directory so that commands can be listed and taken back,
// and so that a command a crash cut short is never half made.
//
// The rules (their argument is at the top of journal.cpp):
// - A command is one step. Its entry (the time, the command's text, its writes
//   with their old and new bytes, and the identity of each file it writes)
//   reaches the journal in one write() before the first data write.
// - The commit point: a command counts as made exactly when the end mark of
//   its step is in the journal. The mark is appended after the data writes and
//   before the command answers, so a command that answered "saved" is made,
//   and one that answered nothing (killed) or refused is not.
// - Recovery rolls back, never forward: a step without its mark, left by a
//   writer that is gone, is taken back whole to the bytes before it, when the
//   files still hold a state that the step explains (the state before it, or
//   after some of its writes, in order), and left alone, reported and marked,
//   when they hold anything else (another program wrote since).
// - Every shell holds a shared flock on the journal while it has it open; a
//   shell that gets it alone knows every other writer is gone.
// - A shell that ends cleanly while it has the journal alone, with no step
//   open, appends a clean mark: no step before it is open, so opening reads
//   the journal back only as far as the last clean mark.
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
    // The write makes the file longer: it ended at offset + oldBytes.size().
    bool grows() const { return oldBytes.size() < newBytes.size(); }
};

// Which file a step wrote: its name and what the file was when the step began.
struct JournalFile {
    static constexpr std::uint64_t unknownSize = UINT64_MAX;
    std::string name;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = unknownSize;  // the file's length before the step
};

// How a step ended: its end mark, or Written when its session wrote on after it
// (journals of the first version marked a step only that way).
enum class StepEnd : std::uint8_t {
    Unfinished = 0,  // no mark: under way, or left by a writer that was killed; not made
    Written = 1,     // made: every write reached its file (but those in `notMade`) before the command answered
    Completed = 2,   // made: finished after a crash (journals of the first version)
    RolledBack = 3,  // not made: the data files hold the old bytes again
    LeftAlone = 4,   // not made, and not taken back: its files held bytes it does not explain
};

struct JournalStep {
    std::uint64_t id = 0;       // random, never 0: what undo steps name
    std::uint64_t session = 0;  // the session that wrote it
    std::int64_t time = 0;      // seconds since 1970-01-01 UTC
    std::string command;        // the command that made the step
    std::vector<std::uint64_t> takesBack;  // an undo: the steps it takes back
    std::vector<JournalWrite> writes;      // as read: the writes that were made (those put back are dropped)
    std::vector<JournalFile> files;        // the files it writes (none in journals of the first version)
    StepEnd end = StepEnd::Unfinished;
    std::size_t putBack = 0;    // writes the command put back (a bang that partly failed), dropped from `writes`
    // Computed on reading: the step was made and no undo that is itself in
    // effect takes it back: the files hold its writes as far as the journal knows.
    bool inEffect = false;

    bool made() const { return end == StepEnd::Written || end == StepEnd::Completed; }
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

// What the files of a data directory are now, for recovery.
struct JournalFiles {
    JournalReader read;
    // The identity and length of a file now; none when it is not there (errno set).
    std::function<std::optional<JournalFile>(const std::string& file)> identify;
    // Whether a file can be opened for writing.
    std::function<bool(const std::string& file)> canWrite;
};

// What to do with a step that a gone writer left without its mark.
struct JournalRecovery {
    enum class Verdict {
        Nothing,    // the files hold the bytes before the step: nothing to write, mark it rolled back
        Whole,      // the files hold every write of the step: nothing to write, mark it made
        RollBack,   // the files hold the step in part: `writes` take it back, newest first
        LeftAlone,  // the files hold bytes the step does not explain: write nothing, mark it so
        Blocked,    // a file that must be written cannot be: write nothing, leave it for a later open
    };
    Verdict verdict = Verdict::Nothing;
    std::vector<JournalWrite> writes;  // for RollBack, in order (newBytes; cuts() truncates)
    std::string file;                  // LeftAlone, Blocked: the file that decided it
    std::uint64_t offset = 0;          // LeftAlone: the first place that holds what the step does not explain
    bool replaced = false;             // LeftAlone: the file is not the one the step wrote
};

// Recovery of a step as one unit. Its writes are made in order, so a writer
// killed in the middle leaves the files in state k: the bytes before the step
// with its first k writes made (the k+1st possibly in part). The files are
// read over every place the step writes and compared with each state k, from
// 0 to all; the first that matches decides: 0 is Nothing, all of them (and
// none in part) is Whole, any other is RollBack with the writes that take
// back writes k (or k+1) down to 1, each in turn, so that a recovery cut
// short leaves a state of the same step. No state matches, or a file is not
// the one the step wrote (its device and inode, or a length that no state
// has): LeftAlone.
JournalRecovery planRecovery(const JournalStep& step, const JournalFiles& files);

// ---- The journal file ------------------------------------------------------

struct JournalOptions {
    // Bytes for the journal and <journal>.old together: once the journal
    // passes half of it, it becomes <journal>.old (in place of the one
    // before) and a new one starts, done by a shell that has it alone.
    std::uint64_t limit = 10u << 20;
    std::function<std::int64_t()> clock = {};    // seconds since the epoch; the system clock when empty
    // Whether a write that an entry names is one the game's commands can
    // make: empty when it is, else what is wrong with it. An entry with any
    // other write makes the journal damaged. Empty: every write is taken.
    std::function<std::string(const JournalWrite&)> checkWrite = {};
    // Checks that the journal is the user's alone (owner, mode, directory).
    bool checkOwner = true;
};

class Journal {
public:
    // Opens the journal file at `place` for the game at `hostRealPath`,
    // creating it (mode 0600; its directories, mode 0700, for the default
    // place) when missing. Refused with a message "<path>: <error>" in
    // `error`: a place in the host directory, a file (or its directory) that
    // is not the user's alone, a symbolic link, a file that is not a journal,
    // one of another game or another version, a damaged one. A shell that
    // gets the journal alone reads it back to its last clean mark and finds
    // the steps that gone writers left without their mark (unfinished()).
    static std::unique_ptr<Journal> open(const JournalPlace& place, const std::string& hostRealPath,
                                         std::string& error, JournalOptions options = {});
    // Ends the session (close()) and closes the file.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::string& path() const { return path_; }
    // The message of the last failure: "<path>: <error>".
    const std::string& error() const { return error_; }

    // The steps left unfinished by writers that are gone, newest first:
    // found only when the journal was opened while no other shell had it
    // open. Until endRecovery() (or the first begin) other shells wait to open
    // the journal, so the caller recovers them first: planRecovery, the
    // writes, then settle() for each.
    const std::vector<JournalStep>& unfinished() const { return unfinished_; }
    // Writes the end mark of step `id` (RolledBack or LeftAlone, for recovery).
    bool settle(std::uint64_t id, StepEnd how);
    // Lets other shells open the journal again.
    void endRecovery();

    // Starts a step: appends it in one write(). Returns its id, or 0 (with
    // error()) when the journal cannot take it: the caller must then write
    // nothing and refuse the command with error().
    std::uint64_t begin(std::string_view command, const std::vector<JournalWrite>& writes,
                        const std::vector<std::uint64_t>& takesBack = {}, const std::vector<JournalFile>& files = {});
    // Ends the step begun last, after its data writes and before the command
    // answers: appends its mark at once. Written: the command is made (the
    // writes whose indexes `putBack` lists were put back and are not);
    // RolledBack: every write was put back. False (with error()) when the
    // mark cannot be written: the step then stays open (leave()) and the
    // caller must put its writes back and refuse the command. Then keeps the
    // journal within its limit.
    bool end(StepEnd how, const std::vector<std::uint32_t>& putBack = {});
    // Lets go of the step begun last without an end: it is recovered (taken
    // back) at the next open that has the journal alone (a save whose writes
    // failed and could not all be put back). The session goes on under a new
    // identifier, so that nothing it writes later reads as the step's end.
    void leave();
    // The session's clean end: when this shell has the journal alone and no
    // step in it is open, appends the clean mark. Runs once; later calls do
    // nothing. Also run by the destructor.
    void close();

    // The steps, newest first, read back from the end of the journal: at
    // most `limit` of those that `counts` takes (all when empty), including
    // those of other shells. False (with error()) when the journal cannot be
    // read or is damaged.
    bool steps(std::vector<JournalStep>& out, std::size_t limit = SIZE_MAX,
               const std::function<bool(const JournalStep&)>& counts = {});
    // The newest `n` steps that are in effect and are not undo steps: what
    // `undo n` takes back, newest first (fewer when the journal holds fewer).
    bool undoTargets(std::size_t n, std::vector<JournalStep>& out);

    // The size of the journal file as this session last knew it.
    std::uint64_t size() const { return size_; }

private:
    struct Entry;
    class Walk;
    Journal() = default;
    bool readHeader(int fd, const std::string& name, std::uint64_t size, bool mayCreate, std::uint32_t& version,
                    std::uint64_t& headerSize);
    bool walkBack(const std::function<bool(const Entry&)>& visit, bool cutTornTail = false);
    bool findOpen(std::vector<Entry>& open);
    bool quiet();
    bool append(const std::vector<std::uint8_t>& bytes);
    bool rotate();
    bool fail(int err);
    bool damaged(std::uint64_t offset, const std::string& why);
    bool readStep(const Entry& e, JournalStep& out);
    std::uint64_t newId();

    std::string path_;
    std::string host_;
    std::string error_;
    JournalOptions options_;
    int fd_ = -1;
    bool exclusive_ = false;      // holding the journal alone (recovery, moving it aside)
    bool closed_ = false;
    std::uint64_t session_ = 0;
    std::uint64_t idState_ = 0;
    std::uint64_t begun_ = 0;     // the step begun last, until end or leave
    std::uint64_t size_ = 0;      // the journal's length as this session last knew it
    std::uint64_t nextRotation_ = 0;
    // The journal's length while it is known to hold no open step, only this
    // session having appended since (each of its steps ended): a rotation
    // need not read it back to know. unknown: read it back.
    // Its last bytes then (at most 64, of the entry appended last), checked
    // too: a journal rewritten behind this shell's back to the same length is
    // read back.
    static constexpr std::uint64_t unknown = UINT64_MAX;
    std::uint64_t quietSize_ = unknown;
    std::vector<std::uint8_t> quietTail_;
    void knowQuiet();
    std::uint32_t version_ = 0;   // of the journal file
    std::uint64_t headerSize_ = 0;
    int oldFd_ = -1;              // <journal>.old, the older half, read only
    std::uint32_t oldVersion_ = 0;
    std::uint64_t oldHeader_ = 0;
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
