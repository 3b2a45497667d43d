// The long and short forms of a ship, hull names and cleanString.
#include <gtest/gtest.h>

#include <string>

#include "ship_test.h"

namespace zembra {
namespace {

using namespace shiptest;

// Ship 203 as the forms' worked example describes it.
Ship explorer() {
    // Fields not set below stay zero. That is where the forms get damage 0 and enemy 0, and with
    // no bays the weapon line shows torpedoes.
    Ship s = blankShip(203, 3);
    std::memcpy(s.data() + sh::fc, "abc", 3);
    // setText fills the field with blanks up to its width, so both forms print the name with 12
    // trailing blanks.
    setText(s, sh::name, sh::nameSize, "Explorer");
    setFields(s, {{sh::hull, kTestHull}, {sh::warp, 9},      {sh::wayx, 10},     {sh::wayy, -20},
                  {sh::x, 1500},         {sh::y, 2100},      {sh::drive, 7},     {sh::crew, 6},
                  {sh::mission, 7},      {sh::tow, 45},      {sh::weapon, 2},    {sh::beams, 1},
                  {sh::torp, 3},         {sh::ordnance, 20}, {sh::tubes, 2},     {sh::fuel, 100},
                  {sh::tritanium, 10},   {sh::duranium, 20}, {sh::molybdenum, 30}, {sh::clans, 40},
                  {sh::supplies, 50},    {sh::credits, 60}});
    return s;
}

// The long form gives the name 20 columns and the hull name 30. The waypoint is signed and printed
// as stored, not added to the position.
const char* kExplorerLong =
    "ID: 203  player  3 abc Explorer            \tSMALL TEST HULL               \n"
    "\twarp 9 waypoint (10,-20) from (1500,2100)\n"
    "\tdrive 7 hull 15 damage 0 crew 6 enemy 0 mission 7 tow 45\n"
    "\tweapon 2 x 1, torp 3 fish 20 tubes 2\n"
    "\t100 Fuel  10 Tri  20 Dur  30 Moly  40 Col  50 Sup  60 Mc\n";

// The hull name is cut to 28 columns here, two fewer than in the long form.
const char* kExplorerShort = "203:  3p abc  7m (1500,2100) Explorer              SMALL TEST HULL             \n";

class ShipForms : public ::testing::Test {
protected:
    void SetUp() override { useTestHulls(); }
};

TEST_F(ShipForms, WorkedExamplesByteForByte) {
    Ship s = explorer();
    EXPECT_EQ(printShip(&s), 0);
    // Checked before listShip is called, since that call replaces the text.
    EXPECT_STREQ(_ship_result.c_str(), kExplorerLong);
    EXPECT_EQ(listShip(&s), 0);
    EXPECT_STREQ(_ship_result.c_str(), kExplorerShort);
}

// The line of the long form that begins with `start`, or "" when none does.
std::string lineOf(const std::string& form, const std::string& start) {
    std::size_t at = form.find(start);
    if (at == std::string::npos) return "";
    // The + 1 keeps the line break, so the expected lines end in one. find would match in the
    // middle of a line too; the tab at the head of the pieces searched for ties them to a line's
    // start.
    return form.substr(at, form.find('\n', at) - at + 1);
}

TEST_F(ShipForms, WeaponLineAndMissionEnding) {
    struct Case {
        // Bays win over tubes: with 4 and 2, the ordnance of 20 is shown as fighters. With
        // neither, the weapon line is missing altogether. Mission 7 adds the tow field and mission
        // 8 the intr field, while the other missions here end after their number.
        int bays, tubes, mission;
        const char* weapon;  // the weapon line, "" for none
        const char* drive;   // the end of the drive line
    } cases[] = {
        {4, 2, 7, "\tweapon 2 x 1, bays 4 fighters 20\n", "mission 7 tow 45\n"},
        {0, 2, 8, "\tweapon 2 x 1, torp 3 fish 20 tubes 2\n", "mission 8 intr 77\n"},
        {0, 0, 5, "", "mission 5\n"},
        {0, 0, 65535, "", "mission 65535\n"},
    };
    for (const Case& c : cases) {
        Ship s = explorer();
        setFields(s, {{sh::bays, c.bays}, {sh::tubes, c.tubes}, {sh::mission, c.mission}, {sh::intr, 77}});
        ASSERT_EQ(printShip(&s), 0);
        std::string form = _ship_result.c_str();
        EXPECT_EQ(lineOf(form, "\tweapon"), c.weapon) << c.bays << " " << c.tubes;
        std::string drive = lineOf(form, "\tdrive");
        EXPECT_EQ(drive.substr(drive.find("mission")), c.drive) << c.mission;
    }
}

TEST_F(ShipForms, NumbersUnsignedExceptTheWaypoint) {
    Ship s = explorer();
    // -1 is stored as the word 65535. It must print as 65535 for the player but as -1 for the
    // waypoint. The long values also show that a number wider than its column is printed whole.
    setFields(s, {{sh::wayx, -1}, {sh::x, 65535}, {sh::player, -1}, {sh::warp, 12345}});
    ASSERT_EQ(printShip(&s), 0);
    std::string form = _ship_result.c_str();
    EXPECT_EQ(form.substr(0, 22), "ID: 203  player 65535 ");
    EXPECT_EQ(lineOf(form, "\twarp"), "\twarp 12345 waypoint (-1,-20) from (65535,2100)\n");
}

TEST_F(ShipForms, HullNameOnlyForHulls1To105) {
    for (int hull : {0, 106, 200, -5}) {
        Ship s = explorer();
        setFields(s, {{sh::hull, hull}});
        ASSERT_EQ(printShip(&s), 0);
        // Without a hull name the tab before it goes too, and the line ends right after the 20
        // columns of the name.
        std::string first = "ID: 203  player  3 abc Explorer" + std::string(12, ' ') + "\n";
        EXPECT_EQ(std::string(_ship_result.c_str()).substr(0, first.size()), first) << hull;
        ASSERT_EQ(listShip(&s), 0);
        EXPECT_EQ(_ship_result.c_str(), "203:  3p abc  7m (1500,2100) Explorer" + std::string(12, ' ') + "\n") << hull;
    }
}

TEST_F(ShipForms, ZeroBytesInFriendlyCodeAndName) {
    Ship s = explorer();
    // The two zero bytes must print as blanks, so that the columns after the friendly code stay in
    // place.
    s[sh::fc + 1] = 0;
    s[sh::fc + 2] = 0;
    setText(s, sh::name, sh::nameSize, "Ex");
    s[sh::name + 2] = 0;  // "Ex", then a zero byte: right-aligned in 20 columns
    ASSERT_EQ(printShip(&s), 0);
    std::string first = "ID: 203  player  3 a   " + std::string(18, ' ') + "Ex\t";
    EXPECT_EQ(std::string(_ship_result.c_str()).substr(0, first.size()), first);
    ASSERT_EQ(listShip(&s), 0);
    EXPECT_EQ(_ship_result.c_str(), "203:  3p a    7m (1500,2100) " + std::string(18, ' ') + "Ex  SMALL TEST HULL" +
                                        std::string(13, ' ') + "\n");
}

TEST_F(ShipForms, EmptySlotHasNoShortForm) {
    // The message begins at hull 107, although 106 has no name either. -3 is stored as 65533 and
    // still gets no message, so it is not judged as a large unsigned number.
    struct Case { int hull; const char* text; } cases[] = {
        {200, "listShip(): invalid hull 200 on ship 12\n"}, {107, "listShip(): invalid hull 107 on ship 12\n"},
        {106, ""}, {15, ""}, {-3, ""},
    };
    for (const Case& c : cases) {
        Ship s = blankShip(12, 0);
        setFields(s, {{sh::hull, c.hull}});
        // A text from before the call must be gone even when listShip has nothing to report.
        _ship_result.set("left over");
        EXPECT_EQ(listShip(&s), 1);
        EXPECT_STREQ(_ship_result.c_str(), c.text) << c.hull;
    }
    // An empty slot still has a long form.
    Ship s = blankShip(12, 0);
    EXPECT_EQ(printShip(&s), 0);
}

TEST_F(ShipForms, MissingRecord) {
    EXPECT_EQ(printShip(nullptr), 1);
    EXPECT_STREQ(_ship_result.c_str(), "printShip(): ship is null");
    EXPECT_EQ(listShip(nullptr), 1);
    EXPECT_STREQ(_ship_result.c_str(), "listShip(): ship is null");
}

TEST_F(ShipForms, HullNameWithoutTrailingBlanks) {
    EXPECT_STREQ(hullname(kTestHull), "SMALL TEST HULL");
    // Trimming stops at the first character: 30 blanks leave one blank, whereas a name of zero
    // bytes is empty.
    EXPECT_STREQ(hullname(kBlankHull), " ");
    EXPECT_STREQ(hullname(kZeroHull), "");
    EXPECT_STREQ(hullname(kBoatHull), "TORPEDO BOAT");
    // The store's text is not touched.
    _ship_result.set("kept");
    // hullname keeps its result apart from _ship_result, so a caller can use it while the store's
    // text is still needed.
    hullname(kTestHull);
    EXPECT_STREQ(_ship_result.c_str(), "kept");
}

TEST_F(ShipForms, CleanStringBlanksUnprintableBytes) {
    char buf[] = {'a', '\t', 127, static_cast<char>(200), '~', ' ', 31, 'z'};
    // 126 ('~') is kept, while 31, 127 and 200 become blanks. The array has no closing zero, so
    // the comparison gives the length itself.
    cleanString(buf, 7);
    EXPECT_EQ(std::string(buf, 8), std::string("a   ~  z"));
}

}  // namespace
}  // namespace zembra
