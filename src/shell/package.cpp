// The entry point of the zembra package: `load libzembra<version>.so Zembra`
// (which `package require zembra` does) registers the commands in the
// interpreter. There is no Zembra_SafeInit: the commands open and write files
// by their names, which a safe interpreter must not.
#include <tcl.h>

#include "shell/host.h"

extern "C" DLLEXPORT int Zembra_Init(Tcl_Interp* interp) {
    if (Tcl_InitStubs(interp, "8.6", 0) == nullptr) return TCL_ERROR;
    return zembra::registerCommands(interp);
}
