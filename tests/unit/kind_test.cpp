// The one kind mechanism: the descriptors of the three kinds, and the barrier
// that keeps exceptions out of the interpreter's C frames.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/kind.h"
#include "shell/zembra.h"

namespace zembra {
namespace {

TEST(KindDescriptors, DescribeRecordsAndWordsThatTheKeywordTableKnows) {
    struct Expect { const char* name; std::size_t size; } expected[] = {{"ship", 107}, {"planet", 85}, {"base", 156}};
    ASSERT_EQ(kinds().size(), std::size(expected));
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& k = *kinds()[i];
        EXPECT_STREQ(k.name, expected[i].name);
        EXPECT_EQ(k.size, expected[i].size) << k.name;
        EXPECT_LE(k.idOffset + 2, k.size) << k.name;
        EXPECT_LE(k.playerOffset + 2, k.size) << k.name;
        for (const Field& f : k.fields) {
            EXPECT_LE(f.offset + f.width, k.size) << k.name << " " << f.token;
            EXPECT_NE(getToken(f.token), nullptr) << k.name << " " << f.token;
        }
        for (Token t : k.ownWords) {
            EXPECT_NE(getToken(t), nullptr) << k.name << " " << t;
            // A word of the kind's own is not also a field that the table sets.
            const Field* f = findField(k.fields, t);
            EXPECT_TRUE(f == nullptr || t == T_HULL || t == T_MISSION) << k.name << " " << getToken(t);
        }
        for (Token t : commonWords()) EXPECT_EQ(findField(k.fields, t), nullptr) << k.name << " " << t;
        for (const char* text : {k.usage, k.objectUsage})
            EXPECT_EQ(std::string(text).rfind(std::string("usage: "), 0), 0u) << k.name;
    }
}

class Barrier : public ::testing::Test {
protected:
    void SetUp() override {
        interp = Tcl_CreateInterp();
        for (const Kind* k : kinds()) createKindCommand(interp, *k);
    }
    void TearDown() override {
        failingAllocation = -1;
        Tcl_DeleteInterp(interp);
    }
    std::string eval(const char* script) {
        code = Tcl_Eval(interp, script);
        return Tcl_GetStringResult(interp);
    }
    Tcl_Interp* interp = nullptr;
    int code = TCL_OK;
};

// An allocation that fails inside a command is its error, through Tcl's own
// frames (catch), and the interpreter goes on.
TEST_F(Barrier, AFailedAllocationIsTheCommandsError) {
    failingAllocation = 0;
    EXPECT_EQ(eval("list [catch {ship list} r] $r"), "1 {out of memory}");
    EXPECT_EQ(code, TCL_OK);
    EXPECT_EQ(failingAllocation, -1);  // only the one allocation failed
    failingAllocation = 0;  // the object record of get
    EXPECT_EQ(eval("ship get 5"), "out of memory");
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(Tcl_FindCommand(interp, "ship5", nullptr, 0), nullptr);
    EXPECT_EQ(eval("ship get 0"), "bad id; must be between 1 and 500");
}

TEST_F(Barrier, OtherExceptionsSayWhatTheyAre) {
    EXPECT_EQ(guarded(interp, []() -> int { throw std::runtime_error("broken"); }), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "broken");
    EXPECT_EQ(guarded(interp, []() -> int { throw 7; }), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(interp), "unknown error");
    EXPECT_EQ(guarded(interp, [] { return TCL_OK; }), TCL_OK);
}

}  // namespace
}  // namespace zembra
