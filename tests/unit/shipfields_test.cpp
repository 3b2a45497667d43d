// The field table of the ship object commands against the ship record layout.
#include <gtest/gtest.h>

#include "kinds/keywords.h"
#include "kinds/ship/shipmod.h"

namespace zembra {
namespace {

// Runs through the table pair by pair, so an entry added later is checked against those already
// there as well as against the record's size.
TEST(ShipFields, EveryFieldIsAWordOfTheRecordAndFieldsDoNotOverlap) {
    for (const Field& f : shipFields) {
        EXPECT_EQ(f.width, 2) << f.token;
        EXPECT_LE(f.offset + f.width, kShipSize) << f.token;
        EXPECT_EQ(f.show, Show::Signed) << f.token;
        // Compares addresses, not contents: if two entries had one token, the lookup would return
        // the same entry for both and the other would fail.
        EXPECT_EQ(findField(shipFields, f.token), &f) << "token " << f.token << " twice";
        for (const Field& g : shipFields)
            if (g.offset != f.offset) {
                // Offsets 10 and 11 with width 2 would fail, as 12 <= 11 and 13 <= 10 are both
                // false; equal offsets are skipped because several tokens may name one word.
                EXPECT_TRUE(g.offset + g.width <= f.offset || f.offset + f.width <= g.offset) << f.token << " " << g.token;
            }
        // No field overlaps the texts or the uninterpreted bytes.
        for (auto [off, len] : {std::pair{sh::fc, sh::fcSize}, {sh::name, sh::nameSize}, {sh::spare, sh::spareSize}})
            EXPECT_TRUE(f.offset + f.width <= off || off + len <= f.offset) << f.token;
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
    // The unary plus makes each token a plain int, giving the list one element type with -1.
    for (int t : {-1, +T_MC, +T_INTERCEPT, +T_ZAP, +T_NAME, +T_FC, +T_LOC, +T_WAY, +T_NEUT_IN})
        EXPECT_EQ(findField(shipFields, t), nullptr) << t;
}

}  // namespace
}  // namespace zembra
