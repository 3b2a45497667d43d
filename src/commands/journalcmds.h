// The commands over the journal of the open game: undo, changes, unsaved.
#pragma once

#include <tcl.h>

namespace zembra {

// undo ?N? ?-force?: takes back the last N journalled commands, newest first.
int UndoCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
// changes ?-limit N? ?-kind ship|planet|base|player?: the journal in words.
int ChangesCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
// unsaved: the object commands whose records differ from what was fetched.
int UnsavedCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

// Opens the journal of the host just opened (`dir`, none for the current
// directory), writing on standard error the line of each recovery.
void openHostJournal(const char* dir);
// At the end of an interactive session: one line on standard error naming
// the object commands of the interpreter with unsaved changes, if any.
void warnUnsaved(Tcl_Interp* interp);

}  // namespace zembra
