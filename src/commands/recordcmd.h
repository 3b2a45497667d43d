// Records as values: the commands that hand a script the bytes of a record and
// describe how two such byte arrays differ, field by field, in the words of
// the object commands. Programs comparing two games (zembra-diff) read each
// game's records with them, and describe the records that differ.
//
//   zembra::record KIND ID          the bytes of record ID as a byte array
//   zembra::owner KIND BYTES        the player word of a record's bytes
//   zembra::describe KIND ID OLD NEW  "ship28: warp 7 -> 9, fc abc -> GO1", or
//                                     empty when no field differs
#pragma once

#include <tcl.h>

namespace zembra {

int RecordObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int OwnerObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
int DescribeObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

}  // namespace zembra
