// The kind command of every kind (ship get 203, planet list -player 3, base
// bang), run by the kind's descriptor: its table of subcommands and each
// subcommand, and the table's words and rows for help and completion.
#include "kinds/kind.h"

#include "core/datafile.h"
#include "core/host.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "journal/journalwire.h"
#include "kinds/objects.h"
#include "kinds/typed.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zembra {

namespace {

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
    return std::make_unique<Object>(Object{k, serial, newRecord(k), 0, {}, interp, {}, 0});
}

// Makes `object`, holding record n against `asFile` (the record as the file
// holds it, as a fetch gives it), the object command "<kind><n>" (replacing
// one of that name), whose name is the result.
int install(Tcl_Interp* interp, const Kind& k, int n, std::unique_ptr<Object> object, std::vector<std::uint8_t> asFile) {
    if (k.generation != nullptr) object->generation = k.generation();
    object->fetched = asFile;
    object->disk.bytes = std::move(asFile);
    ObjectName name(k.name, n);
    addLive(interp, object.get());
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

}  // namespace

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

// ---- the table's words and rows ----------------------------------------------------

Sub chooseSub(const char* word) {
    const Subcommand* s = findSubcommand(word);
    return s != nullptr ? s->sub : Sub::Unknown;
}

Sub chooseSub(const Kind& k, const char* word) {
    const Subcommand* s = findSubcommand(word, &k);
    return s != nullptr ? s->sub : Sub::Unknown;
}

std::span<const char* const> subcommandWords() { return std::span(subcommandNames).first(kCommonSubcommands); }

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

}  // namespace zembra
