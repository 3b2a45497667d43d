// The shell main: the command line, the application initialisation, then a
// script file or the start-up script and the command loop.
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/tclresult.h"
#include "core/textcodec.h"
#include "kinds/typed.h"
#include "commands/commands.h"
#include "commands/journalcmds.h"
#include "shell/lineedit.h"
#include "commands/utilities.h"
#include "shell/hostinit.h"

namespace {

void writeChannel(int which, const char* text) {
    Tcl_Channel ch = Tcl_GetStdChannel(which);
    if (ch == nullptr) return;
    Tcl_WriteChars(ch, text, -1);
    if (which == TCL_STDOUT) Tcl_Flush(ch);
}

// Writes the interpreter's result and a newline on standard error.
void reportError(Tcl_Interp* interp) {
    std::string msg = Tcl_GetStringResult(interp);
    msg += '\n';
    writeChannel(TCL_STDERR, msg.c_str());
}

// A first word is a script file when it does not begin with "-" and names a
// file (not a directory) that can be opened for reading.
bool isScriptFile(const char* word) {
    if (word == nullptr || word[0] == '-') return false;
    std::FILE* f = std::fopen(word, "rt");
    if (f == nullptr) return false;
    struct stat st;
    bool regular = ::fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
    std::fclose(f);
    return regular;
}

// The prompt from tcl_prompt1 (or tcl_prompt2 while a command is incomplete),
// or "% " for a new command when the variable does not exist.
void prompt(Tcl_Interp* interp, bool partial) {
    const char* script = Tcl_GetVar(interp, partial ? "tcl_prompt2" : "tcl_prompt1", TCL_GLOBAL_ONLY);
    bool useDefault = script == nullptr;
    if (script != nullptr) {
        std::string copy = script;
        if (Tcl_Eval(interp, copy.c_str()) != TCL_OK) {
            reportError(interp);
            Tcl_AddErrorInfo(interp, "\n    (script that generates prompt)");
            useDefault = true;
        }
    }
    if (useDefault && !partial) writeChannel(TCL_STDOUT, "% ");
    if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
}

// The start-up script, when it can be opened. Its name is a command-line
// word or "tclshrc", in the system's encoding; the interpreter takes file
// names as its own text.
void startupScript(Tcl_Interp* interp) {
    if (zembra::tcl_RcFileName == nullptr) return;
    std::string name = zembra::systemToTcl(zembra::tcl_RcFileName);
    Tcl_DString buf;
    const char* full = Tcl_TranslateFileName(interp, name.c_str(), &buf);
    if (full == nullptr) {
        reportError(interp);
        return;
    }
    if (std::FILE* f = std::fopen(zembra::tclToSystem(full).c_str(), "r")) {
        std::fclose(f);
        if (Tcl_EvalFile(interp, full) != TCL_OK) reportError(interp);
    }
    Tcl_DStringFree(&buf);
}

// Evaluates the pending command, records it in the interpreter's history and
// empties it; errors go to standard error, and on a terminal a non-empty
// result to standard output.
void evaluate(Tcl_Interp* interp, std::string& pending, bool tty) {
    int code = Tcl_RecordAndEval(interp, pending.c_str(), 0);
    pending.clear();
    if (code != TCL_OK) {
        reportError(interp);
    } else if (tty) {
        const char* result = Tcl_GetStringResult(interp);
        if (*result != '\0') {
            std::string out = result;
            out += '\n';
            writeChannel(TCL_STDOUT, out.c_str());
        }
    }
}

// Reads commands from standard input until its end.
void commandLoop(Tcl_Interp* interp) {
    const bool tty = ::isatty(0) != 0;
    Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
    Tcl_Obj* line = Tcl_NewObj();
    Tcl_IncrRefCount(line);
    std::string pending;
    bool partial = false;
    for (;;) {
        if (tty) prompt(interp, partial);
        Tcl_SetObjLength(line, 0);
        int got = in != nullptr ? Tcl_GetsObj(in, line) : -1;
        bool haveLine = got >= 0;
        if (!haveLine) {
            if (in != nullptr && !Tcl_Eof(in) && Tcl_GetErrno() == EINTR) {
                if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
            } else if (in == nullptr || Tcl_Eof(in)) {
                if (!partial) break;
            } else {
                break;
            }
        }
        if (haveLine) {
            pending += Tcl_GetString(line);
            pending += '\n';
            if (!Tcl_CommandComplete(pending.c_str())) {
                partial = true;
                continue;
            }
        }
        partial = false;
        evaluate(interp, pending, tty);
    }
    Tcl_DecrRefCount(line);
}

// The command loop on a terminal with line editing: the same passes, with the
// prompt that the rules above print handed to the editor to draw, history,
// and Ctrl-C giving up the command being typed, continuation lines and all.
void editingLoop(Tcl_Interp* interp, zembra::LineEditor& editor) {
    std::string pending;
    std::string line;
    std::string shown;
    bool partial = false;
    for (;;) {
        if (!editor.capture([&] { prompt(interp, partial); }, &shown)) shown.clear();
        zembra::LineEditor::Read got = editor.read(shown, &line);
        if (got == zembra::LineEditor::Read::Interrupted) {
            pending.clear();
            partial = false;
            continue;
        }
        if (got == zembra::LineEditor::Read::Error) break;
        if (got == zembra::LineEditor::Read::End) {
            if (!partial) break;
        } else {
            pending += line;
            pending += '\n';
            if (!Tcl_CommandComplete(pending.c_str())) {
                partial = true;
                continue;
            }
        }
        partial = false;
        evaluate(interp, pending, true);
    }
}

// The exit status when ZEMBRA_ENCODING names no encoding the files can use.
constexpr int kBadEncodingStatus = 2;

// Chooses the encoding of the files' text fields from ZEMBRA_ENCODING; false
// after saying why on standard error when it is refused.
bool chooseEncodingFromEnvironment() {
    const char* name = std::getenv("ZEMBRA_ENCODING");
    std::string why;
    if (zembra::chooseTextEncoding(name, &why)) return true;
    std::fprintf(stderr,
                 "zembra: ZEMBRA_ENCODING: %s; names and friendly codes need a single-byte encoding such as "
                 "iso8859-1 or cp437\n",
                 why.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp* interp = Tcl_CreateInterp();
    // The library code calls Tcl through its stubs, set up before it runs.
    if (!zembra::initStubs(interp)) {
        reportError(interp);
        return 1;
    }
    if (!chooseEncodingFromEnvironment()) return kBadEncodingStatus;
    zembra::cmdArgc = argc;
    zembra::cmdArgv = argv;

    const char* script = nullptr;
    int firstArg = 1;
    if (argc > 1 && isScriptFile(argv[1])) {
        script = argv[1];
        firstArg = 2;
    }
    // The words reach the interpreter as its text: read in the system's
    // encoding, so that a script writing them out writes what was typed.
    std::vector<std::string> words;
    for (int i = firstArg; i < argc; ++i) words.push_back(zembra::systemToTcl(argv[i]));
    std::vector<const char*> wordPtrs;
    for (const std::string& w : words) wordPtrs.push_back(w.c_str());
    char* args = Tcl_Merge(static_cast<int>(wordPtrs.size()), wordPtrs.data());
    Tcl_SetVar(interp, "argv", args, TCL_GLOBAL_ONLY);
    Tcl_Free(args);
    Tcl_SetVar(interp, "argc", std::to_string(argc - firstArg).c_str(), TCL_GLOBAL_ONLY);
    const std::string scriptName = script != nullptr ? zembra::systemToTcl(script) : std::string();
    Tcl_SetVar(interp, "argv0", script != nullptr ? scriptName.c_str() : zembra::systemToTcl(argv[0]).c_str(),
               TCL_GLOBAL_ONLY);
    Tcl_SetVar(interp, "tcl_interactive", (script == nullptr && ::isatty(0)) ? "1" : "0", TCL_GLOBAL_ONLY);

    if (Tcl_AppInit(interp) != TCL_OK) {
        std::string msg = "Tcl_AppInit failed: ";
        msg += Tcl_GetStringResult(interp);
        msg += '\n';
        writeChannel(TCL_STDERR, msg.c_str());
    }

    int exitCode = 0;
    if (script != nullptr) {
        if (Tcl_EvalFile(interp, scriptName.c_str()) != TCL_OK) {
            reportError(interp);
            exitCode = 1;
        }
    } else {
        // An interactive session ends (at end of input or by exit) with a word
        // on the object commands whose changes were never saved.
        // (Nothing it throws may cross Tcl's exit: running out of memory there
        // only costs the line.)
        if (::isatty(0) != 0)
            Tcl_CreateExitHandler(
                [](ClientData i) {
                    try {
                        zembra::warnUnsaved(static_cast<Tcl_Interp*>(i));
                    } catch (...) {
                    }
                },
                interp);
        // A person at a terminal on both sides gets strict reading: a typing
        // mistake is an error, and bang asks first. A start-up script may
        // turn it off again.
        if (::isatty(0) != 0 && ::isatty(1) != 0) {
            zembra::markInteractive(interp);
            zembra::sayMissingHullTable(interp);
        }
        startupScript(interp);
        if (std::unique_ptr<zembra::LineEditor> editor = zembra::LineEditor::open(interp))
            editingLoop(interp, *editor);
        else
            commandLoop(interp);
    }
    std::string exitCmd = "exit " + std::to_string(exitCode);
    Tcl_Eval(interp, exitCmd.c_str());
    return 1;
}
