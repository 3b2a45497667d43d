// Field differences between two versions of a record, in the object commands' words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kinds/base/basemod.h"
#include "kinds/fielddiff.h"
#include "core/record.h"
#include "kinds/planet/libpdata.h"
#include "kinds/planet/pdatamod.h"
#include "kinds/ship/libship.h"
#include "kinds/ship/shipmod.h"

namespace zembra {
namespace {

// The vector starts as zeros, so fuel, ordnance and position read as 0 in the expected "before"
// values.
std::vector<std::uint8_t> ownedShip() {
    std::vector<std::uint8_t> r(shipKind.size);
    setWord(r.data(), sh::id, 28);
    setWord(r.data(), sh::player, 3);
    setWord(r.data(), sh::warp, 7);
    std::memcpy(r.data() + sh::fc, "abc", 3);
    return r;
}

// Joins the changes in the order they arrive, so comparing the string checks their number and
// order as well as their content.
std::string words(const std::vector<FieldChange>& changes) {
    std::string s;
    for (const FieldChange& c : changes) s += c.word + "=" + c.before + ">" + c.after + ";";
    return s;
}

// The expected text is what get would show, not the raw bytes: fuel 0xFFFF reads -1 as a signed
// word, and x and y come out together as one loc with two numbers.
TEST(FieldDiff, NamesExactlyTheChangedWordsAsGetShowsThem) {
    std::vector<std::uint8_t> before = ownedShip();
    struct Case {
        const char* what;
        void (*edit)(std::vector<std::uint8_t>&);
        const char* expected;
    } cases[] = {
        {"nothing", [](std::vector<std::uint8_t>&) {}, ""},
        {"warp and fc",
         [](std::vector<std::uint8_t>& r) {
             setWord(r.data(), sh::warp, 9);
             std::memcpy(r.data() + sh::fc, "GO1", 3);
         },
         "warp=7>9;fc=abc>GO1;"},
        // ordnance, torps, fish and fighters are one field: reported once.
        {"shared field", [](std::vector<std::uint8_t>& r) { setWord(r.data(), sh::ordnance, 40); }, "ordnance=0>40;"},
        {"signed word and pair", [](std::vector<std::uint8_t>& r) {
             setWord(r.data(), sh::fuel, 0xFFFF);
             setWord(r.data(), sh::x, 1200);
             setWord(r.data(), sh::y, 2100);
         },
         "fuel=0>-1;loc=0 0>1200 2100;"},
        // Bytes that no word reads differ without a word to name.
        {"unread bytes", [](std::vector<std::uint8_t>& r) { r[sh::spare] = 1; }, ""},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from showing up in the next comparison.
        std::vector<std::uint8_t> after = before;
        c.edit(after);
        EXPECT_EQ(words(fieldChanges(shipKind, before, after)), c.expected) << c.what;
    }
}

TEST(FieldDiff, DescribesARecordInOneLine) {
    std::vector<std::uint8_t> before = ownedShip(), after = before;
    setWord(after.data(), sh::warp, 9);
    std::memcpy(after.data() + sh::fc, "GO1", 3);
    EXPECT_EQ(describeChanges(shipKind, 28, before, after), "ship28: warp 7 -> 9, fc abc -> GO1");
    EXPECT_EQ(describeChanges(shipKind, 28, before, before), "");
    // A record with nothing but its identifier counts as empty. Going to it reads "cleared" and
    // coming from it reads "new", in place of a list of fields; two equal records give an empty
    // string.
    std::vector<std::uint8_t> empty(shipKind.size);
    setWord(empty.data(), sh::id, 28);
    EXPECT_EQ(describeChanges(shipKind, 28, before, empty), "ship28: cleared");
    EXPECT_EQ(describeChanges(shipKind, 28, empty, before), "ship28: new");
}

TEST(FieldDiff, UsesEachKindsWordsAndShowing) {
    std::vector<std::uint8_t> p(planetKind.size), q;
    setWord(p.data(), pd::id, 5);
    setWord(p.data(), pd::player, 2);
    // Copied after the identifier and player are set, so the edits below are the only differences.
    q = p;
    // 3000000000 is above the signed 32-bit limit of 2147483647, so showing it signed would give a
    // negative number.
    setDword(q.data(), pd::neut, 3000000000u);  // a long shows unsigned
    setWord(q.data(), pd::mines, 12);
    std::memcpy(q.data() + pd::fc, "xyz", 3);
    // The changes do not come in the order of the edits: fuel was set before mines but follows it.
    // The old code is three zero bytes and shows as empty text, which leaves two blanks after fc.
    EXPECT_EQ(describeChanges(planetKind, 5, p, q), "planet5: mines 0 -> 12, fuel 0 -> 3000000000, fc  -> xyz");

    std::vector<std::uint8_t> b(baseKind.size), c;
    setWord(b.data(), bs::id, 7);
    setWord(b.data(), bs::player, 4);
    c = b;
    // Set before hulltech but reported after it, so here too the order of the edits does not
    // matter.
    setWord(c.data(), bs::fighters, 20);
    setWord(c.data(), bs::hulltech, 5);
    EXPECT_EQ(describeChanges(baseKind, 7, b, c), "base7: hulltech 0 -> 5, fighters 0 -> 20");
}

}  // namespace
}  // namespace zembra
