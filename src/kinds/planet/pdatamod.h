// The planet kind: the planet command and the planet object commands
// (planet12 and the like), described for the one kind mechanism.
#pragma once

#include <span>

#include "kinds/kind.h"
#include "kinds/planet/libpdata.h"

namespace zembra {

extern const Kind planetKind;

// The number fields of a planet that the object command reads by a token; the
// ones that can be set (Can::ReadsSets) are also set by it.
std::span<const Field> pdataFields();

}  // namespace zembra
