// The host of each interpreter and the current host that the stores work on.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "core/host.h"
#include "commands/commands.h"
#include "kinds/ship/libship.h"

namespace zembra {
namespace {

// A scope makes its host current and gives the one before back, however they
// nest; an interpreter without a host leaves the current one; the store text
// is the current host's.
TEST(HostScope, NestsAndGivesThePreviousHostBack) {
    Host& outside = currentHost();
    Host a, b;
    Tcl_Interp* bare = Tcl_CreateInterp();
    {
        HostScope sa(a);
        _ship_result.set("in a");
        EXPECT_EQ(&currentHost(), &a);
        {
            HostScope sb(b);
            EXPECT_EQ(&currentHost(), &b);
            EXPECT_STREQ(_ship_result.c_str(), "");
            HostScope none(bare);
            EXPECT_EQ(&currentHost(), &b);
        }
        EXPECT_EQ(&currentHost(), &a);
        EXPECT_STREQ(_ship_result.c_str(), "in a");
        a.close();
        EXPECT_FALSE(_ship_result.exists());
    }
    EXPECT_EQ(&currentHost(), &outside);
    Tcl_DeleteInterp(bare);
}

// Each interpreter that registers the commands gets a host of its own, once.
TEST(InterpreterHost, OnePerInterpreterAndNoneOpenAtFirst) {
    Tcl_Interp* one = Tcl_CreateInterp();
    Tcl_Interp* two = Tcl_CreateInterp();
    ASSERT_EQ(registerCommands(one), TCL_OK);
    ASSERT_EQ(registerCommands(two), TCL_OK);
    Host* h = Host::of(one);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h, Host::of(two));
    EXPECT_FALSE(h->isOpen());
    ASSERT_EQ(registerCommands(one), TCL_OK);
    EXPECT_EQ(Host::of(one), h);
    markShellHostOpen(two, "some/dir");
    EXPECT_TRUE(Host::of(two)->isOpen());
    EXPECT_STREQ(Host::of(two)->directory(), "some/dir");
    EXPECT_EQ(Host::of(two)->hullDirectory(), nullptr);
    EXPECT_EQ(Tcl_Eval(two, "zembra::host dir"), TCL_OK);
    EXPECT_STREQ(Tcl_GetStringResult(two), "some/dir");
    EXPECT_EQ(Tcl_Eval(one, "ship list"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(one), kNoHostMessage);
    Tcl_DeleteInterp(one);
    Tcl_DeleteInterp(two);
}

// Parts made by their types alone: a closing host destroys the stores first,
// the one made last first, then the hook and the other stages in their
// order; a part that outlives closes stays, and a destructor that asks for
// a part already gone has it made and destroyed again.
std::vector<std::string> destroyed;
template <const char* Name>
struct Noting : HostPart {
    ~Noting() override { destroyed.push_back(Name); }
};
constexpr char kFirst[] = "first store", kSecond[] = "second store", kHook[] = "hook", kWatch[] = "watch",
               kKept[] = "kept";
struct FirstStore : Noting<kFirst> {};
struct SecondStore : Noting<kSecond> {
    ~SecondStore() override { currentHost().part<FirstStore>(); }  // made before it: still there
};
struct HookPart : Noting<kHook> {
    static constexpr PartStage stage = PartStage::DataHook;
};
struct WatchPart : Noting<kWatch> {
    static constexpr PartStage stage = PartStage::NameWatch;
    ~WatchPart() override { currentHost().part<HookPart>(); }  // the hook is gone: made anew, and dropped too
};
struct KeptPart : Noting<kKept> {};

TEST(HostParts, AreDestroyedStageByStageTheLastMadeFirst) {
    Host host;
    HostScope scope(host);
    host.part<WatchPart>();
    host.part<FirstStore>();
    host.part<HookPart>();
    host.part<SecondStore>();
    host.kept<KeptPart>();
    EXPECT_EQ(&host.part<FirstStore>(), &host.part<FirstStore>());
    destroyed.clear();
    host.close();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"second store", "first store", "hook", "watch", "hook"}));
}

}  // namespace
}  // namespace zembra
