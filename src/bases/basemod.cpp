#include "bases/basemod.h"

#include "core/kindcmd.h"
#include "planets/pdatamod.h"

namespace zembra {

int BaseCmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (!ensurePlanetStore(interp)) return TCL_ERROR;
    if (argc < 2) {
        setResult(interp, "wrong # args");
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace zembra
