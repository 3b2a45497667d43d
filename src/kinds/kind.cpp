// What the kind and object commands of every kind share: the object records
// and the host's set of them, the procedures registered for the commands, and
// the pieces that help, completion, check and the kinds' own words read (the
// words of an object command, Words, the record identifier, the list options,
// the fields). The kind command is in kindcommand.cpp, the object command in
// objectcommand.cpp.
#include "kinds/kind.h"

#include "core/host.h"
#include "core/numbers.h"
#include "kinds/objects.h"
#include "kinds/typed.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembra {

#ifdef ZEMBRA_TEST_HOOKS
// Countdown read by newRecord: at 2, two allocations succeed, the third throws and the value ends
// at -1, where nothing more fails.
int failingAllocation = -1;
#endif

// ---- object records -----------------------------------------------------------

std::vector<const Object*>& liveObjects(Tcl_Interp* interp) {
    // An interpreter without a host of its own uses the current host. The list belongs to the host
    // and not to the interpreter, so the walks below compare each object's interp before they
    // touch it.
    Host* host = Host::of(interp);
    return (host != nullptr ? *host : currentHost()).objects();
}

void addLive(Tcl_Interp* interp, const Object* object) {
    std::vector<const Object*>& all = liveObjects(interp);
    // The object remembers its own index, which lets dropLive find it without a search. Whatever
    // moves an entry in the list must update live as well.
    object->live = all.size();
    all.push_back(object);
}

void dropLive(const Object* object) {
    std::vector<const Object*>& all = liveObjects(object->interp);
    const std::size_t at = object->live;
    // An object that is not in this list, or whose index no longer names it, is left alone;
    // without the test another object would be dropped in its place.
    if (at >= all.size() || all[at] != object) return;
    // The last entry fills the gap, so the list keeps no order. With five objects, dropping the
    // one at 1 moves the one at 4 to 1 and sets its live to 1. When the dropped object is itself
    // the last, it is copied onto itself and then popped.
    all[at] = all.back();
    all[at]->live = at;
    all.pop_back();
}

std::vector<std::uint8_t> newRecord(const Kind& k) {
#ifdef ZEMBRA_TEST_HOOKS
    if (failingAllocation >= 0 && failingAllocation-- == 0) throw std::bad_alloc();
#endif
    // The vector constructor zeroes the k.size bytes.
    return std::vector<std::uint8_t>(k.size);
}

void releaseObject(ClientData data) {
    auto* object = static_cast<Object*>(data);
    // This must come before the delete, because dropLive reads the object's interp and live.
    dropLive(object);
    delete object;
}

void resultWithWord(Tcl_Interp* interp, const ObjectName& name, const char* word) {
    // The buffer is fixed, so building the result needs no string allocation. A terminated name
    // leaves at least 17 bytes for the word, and a longer word is cut. No terminator is written,
    // since the length is passed along.
    char text[sizeof name.text + 16];
    std::size_t n = std::strlen(name.text), w = std::strlen(word);
    std::memcpy(text, name.text, n);
    std::memcpy(text + n, word, std::min(w, sizeof text - n));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, static_cast<int>(std::min(n + w, sizeof text))));
}

// The format must take two strings, the name and then the read-only text. The return value is
// TCL_ERROR, so a caller can return the call itself.
int readOnlyRefusal(Tcl_Interp* interp, const char* format, const char* name) {
    setResultf(interp, format, name, kReadOnlyText);
    Tcl_SetErrorCode(interp, "ZEMBRA", "READONLY", static_cast<char*>(nullptr));
    return TCL_ERROR;
}

void wroteRecord(Tcl_Interp* interp, const Kind& k, int n, ConstBytes before, ConstBytes after, const OnDisk* except) {
    for (const Object* o : liveObjects(interp)) {
        OnDisk& d = o->disk;
        // The record number is taken from the disk copy and not from the edited bytes. The copy
        // given as except is skipped.
        if (o->interp != interp || &o->kind != &k || &d == except || recordId(k, d.bytes) != n) continue;
        // Only a copy equal to the record as it was before the write moves on to the new bytes.
        // One that already differed keeps its difference, so a later comparison with the file can
        // still see it.
        if (std::equal(d.bytes.begin(), d.bytes.end(), before.begin(), before.end()))
            d.bytes.assign(after.begin(), after.end());
    }
}

// ---- the procedures -----------------------------------------------------------------

std::function<void()> objectsRestorer(Tcl_Interp* interp) {
    // What the returned function puts back for one object: its fetched and disk copies. The edited
    // bytes are not held, so edits survive a restore.
    struct Held {
        const Object* object;
        std::uint64_t serial;
        std::vector<std::uint8_t> fetched;
        OnDisk disk;
    };
    std::vector<Held> held;
    for (const Object* o : liveObjects(interp))
        if (o->interp == interp) held.push_back({o, o->serial, o->fetched, o->disk});
    // The walk goes over the objects live at the time of the call, not over those held, so an
    // object deleted in between is never dereferenced.
    return [interp, held = std::move(held)] {
        for (const Object* c : liveObjects(interp)) {
            if (c->interp != interp) continue;
            auto* o = const_cast<Object*>(c);
            // The address alone is not enough: a new object may be allocated where a deleted one
            // stood, and the serial tells them apart.
            auto was = std::find_if(held.begin(), held.end(),
                                    [&](const Held& h) { return h.object == o && h.serial == o->serial; });
            if (was != held.end()) {
                o->fetched = was->fetched;
                o->disk = was->disk;
                continue;
            }
            // An object created after the snapshot has nothing held, so its record is fetched
            // again. If that fails, its copies stay as they are.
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
        // Unsaved means that the edited bytes differ from the fetched ones; an edit that is set
        // back to the old value no longer counts.
        if (o->interp != interp || o->bytes == o->fetched) continue;
        int id = recordId(o->kind, o->fetched);
        found.push_back({{o->kind.name, id}, o->kind.name + std::to_string(id)});
    }
    // Sorting by kind and then by number puts ship9 before ship28, which sorting the names as text
    // would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

// The kind is matched by name, and the record number by the disk copy. Several objects may hold
// the same record, and each of them is marked.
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
    // Tcl keeps only the pointer and is given no delete procedure, so the Kind must outlive the
    // command. The const cast is needed for ClientData; KindCmd casts back to const.
    Tcl_CreateCommand(interp, kind.name, KindCmd, const_cast<Kind*>(&kind), nullptr);
}

// ---- shared pieces --------------------------------------------------------------------

namespace {

bool contains(std::span<const Token> tokens, int token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

// The words of the keyword table whose tokens `takes` accepts, in its order.
template <class Takes>
std::vector<const char*> keywordsWhere(Takes takes) {
    std::vector<const char*> words;
    // The empty word of the first row is skipped. Words that share a token are all listed, so a
    // kind that takes T_FUEL yields fuel, neutronium and neut.
    for (const Keyword* row = commands; row->token != T_END_MARKER; ++row)
        if (row->word[0] != '\0' && takes(row->token)) words.push_back(row->word);
    return words;
}

}  // namespace

Can abilityOf(const Kind& k, int token) {
    // The order matters: a word that is both an own word and a field gets the ability of the own
    // word. Common words come last, and Can{} means that the kind does not take the word.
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
    // Outside strict editing the range is not looked at, and whatever readNumber makes of the text
    // is accepted.
    if (!strict) {
        *out = readNumber(v);
        return true;
    }
    Tcl_Obj* obj = Tcl_NewStringObj(v, -1);
    // The reference keeps the object alive through the conversion and lets the release below free
    // it.
    Tcl_IncrRefCount(obj);
    Tcl_WideInt n = 0;
    Tcl_ResetResult(interp);
    int code = Tcl_GetWideIntFromObj(interp, obj, &n);
    Tcl_DecrRefCount(obj);
    if (code != TCL_OK) {
        // The message is copied first, because setting the new result may free the string that it
        // points into.
        std::string why = Tcl_GetStringResult(interp);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: %s", keyword, why.c_str()));
        valueCode(interp, keyword, v);
        return false;
    }
    // The range is tested on the wide value, before it is narrowed. Where long has 32 bits,
    // 4294967301 would otherwise pass as 5.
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
    // Characters are counted, not bytes: an accented letter that takes two bytes in UTF-8 counts
    // as one.
    int chars = Tcl_NumUtfChars(v, -1);
    if (chars <= static_cast<int>(width)) return true;
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: \"%s\" is longer than %d characters", keyword, v, static_cast<int>(width)));
    valueCode(interp, keyword, v);
    return false;
}

bool objectRecord(Tcl_Interp* interp, const char* name, const Kind** kind, ConstBytes* rec) {
    Tcl_CmdInfo info;
    // Comparing the procedure with ObjectCmd proves that clientData is an Object, so this test
    // must precede the cast. A false return leaves no message.
    if (Tcl_GetCommandInfo(interp, name, &info) == 0 || info.isNativeObjectProc || info.proc != ObjectCmd) return false;
    const Object* object = static_cast<const Object*>(info.clientData);
    *kind = &object->kind;
    *rec = object->bytes;
    return true;
}

const char* Words::value() {
    // The position moves on only when there is a word to take; a null return has already left the
    // message and code.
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
    // The number goes through slow16 before the range test, so it is the narrowed value that is
    // tested.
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
    // The copy ends the first number at the blank: "12 34" gives "12" for x, and y is read from
    // what follows the blank.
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
    // An unknown word is no error: like -all, it leaves the default option.
    if (named == nullptr || named->kind == ListOption::All) return true;
    if (named->kind == ListOption::Player) {
        opt->kind = ListOption::Player;
        if (argc >= 4) {
            int p = slow16(readNumber(argv[3]));
            if (isPlayer(p)) opt->player = p;
        }
        // A missing number, or one that isPlayer rejects, leaves player as it was by default;
        // while that is negative, the listing falls back to all.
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
        // The position may also come as one word, such as "12 34". With no position at all the
        // caller decides: under LocMissing::Origin, x and y keep their defaults.
        if (argc == 4 && splitPosition(argv[3], &opt->x, &opt->y)) return true;
        if (argc == 3 && missing == LocMissing::Origin) return true;
        setResult(interp, "wrong # of arguments");
        return false;
    }
    opt->kind = ListOption::Free;
    // Free records are those with owner word 0, so they are selected as player 0.
    opt->player = 0;
    return true;
}

const Field* findField(std::span<const Field> fields, int token) {
    // The first row with the token wins. The pointer refers into the caller's table and is valid
    // only as long as that table.
    for (const Field& f : fields)
        if (f.token == token) return &f;
    return nullptr;
}

void setField(std::uint8_t* rec, const Field& f, long value) {
    // Any width but 4 is written as a 16-bit word. The value is not checked here; a caller that
    // needs the range held tests it first, as Words::number does in strict editing.
    if (f.width == 4)
        setDword(rec, f.offset, low32(value));
    else
        setWord(rec, f.offset, low16(value));
}

void fieldResult(Tcl_Interp* interp, const std::uint8_t* rec, const Field& f) {
    // The number comes from fieldValue, as in fieldChanges, so both show a field alike.
    setResultf(interp, "%ld", fieldValue(rec, f));
}

}  // namespace zembra
