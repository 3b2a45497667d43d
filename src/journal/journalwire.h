// The journal of the open game, wired to the commands that write data files.
//
// All of it lives in one GameJournal, reached through hostJournal(): made when
// a host is opened (recovering what a killed process left unfinished), dropped
// when it is closed.
//
// A command that writes runs through journalled(): first as a plan, in which
// the stores make every check of their saves and saveBytes reads the old
// bytes it reads anyway and records the write instead of making it; then,
// once the step holding every planned write has been appended to the
// journal, the planned writes are made as saveBytes makes them (a save's
// second write inside its first, put back on failure), and the step's end
// mark is appended before the command answers: the commit point. The
// journal costs two appends per command and a look at each file's identity.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/datahook.h"
#include "journal/journal.h"
#include "journal/transaction.h"


namespace zembra {

class RecordFile;
class StoreText;

// The journal is the host's data hook (core/datahook.h): the data files' saves
// pass through it to be planned and made, their reads to a transaction's images.
class GameJournal : public DataHook {
public:
    // The journal of the game in host directory `dir` (none: the current
    // directory): opened, and what killed processes left unfinished
    // recovered, each recovery told in one line appended to `messages`.
    // `options` says which writes the game's commands make (a journal naming
    // any other is damaged). The journal ends cleanly (Journal::close) when the
    // GameJournal goes or when the thread's Tcl is finalized (exit).
    static std::unique_ptr<GameJournal> open(const char* dir, std::vector<std::string>& messages,
                                             JournalOptions options = {});
    GameJournal() = default;
    ~GameJournal() override;
    GameJournal(const GameJournal&) = delete;
    GameJournal& operator=(const GameJournal&) = delete;

    // Off: ZEMBRA_JOURNAL set and empty.
    bool enabled() const { return enabled_; }
    // The journal when it is open; none when off or when it could not be opened.
    Journal* journal() const { return journal_.get(); }
    // Why a write cannot be journalled: "<journal path>: <error>".
    const std::string& refusal() const { return refusal_; }

    // ---- the data files' hook
    bool read(const std::string& name, int fd, std::uint64_t offset, void* buf, std::size_t len, bool& ok) override;
    bool holds(const std::string& name) override;
    std::optional<long> size(const std::string& name, int fd) override;
    bool planning() const override { return mode == Mode::Planning; }
    bool plan(const SaveWrite& w, std::vector<std::uint8_t> old, const std::function<bool()>& rest) override;
    void wrote() override;
    void notPutBack() override;

    // ---- the plan of the command under way (for saveBytes)
    enum class Mode { Direct, Planning, Writing };
    Mode mode = Mode::Direct;
    struct Planned {
        RecordFile* file = nullptr;
        std::string name;
        StoreText* text = nullptr;  // the store's text, for the messages of the write
        long offset = 0;
        std::size_t write = 0;  // its write in `writes`: the new bytes end its newBytes, its oldBytes are the old
        std::size_t len = 0;    // how many bytes the save writes
        std::size_t had = 0;    // bytes the file held there
        long size = 0;          // the file's length (MayGrow)
        int depth = 0;          // 0: a save's first write; 1: the write its `rest` makes
    };
    std::vector<Planned> planned;
    std::vector<JournalWrite> writes;
    int depth = 0;               // saveBytes calls under way in the planning pass
    int dataWrites = 0;          // data writes made in the writing pass (for the kill hook)
    bool putBackFailed = false;  // a failed write whose bytes could not all be put back
    int landed = 0;              // saves whose writes all reached their files
    std::vector<std::uint32_t> putBack;  // the planned writes of saves that failed and were put back
    std::vector<JournalFile> files;      // the files of the step being journalled (kept for the next)

    std::string dir;  // the real path of the host directory, where undo and recovery read and write

    // The data files of the game by name, each with its records; none for
    // any other file (hullspec.dat, planet.nm). Set by the opener.
    std::function<std::optional<RecordGrid>(const std::string& file)> layout;
    // The transaction under way (zembra::transaction), none outside one.
    std::unique_ptr<Transaction> transaction;

private:
    bool enabled_ = false;
    std::unique_ptr<Journal> journal_;
    std::string refusal_;
};

// The journal of the open host; none when no host is open or for stores
// used without one (unit tests).
GameJournal* hostJournal();
// Opens the journal for the host now open (writing its recovery lines to
// `messages`), or drops it (dir ignored) when `open` is false.
void setHostJournal(std::unique_ptr<GameJournal> journal);

// Runs `body` as one journalled step named `command`. Without a journal (off,
// or none) `body(true)` runs once, directly, and its result is the result.
// Else `body(false)` runs as the planning pass (the saves check and plan
// their writes, writing nothing; false: refused before a write, the store's
// message stands), the step is appended, and the planned saves are made in
// order, each save's result handed to `onSave`; the result is true when
// every one went through. False with `refusal` set when the journal cannot
// take the step (nothing was written).
bool journalled(const std::string& command, const std::function<bool(bool writing)>& body, std::string& refusal,
                const std::function<void(bool saved, StoreText& text)>& onSave = {});

// The writing pass: makes the planned saves.
bool writePlanned(GameJournal& g, const std::function<void(bool saved, StoreText& text)>& onSave);

// A step of writes made outside saveBytes (player enable/disable, undo):
// appended with its writes, which the caller then makes; done() ends it.
// False with `refusal` when the journal cannot take it.
bool beginDirect(const std::string& command, std::vector<JournalWrite> writes, std::string& refusal,
                 const std::vector<std::uint64_t>& takesBack = {}, const std::vector<JournalFile>& files = {});
// Ends the direct step: `ok` (its writes made) appends its mark, the commit
// point; false when the mark cannot be written (`refusal` says why), and the
// caller must then put the writes back and refuse the command. Not `ok`: the
// writes were put back (`putBack`: marked so) or could not be (left for the
// next open).
bool endDirect(bool ok, bool putBack, std::string* refusal = nullptr);

// The transaction of the open host, none outside one or without a host.
Transaction* activeTransaction();
// Writes what the transaction changed, as one journal step named `command`,
// and ends it: true when it was written (or nothing had changed); false with
// `error` (its errorCode word in `code`: CHANGED, REPLACED or a write's
// failure) when nothing is written. The transaction is gone either way.
bool commitTransaction(const std::string& command, std::string& error, std::string& code);

// The command's words as a Tcl list: "ship28 warp 9 save", "player disable {2 3}".
std::string commandText(int argc, const char** argv);

// Reads data files of the host by name, for verifySteps, planUndo and recovery.
JournalReader hostReader(const std::string& dir);
// The data files of the host as recovery sees them.
JournalFiles hostFiles(const std::string& dir);
// The identity of the open file `fd` (called `name`) for a step; none with errno.
std::optional<JournalFile> fileIdentity(int fd, const std::string& name);
// Makes one write to data file `w.file` in `dir` (new bytes; cut when it cuts).
bool applyWrite(const std::string& dir, const JournalWrite& w, std::string& error);
// Takes back the first `n` of `writes` (in `dir`), newest first: each write's
// old bytes over its new ones, a growth cut off again. True when all went back.
bool takeBack(const std::string& dir, const std::vector<JournalWrite>& writes, std::size_t n);

}  // namespace zembra
