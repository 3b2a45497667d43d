// The open host and the commands over it, shared by the zembra program and the
// zembra package: the host check, the registration of the commands, and the
// ensemble zembra::host that opens and closes a host from a script.
//
// The host is one per interpreter (core/host.h): the host directory, the hull
// directory, the stores, their opened flags, texts and the hull table belong
// to the interpreter that registered the commands, and go with it when it is
// deleted. Closing a host deletes the object commands of its interpreter only.
#pragma once

#include <tcl.h>

#include <span>
#include <string>
#include <vector>

#include "core/commandrow.h"
#include "kinds/kind.h"
#include "commands/words.h"

namespace zembra {

// Sets up Tcl's stubs for the library code from an interpreter: the program
// calls it after creating its interpreter, before any other library code runs.
// False with the interpreter's result saying why.
bool initStubs(Tcl_Interp* interp);

// True when `dir` (bytes; none for the current directory) holds a game host:
// its gen.hst opens for reading and writing (for reading, to be opened read-only).
bool holdsHost(const char* dir, bool readOnly = false);

// Opens the shell's host in its interpreter: `dir` as the shell settled it
// from the command line (none: the current directory), the hull directory the
// current one.
void markShellHostOpen(Tcl_Interp* interp, const char* dir);

// Registers the commands in an interpreter, giving it a host of its own (none
// open yet): one kind command for each kind of its vocabulary (useKinds), then every
// command of the command table (those that need a host fail with "no host is
// open; use zembra::host open DIR" while none is open), and provides the
// package zembra.
int registerCommands(Tcl_Interp* interp);

// Says on standard error, in one line, when the hull table (hullspec.dat in
// the hull directory) cannot be read, as the shell does at the start of an
// interactive session; nothing when it can, or when no host is open.
void sayMissingHullTable(Tcl_Interp* interp);

// A subcommand of zembra::host: its row, and its procedure.
struct HostSubcommand : CommandRow {
    Tcl_ObjCmdProc* proc;
};
// The subcommands of zembra::host, as created and as help shows them.
std::span<const HostSubcommand> hostSubcommands();

// The words of the list that a script, evaluated at global level, leaves as
// its result; none when it fails (no host open, say). The interpreter's
// result and error state are left as they were.
std::vector<std::string> listResultOf(Tcl_Interp* interp, const std::string& script);

// The message of the commands that need a host while none is open.
extern const char kNoHostMessage[];

// A general command of the package (the kind commands come from the kinds'
// registry, their subcommands from the kind engine's table of them): a row
// of a command table (core/commandrow.h) with its procedure. The one table
// of them is what the registration creates, what help lists and completes
// as its topics, and what says which commands refuse with kNoHostMessage
// while no host is open.
struct Command : CommandRow {
    Tcl_CmdProc* proc;            // a command of string words; or
    Tcl_ObjCmdProc* objProc;      // a command of values; neither: `create` makes it
    int (*create)(Tcl_Interp*);   // what makes a command of more than one procedure (an ensemble, a variable)
    // The rest of its help topic, for the kinds of `words`; none: the line alone.
    void (*more)(std::string& out, const Vocabulary& words);
};
std::span<const Command> commandTable();

}  // namespace zembra
