#include "core/tclresult.h"
#include "shell/hostinit.h"

// A C entry point: behind the barrier, like every command procedure.
extern "C" int Tcl_AppInit(Tcl_Interp* interp) {
    return zembra::guarded(interp, [interp] {
        zembra::tcl_RcFileName = nullptr;
        if (Tcl_Init(interp) == TCL_ERROR) return TCL_ERROR;
        if (zembra::Host_Init(interp) == TCL_ERROR) return TCL_ERROR;
        if (zembra::tcl_RcFileName == nullptr) zembra::tcl_RcFileName = "tclshrc";
        return TCL_OK;
    });
}
