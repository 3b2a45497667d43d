// The program's start: the command line as received, the host directory, the
// start-up script, and Host_Init, which opens the host the command line names
// and registers the package's commands over it.
#pragma once

#include <tcl.h>

namespace zembra {

// The command line as the program received it, before the shell took a script
// file name out of it. Set by the shell main before the initialisation runs.
extern int cmdArgc;
extern char** cmdArgv;

// The start-up script evaluated before the first prompt; none until set.
extern const char* tcl_RcFileName;

// Settles the host directory from the first word (when it names a directory).
void settleHostDirectory();
// Takes the start-up script from the second word (when it names a regular file).
void takeStartupScript();

// Prints the banner, settles the host directory, checks that it holds a game
// host (ending the process with status 1 when not), takes the start-up script
// and registers the commands as the package does (commands/commands.h): one kind
// command per kind, then the general ones.
int Host_Init(Tcl_Interp* interp);

}  // namespace zembra

// The application initialisation: Tcl's own, then Host_Init.
extern "C" int Tcl_AppInit(Tcl_Interp* interp);
