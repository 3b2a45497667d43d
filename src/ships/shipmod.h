// The ship command and the ship object commands (ship203 and the like).
#pragma once

#include <tcl.h>

#include <span>

#include "core/kindcmd.h"
#include "ships/libship.h"

namespace zembra {

// 1 once the ship command has asked the store to open, whatever the outcome.
extern int _shipopened;

// The fields that an object command's get reads as "%d" and its setting words
// store as typed numbers (hull and mission have setting words of their own).
extern const std::span<const Field> shipFields;

int ShipCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

// The procedure of "ship<n>", whose client data is the Ship it owns.
int ShipObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv);
int ShipObjectCmdHelp(Tcl_Interp* interp);
// Sets the text of the value that `token` names as the result; always TCL_OK.
int getshipvalue(Tcl_Interp* interp, const Ship* s, int token);

}  // namespace zembra
