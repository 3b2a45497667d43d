// The base command and the starbase object commands (base7 and the like).
#pragma once

#include <tcl.h>

namespace zembra {

int BaseCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

}  // namespace zembra
