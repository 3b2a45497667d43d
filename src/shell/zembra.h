// The host: the command line as received, the host directory, the start-up
// script, Host_Init and the general commands.
#pragma once

#include <tcl.h>

#include <span>

#include "core/kind.h"

namespace zembra {

// The command line as the program received it, before the shell took a script
// file name out of it. Set by the shell main before the initialisation runs.
extern int cmdArgc;
extern char** cmdArgv;

// The start-up script evaluated before the first prompt; none until set.
extern const char* tcl_RcFileName;

// Settles the host directory from the first word (when it names a directory).
void checkdir();
// Takes the start-up script from the second word (when it names a regular file).
void checkfile();

// The kinds of record, in the order their commands are registered: ship,
// planet, base.
std::span<const Kind* const> kinds();

// Prints the banner, settles the host directory, checks that it holds a game
// host (ending the process with status 1 when not), takes the start-up script
// and registers the commands as the package does (shell/host.h): one kind
// command per kind, then the general ones.
int Host_Init(Tcl_Interp* interp);

int MemCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int DistanceCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int RandCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int PlayerCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
void PlayerCmdHelp(Tcl_Interp* interp);

// The bytes of memory still available to the process.
unsigned long freeMemory();

}  // namespace zembra

// The application initialisation: Tcl's own, then Host_Init.
extern "C" int Tcl_AppInit(Tcl_Interp* interp);
