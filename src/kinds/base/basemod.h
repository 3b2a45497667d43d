// The starbase kind: the base command and the starbase object commands (base7
// and the like), described for the one kind mechanism.
#pragma once

#include <span>

#include "kinds/base/libbase.h"
#include "kinds/kind.h"

namespace zembra {

extern const Kind baseKind;

// The fields that the starbase object commands read and set.
std::span<const Field> baseFields();

// The new starbase of base new (see Kind::makeNew), in kinds/base/basenew.cpp.
bool newBaseRecord(Tcl_Interp* interp, int argc, const char** argv, const std::set<int>& held, int* n, Bytes found,
                   Bytes rec);

}  // namespace zembra
