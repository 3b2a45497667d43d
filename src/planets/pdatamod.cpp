#include "planets/pdatamod.h"

#include "core/datafile.h"
#include "core/kindcmd.h"
#include "planets/libpdata.h"

namespace zembra {

int _pdataopened = 0;

bool ensurePlanetStore(Tcl_Interp* interp) {
    if (_pdataopened) return true;
    if (openPlanet(directory) != 0) {
        setResult(interp, _pdata_result.c_str());
        return false;
    }
    _pdataopened = 1;
    return true;
}

int PlanetCmd(ClientData, Tcl_Interp* interp, int argc, const char**) {
    if (!ensurePlanetStore(interp)) return TCL_ERROR;
    if (argc < 2) {
        setResult(interp, "wrong # args");
        return TCL_ERROR;
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

}  // namespace zembra
