// What the commands hand to the interpreter: results, standard output, and
// texts between the files' bytes and the interpreter's strings.
#pragma once

#include <tcl.h>

#include <string>

#include "core/storetext.h"

namespace zembra {

// Sets the interpreter's result to a printf-style text.
void setResultf(Tcl_Interp* interp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Sets the interpreter's result to a copy of a text.
void setResult(Tcl_Interp* interp, const char* text);
// Hands a store's text to the interpreter as the result, with `code`.
int storeResult(Tcl_Interp* interp, const StoreText& text, int code);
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

}  // namespace zembra
