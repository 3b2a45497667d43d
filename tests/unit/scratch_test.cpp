// The scratch space of the unit tests: nothing is left behind when a set-up
// fails, and paths reach the shell as their bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "scratch.h"
#include "ship_test.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

// TMPDIR set to `value` for the life of the object, then restored.
class TempRootAt {
public:
    explicit TempRootAt(const fs::path& value) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TempRootAt() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TempRootAt(const TempRootAt&) = delete;
    TempRootAt& operator=(const TempRootAt&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(Scratch, AHostDirWhoseGeneratorFailsLeavesNothingBehind) {
    scratch::TempDir outer("zembra-scratch");
    fs::path tmp = outer.path() / "tmp dir \xc3\xa9";
    fs::create_directory(tmp);
    {
        TempRootAt at(tmp);
        {
            shiptest::HostDir good;
            EXPECT_TRUE(fs::exists(good.file("gen.hst")));
            EXPECT_TRUE(fs::path(good.path()).string().starts_with(tmp.string())) << good.path();
        }
        EXPECT_THROW(shiptest::HostDir bad({"--no-such-word", "x"}), std::runtime_error);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(Scratch, QuotedPathsReachTheShellAsTheirBytes) {
    scratch::TempDir dir("zembra-scratch");
    for (std::string name : {"a b", "it's", "caf\xc3\xa9", "$HOME `x` \"q\"", "back\\slash"}) {
        fs::create_directory(dir.path() / name);
        std::string cmd = "test -d " + scratch::shellQuote((dir.path() / name).string());
        EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    }
}

}  // namespace
}  // namespace zembra
