#include "kinds/registry/registry.h"

#include "kinds/base/basemod.h"
#include "kinds/base/libbase.h"
#include "kinds/planet/libpdata.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/libship.h"
#include "kinds/ship/shipmod.h"

namespace zembra {

std::span<const Kind* const> kinds() {
    static const Kind* const all[] = {&shipKind, &planetKind, &baseKind};
    return all;
}

std::span<const KindFile> kindFiles() {
    static const KindFile files[] = {
        {"ship.hst", kShipHeader, kShipSize, "ship", "ship", &shipKind, false},
        {"shipxy.hst", 0, kShipxySize, "ship", "ship", nullptr, true},
        {"pdata.hst", 0, kPdataSize, "planet", "planet", &planetKind, false},
        {"xyplan.hst", 0, kXyplanSize, "planet", "planet", nullptr, true},
        {"bdata.hst", kBaseHeader, kBaseSize, "base", "base", &baseKind, false},
    };
    return files;
}

}  // namespace zembra
