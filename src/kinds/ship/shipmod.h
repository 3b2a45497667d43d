// The ship kind: the ship command and the ship object commands (ship203 and
// the like), described for the one kind mechanism.
#pragma once

#include <span>

#include "kinds/kind.h"
#include "kinds/ship/libship.h"

namespace zembra {

extern const Kind shipKind;

// The fields that an object command's get reads as "%d" and its setting words
// store as typed numbers (hull and mission have setting words of their own).
extern const std::span<const Field> shipFields;

// The words after ship new (see Kind::newWords), in kinds/ship/shipnew.cpp.
extern const NewWords newShipWords;

// The new ship of ship new (see Kind::makeNew), in kinds/ship/shipnew.cpp.
bool newShipRecord(Tcl_Interp* interp, int argc, const char** argv, const std::set<int>& held, int* n, Bytes found,
                 Bytes rec);

}  // namespace zembra
