// The field tables of the kinds against their record layouts: one row for each
// kind of the registry, every row held to the same invariants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "commands/utilities.h"
#include "kinds/base/basemod.h"
#include "kinds/keywords.h"
#include "kinds/kind.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/shipmod.h"
#include "kinds/registry/registry.h"

namespace zembra {
namespace {

// What a kind's field table must keep to, beside lying inside its record.
struct Layout {
    const char* kind;
    std::vector<int> widths;                             // the widths a field may have
    std::vector<std::pair<std::size_t, std::size_t>> kept;  // bytes no field touches (offset, length)
    bool sharedFields;                                   // several words may read one field (ship: torp, launcher)
    bool wordsRoundTrip;                                 // every field's word reads back as its token
    bool (*showOk)(const Field&);                        // how its numbers are shown; none: any way
    std::set<int> tokens;                                // exactly these words are fields; empty: not fixed
};

const Layout layouts[] = {
    {"ship", {2}, {{sh::fc, sh::fcSize}, {sh::name, sh::nameSize}, {sh::spare, sh::spareSize}}, true, false,
     [](const Field& f) { return f.show == Show::Signed; }, {}},
    {"planet", {2, 4}, {{0, pd::player}}, false, false, nullptr, {}},
    {"base", {2}, {{bs::id, 1}}, false, true,
     [](const Field& f) { return f.show == (f.token == T_PLAYER ? Show::Signed : Show::Unsigned); },
     {T_PLAYER, T_DEFENSE, T_DAMAGE, T_ENGTECH, T_HULLTECH, T_WEAPONTECH, T_TORPTECH, T_FIGHTERS, T_MISSION}},
};

TEST(FieldTables, LieInsideTheRecordWithoutOverlapAndAreReachedByTheirWords) {
    for (const Kind* k : kinds()) {
        const Layout* layout = std::find_if(std::begin(layouts), std::end(layouts),
                                            [k](const Layout& l) { return std::strcmp(l.kind, k->name) == 0; });
        ASSERT_NE(layout, std::end(layouts)) << k->name << " has no row";
        SCOPED_TRACE(k->name);
        std::set<int> tokens;
        for (const Field& f : k->fields) {
            EXPECT_TRUE(std::count(layout->widths.begin(), layout->widths.end(), f.width) == 1) << f.token;
            EXPECT_LE(f.offset + f.width, k->size) << f.token;
            EXPECT_EQ(findField(k->fields, f.token), &f) << "token " << f.token << " twice";
            tokens.insert(f.token);
            for (const Field& g : k->fields) {
                if (&g == &f || (layout->sharedFields && g.offset == f.offset)) continue;
                EXPECT_TRUE(g.offset + g.width <= f.offset || f.offset + f.width <= g.offset) << f.token << " " << g.token;
            }
            for (auto [off, len] : layout->kept)
                EXPECT_TRUE(f.offset + f.width <= off || off + len <= f.offset) << f.token;
            if (layout->wordsRoundTrip) {
                const char* word = getToken(f.token);
                ASSERT_NE(word, nullptr) << f.token;
                EXPECT_EQ(findToken(word), f.token) << word;
            }
            if (layout->showOk != nullptr) {
                EXPECT_TRUE(layout->showOk(f)) << f.token;
            }
        }
        if (!layout->tokens.empty()) {
            EXPECT_EQ(tokens, layout->tokens);
        }
    }
}

TEST(ShipFields, TheWordsThatShareAField) {
    struct Case { int token; std::size_t offset; } cases[] = {
        {T_TORP, sh::torp}, {T_LAUNCHER, sh::torp}, {T_ORDNANCE, sh::ordnance}, {T_TORPS, sh::ordnance},
        {T_FISH, sh::ordnance}, {T_FIGHTERS, sh::ordnance}, {T_FUEL, sh::fuel}, {T_PLAYER, sh::player},
    };
    for (const Case& c : cases) {
        const Field* f = findField(shipFields, c.token);
        ASSERT_NE(f, nullptr) << c.token;
        EXPECT_EQ(f->offset, c.offset) << c.token;
    }
    for (int t : {-1, +T_MC, +T_INTERCEPT, +T_ZAP, +T_NAME, +T_FC, +T_LOC, +T_WAY, +T_NEUT_IN})
        EXPECT_EQ(findField(shipFields, t), nullptr) << t;
}

}  // namespace
}  // namespace zembra
