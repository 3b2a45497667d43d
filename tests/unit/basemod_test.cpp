// The field table of the starbase object commands.
#include <gtest/gtest.h>

#include <set>

#include "kinds/base/basemod.h"
#include "kinds/keywords.h"

namespace zembra {
namespace {

// The sets do the checking: insert reports false for a token listed twice, and for a byte that a
// second field claims, which is how an overlap shows up.
TEST(BaseFields, LieInsideTheRecordWithoutOverlapAndAreReachedByTheirWords) {
    std::set<int> tokens;
    std::set<std::size_t> bytesUsed;
    for (const Field& f : baseFields()) {
        EXPECT_TRUE(tokens.insert(f.token).second) << f.token;
        EXPECT_EQ(f.width, 2) << f.token;
        EXPECT_LE(f.offset + f.width, kBaseSize) << f.token;
        for (std::size_t i = f.offset; i < f.offset + f.width; ++i) EXPECT_TRUE(bytesUsed.insert(i).second) << i;
        const char* word = getToken(f.token);
        ASSERT_NE(word, nullptr) << f.token;
        // Goes from token to word and back, so a word that leads to another token fails here.
        EXPECT_EQ(findToken(word), f.token) << word;
        EXPECT_EQ(f.show, f.token == T_PLAYER ? Show::Signed : Show::Unsigned) << word;
    }
    // Comparing the whole set catches a field that is missing as well as one that was added.
    EXPECT_EQ(tokens, (std::set<int>{T_PLAYER, T_DEFENSE, T_DAMAGE, T_ENGTECH, T_HULLTECH, T_WEAPONTECH, T_TORPTECH,
                                     T_FIGHTERS, T_MISSION}));
    // The identifier is never a field that a word sets.
    EXPECT_EQ(bytesUsed.count(bs::id), 0u);
}

}  // namespace
}  // namespace zembra
