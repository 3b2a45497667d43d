/*
 * Turns typed words and numbers into table indexes and checked values, or into a Tcl result with
 * an errorCode, and answers whether editing is strict and whether a person is asked first. Both
 * flags live in the session of the interpreter's host. watchStrict puts a trace on the Tcl
 * variable, and the trace copies each new truth value into the session that strictEditing reads.
 * Without a host the variable itself is read and the session counts as not interactive.
 */
#include "kinds/typed.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/host.h"
#include "kinds/keywords.h"

namespace zembra {

namespace {

using Session = Host::Session;

// The session of an interpreter, kept by its host; none without one (an
// interpreter where a test created the kind commands alone).
Session* sessionOf(Tcl_Interp* interp) {
    Host* host = Host::of(interp);
    return host != nullptr ? &host->session() : nullptr;
}

// For callers that write to the session or give its address to a trace, and so cannot do with the
// null that sessionOf may return.
Session& attachSession(Tcl_Interp* interp) { return Host::attach(interp).session(); }

constexpr const char* kStrictVar = "::zembra::strict";
// Tcl removes a trace only when flags, procedure and client data all match, so setting and
// removing share this constant.
constexpr int kTraced = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS;

// The value of zembra::strict as a flag: a true value is on; unset, false or
// no boolean at all is off.
bool readStrict(Tcl_Interp* interp) {
    const char* v = Tcl_GetVar2(interp, kStrictVar, nullptr, TCL_GLOBAL_ONLY);
    int on = 0;
    // With a null interpreter a value such as "maybe" leaves no error message in the result.
    return v != nullptr && Tcl_GetBoolean(nullptr, v, &on) == TCL_OK && on != 0;
}

// Runs after each write or unset of the variable. Returning null lets the write stand, even for a
// value that is no boolean.
char* strictTrace(ClientData session, Tcl_Interp* interp, const char*, const char*, int flags) {
    // With the interpreter going away there is nothing to read or watch again, and the session is
    // left untouched.
    if ((flags & TCL_INTERP_DESTROYED) != 0) return nullptr;
    auto* s = static_cast<Session*>(session);
    s->strict = readStrict(interp);
    // An unset takes the trace with the variable: it watches the next one.
    if ((flags & TCL_TRACE_DESTROYED) != 0)
        Tcl_TraceVar2(interp, kStrictVar, nullptr, kTraced, strictTrace, session);
    return nullptr;
}

std::string upper(const char* what) {
    std::string s = what;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void watchStrict(Tcl_Interp* interp) {
    Session& s = attachSession(interp);
    // Removing an earlier trace first keeps a repeated call from stacking a second one. The
    // session's address is the client data, so it must stay valid as long as the trace does.
    Tcl_UntraceVar2(interp, kStrictVar, nullptr, kTraced, strictTrace, &s);
    s.strict = readStrict(interp);
    Tcl_TraceVar2(interp, kStrictVar, nullptr, kTraced, strictTrace, &s);
}

bool strictEditing(Tcl_Interp* interp) {
    if (const Session* s = sessionOf(interp)) return s->strict;
    return readStrict(interp);  // an interpreter with the kind commands alone
}

void markInteractive(Tcl_Interp* interp) {
    attachSession(interp).interactive = true;
    // After watchStrict the trace carries this value into the session at once. Before it, the
    // value waits in the variable until watchStrict reads it.
    Tcl_SetVar2(interp, kStrictVar, nullptr, "1", TCL_GLOBAL_ONLY);
}

bool interactiveSession(Tcl_Interp* interp) {
    const Session* s = sessionOf(interp);
    return s != nullptr && s->interactive;
}

bool asksFirst(Tcl_Interp* interp) { return interactiveSession(interp) && strictEditing(interp); }

bool confirmed(Tcl_Interp*, const std::string& question) {
    if (question.empty()) return true;
    Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
    Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
    // Without both channels nobody can answer, which counts as a refusal.
    if (out == nullptr || in == nullptr) return false;
    Tcl_WriteChars(out, question.c_str(), -1);
    // The question need not end its line, so without the flush it could stay in the buffer while
    // the read waits.
    Tcl_Flush(out);
    Tcl_Obj* answer = Tcl_NewObj();
    Tcl_IncrRefCount(answer);
    bool yes = false;
    if (Tcl_GetsObj(in, answer) >= 0) {
        std::string a = Tcl_GetString(answer);
        std::size_t from = a.find_first_not_of(" \t\r"), to = a.find_last_not_of(" \t\r");
        // "  yes " gives from 2 and to 4, hence "yes". A blank line gives npos, and "y" or "YES"
        // is a refusal too.
        yes = from != std::string::npos && a.substr(from, to - from + 1) == "yes";
    } else {
        Tcl_WriteChars(out, "\n", -1);  // the end of input closes the question's line
        Tcl_Flush(out);
    }
    Tcl_DecrRefCount(answer);
    return yes;
}

void usageCode(Tcl_Interp* interp, const char* what, const char* word) {
    std::string w = upper(what);
    // The argument list ends at the first null, so a null word simply gives a code of three
    // elements.
    Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", w.c_str(), word, static_cast<char*>(nullptr));
}

void valueCode(Tcl_Interp* interp, const char* what, const char* word) {
    std::string w = upper(what);
    Tcl_SetErrorCode(interp, "ZEMBRA", "VALUE", w.c_str(), word, static_cast<char*>(nullptr));
}

bool wrongArgs(Tcl_Interp* interp, const std::string& usage) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("wrong # args: should be \"%s\"", usage.c_str()));
    usageCode(interp, "args");
    return false;
}

bool missingValue(Tcl_Interp* interp, const char* option) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("value for \"%s\" missing", option));
    Tcl_SetErrorCode(interp, "ZEMBRA", "USAGE", "VALUE", option, static_cast<char*>(nullptr));
    return false;
}

// With the options of ship new, "-o" gives index 2, while "-" begins all four and is ambiguous.
// The index is written only on success.
bool chooseWord(Tcl_Interp* interp, const char* typed, std::span<const char* const> words, const char* what,
                int* index) {
    std::size_t len = std::strlen(typed);
    int found = -1, beginnings = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // A whole word wins at once, even if it also begins other words of the table.
        if (std::strcmp(words[i], typed) == 0) {
            *index = static_cast<int>(i);
            return true;
        }
        // An empty word has length 0 and so begins every entry: it is ambiguous unless the table
        // has a single word.
        if (std::strncmp(words[i], typed, len) == 0) {
            ++beginnings;
            found = static_cast<int>(i);
        }
    }
    if (beginnings == 1) {
        *index = found;
        return true;
    }
    std::string msg = std::string(beginnings > 1 ? "ambiguous " : "bad ") + what + " \"" + typed + "\": must be ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) msg += i + 1 == words.size() ? " or " : ", ";
        msg += words[i];
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
    usageCode(interp, what, typed);
    return false;
}

// Leaves the caller's value as it was on a refusal. Tcl's own forms count, so "0x10" is 16, while
// "12abc" is refused.
bool wholeNumber(Tcl_Interp* interp, const char* typed, long lo, long hi, const char* what, long* out) {
    Tcl_Obj* obj = Tcl_NewStringObj(typed, -1);
    Tcl_IncrRefCount(obj);
    Tcl_WideInt n = 0;
    // The range is checked at full width before the cast to long: with 1..500, 4294967297 is
    // refused and cannot wrap to 1 where long has 32 bits.
    bool ok = Tcl_GetWideIntFromObj(nullptr, obj, &n) == TCL_OK && n >= lo && n <= hi;
    Tcl_DecrRefCount(obj);
    if (!ok) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad %s \"%s\": must be an integer %ld..%ld", what, typed, lo, hi));
        valueCode(interp, what, typed);
        return false;
    }
    *out = static_cast<long>(n);
    return true;
}

bool wholeKeyword(const char* typed, int token) {
    std::size_t len = std::strlen(typed);
    // The search goes on past entries that do not fit, so a token with several keywords accepts
    // the beginning of any of them.
    for (const Keyword* k = commands; k->token != T_END_MARKER; ++k)
        if (k->token == token && std::strncmp(k->word, typed, len) == 0 && std::strlen(k->word) >= len) return true;
    return false;
}

}  // namespace zembra
