// One mechanism for the kinds of record (ships, planets, starbases): the kind
// descriptor, the one kind-command procedure (ship get 203, planet list, base
// bang) and the one object-command procedure (ship203 warp 9 save).
//
// Each kind describes itself in a Kind: its prefix, record size, the store
// operations it is read and saved by, the rules of its list and enum options,
// its field table, its own words and its usage texts. The descriptor is the
// client data of the kind command and of every object command it creates, so
// the grammar, the checks, the walks and the word loop exist once. Records pass
// between the procedures and the kind's operations as spans of bytes.
//
// A kind is added by writing its store (fetch, save and forms over its own
// Record<N>, knowing nothing of the interpreter, its state a part of the host),
// filling one `const Kind` in its module (kinds/ship/shipmod.cpp is the
// fullest example), and adding a row of it and its data files to a registry
// (kinds/registry/registry.h): registerCommands creates a kind command for
// each kind of the interpreter's registry, and help, completion, check and
// the journal's commands read the kinds from there.
#pragma once

#include <tcl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/commandrow.h"
#include "kinds/keywords.h"
#include "core/limits.h"
#include "kinds/options.h"
#include "core/record.h"
#include "core/storetext.h"
#include "core/tclresult.h"

namespace zembra {

class RecordFile;

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

// ---- fields -----------------------------------------------------------------

// How a field of a record is shown by get.
enum class Show : std::uint8_t { Signed, Unsigned };

// What `check` knows of the game beside the record it looks at.
struct CheckContext {
    bool enabled[kPlayers + 1] = {};  // the players that gen.hst enables
};

// A rule that `check` holds a value to: `breaks` says whether the value
// breaks it (the message then in `why`); none: the field has no rule. A rule
// holds for every record when `always` is set, else for owned records only.
struct Rule {
    bool (*breaks)(const Rule& rule, const CheckContext& game, ConstBytes rec, long value, std::string* why) = nullptr;
    long lo = 0, hi = 0;    // a range, or what a rule of its own reads
    bool always = false;
};

// What a word of an object command can do: get reads it (Reads), a step
// sets what it names from the values after it (Sets), or a step acts by it
// (Acts: load, delete). A step of a word that can neither set nor act is
// refused as unsupported; get of a word it cannot read gives the kind's
// unknownValue; help and completion offer each word where it can be used.
enum class Can : std::uint8_t { Reads = 1, Sets = 2, Acts = 4, ReadsSets = Reads | Sets };
constexpr bool canRead(Can c) { return (static_cast<unsigned>(c) & static_cast<unsigned>(Can::Reads)) != 0; }
constexpr bool canStep(Can c) {
    return (static_cast<unsigned>(c) & (static_cast<unsigned>(Can::Sets) | static_cast<unsigned>(Can::Acts))) != 0;
}

// One field that an object command reads and sets by a token, with the rule
// that check holds it to.
struct Field {
    std::int16_t token;
    std::uint16_t offset;
    std::uint8_t width;  // 2 or 4 bytes
    Show show;
    Can can;  // Reads: get reads it, as a step it is unsupported; ReadsSets: a step sets it too
    Rule rule = {};
};

// One of a kind's own words (beside the ones every kind has and its fields,
// or in place of a field's own step: ship hull and mission), and what it can
// do: the kind's step carries out the word, its value gives what get reads.
struct OwnWord {
    std::int16_t token;
    Can can;
};

// A rule over more than one number field of a record, or over a record and
// what another file says of it: the field it names in a finding, and its
// test, which on a break gives the value and the message.
struct RecordRule {
    const char* field;
    bool (*breaks)(const CheckContext& game, ConstBytes rec, std::string* value, std::string* why);
    bool always = false;
    // The kind's save makes the rule hold (it writes what the rule compares
    // the record with), so a strict save is not refused by it.
    bool heldBySave = false;
};

// The value a field holds, as a number (signed or unsigned by its Show; longs unsigned).
long fieldValue(const std::uint8_t* rec, const Field& f);

// The field of a table that carries `token`, or none.
const Field* findField(std::span<const Field> fields, int token);
// Stores a typed number: its low 16 bits into a word, its 32-bit pattern into a long.
void setField(std::uint8_t* rec, const Field& f, long value);
// Sets the result to the field's value: "%d" or "%u" for words, "%lu" for longs.
void fieldResult(Tcl_Interp* interp, const std::uint8_t* rec, const Field& f);

// ---- list and enum options ----------------------------------------------------

// The option of list and enum, from the third word.
struct ListOption {
    enum Kind { All, Player, Loc, Free } kind = All;
    int player = -1;  // the player filter; -1 for none
    std::int16_t x = 0, y = 0;
};

// How -loc takes its position when no word follows it.
enum class LocMissing { Origin, Error };

// Reads the option words. False with "wrong # of arguments" as the result when
// -loc has no usable position.
bool readListOption(Tcl_Interp* interp, int argc, const char** argv, LocMissing missing, ListOption* opt);

// True when a player word names a player 1..11.
inline bool isPlayer(int p) { return p >= 1 && p <= kPlayers; }

// ---- the words of an object command ---------------------------------------------

// What a step of an object command did.
enum class Step {
    Next,         // go on with the word at the index the step left
    Done,         // finished; the result stands and the later words are not looked at
    Fail,         // failed; the result holds the message
    Unsupported,  // a known word this kind does not act on
    NotOwn,       // (from a kind's own steps) not one of its words: the field table decides
};

struct Kind;

// What an object command knows of its record in the file: the bytes the file
// held there when the record was fetched, or last saved by this interpreter;
// and whether an undo has changed the record since. A save writes only
// while the file still holds those bytes (see saveStep in objectcommand.cpp).
struct OnDisk {
    std::vector<std::uint8_t> bytes;
    bool undone = false;
};

// The words of one call of an object command, from the keyword on: the step
// that a keyword starts reads its values with value() and leaves `next` at the
// word after them.
struct Words {
    Tcl_Interp* interp;
    const Kind& kind;
    Bytes rec;  // the record the command owns
    int argc;
    const char** argv;
    int next;  // the index of the next word to read
    unsigned generation;  // the opening of the kind's file the record was fetched under
    bool strict = false;  // zembra::strict was on when the command began
    std::vector<std::uint8_t>* fetched = nullptr;  // the record as fetched: a save makes it the record
    OnDisk* disk = nullptr;  // the record as the file held it: a save checks it and keeps it up to date

    bool more() const { return next < argc; }
    // The next word, or none with "Wrong # arguments" as the result.
    const char* value();
    // A number for the word `keyword`: read as atol reads it; under strict
    // editing refused (false, the result naming the word) unless it is an
    // integer in Tcl's sense within lo..hi.
    bool number(const char* keyword, const char* v, long lo, long hi, long* out);
    // A text for `keyword` of at most `width` characters under strict editing.
    bool text(const char* keyword, const char* v, std::size_t width);
};

// True when the variable zembra::strict holds a true value.
bool strictEditing(Tcl_Interp* interp);

// What the words after "<kind> new" are, for completion: options, each
// followed by its count of values, or one argument, the identifier of a
// record of another kind.
struct NewWords {
    std::span<const char* const> options = {};  // sorted, as new reads them
    std::span<const int> values = {};           // the count of values after each option
    const char* idOf = nullptr;                 // the kind whose identifier is the argument
};

// ---- the kind descriptor ----------------------------------------------------------

// Everything the kind command and the object commands of one kind need. The
// store operations leave their messages and forms in `text`.
struct Kind {
    const char* name;    // "ship": the kind command, and the prefix of its object commands
    const char* noun;    // "ship", "starbase": one record, in messages
    const char* nouns;   // "ships", "starbases": several records, in messages
    std::size_t size;    // the record size in bytes
    std::size_t idOffset;      // the identifier word of a record
    std::size_t playerOffset;  // the owner word of a record; 0 there is an empty slot
    StoreTextRef text;   // the store's text (in the current host)

    // ---- store operations
    // Opens the stores the kind needs unless they are open: none when the
    // commands may go on, else the text that is the command's error.
    const StoreText* (*open)();
    // Record n into `rec`; false with the text saying why (empty when said elsewhere).
    bool (*fetch)(int n, Bytes rec);
    // Saves `rec` by the store's rules (which may change it first); false
    // refused or failed, with the text saying why.
    bool (*save)(Bytes rec);
    // The long and short forms into the text; an empty span for no record.
    void (*print)(ConstBytes rec);
    void (*list)(ConstBytes rec);

    // ---- list and enum
    LocMissing locMissing;
    // The result of list -free, which this kind refuses; none when it has it.
    const char* listFreeRefusal;
    // The record that -loc finds by its position (0 for none); none: the walk
    // with `select` decides.
    int (*locate)(std::int16_t x, std::int16_t y);
    // Whether the walk takes a record for the option.
    bool (*select)(ConstBytes rec, const ListOption& opt);
    // The line ("%d": the identifier) the walk writes for a record it cannot
    // fetch; the -free walk passes over them silently when `quietFree` is set.
    const char* fetchFailure;
    bool quietFree;

    // ---- bang
    // Turns an owned record into what bang leaves in slot n.
    void (*clear)(Bytes rec, int n);
    // Whether the save rules keep a cleared record, which bang then passes
    // over; none when they keep none.
    bool (*keeps)(ConstBytes rec);

    // ---- object commands
    std::span<const Field> fields;  // the number fields its words read and set
    // The kind's own words, each with what it can do; a word that is also a
    // field is described by its row here.
    std::span<const OwnWord> ownWords;
    // Carries out the kind's own word `token`; NotOwn for the others.
    Step (*step)(Words& w, int token);
    // Sets the result for get of one of its own words; false for the others.
    bool (*value)(Tcl_Interp* interp, ConstBytes rec, int token);
    const char* unknownValue;  // what get gives for a word it does not read

    const char* usage;        // the text of "<kind> ?"
    const char* objectUsage;  // the text of "<kind><n> ?"

    // ---- files opened anew under the shell
    // The file a record is fetched from, and which opening of it fetches read
    // now: a record fetched under another opening is not saved ("<file> was
    // replaced since it was opened; get the <noun> again"). None: not checked.
    const char* file = nullptr;
    unsigned (*generation)() = nullptr;
    // That file as the store holds it open: a save locks its record there
    // and checks that it still holds the bytes it was fetched with; a bang
    // locks the whole file. None: neither.
    RecordFile& (*records)() = nullptr;

    // ---- check
    // The rules over whole records, after the rules of the fields.
    std::span<const RecordRule> recordRules = {};
    // ---- configure, cget and describe (kinds/options.h)
    // Every field of the record by its option name.
    std::span<const Option> options = {};
    // Appends the named form's keys and values to the list.
    Describe describe = nullptr;
    // ---- new and remove
    // A kind without them (makeNew and saveCleared none: planets) has
    // neither word: its kind command takes "new" and "remove" as it takes
    // every word it does not know.
    // new: reads the words after "new" (from argv[2]), chooses the slot
    // (passing over the slots in `held`, which object commands of the
    // interpreter hold, when it chooses one itself) and makes the new record
    // of slot *n in `rec`, with the record the file holds there, as a fetch
    // gives it, in `found`. False with the result saying why.
    bool (*makeNew)(Tcl_Interp* interp, int argc, const char** argv, const std::set<int>& held, int* n,
                    Bytes found, Bytes rec) = nullptr;
    const char* newArgs = nullptr;  // what follows "<kind> new", for help
    const char* newDoes = nullptr;  // what it makes, for help
    NewWords newWords = {};         // what follows "<kind> new", for completion
    // remove: saves a record that `clear` cleared, as an empty slot, where
    // the rules of bang's save may keep it.
    bool (*saveCleared)(Bytes rec) = nullptr;
};

// The findings of check for one record, appended to `findings` as
// {kind id field value message} lists; before a save, without the rules
// that the save makes hold.
void checkRecord(const Kind& k, const CheckContext& game, ConstBytes rec, Tcl_Obj* findings, bool beforeSave = false);
// The players that gen.hst of the host directory enables.
CheckContext readCheckContext();

// ---- rules that kinds share ----------------------------------------------------

// The value within lo..hi.
bool outsideRange(const Rule& rule, const CheckContext& game, ConstBytes rec, long value, std::string* why);
constexpr Rule inRange(long lo, long hi, bool always = false) { return Rule{outsideRange, lo, hi, always}; }
// An owner 0..11, and no owned record of a player that gen.hst disables.
bool badOwner(const Rule& rule, const CheckContext& game, ConstBytes rec, long value, std::string* why);
constexpr Rule ownerRule() { return Rule{badOwner, 0, kPlayers, true}; }
// A position within the coordinates of a game (kMapLow..kMapHigh): the
// planets lie in 1000..3000 and ships fly a little past its edges, so a
// coordinate more than a map's width from the middle, or below 0, is a slip.
constexpr long kMapLow = 0, kMapHigh = 4000;
bool offMap(long x, long y);
// A position as a finding gives it, "x y", and the message of one off the map.
std::string positionText(long x, long y);
std::string offMapMessage();
// A position off the map, as a finding: its value and message; false when on it.
bool offMapFinding(long x, long y, std::string* value, std::string* why);

// ---- object commands, for check -unsaved ---------------------------------------------

// The record that the object command `name` holds, and its kind; false when
// `name` is no object command.
bool objectRecord(Tcl_Interp* interp, const char* name, const Kind** kind, ConstBytes* rec);

// An undo changed record `id` of the kind named `kind` ("ship"): the object
// commands of the interpreter that hold it refuse their next save, as they
// would for a change by another process.
void recordUndone(Tcl_Interp* interp, const char* kind, int id);

// The identifier of a record of the kind.
inline int recordId(const Kind& k, ConstBytes rec) { return sword(rec.data(), k.idOffset); }

// The procedure of a kind command; its client data is the Kind.
// <kind> ? | get n | free n | list [option] | enum [option] | bang
int KindCmd(ClientData kind, Tcl_Interp* interp, int argc, const char** argv);
// The procedure of an object command; its client data is the record it owns,
// which knows its Kind.
int ObjectCmd(ClientData object, Tcl_Interp* interp, int argc, const char** argv);

// ---- parts of the kind command, also for tests ------------------------------------

enum class Sub { Help, Get, Enum, Free, List, Bang, Unknown, New, Remove };

// The subcommand that the second word names: "?" over 1 character, "get" over 3,
// "enum", "free", "list", "bang" over 4, in that order, then "new" and
// "remove" as whole words only; Unknown when none.
Sub chooseSub(const char* word);
// The same for the kind command of `k`: new and remove only for a kind that has them.
Sub chooseSub(const Kind& k, const char* word);
// The words of the subcommands that every kind has, for completion.
std::span<const char* const> subcommandWords();
// The words of the subcommands of kind `k` (with new and remove when it has them).
std::vector<const char*> subcommandWordsOf(const Kind& k);
// The tokens of the words that every kind's object commands act on.
std::span<const Token> commonWords();
// What the word `token` can do in an object command of kind `k`: as the
// kind's own word describes it, else as its field does; nothing for a word
// the kind has neither of (the words every kind has act).
Can abilityOf(const Kind& k, int token);

// The rows of the subcommands of kind `k` (core/commandrow.h), in the order
// of subcommandWordsOf: what help shows of each ("<kind>" in what it does
// standing for the kind's name), new with the kind's own words.
std::vector<CommandRow> subcommandRowsOf(const Kind& k);
// The row of the subcommand that `word` names for the kind command of `k`
// (as chooseSub reads it); none when it names none.
const CommandRow* subcommandOf(const Kind& k, const char* word);

// An option of list and enum as readListOption reads it: the word (matched
// over its first `chars` characters) and the values that follow it.
struct ListOptionWord {
    const char* word;
    std::size_t chars;
    ListOption::Kind kind;
    const char* args;  // "P", "X Y" or none
};
std::span<const ListOptionWord> listOptionWords();

// The words of the keyword table (in its order) that an object command of the
// kind takes: every one it acts on (as a step or by get), for completion; the
// ones a step takes (ship203 WORD ...), never refused as unsupported; the
// ones get reads (ship203 get WORD).
std::vector<const char*> objectWordsOf(const Kind& k);
std::vector<const char*> stepWordsOf(const Kind& k);
std::vector<const char*> getWordsOf(const Kind& k);

// get n and free n: exactly one argument, an identifier 1..500. On failure the
// result holds "wrong # args" or "bad id; must be between 1 and 500".
bool readRecordId(Tcl_Interp* interp, int argc, const char** argv, int* n);

// ---- typed records as bytes ----------------------------------------------------------
//
// The stores read and write their own record types (Ship, Pdata, Base); these
// hand their operations to a descriptor as operations on bytes. A span handed
// in is always the kind's record size.

template <std::size_t N>
Record<N> recordOf(ConstBytes bytes) {
    Record<N> r{};
    std::copy_n(bytes.begin(), N, r.begin());
    return r;
}

template <std::size_t N>
void copyRecord(const Record<N>& r, Bytes bytes) {
    std::copy(r.begin(), r.end(), bytes.begin());
}

// A fetch that gives an owned record, as a fetch into bytes.
template <std::size_t N, std::unique_ptr<Record<N>> (*Get)(int)>
bool fetchInto(int n, Bytes bytes) {
    std::unique_ptr<Record<N>> r = Get(n);
    if (!r) return false;
    copyRecord(*r, bytes);
    return true;
}

// A save (0 saved) that may change the record first, as a save of bytes.
template <std::size_t N, int (*Put)(Record<N>*)>
bool saveFrom(Bytes bytes) {
    Record<N> r = recordOf<N>(bytes);
    bool saved = Put(&r) == 0;
    copyRecord(r, bytes);
    return saved;
}

// A form of a record (none for an empty span), as a form of bytes.
template <std::size_t N, int (*Form)(const Record<N>*)>
void formOf(ConstBytes bytes) {
    if (bytes.empty()) {
        Form(nullptr);
        return;
    }
    Record<N> r = recordOf<N>(bytes);
    Form(&r);
}

// The object commands whose records differ from what was fetched (or last
// saved), by their names "ship28", sorted by kind name, then identifier.
std::vector<std::string> unsavedObjects(Tcl_Interp* interp);

// What the object commands of `interp` hold of the files now (as fetched and
// as the file held it), to be put back by the function returned: those that
// still exist get it back, those made since are fetched anew. A transaction
// takes it at its start, so that when its writes are taken back its object
// commands read as unsaved again and save as they would have.
std::function<void()> objectsRestorer(Tcl_Interp* interp);

// Registers a kind command with its descriptor.
void createKindCommand(Tcl_Interp* interp, const Kind& kind);

#ifdef ZEMBRA_TEST_HOOKS
// For tests, in a build with the test hooks only: the number of record
// allocations still to go through before one throws std::bad_alloc; negative
// (the default): none throws.
extern int failingAllocation;
#endif

}  // namespace zembra
