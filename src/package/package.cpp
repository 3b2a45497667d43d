// The entry point of the zembra package: `load libzembra<version>.so Zembra`
// (which `package require zembra` does) registers the commands in the
// interpreter. There is no Zembra_SafeInit: the commands open and write files
// by their names, which a safe interpreter must not.
#include <tcl.h>

#include <cstdlib>
#include <string>

#include "core/textcodec.h"
#include "commands/commands.h"

extern "C" DLLEXPORT int Zembra_Init(Tcl_Interp* interp) {
    if (Tcl_InitStubs(interp, "8.6", 0) == nullptr) return TCL_ERROR;
    // The encoding of names and friendly codes, as the shell chooses it at
    // start-up; a refused one fails the load.
    std::string why;
    if (!zembra::chooseTextEncoding(std::getenv("ZEMBRA_ENCODING"), &why)) {
        std::string msg = "ZEMBRA_ENCODING: " + why +
                          "; names and friendly codes need a single-byte encoding such as iso8859-1 or cp437";
        Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
        return TCL_ERROR;
    }
    return zembra::registerCommands(interp);
}
