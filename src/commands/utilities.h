// The utility commands of the package: mem, distance, rand and player.
#pragma once

#include <tcl.h>

#include <span>

#include "kinds/kind.h"

namespace zembra {

int MemCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int DistanceCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int RandCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
int PlayerCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
void PlayerCmdHelp(Tcl_Interp* interp);

// The bytes of memory still available to the process.
unsigned long freeMemory();

}  // namespace zembra
