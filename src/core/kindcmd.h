// What the kind commands (ship, planet, base) and their object commands share:
// the subcommand words, get/free of object commands, the list and enum options,
// the walk over the records, and the word loop of the object commands with
// their field tables.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "core/record.h"
#include "core/storetext.h"
#include "core/textcodec.h"

namespace zembra {

constexpr int kRecords = 500;  // record identifiers 1..500, the same for every kind

// ---- results and output ---------------------------------------------------

// Sets the interpreter's result to a printf-style text.
void setResultf(Tcl_Interp* interp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Sets the interpreter's result to a copy of a text.
void setResult(Tcl_Interp* interp, const char* text);
// Writes a text on standard output through the interpreter's channel, so that it
// keeps its place among what scripts write with puts.
void writeStdout(const char* text);

// ---- texts between the files and the interpreter ---------------------------
//
// The data files and the command line hold bytes; the interpreter holds text.
// Bytes are read as the system's encoding reads them, as the interpreter's
// channels read what is typed, so that what goes out again is the same bytes.

// Bytes (a name, a friendly code, a form that shows them, a command-line word)
// as the interpreter's text.
std::string systemToTcl(const char* bytes);
// The interpreter's text as the bytes that stand for it in the files.
std::string tclToSystem(const char* text);
// Sets the interpreter's result to bytes taken from the files, read in the
// encoding of their text fields (core/textcodec.h).
void setResultBytes(Tcl_Interp* interp, const char* bytes);

// ---- kind commands --------------------------------------------------------

enum class Sub { Help, Get, Enum, Free, List, Bang, Unknown };

// The subcommands of one kind command, as its own procedures carry them out.
struct KindSubcommands {
    int (*help)(Tcl_Interp*);
    int (*get)(Tcl_Interp*, int argc, const char** argv);
    int (*free)(Tcl_Interp*, int argc, const char** argv);
    int (*list)(Tcl_Interp*, int argc, const char** argv, bool enumerate);
    int (*bang)(Tcl_Interp*);
};

// A kind command once its stores are open: "wrong # args" without a
// subcommand, the subcommand that the second word names, and an empty success
// for a word that names none.
int runSubcommand(Tcl_Interp* interp, int argc, const char** argv, const KindSubcommands& subs);

// The subcommand that the second word names: "?" over 1 character, "get" over 3,
// "enum", "free", "list", "bang" over 4, in that order; Unknown when none.
Sub chooseSub(const char* word);

// get n and free n: exactly one argument, an identifier 1..500. On failure the
// result holds "wrong # args" or "bad id; must be between 1 and 500".
bool readRecordId(Tcl_Interp* interp, int argc, const char** argv, int* n);

// Creates the object command "<prefix><n>" owning `record` (released by
// `release` when the command is deleted, replaced or the program ends); the
// result is the command's name.
void createObjectCommand(Tcl_Interp* interp, const char* prefix, int n, Tcl_CmdProc* proc, ClientData record,
                         Tcl_CmdDeleteProc* release);
// Deletes "<prefix><n>" (its record released unsaved); the result is
// "<prefix><n> deleted", whether or not the command existed.
void freeObjectCommand(Tcl_Interp* interp, const char* prefix, int n);
// Deletes "<prefix><n>" with an empty result: the free word of an object
// command, whose record must not be touched afterwards.
void deleteObjectCommand(Tcl_Interp* interp, const char* prefix, int n);

// get n of a kind command: record n from `fetch` (an owning pointer, or none
// with the store's `text` saying why, which is then the error) handed to the
// new object command "<prefix><n>", whose result is its name.
template <class Fetch>
int getSubcommand(Tcl_Interp* interp, int argc, const char** argv, const char* prefix, Fetch fetch,
                  const StoreText& text, Tcl_CmdProc* proc, Tcl_CmdDeleteProc* release) {
    int n = 0;
    if (!readRecordId(interp, argc, argv, &n)) return TCL_ERROR;
    auto rec = fetch(n);
    if (!rec) {
        setResult(interp, text.c_str());
        return TCL_ERROR;
    }
    createObjectCommand(interp, prefix, n, proc, rec.release(), release);
    return TCL_OK;
}

// free n of a kind command: deletes "<prefix><n>" unsaved; "<prefix><n> deleted".
int freeSubcommand(Tcl_Interp* interp, int argc, const char** argv, const char* prefix);

// Appends a record identifier to the result as a list element.
void appendId(Tcl_Interp* interp, int n);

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

// Walks the records 1..500 in ascending order for list and enum. `fetch(n)`
// gives an owning pointer or none; a record that cannot be fetched is reported
// by `failFormat` (one "%d") on standard output, or passed over when that is
// none. For each record that `select` takes, enum appends its identifier as a
// list element and list appends the text that `show` gives for a pointer to it
// (bytes, read in the encoding of the files' text fields).
template <class Fetch, class Select, class ShowText>
void walkRecords(Tcl_Interp* interp, bool enumerate, const char* failFormat, Fetch fetch, Select select,
                 ShowText show) {
    for (int n = 1; n <= kRecords; ++n) {
        auto rec = fetch(n);
        if (!rec) {
            if (failFormat != nullptr) {
                char buf[64];
                std::snprintf(buf, sizeof buf, failFormat, n);
                writeStdout(buf);
            }
            continue;
        }
        if (!select(*rec)) continue;
        if (enumerate)
            appendId(interp, n);
        else
            appendResultFromBytes(interp, show(rec.get()));
    }
}

// The one record that -loc found (n, or 0 for none): enum appends its
// identifier, list its short form, which `show` gives also for a record that
// cannot be fetched (none).
template <class Fetch, class ShowText>
void reportRecord(Tcl_Interp* interp, bool enumerate, int n, Fetch fetch, ShowText show) {
    if (n == 0) return;
    if (enumerate) {
        appendId(interp, n);
        return;
    }
    auto rec = fetch(n);
    appendResultFromBytes(interp, show(rec.get()));
}

// ---- object commands ------------------------------------------------------

// How a field of a record is shown by get.
enum class Show : std::uint8_t { Signed, Unsigned };

// One field that an object command reads and sets by a token.
struct Field {
    std::int16_t token;
    std::uint16_t offset;
    std::uint8_t width;  // 2 or 4 bytes
    Show show;
    bool settable;  // false: get reads it, as a step it is unsupported
};

// The field of a table that carries `token`, or none.
const Field* findField(std::span<const Field> fields, int token);
// Stores a typed number: its low 16 bits into a word, its 32-bit pattern into a long.
void setField(std::uint8_t* rec, const Field& f, long value);
// Sets the result to the field's value: "%d" or "%u" for words, "%lu" for longs.
void fieldResult(Tcl_Interp* interp, const std::uint8_t* rec, const Field& f);

// What a step of an object command did.
enum class Step {
    Next,         // go on with the word at the index the step left
    Done,         // finished; the result stands and the later words are not looked at
    Fail,         // failed; the result holds the message
    Unsupported,  // a known word this kind does not act on
};

// The value word after a keyword at argv[*next]: advances *next past it, or
// sets "Wrong # arguments" and returns none.
const char* takeValue(Tcl_Interp* interp, int argc, const char** argv, int* next);

// Hands a store's text to the interpreter as the result, with `code`.
int storeResult(Tcl_Interp* interp, const StoreText& text, int code);

// print, dump and list: the form that `form` leaves in the store's `text`, its
// bytes read in the encoding of the files' text fields.
template <class Rec>
Step formStep(Tcl_Interp* interp, int (*form)(const Rec*), const Rec* rec, const StoreText& text) {
    form(rec);
    setResultFromBytes(interp, text.c_str());
    return Step::Done;
}

// save: record `id` through `put`; "<prefix><id> saved", or as an error
// "<prefix><id> not saved, " and the store's `text`.
template <class Rec>
Step saveObjectStep(Tcl_Interp* interp, const char* prefix, int id, int (*put)(Rec*), Rec* rec,
                    const StoreText& text) {
    if (put(rec) == 0) {
        setResultf(interp, "%s%d saved", prefix, id);
        return Step::Done;
    }
    setResultf(interp, "%s%d not saved, %s", prefix, id, text.c_str());
    return Step::Fail;
}

// The word loop of an object command: from the second word on, each word is
// looked up in the keyword table ("command '%s' not found" when unknown) and
// handed with its token to `step`, which consumes its values by advancing `next`.
// Succeeds with an empty result when the words are used up.
template <class StepFn>
int runWords(Tcl_Interp* interp, int argc, const char** argv, StepFn step);

int notFound(Tcl_Interp* interp, const char* word);
int unsupported(Tcl_Interp* interp, const char* word);
std::int16_t lookupWord(const char* word);

template <class StepFn>
int runWords(Tcl_Interp* interp, int argc, const char** argv, StepFn step) {
    Tcl_ResetResult(interp);
    int i = 1;
    while (i < argc) {
        std::int16_t token = lookupWord(argv[i]);
        if (token < 0) return notFound(interp, argv[i]);
        int next = i + 1;
        switch (step(token, &next)) {
            case Step::Next: i = next; break;
            case Step::Done: return TCL_OK;
            case Step::Fail: return TCL_ERROR;
            case Step::Unsupported: return unsupported(interp, argv[i]);
        }
    }
    return TCL_OK;
}

// The record type of an object command, owned through its client data.
template <std::size_t N>
void releaseRecord(ClientData record) {
    delete static_cast<Record<N>*>(record);
}

}  // namespace zembra
