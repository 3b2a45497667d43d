// The kind command and the object command that every kind shares, run by the
// kind's descriptor.
#include "kinds/kind.h"

#include "core/datafile.h"
#include "core/host.h"
#include "journal/journalwire.h"
#include "core/textcodec.h"
#include "kinds/typed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.h"

namespace zembra {

#ifdef ZEMBRA_TEST_HOOKS
int failingAllocation = -1;
#endif

// The record an object command owns, as the client data of the command.
struct ObjectRecord {
    const Kind& kind;
    std::uint64_t serial = 0;  // which object this is, not only where it lives
    std::vector<std::uint8_t> bytes;
    unsigned generation = 0;  // which opening of the kind's file it was fetched under
    std::vector<std::uint8_t> fetched;  // the record as fetched or last saved: what `unsaved` compares
    Tcl_Interp* interp = nullptr;       // the interpreter whose command owns it
    // The record as the file held it; the saves and bangs of the other object
    // commands of the interpreter keep it up to date (see wroteRecord).
    mutable OnDisk disk;
};

namespace {

// ---- object records -----------------------------------------------------------

using Object = ObjectRecord;

// The host that keeps the object commands of `interp`: its own, or the
// current one for an interpreter that has none (a test that created the kind
// commands alone).
std::set<const Object*>& liveObjects(Tcl_Interp* interp) {
    Host* host = Host::of(interp);
    return (host != nullptr ? *host : currentHost()).objects();
}

// A record of the kind's size, all zeros.
std::vector<std::uint8_t> newRecord(const Kind& k) {
#ifdef ZEMBRA_TEST_HOOKS
    if (failingAllocation >= 0 && failingAllocation-- == 0) throw std::bad_alloc();
#endif
    return std::vector<std::uint8_t>(k.size);
}

void releaseObject(ClientData data) {
    auto* object = static_cast<Object*>(data);
    liveObjects(object->interp).erase(object);
    delete object;
}

// "<prefix><n>" in a buffer of its own; a record identifier is a 16-bit number.
struct ObjectName {
    char text[32];
    ObjectName(const char* prefix, int n) {
        std::size_t len = std::strlen(prefix);
        if (len > sizeof text - 8) len = sizeof text - 8;
        std::memcpy(text, prefix, len);
        *std::to_chars(text + len, text + sizeof text - 1, n).ptr = '\0';
    }
};

// The result "<kind><n><word>" ("ship28 saved"), made without a format.
void resultWithWord(Tcl_Interp* interp, const ObjectName& name, const char* word) {
    char text[sizeof name.text + 16];
    std::size_t n = std::strlen(name.text), w = std::strlen(word);
    std::memcpy(text, name.text, n);
    std::memcpy(text + n, word, std::min(w, sizeof text - n));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(std::min(n + w, sizeof text))));
}

void appendId(Tcl_Interp* interp, int n) {
    char buf[16];
    *std::to_chars(buf, buf + sizeof buf - 1, n).ptr = '\0';
    Tcl_AppendElement(interp, buf);
}

// ---- the subcommands ------------------------------------------------------------

int helpSub(Tcl_Interp* interp, const Kind& k, int, const char**) {
    setResult(interp, k.usage);
    return TCL_OK;
}

// A new object record of the kind for a command of `interp`, its record all zeros.
std::unique_ptr<Object> newObject(Tcl_Interp* interp, const Kind& k) {
    Host* host = Host::of(interp);
    std::uint64_t serial = (host != nullptr ? *host : currentHost()).newSerial();
    return std::make_unique<Object>(Object{k, serial, newRecord(k), 0, {}, interp, {}});
}

// Makes `object`, holding record n against `asFile` (the record as the file
// holds it, as a fetch gives it), the object command "<kind><n>" (replacing
// one of that name), whose name is the result.
int install(Tcl_Interp* interp, const Kind& k, int n, std::unique_ptr<Object> object, std::vector<std::uint8_t> asFile) {
    if (k.generation != nullptr) object->generation = k.generation();
    object->fetched = asFile;
    object->disk.bytes = std::move(asFile);
    ObjectName name(k.name, n);
    liveObjects(interp).insert(object.get());
    Tcl_CreateCommand(interp, name.text, ObjectCmd, object.release(), releaseObject);
    setResult(interp, name.text);
    return TCL_OK;
}

// get n: record n into the new object command "<kind><n>" (replacing, and
// releasing unsaved, one that exists), whose name is the result.
int getSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    int n = 0;
    if (!readRecordId(interp, argc, argv, &n)) return TCL_ERROR;
    std::unique_ptr<Object> object = newObject(interp, k);
    if (!k.fetch(n, object->bytes)) return storeResult(interp, k.text, TCL_ERROR);
    std::vector<std::uint8_t> asFile = object->bytes;
    return install(interp, k, n, std::move(object), std::move(asFile));
}

// free n: deletes "<kind><n>" without saving; "<kind><n> deleted" either way.
int freeSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    int n = 0;
    if (!readRecordId(interp, argc, argv, &n)) return TCL_ERROR;
    ObjectName name(k.name, n);
    Tcl_DeleteCommand(interp, name.text);
    resultWithWord(interp, name, " deleted");
    return TCL_OK;
}

// Adds record n to what list or enum gives: its identifier, or its short form
// (the kind's line for no record when `rec` is empty).
void report(Tcl_Interp* interp, const Kind& k, bool enumerate, int n, ConstBytes rec) {
    if (enumerate) {
        appendId(interp, n);
        return;
    }
    k.list(rec);
    appendResultFromBytes(interp, k.text.c_str());
}

// -loc of a kind that finds its record by position: the one record there,
// whatever its owner; nothing when there is none.
void reportLocated(Tcl_Interp* interp, const Kind& k, bool enumerate, const ListOption& opt, Bytes rec) {
    int n = k.locate(opt.x, opt.y);
    if (n == 0) return;
    report(interp, k, enumerate, n, !enumerate && k.fetch(n, rec) ? ConstBytes(rec) : ConstBytes());
}

// The walk over records 1..500 for list and enum: each record that the kind's
// rule selects is reported; one that cannot be fetched gets the kind's line on
// standard output (none in a quiet walk).
void walk(Tcl_Interp* interp, const Kind& k, bool enumerate, const ListOption& opt, Bytes rec) {
    bool quiet = opt.kind == ListOption::Free && k.quietFree;
    // The file is read once for the walk, after the fetch has looked at its name.
    struct AllAtOnce {
        RecordFile* file;
        explicit AllAtOnce(RecordFile* f) : file(f) {
            if (file != nullptr) file->readAllAtOnce(true);
        }
        ~AllAtOnce() {
            if (file != nullptr) file->readAllAtOnce(false);
        }
    } once(k.records != nullptr ? &k.records() : nullptr);
    for (int n = 1; n <= kRecords; ++n) {
        if (k.fetch(n, rec)) {
            if (k.select(rec, opt)) report(interp, k, enumerate, n, rec);
        } else if (!quiet) {
            char line[64];
            std::snprintf(line, sizeof line, k.fetchFailure, n);
            writeStdout(line);
        }
    }
}

// A coordinate of -loc under strict reading.
bool strictCoordinate(Tcl_Interp* interp, const char* w, std::int16_t* c) {
    long v = 0;
    if (!wholeNumber(interp, w, -32768, 32767, "coordinate", &v)) return false;
    *c = static_cast<std::int16_t>(v);
    return true;
}

// The option of list and enum under strict reading: one of the options (or
// the beginning of one), followed by exactly its values; `command` is
// "<kind> list" or "<kind> enum", for the message of a wrong count.
bool strictListOption(Tcl_Interp* interp, const std::string& command, int argc, const char** argv, ListOption* opt) {
    *opt = ListOption{};
    if (argc < 3) return true;
    static constexpr const char* sorted[] = {"-all", "-free", "-loc", "-player"};
    static constexpr ListOption::Kind kinds[] = {ListOption::All, ListOption::Free, ListOption::Loc, ListOption::Player};
    int i = 0;
    if (!chooseWord(interp, argv[2], sorted, "option", &i)) return false;
    std::string use = command + " " + sorted[i];
    opt->kind = kinds[i];
    switch (opt->kind) {
        case ListOption::All: return argc == 3 || wrongArgs(interp, use);
        case ListOption::Free:
            opt->player = 0;
            return argc == 3 || wrongArgs(interp, use);
        case ListOption::Player: {
            if (argc == 3) return missingValue(interp, sorted[i]);
            if (argc > 4) return wrongArgs(interp, use + " P");
            long p = 0;
            if (!wholeNumber(interp, argv[3], 1, kPlayers, "player", &p)) return false;
            opt->player = static_cast<int>(p);
            return true;
        }
        case ListOption::Loc: {
            if (argc == 3) return missingValue(interp, sorted[i]);
            if (argc == 5) return strictCoordinate(interp, argv[3], &opt->x) && strictCoordinate(interp, argv[4], &opt->y);
            int n = 0;
            const char** xy = nullptr;
            bool pair = argc == 4 && Tcl_SplitList(nullptr, argv[3], &n, &xy) == TCL_OK && n == 2;
            bool ok = pair && strictCoordinate(interp, xy[0], &opt->x) && strictCoordinate(interp, xy[1], &opt->y);
            if (xy != nullptr) Tcl_Free(reinterpret_cast<char*>(xy));
            return pair ? ok : wrongArgs(interp, use + " X Y");
        }
    }
    return true;
}

// list and enum: the records that the option selects, in ascending order, read
// from the file (not from object commands), as short forms or identifiers.
int listSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv, bool enumerate) {
    ListOption opt;
    if (strictEditing(interp)) {
        if (!strictListOption(interp, std::string(k.name) + (enumerate ? " enum" : " list"), argc, argv, &opt))
            return TCL_ERROR;
    } else if (!readListOption(interp, argc, argv, k.locMissing, &opt)) {
        return TCL_ERROR;
    }
    if (opt.kind == ListOption::Free && !enumerate && k.listFreeRefusal != nullptr) {
        setResult(interp, k.listFreeRefusal);
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    std::vector<std::uint8_t> rec = newRecord(k);
    if (opt.kind == ListOption::Loc && k.locate != nullptr)
        reportLocated(interp, k, enumerate, opt, rec);
    else
        walk(interp, k, enumerate, opt, rec);
    return TCL_OK;
}

int listOnly(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    return listSub(interp, k, argc, argv, false);
}
int enumOnly(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    return listSub(interp, k, argc, argv, true);
}

// Refuses a command that would write in a host opened read-only: the result
// `format` with the kind's name and why, errorCode ZEMBRA READONLY.
int readOnlyRefusal(Tcl_Interp* interp, const char* format, const char* name) {
    setResultf(interp, format, name, kReadOnlyText);
    Tcl_SetErrorCode(interp, "ZEMBRA", "READONLY", static_cast<char*>(nullptr));
    return TCL_ERROR;
}

// The identifiers of the records of kind `k` that object commands of the interpreter hold.
std::set<int> heldRecords(Tcl_Interp* interp, const Kind& k) {
    std::set<int> ids;
    for (const Object* o : liveObjects(interp))
        if (o->interp == interp && &o->kind == &k) ids.insert(recordId(k, o->disk.bytes));
    return ids;
}

// Record n as a fetch gives it: the bytes of the file, the identifier word
// set to n.
std::vector<std::uint8_t>& asFetched(const Kind& k, int n, std::vector<std::uint8_t>& rec) {
    if (sword(rec.data(), k.idOffset) != n) setWord(rec.data(), k.idOffset, static_cast<std::uint16_t>(n));
    return rec;
}

// The interpreter wrote record n of kind `k`, which held `before` and holds
// `after` now: its object commands (but `except`) that knew the file as
// holding `before` know it as holding `after`, so that of two object
// commands of one interpreter the later save wins, as it always has. One
// that knew other bytes stays behind: its save is refused.
void wroteRecord(Tcl_Interp* interp, const Kind& k, int n, ConstBytes before, ConstBytes after, const OnDisk* except) {
    for (const Object* o : liveObjects(interp)) {
        OnDisk& d = o->disk;
        if (o->interp != interp || &o->kind != &k || &d == except || recordId(k, d.bytes) != n) continue;
        if (std::equal(d.bytes.begin(), d.bytes.end(), before.begin(), before.end()))
            d.bytes.assign(after.begin(), after.end());
    }
}

// The first line of a store's text: the first file error of a failed save.
std::string firstLine(const StoreText& text) {
    std::string s = text.c_str();
    return s.substr(0, s.find('\n'));
}

// How many records bang would clear: the owned ones that the save rules do
// not keep once cleared.
int bangCount(const Kind& k, Bytes rec) {
    int n = 0;
    for (int i = 1; i <= kRecords; ++i) {
        if (!k.fetch(i, rec) || word(rec.data(), k.playerOffset) == 0) continue;
        k.clear(rec, i);
        if (k.keeps == nullptr || !k.keeps(rec)) ++n;
    }
    return n;
}

// What bang asks a person at a terminal before it clears anything; none
// when there is nothing to clear.
std::string bangQuestion(const Kind& k, Bytes rec) {
    int n = bangCount(k, rec);
    if (n == 0) return {};
    return std::string(k.name) + " bang clears " + std::to_string(n) + " " + (n == 1 ? k.noun : k.nouns) +
           ". Clear them all? Type yes to go on: ";
}

// bang: clears every owned record of the file to what an empty slot holds and
// saves it. Empty slots, records that cannot be fetched and records that the
// save rules keep or refuse are passed over; a save that fails on a file
// error makes the command fail with "<kind> bang: N <nouns> not cleared,
// <first error>", and every record that was cleared stays cleared.
//
// Under the journal the whole bang is one step: the planning pass fetches and
// clears the records and plans their saves; the writing pass saves the same
// cleared records.
int bangSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    if (argc != 2 && strictEditing(interp)) return wrongArgs(interp, std::string(k.name) + " bang"), TCL_ERROR;
    if (currentHost().readOnly()) return readOnlyRefusal(interp, "%s bang: nothing cleared, %s", k.name);
    std::vector<std::uint8_t> rec = newRecord(k);
    // Asked before the lock, so that other shells are not held while the user answers.
    if (asksFirst(interp) && !confirmed(interp, bangQuestion(k, rec))) {
        setResultf(interp, "%s bang: nothing cleared, the answer was not yes", k.name);
        Tcl_SetErrorCode(interp, "ZEMBRA", "DECLINED", static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    // The whole file is locked against the saves and undos of others from
    // the first fetch to the last write.
    FileLock lock;
    if (k.records != nullptr && k.records().isOpen() && activeTransaction() == nullptr)
        lock.lock(k.records().descriptor(), 0, 0);
    // The records the interpreter's object commands hold, as the bang found them.
    std::vector<std::pair<int, std::vector<std::uint8_t>>> found;
    std::set<int> held = heldRecords(interp, k);
    int failed = 0;
    std::string firstError;
    auto count = [&](bool saved, const StoreText& text) {
        if (!saved && text.isSystemError() && failed++ == 0) firstError = firstLine(text);
    };
    // Under the journal the records are cleared and their saves planned, and
    // the planned saves made after, as one step.
    auto body = [&](bool) {
        for (int n = 1; n <= kRecords; ++n) {
            if (!k.fetch(n, rec) || word(rec.data(), k.playerOffset) == 0) continue;
            if (held.count(n) != 0) found.emplace_back(n, rec);
            k.clear(rec, n);
            if (k.keeps != nullptr && k.keeps(rec)) continue;
            count(k.save(rec), k.text);
        }
        return true;
    };
    std::string refusal;
    bool done = journalled(commandText(argc, argv), body, refusal, count);
    for (const auto& [n, before] : found) {
        if (k.records != nullptr && k.records().read(n, rec.data()))
            wroteRecord(interp, k, n, before, asFetched(k, n, rec), nullptr);
    }
    if (!done && !refusal.empty()) {
        setResultf(interp, "%s bang: nothing cleared, %s", k.name, systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    if (failed == 0) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    setResultf(interp, "%s bang: %d %s not cleared, %s", k.name, failed, failed == 1 ? k.noun : k.nouns,
               firstError.c_str());
    return TCL_ERROR;
}

// new ...: a new record in the slot that the kind chooses, in the object
// command "<kind><n>" (replacing one of that name, as get does), whose name
// is the result. Nothing is written: the object command holds the record
// unsaved, against the record the file holds there, until its save.
int newSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    std::unique_ptr<Object> object = newObject(interp, k);
    std::vector<std::uint8_t> found = newRecord(k);
    int n = 0;
    if (!k.makeNew(interp, argc, argv, heldRecords(interp, k), &n, found, object->bytes)) return TCL_ERROR;
    return install(interp, k, n, std::move(object), std::move(found));
}

// remove n: clears record n as bang clears an owned record and saves it as
// an empty slot (a ship's position record too), as one journalled step that
// undo takes back; "<kind><n> removed". An empty slot is refused, and so is
// every remove in a host opened read-only. The object commands that knew
// the record as the file held it know it cleared, as after bang.
int removeSub(Tcl_Interp* interp, const Kind& k, int argc, const char** argv) {
    int n = 0;
    if (!readRecordId(interp, argc, argv, &n)) return TCL_ERROR;
    ObjectName name(k.name, n);
    if (currentHost().readOnly()) return readOnlyRefusal(interp, "%s not removed, %s", name.text);
    // The record is locked against the saves and undos of others from the
    // fetch to the last write; a transaction locks the files at its commit.
    FileLock lock;
    if (k.records != nullptr && k.records().isOpen() && k.records().validId(n) && activeTransaction() == nullptr)
        lock.lock(k.records().descriptor(), k.records().offsetOf(n), static_cast<long>(k.records().recordSize()));
    std::vector<std::uint8_t> before = newRecord(k);
    if (!k.fetch(n, before)) return storeResult(interp, k.text, TCL_ERROR);
    if (word(before.data(), k.playerOffset) == 0) {
        setResultf(interp, "%s not removed, its slot in %s is empty", name.text, k.file);
        Tcl_SetErrorCode(interp, "ZEMBRA", "EMPTY", name.text, static_cast<char*>(nullptr));
        return TCL_ERROR;
    }
    std::vector<std::uint8_t> cleared = before;
    k.clear(cleared, n);
    std::vector<std::uint8_t> rec;
    auto body = [&](bool) {
        rec = cleared;
        return k.saveCleared(rec);
    };
    std::string refusal;
    if (!journalled(commandText(argc, argv), body, refusal)) {
        setResultf(interp, "%s not removed, %s", name.text,
                   refusal.empty() ? k.text.c_str() : systemToTcl(refusal.c_str()).c_str());
        return TCL_ERROR;
    }
    wroteRecord(interp, k, n, before, asFetched(k, n, rec), nullptr);
    setResultf(interp, "%s removed", name.text);
    return TCL_OK;
}

using SubProc = int (*)(Tcl_Interp*, const Kind&, int, const char**);

// The subcommands in the order they are recognised: a word names the first
// whose `chars` leading characters it begins with; one of 0 characters only
// the whole word, and only for a kind that has it (new and remove came after
// the others, so no word that named none of them before names one now).
// The row is what help shows of it ("<kind>" standing for the kind's name)
// and whether it needs a host (every one does: a kind command refuses
// while no host is open) and writes.
struct Subcommand : CommandRow {
    std::size_t chars;
    Sub sub;
    SubProc run;
};
constexpr Subcommand subcommands[] = {
    {{"?", nullptr, "the usage of the command", true, false}, 1, Sub::Help, helpSub},
    {{"get", "N", "fetches record N into the object command <kind>N", true, false}, 3, Sub::Get, getSub},
    {{"enum", "?OPTION?", "the identifiers of the records the option selects", true, false}, 4, Sub::Enum, enumOnly},
    {{"free", "N", "deletes <kind>N, its changes unsaved", true, false}, 4, Sub::Free, freeSub},
    {{"list", "?OPTION?", "the short forms of the records the option selects", true, false}, 4, Sub::List, listOnly},
    {{"bang", nullptr, "clears every owned record to an empty slot and saves it", true, true}, 4, Sub::Bang, bangSub},
    {{"new", nullptr, "a new record, unsaved, in the object command <kind>N", true, false}, 0, Sub::New, newSub},
    {{"remove", "N", "clears record N to an empty slot and saves it, as bang clears them all", true, true}, 0,
     Sub::Remove, removeSub},
};
// How many of the subcommands every kind has: those before new.
constexpr std::size_t kCommonSubcommands = 6;
static_assert(std::size(subcommands) == kCommonSubcommands + 2 && subcommands[kCommonSubcommands - 1].chars > 0 &&
                  subcommands[kCommonSubcommands].chars == 0,
              "the subcommands of every kind come first, new and remove (whole words only) after them");

// Whether kind `k` has subcommand `sub`.
bool hasSubcommand(const Kind& k, Sub sub) {
    if (sub == Sub::New) return k.makeNew != nullptr;
    if (sub == Sub::Remove) return k.saveCleared != nullptr;
    return true;
}

// The words of the table, in an array of their own for the span that completion reads.
constexpr auto subcommandNames = [] {
    std::array<const char*, std::size(subcommands)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = subcommands[i].name;
    return out;
}();

// The subcommand that `w` names; with a kind, new and remove only when it has them.
const Subcommand* findSubcommand(const char* w, const Kind* k = nullptr) {
    for (const Subcommand& s : subcommands) {
        if (s.chars == 0 ? std::strcmp(w, s.name) == 0 && (k == nullptr || hasSubcommand(*k, s.sub))
                         : beginsWith(w, s.name, s.chars))
            return &s;
    }
    return nullptr;
}

// The subcommand as strict reading takes it: a whole word or the beginning
// of one (new and remove whole only); none with the error naming the word
// and the words it must be.
const Subcommand* strictSubcommand(Tcl_Interp* interp, const Kind& k, const char* w) {
    static constexpr const char* common[] = {"bang", "enum", "free", "get", "list", "?"};
    static constexpr const char* creating[] = {"bang", "enum", "free", "get", "list", "new", "remove", "?"};
    bool both = hasSubcommand(k, Sub::New) && hasSubcommand(k, Sub::Remove);
    std::span<const char* const> sorted = both ? std::span<const char* const>(creating) : std::span<const char* const>(common);
    int i = 0;
    if (!chooseWord(interp, w, sorted, "subcommand", &i)) return nullptr;
    for (const Subcommand& s : subcommands) {
        if (std::strcmp(s.name, sorted[static_cast<std::size_t>(i)]) != 0) continue;
        if (s.chars == 0 && std::strcmp(w, s.name) != 0) break;  // the beginning of new or remove names neither
        return &s;
    }
    std::string msg = std::string("bad subcommand \"") + w + "\": must be ";
    for (std::size_t j = 0; j < sorted.size(); ++j) {
        if (j > 0) msg += j + 1 == sorted.size() ? " or " : ", ";
        msg += sorted[j];
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
    usageCode(interp, "subcommand", w);
    return nullptr;
}

// ---- the steps every object command has ------------------------------------------

// print, dump and list: the form in the store's text is the result.
Step formStep(Words& w, void (*form)(ConstBytes)) {
    form(w.rec);
    setResultFromBytes(w.interp, w.kind.text.c_str());
    return Step::Done;
}

// A save's look at record `id` in the kind's file, under a lock on it that
// `lock` holds until the save is done: false when the file holds other
// bytes there than when the record was fetched (or last saved by this
// interpreter), or when an undo changed the record since. A record that
// cannot be locked or read is let through: the save meets the same trouble
// and says so.
bool stillAsFetched(Words& w, int id, FileLock& lock) {
    const Kind& k = w.kind;
    if (w.disk == nullptr) return true;
    if (w.disk->undone) return false;
    if (k.records == nullptr) return true;
    RecordFile& f = k.records();
    if (!f.isOpen() || !f.validId(id)) return true;
    // Inside a transaction the record is read as it sees it; its commit
    // locks and checks the files once.
    if (activeTransaction() == nullptr) lock.lock(f.descriptor(), f.offsetOf(id), static_cast<long>(f.recordSize()));
    std::array<std::uint8_t, 256> onStack;
    std::vector<std::uint8_t> onHeap;
    std::uint8_t* now = k.size <= onStack.size() ? onStack.data() : (onHeap.resize(k.size), onHeap.data());
    if (!f.read(id, now)) return true;
    // The save's own read of the record's old bytes takes these, read under the lock.
    if (lock.held()) f.keepRead(f.offsetOf(id), now, k.size);
    // As a fetch gives it: the identifier word set to the slot's number.
    if (sword(now, k.idOffset) != id) setWord(now, k.idOffset, static_cast<std::uint16_t>(id));
    return std::equal(now, now + k.size, w.disk->bytes.begin(), w.disk->bytes.end());
}

// save: "<kind><n> saved", or as an error "<kind><n> not saved, " and why.
Step saveStep(Words& w) {
    const Kind& k = w.kind;
    int id = recordId(k, w.rec);
    if (currentHost().readOnly()) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%d", k.name, id);
        readOnlyRefusal(w.interp, "%s not saved, %s", name);
        return Step::Fail;
    }
    if (k.generation != nullptr && w.generation != k.generation()) {
        setResultf(w.interp, "%s%d not saved, %s was replaced since it was opened; get the %s again", k.name, id,
                   k.file, k.noun);
        return Step::Fail;
    }
    if (w.strict) {
        Tcl_Obj* findings = Tcl_NewListObj(0, nullptr);
        Tcl_IncrRefCount(findings);
        checkRecord(k, readCheckContext(), w.rec, findings, true);
        int n = 0;
        Tcl_ListObjLength(nullptr, findings, &n);
        if (n > 0) {
            Tcl_SetObjResult(w.interp, Tcl_ObjPrintf("%s%d not saved, check finds: %s", k.name, id, Tcl_GetString(findings)));
            valueCode(w.interp, "check", (k.name + std::to_string(id)).c_str());
            Tcl_DecrRefCount(findings);
            return Step::Fail;
        }
        Tcl_DecrRefCount(findings);
    }
    // The record stays locked from the look at it to the last write, so that
    // no save or undo of another process comes between.
    FileLock lock;
    if (!stillAsFetched(w, id, lock)) {
        setResultf(w.interp, "%s%d not saved, %s changed since %s%d was fetched; get the %s again", k.name, id, k.file,
                   k.name, id, k.noun);
        Tcl_SetErrorCode(w.interp, "ZEMBRA", "CHANGED", k.file, static_cast<char*>(nullptr));
        return Step::Fail;
    }
    // Under the journal the save is planned on a copy (the store's checks and
    // changes to the record), then its planned writes are made.
    // (A record fits a buffer on the stack; the body's state is one pointer,
    // which the function object holds without an allocation.)
    std::array<std::uint8_t, 256> onStack;
    std::vector<std::uint8_t> onHeap;
    struct Plan {
        const Kind& k;
        Words& w;
        Bytes copy;
        bool made = false;
    } plan{k, w, k.size <= onStack.size() ? Bytes(onStack.data(), k.size) : (onHeap.resize(k.size), Bytes(onHeap))};
    auto body = [p = &plan](bool writing) {
        if (writing) return p->k.save(p->w.rec);
        std::copy(p->w.rec.begin(), p->w.rec.end(), p->copy.begin());
        p->made = true;
        return p->k.save(p->copy);
    };
    std::string refusal;
    // Inside a transaction the step is the transaction's, named at its commit.
    bool saved = journalled(activeTransaction() != nullptr ? std::string() : commandText(w.argc, w.argv), body, refusal);
    if (plan.made) std::copy(plan.copy.begin(), plan.copy.end(), w.rec.begin());  // as the store left it
    if (saved) {
        if (w.fetched != nullptr) w.fetched->assign(w.rec.begin(), w.rec.end());
        if (w.disk != nullptr) {
            wroteRecord(w.interp, k, id, w.disk->bytes, w.rec, w.disk);
            w.disk->bytes.assign(w.rec.begin(), w.rec.end());
        }
        resultWithWord(w.interp, ObjectName(k.name, id), " saved");
        return Step::Done;
    }
    // A refusal of the journal names its file, whose name is bytes of the system's encoding.
    setResultf(w.interp, "%s%d not saved, %s", k.name, id,
               refusal.empty() ? k.text.c_str() : systemToTcl(refusal.c_str()).c_str());
    return Step::Fail;
}

// free: deletes this command, which releases its record unsaved; nothing may
// touch the record afterwards.
Step freeStep(Words& w) {
    ObjectName name(w.kind.name, recordId(w.kind, w.rec));
    Tcl_ResetResult(w.interp);
    Tcl_DeleteCommand(w.interp, name.text);
    return Step::Done;
}

// What a field can hold: 16 or 32 bits, signed or unsigned by how get shows it.
void fieldBounds(const Field& f, long* lo, long* hi) {
    bool sign = f.show == Show::Signed;
    if (f.width == 4) {
        *lo = sign ? -2147483648L : 0;
        *hi = sign ? 2147483647L : 4294967295L;
    } else {
        *lo = sign ? -32768 : 0;
        *hi = sign ? 32767 : 65535;
    }
}

// A number field: the value read as atol reads it, stored as 16 or 32 bits.
Step fieldStep(Words& w, const Field& f, const char* keyword) {
    const char* v = w.value();
    if (v == nullptr) return Step::Fail;
    long lo = 0, hi = 0, n = 0;
    fieldBounds(f, &lo, &hi);
    if (!w.number(keyword, v, lo, hi, &n)) return Step::Fail;
    setField(w.rec.data(), f, n);
    return Step::Next;
}

Step step(Words& w, int token, const char* keyword) {
    switch (token) {
        case T_PRINT:
        case T_DUMP: return formStep(w, w.kind.print);
        case T_LIST: return formStep(w, w.kind.list);
        case T_SAVE: return saveStep(w);
        case T_FREE: return freeStep(w);
        default: break;
    }
    if (!canStep(abilityOf(w.kind, token))) return Step::Unsupported;
    Step own = w.kind.step(w, token);
    if (own != Step::NotOwn) return own;
    if (const Field* f = findField(w.kind.fields, token)) return fieldStep(w, *f, keyword);
    return Step::Unsupported;
}

constexpr Token commonTokens[] = {T_PRINT, T_DUMP, T_LIST, T_SAVE, T_FREE};

int notFound(Tcl_Interp* interp, const char* word) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "command '", word, "' not found", static_cast<char*>(nullptr));
    usageCode(interp, "word", word);
    return TCL_ERROR;
}

int unsupported(Tcl_Interp* interp, const char* word) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "command '", word, "' unsupported.\n", static_cast<char*>(nullptr));
    usageCode(interp, "word", word);
    return TCL_ERROR;
}

// The word loop: from the second word on, each word is looked up in the
// keyword table and its step carried out; an empty result when they are used up.
//
// Under strict editing the words work on a copy of the record, which becomes
// the object's record only when every word went through: a command that fails
// changes nothing. (free deletes the object: its copy is dropped with it.)
int runWords(Tcl_Interp* interp, Object& object, int argc, const char** argv) {
    Tcl_ResetResult(interp);
    bool strict = strictEditing(interp);
    std::vector<std::uint8_t> copy;
    if (strict) copy = object.bytes;
    Words w{interp, object.kind, strict ? Bytes(copy) : Bytes(object.bytes), argc, argv, 1, object.generation, strict,
            &object.fetched, &object.disk};
    auto kept = [&](int code) {
        if (strict && code == TCL_OK) object.bytes = copy;
        return code;
    };
    while (w.next < argc) {
        const char* keyword = argv[w.next++];
        std::int16_t token = findToken(keyword);
        if (token < 0 || (strict && !wholeKeyword(keyword, token))) return notFound(interp, keyword);
        switch (step(w, token, keyword)) {
            case Step::Next:
            case Step::NotOwn: break;
            case Step::Done: return token == T_FREE ? TCL_OK : kept(TCL_OK);
            case Step::Fail: return TCL_ERROR;
            case Step::Unsupported: return unsupported(interp, keyword);
        }
    }
    return kept(TCL_OK);
}

// get [word]: the value that the word (loc without one) names; the kind's
// unknown value for a word that get does not read.
int getValue(Tcl_Interp* interp, const Kind& k, ConstBytes rec, int token) {
    Tcl_ResetResult(interp);
    if (canRead(abilityOf(k, token))) {
        if (k.value(interp, rec, token)) return TCL_OK;
        if (const Field* f = findField(k.fields, token)) {
            fieldResult(interp, rec.data(), *f);
            return TCL_OK;
        }
    }
    setResult(interp, k.unknownValue);
    return TCL_OK;
}

int kindCommand(const Kind& k, Tcl_Interp* interp, int argc, const char** argv) {
    beginFileChecks();
    if (const StoreText* why = k.open()) return storeResult(interp, *why, TCL_ERROR);
    if (argc < 2) {
        setResult(interp, "wrong # args");
        usageCode(interp, "args");
        return TCL_ERROR;
    }
    if (strictEditing(interp)) {
        const Subcommand* s = strictSubcommand(interp, k, argv[1]);
        return s != nullptr ? s->run(interp, k, argc, argv) : TCL_ERROR;
    }
    if (const Subcommand* s = findSubcommand(argv[1], &k)) return s->run(interp, k, argc, argv);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

// An object command under strict reading: "?" and "get" only as whole
// words, get of a word it reads, and the words of the loop whole.
int strictObjectCommand(Object& object, Tcl_Interp* interp, int argc, const char** argv) {
    const Kind& k = object.kind;
    if (std::strcmp(argv[1], "?") == 0) {
        setResult(interp, k.objectUsage);
        return TCL_OK;
    }
    if (std::strcmp(argv[1], "get") == 0) {
        if (argc > 3) return wrongArgs(interp, k.name + std::to_string(recordId(k, object.bytes)) + " get ?word?"), TCL_ERROR;
        if (argc == 2) return getValue(interp, k, object.bytes, T_LOC);
        std::vector<const char*> reads = getWordsOf(k);
        int token = findToken(argv[2]);
        bool known = token >= 0 && wholeKeyword(argv[2], token) &&
                     std::any_of(reads.begin(), reads.end(), [token](const char* r) { return findToken(r) == token; });
        if (!known) return notFound(interp, argv[2]);
        return getValue(interp, k, object.bytes, token);
    }
    return runWords(interp, object, argc, argv);
}

int objectCommand(Object& object, Tcl_Interp* interp, int argc, const char** argv) {
    beginFileChecks();
    const Kind& k = object.kind;
    if (argc < 2) {
        k.print(object.bytes);
        setResultFromBytes(interp, k.text.c_str());
        return TCL_OK;
    }
    // configure, cget and describe: words that no row of the keyword table reaches.
    OptionTarget target{k.options, k.describe, k.name, recordId(k, object.bytes)};
    if (int code = TCL_OK; optionCommand(interp, target, object.bytes, argc, argv, &code)) return code;
    if (strictEditing(interp)) return strictObjectCommand(object, interp, argc, argv);
    if (argv[1][0] == '?') {
        setResult(interp, k.objectUsage);
        return TCL_OK;
    }
    if (beginsWith(argv[1], "get", 3)) {
        int token = argc > 2 ? int{findToken(argv[2])} : int{T_LOC};  // the default word of get
        return getValue(interp, k, object.bytes, token);
    }
    return runWords(interp, object, argc, argv);
}

}  // namespace

// ---- the procedures -----------------------------------------------------------------

std::function<void()> objectsRestorer(Tcl_Interp* interp) {
    struct Held {
        const Object* object;
        std::uint64_t serial;
        std::vector<std::uint8_t> fetched;
        OnDisk disk;
    };
    std::vector<Held> held;
    for (const Object* o : liveObjects(interp))
        if (o->interp == interp) held.push_back({o, o->serial, o->fetched, o->disk});
    return [interp, held = std::move(held)] {
        for (const Object* c : liveObjects(interp)) {
            if (c->interp != interp) continue;
            auto* o = const_cast<Object*>(c);
            auto was = std::find_if(held.begin(), held.end(),
                                    [&](const Held& h) { return h.object == o && h.serial == o->serial; });
            if (was != held.end()) {
                o->fetched = was->fetched;
                o->disk = was->disk;
                continue;
            }
            std::vector<std::uint8_t> rec(o->kind.size);
            if (!o->kind.fetch(recordId(o->kind, o->bytes), rec)) continue;
            o->fetched = rec;
            o->disk.bytes = rec;
            o->disk.undone = false;
        }
    };
}

std::vector<std::string> unsavedObjects(Tcl_Interp* interp) {
    std::vector<std::pair<std::pair<std::string_view, int>, std::string>> found;
    for (const Object* o : liveObjects(interp)) {
        if (o->interp != interp || o->bytes == o->fetched) continue;
        int id = recordId(o->kind, o->fetched);
        found.push_back({{o->kind.name, id}, o->kind.name + std::to_string(id)});
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

void recordUndone(Tcl_Interp* interp, const char* kind, int id) {
    for (const Object* o : liveObjects(interp))
        if (o->interp == interp && std::strcmp(o->kind.name, kind) == 0 && recordId(o->kind, o->disk.bytes) == id)
            o->disk.undone = true;
}

// Each runs on the host of its interpreter: an object command saves into the
// host it was fetched from, which is its interpreter's (closing or opening a
// host deletes the object commands).
int KindCmd(ClientData kind, Tcl_Interp* interp, int argc, const char** argv) {
    HostScope scope(interp);
    return guarded(interp, [&] { return kindCommand(*static_cast<const Kind*>(kind), interp, argc, argv); });
}

int ObjectCmd(ClientData object, Tcl_Interp* interp, int argc, const char** argv) {
    HostScope scope(interp);
    return guarded(interp, [&] { return objectCommand(*static_cast<Object*>(object), interp, argc, argv); });
}

void createKindCommand(Tcl_Interp* interp, const Kind& kind) {
    Tcl_CreateCommand(interp, kind.name, KindCmd, const_cast<Kind*>(&kind), nullptr);
}

// ---- shared pieces --------------------------------------------------------------------

Sub chooseSub(const char* word) {
    const Subcommand* s = findSubcommand(word);
    return s != nullptr ? s->sub : Sub::Unknown;
}

Sub chooseSub(const Kind& k, const char* word) {
    const Subcommand* s = findSubcommand(word, &k);
    return s != nullptr ? s->sub : Sub::Unknown;
}

std::span<const char* const> subcommandWords() { return std::span(subcommandNames).first(kCommonSubcommands); }
std::span<const Token> commonWords() { return commonTokens; }

std::vector<const char*> subcommandWordsOf(const Kind& k) {
    std::vector<const char*> words;
    for (const Subcommand& s : subcommands)
        if (hasSubcommand(k, s.sub)) words.push_back(s.name);
    return words;
}

const CommandRow* subcommandOf(const Kind& k, const char* word) { return findSubcommand(word, &k); }

std::vector<CommandRow> subcommandRowsOf(const Kind& k) {
    std::vector<CommandRow> rows;
    for (const Subcommand& s : subcommands) {
        if (!hasSubcommand(k, s.sub)) continue;
        CommandRow h = s;
        if (s.sub == Sub::New) {
            h.args = k.newArgs;
            if (k.newDoes != nullptr) h.does = k.newDoes;
        }
        rows.push_back(h);
    }
    return rows;
}

namespace {

bool contains(std::span<const Token> tokens, int token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

// The words of the keyword table whose tokens `takes` accepts, in its order.
template <class Takes>
std::vector<const char*> keywordsWhere(Takes takes) {
    std::vector<const char*> words;
    for (const Keyword* row = commands; row->token != T_END_MARKER; ++row)
        if (row->word[0] != '\0' && takes(row->token)) words.push_back(row->word);
    return words;
}

}  // namespace

Can abilityOf(const Kind& k, int token) {
    for (const OwnWord& o : k.ownWords)
        if (o.token == token) return o.can;
    if (const Field* f = findField(k.fields, token)) return f->can;
    return contains(commonWords(), token) ? Can::Acts : Can{};
}

std::vector<const char*> objectWordsOf(const Kind& k) {
    return keywordsWhere([&k](int t) { return abilityOf(k, t) != Can{}; });
}

// What `step` and the word loop accept: the words that set or act.
std::vector<const char*> stepWordsOf(const Kind& k) {
    return keywordsWhere([&k](int t) { return canStep(abilityOf(k, t)); });
}

// What getValue answers from the record: the words that get reads.
std::vector<const char*> getWordsOf(const Kind& k) {
    return keywordsWhere([&k](int t) { return canRead(abilityOf(k, t)); });
}

bool Words::number(const char* keyword, const char* v, long lo, long hi, long* out) {
    if (!strict) {
        *out = readNumber(v);
        return true;
    }
    Tcl_Obj* obj = Tcl_NewStringObj(v, -1);
    Tcl_IncrRefCount(obj);
    Tcl_WideInt n = 0;
    Tcl_ResetResult(interp);
    int code = Tcl_GetWideIntFromObj(interp, obj, &n);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) {
        std::string why = Tcl_GetStringResult(interp);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: %s", keyword, why.c_str()));
        valueCode(interp, keyword, v);
        return false;
    }
    if (n < lo || n > hi) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: %s is outside %ld..%ld, what the field holds", keyword, v, lo, hi));
        valueCode(interp, keyword, v);
        return false;
    }
    *out = static_cast<long>(n);
    return true;
}

bool Words::text(const char* keyword, const char* v, std::size_t width) {
    if (!strict) return true;
    int chars = Tcl_NumUtfChars(v, -1);
    if (chars <= static_cast<int>(width)) return true;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: \"%s\" is longer than %d characters", keyword, v, static_cast<int>(width)));
    valueCode(interp, keyword, v);
    return false;
}

bool objectRecord(Tcl_Interp* interp, const char* name, const Kind** kind, ConstBytes* rec) {
    Tcl_CmdInfo info;
    if (Tcl_GetCommandInfo(interp, name, &info) == 0 || info.isNativeObjectProc || info.proc != ObjectCmd) return false;
    const Object* object = static_cast<const Object*>(info.clientData);
    *kind = &object->kind;
    *rec = object->bytes;
    return true;
}

const char* Words::value() {
    if (next >= argc) {
        setResult(interp, "Wrong # arguments");
        usageCode(interp, "args");
        return nullptr;
    }
    return argv[next++];
}

bool readRecordId(Tcl_Interp* interp, int argc, const char** argv, int* n) {
    if (argc != 3) {
        setResult(interp, "wrong # args");
        usageCode(interp, "args");
        return false;
    }
    if (strictEditing(interp)) {
        long id = 0;
        if (!wholeNumber(interp, argv[2], 1, kRecords, "id", &id)) return false;
        *n = static_cast<int>(id);
        return true;
    }
    int id = slow16(readNumber(argv[2]));
    if (id < 1 || id > kRecords) {
        setResult(interp, "bad id; must be between 1 and 500");
        valueCode(interp, "id", argv[2]);
        return false;
    }
    *n = id;
    return true;
}

namespace {

// Splits "x y" at its first blank; false when it holds none.
bool splitPosition(const char* word, std::int16_t* x, std::int16_t* y) {
    const char* blank = std::strchr(word, ' ');
    if (blank == nullptr) return false;
    std::string before(word, blank);
    *x = slow16(readNumber(before.c_str()));
    *y = slow16(readNumber(blank + 1));
    return true;
}

}  // namespace

namespace {

// The options in the order they are recognised.
constexpr ListOptionWord listOptions[] = {
    {"-all", 4, ListOption::All, nullptr},
    {"-player", 5, ListOption::Player, "P"},
    {"-loc", 4, ListOption::Loc, "X Y"},
    {"-free", 5, ListOption::Free, nullptr},
};

}  // namespace

std::span<const ListOptionWord> listOptionWords() { return listOptions; }

bool readListOption(Tcl_Interp* interp, int argc, const char** argv, LocMissing missing, ListOption* opt) {
    *opt = ListOption{};
    if (argc < 3) return true;
    const char* w = argv[2];
    const ListOptionWord* named = nullptr;
    for (const ListOptionWord& o : listOptions)
        if (named == nullptr && beginsWith(w, o.word, o.chars)) named = &o;
    if (named == nullptr || named->kind == ListOption::All) return true;
    if (named->kind == ListOption::Player) {
        opt->kind = ListOption::Player;
        if (argc >= 4) {
            int p = slow16(readNumber(argv[3]));
            if (isPlayer(p)) opt->player = p;
        }
        if (opt->player < 0) opt->kind = ListOption::All;
        return true;
    }
    if (named->kind == ListOption::Loc) {
        opt->kind = ListOption::Loc;
        if (argc >= 5) {
            opt->x = slow16(readNumber(argv[3]));
            opt->y = slow16(readNumber(argv[4]));
            return true;
        }
        if (argc == 4 && splitPosition(argv[3], &opt->x, &opt->y)) return true;
        if (argc == 3 && missing == LocMissing::Origin) return true;
        setResult(interp, "wrong # of arguments");
        return false;
    }
    opt->kind = ListOption::Free;
    opt->player = 0;
    return true;
}

const Field* findField(std::span<const Field> fields, int token) {
    for (const Field& f : fields)
        if (f.token == token) return &f;
    return nullptr;
}

void setField(std::uint8_t* rec, const Field& f, long value) {
    if (f.width == 4)
        setDword(rec, f.offset, low32(value));
    else
        setWord(rec, f.offset, low16(value));
}

void fieldResult(Tcl_Interp* interp, const std::uint8_t* rec, const Field& f) {
    setResultf(interp, "%ld", fieldValue(rec, f));
}

}  // namespace zembra
