// The library code calls Tcl through its stubs: one interpreter, made before
// the first test and kept for the whole run, sets them up as the program's
// main does.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>

#include "commands/commands.h"

namespace {

class TclStubs : public ::testing::Environment {
public:
    void SetUp() override {
        interp_ = Tcl_CreateInterp();
        if (!zembra::initStubs(interp_)) std::abort();
    }
    void TearDown() override { Tcl_DeleteInterp(interp_); }

private:
    Tcl_Interp* interp_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const tclStubs = ::testing::AddGlobalTestEnvironment(new TclStubs);

}  // namespace
