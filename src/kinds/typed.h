// What a person types, read strictly: the session of an interpreter (whether
// zembra::strict is on, whether a person at a terminal gives the commands),
// words chosen from a table as Tcl chooses subcommands, whole numbers within
// a range, and the errorCode of each refusal.
//
// Under strict reading a typing mistake is an error, never an edit: a word
// is a whole word of its table or a prefix of only one, a number is an
// integer in Tcl's sense within what it names. The errors set errorCode to
// {ZEMBRA USAGE WHAT WORD} (a word, or a count of words, the command does not
// take) or {ZEMBRA VALUE WHAT WORD} (a value it does not take), so that a
// script catches them by kind.
#pragma once

#include <tcl.h>

#include <span>
#include <string>

namespace zembra {

// ---- the session ----------------------------------------------------------------

// Keeps the interpreter's zembra::strict read (a trace on the variable), so
// that a command asks a flag and not the variable. Called by the
// registration of the commands; the value the variable holds then counts.
void watchStrict(Tcl_Interp* interp);

// True when zembra::strict holds a true value.
bool strictEditing(Tcl_Interp* interp);

// Marks the interpreter as read by a person at a terminal (the shell's
// standard input and output are terminals), and turns strict reading on.
void markInteractive(Tcl_Interp* interp);
// True for an interpreter marked so.
bool interactiveSession(Tcl_Interp* interp);

// True when a command that clears records asks first: in an interactive
// session with strict reading on (scripts and pipes are never asked).
bool asksFirst(Tcl_Interp* interp);
// Writes `question` on standard output and reads the answer from standard
// input: true when it is "yes" (blanks around it aside). An empty question
// asks nothing and is true.
bool confirmed(Tcl_Interp* interp, const std::string& question);

// ---- refusals ----------------------------------------------------------------------

// Sets errorCode to {ZEMBRA USAGE what word} ({ZEMBRA USAGE what} for no word).
void usageCode(Tcl_Interp* interp, const char* what, const char* word = nullptr);
// Sets errorCode to {ZEMBRA VALUE what word}.
void valueCode(Tcl_Interp* interp, const char* what, const char* word);

// "wrong # args: should be \"<usage>\"" as the result, with {ZEMBRA USAGE ARGS}.
bool wrongArgs(Tcl_Interp* interp, const std::string& usage);
// "value for \"<option>\" missing" as the result, with {ZEMBRA USAGE VALUE option}.
bool missingValue(Tcl_Interp* interp, const char* option);

// ---- words and numbers --------------------------------------------------------------

// The index in `words` of the word typed: a whole word, or the beginning of
// only one. Otherwise false, the result "bad <what> \"<typed>\": must be a,
// b or c" ("ambiguous" for the beginning of several) and errorCode {ZEMBRA
// USAGE <WHAT> typed}.
bool chooseWord(Tcl_Interp* interp, const char* typed, std::span<const char* const> words, const char* what,
                int* index);

// A whole Tcl integer lo..hi. Otherwise false, the result "bad <what>
// \"<typed>\": must be an integer lo..hi" and errorCode {ZEMBRA VALUE <WHAT> typed}.
bool wholeNumber(Tcl_Interp* interp, const char* typed, long lo, long hi, const char* what, long* out);

// True when the typed word of an object command is its keyword whole, or
// the beginning of it that the keyword table takes (so not "fighterz" for
// fighters, as the table's five-character match reads it).
bool wholeKeyword(const char* typed, int token);

}  // namespace zembra
