// The object command of every kind (ship203 warp 9 save), run by the kind's
// descriptor: the steps every object command has (the forms, save, free, the
// number fields), the loop over its words, and get.
#include "kinds/kind.h"

#include "core/datafile.h"
#include "core/host.h"
#include "core/numbers.h"
#include "core/textcodec.h"
#include "journal/journalwire.h"
#include "kinds/objects.h"
#include "kinds/typed.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zembra {

namespace {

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

}  // namespace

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

std::span<const Token> commonWords() { return commonTokens; }

}  // namespace zembra
