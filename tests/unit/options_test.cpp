// The option tables of the kinds: every byte of a record belongs to exactly
// one option (but the two leading bytes of a planet record, which nothing
// interprets), and the names are unique.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kinds/base/basemod.h"
#include "kinds/options.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/shipmod.h"

namespace zembra {
namespace {

std::size_t bytesOf(const Option& o) {
    if (o.form == OptionForm::Text) return o.width;
    return static_cast<std::size_t>(o.width) * o.count;
}

TEST(OptionTables, EveryByteOfARecordIsOneOptions) {
    struct Case {
        const Kind* kind;
        std::size_t uncovered;  // leading bytes no option has
    } cases[] = {{&shipKind, 0}, {&planetKind, 2}, {&baseKind, 0}};
    for (const Case& c : cases) {
        std::vector<int> owners(c.kind->size, 0);
        std::set<std::string> names;
        for (const Option& o : c.kind->options) {
            EXPECT_TRUE(names.insert(o.name).second) << c.kind->name << " " << o.name;
            ASSERT_LE(o.offset + bytesOf(o), c.kind->size) << c.kind->name << " " << o.name;
            for (std::size_t b = o.offset; b < o.offset + bytesOf(o); ++b) ++owners[b];
        }
        for (std::size_t b = 0; b < c.kind->size; ++b)
            EXPECT_EQ(owners[b], b < c.uncovered ? 0 : 1) << c.kind->name << " byte " << b;
    }
}

}  // namespace
}  // namespace zembra
