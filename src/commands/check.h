// The general command check, which reports what in the game's records breaks
// the rules of the kinds' field tables.
#pragma once

#include <tcl.h>

#include <string>

namespace zembra {

// check ?-kind ship|planet|base (the interpreter's kinds)? ?-player N? ?-unsaved? ?ID ...?: a list of
// findings {kind id field value message}, empty when the records are sound.
// A record that cannot be read is a finding with an empty field and value.
int CheckCmd(ClientData, Tcl_Interp* interp, int argc, const char** argv);
// What follows "check" in its usage, for the kinds of `kinds`.
class KindRegistry;
std::string checkUsageText(const KindRegistry& kinds);

}  // namespace zembra
