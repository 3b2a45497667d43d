#include "ships/shipmod.h"

#include "core/kindcmd.h"

namespace zembra {

int ShipCmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (argc < 2) {
        setResult(interp, "wrong # args");
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace zembra
