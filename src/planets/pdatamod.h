// The planet command and the planet object commands (planet12 and the like).
#pragma once

#include <tcl.h>

#include <span>

#include "core/kindcmd.h"
#include "planets/libpdata.h"

namespace zembra {

// 1 once the planet store has been opened; shared with the base command.
extern int _pdataopened;

// Opens the planet store unless it is open. False with the store's text as
// the result when it cannot be opened; the next call tries again.
bool ensurePlanetStore(Tcl_Interp* interp);

// planet ? | get n | free n | list [option] | enum [option] | bang
int PlanetCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

// The command of one fetched planet; its client data is the planet's Pdata,
// which the command owns.
int PdataObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv);
// Sets the usage text of the planet object commands as the result.
int PdataObjectCmdHelp(Tcl_Interp* interp);
// Sets the result to the value that `get` gives for `token`: "-1" for a token
// that is not readable. Always succeeds.
int getpdatavalue(Tcl_Interp* interp, const Pdata* p, int token);

// The number fields of a planet that the object command reads by a token; the
// settable ones are also set by it.
std::span<const Field> pdataFields();

}  // namespace zembra
