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

// ---- the barrier at the C boundary --------------------------------------------------

// Sets the result for an exception that a command let escape; TCL_ERROR.
// Both are called only in a handler of the exception.
int escapedException(Tcl_Interp* interp) noexcept;
// What an escaped exception says: "out of memory" for std::bad_alloc.
const char* escapedWhat() noexcept;

// Runs `body` and hands back its code; an exception escaping it becomes a
// Tcl error ("out of memory" for std::bad_alloc) and goes no further, so that
// none crosses the interpreter's C frames.
template <class Body>
int guarded(Tcl_Interp* interp, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return escapedException(interp);
    }
}

// A command procedure behind the barrier, for Tcl_CreateCommand.
template <Tcl_CmdProc* Proc>
int guardedProc(ClientData data, Tcl_Interp* interp, int argc, const char** argv) noexcept {
    return guarded(interp, [&] { return Proc(data, interp, argc, argv); });
}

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
