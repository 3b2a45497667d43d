/*
 * Ties the built-in kinds to their data files and flattens these rows into one list of kinds and
 * one of files. The constant tables leave each file's kind null, so the constructor copies every
 * entry and stamps the copy. Extending a registry rebuilds both lists from the kept rows.
 */
#include "kinds/registry/registry.h"

#include "kinds/base/basemod.h"
#include "kinds/base/libbase.h"
#include "kinds/planet/libpdata.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/libship.h"
#include "kinds/ship/shipmod.h"

namespace zembra {

namespace {

// file, header, record size, described by the kind's words, may grow
constexpr KindFile shipFiles[] = {
    {"ship.hst", kShipHeader, kShipSize, true, false},
    {"shipxy.hst", 0, kShipxySize, false, true},
};
constexpr KindFile planetFiles[] = {
    {"pdata.hst", 0, kPdataSize, true, false},
    {"xyplan.hst", 0, kXyplanSize, false, true},
};
constexpr KindFile baseFiles[] = {
    {"bdata.hst", kBaseHeader, kBaseSize, true, false},
};

}  // namespace

// The loop reads rows_, because the parameter has been moved from. Rows hold spans, not copies,
// and with() walks them again, so a caller's file table must outlive the registry.
KindRegistry::KindRegistry(std::vector<KindRow> rows) : rows_(std::move(rows)) {
    for (const KindRow& row : rows_) {
        kinds_.push_back(row.kind);
        for (KindFile f : row.files) {
            f.kind = row.kind;
            files_.push_back(f);
        }
    }
}

const std::shared_ptr<const KindRegistry>& KindRegistry::builtIn() {
    static const std::shared_ptr<const KindRegistry> registry = std::make_shared<const KindRegistry>(
        std::vector<KindRow>{{&shipKind, shipFiles}, {&planetKind, planetFiles}, {&baseKind, baseFiles}});
    return registry;
}

std::shared_ptr<const KindRegistry> KindRegistry::with(const KindRow& row) const {
    std::vector<KindRow> rows = rows_;
    rows.push_back(row);
    return std::make_shared<const KindRegistry>(std::move(rows));
}

// With ", " and " or ", three kinds give "ship, planet or base"; two use only beforeLast, and one
// stands alone.
std::string KindRegistry::names(const char* between, const char* beforeLast) const {
    std::string names;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        if (i > 0) names += i + 1 == kinds_.size() ? beforeLast : between;
        names += kinds_[i]->name;
    }
    return names;
}

// Should two rows share a name, the earlier one wins.
const Kind* KindRegistry::called(std::string_view name) const {
    for (const Kind* k : kinds_)
        if (name == k->name) return k;
    return nullptr;
}

std::span<const Kind* const> kinds() { return KindRegistry::builtIn()->kinds(); }

}  // namespace zembra
