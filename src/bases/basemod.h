// The base command and the starbase object commands (base7 and the like).
#pragma once

#include <tcl.h>

#include <span>

#include "bases/libbase.h"
#include "core/kindcmd.h"

namespace zembra {

// 1 once the starbase store has been opened.
extern int _baseopened;

// base ? | get n | free n | list [option] | enum [option] | bang
int BaseCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);

// The command of one fetched starbase; its client data is the Base it owns.
int BaseObjectCmd(ClientData record, Tcl_Interp* interp, int argc, const char** argv);
int BaseObjectCmdHelp(Tcl_Interp* interp);
// Sets the result to one value of the starbase or its planet; always succeeds.
int getbasevalue(Tcl_Interp* interp, const Base* b, int token);

// The fields that the starbase object commands read and set.
std::span<const Field> baseFields();

}  // namespace zembra
