// The ship command and the ship object commands (ship203 and the like).
#pragma once

#include <tcl.h>

namespace zembra {

int ShipCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

}  // namespace zembra
