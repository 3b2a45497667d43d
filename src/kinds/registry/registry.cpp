#include "kinds/registry/registry.h"

#include <cstring>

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

std::string kindNames(const char* between, const char* beforeLast) {
    std::string names;
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        if (i > 0) names += i + 1 == kinds().size() ? beforeLast : between;
        names += kinds()[i]->name;
    }
    return names;
}

const Kind* kindCalled(const char* name) {
    for (const Kind* k : kinds())
        if (std::strcmp(k->name, name) == 0) return k;
    return nullptr;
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
