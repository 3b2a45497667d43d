// The names of races and parts as commands:
//
//   player name N ?-long|-short|-adjective?   player N's race by name (N when race.nm is missing)
//   zembra::parts race|hull|engine|beam|torpedo   {n name ...} of every one a file names
#pragma once

#include <tcl.h>

namespace zembra {

int PlayerNameCmd(Tcl_Interp* interp, int argc, const char** argv);
int PartsObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

}  // namespace zembra
