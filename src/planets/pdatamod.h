// The planet command and the planet object commands (planet12 and the like).
#pragma once

#include <tcl.h>

namespace zembra {

// 1 once the planet store has been opened; shared with the base command.
extern int _pdataopened;

// Opens the planet store unless it is open. False with the store's text as
// the result when it cannot be opened; the next call tries again.
bool ensurePlanetStore(Tcl_Interp* interp);

int PlanetCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

}  // namespace zembra
