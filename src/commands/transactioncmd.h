// zembra::transaction: a script's writes all made or none, as one journal step.
#pragma once

#include <tcl.h>

namespace zembra {

// zembra::transaction BODY: runs BODY in the caller's frame with every write
// of its commands held in the interpreter's transaction, then writes them as
// one step; an error out of BODY writes nothing and comes out unchanged. A
// transaction inside another joins it, its writes taken back alone when its
// body fails.
int TransactionObjCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

}  // namespace zembra
