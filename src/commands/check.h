// The general command check, which reports what in the game's records breaks
// the rules of the kinds' field tables.
#pragma once

#include <tcl.h>

namespace zembra {

// check ?-kind ship|planet|base? ?-player N? ?-unsaved? ?ID ...?: a list of
// findings {kind id field value message}, empty when the records are sound.
// A record that cannot be read is a finding with an empty field and value.
int CheckCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
const char* checkUsageText();

}  // namespace zembra
