#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "commands/utilities.h"

namespace zembra {
namespace {

// The process's address space in bytes, from /proc/self/status.
unsigned long long addressSpace() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024ull;
    return 0;
}

// Under an address-space limit, mem answers the limit less what the process
// already uses (the limit is set just above the current size, which works in
// a sanitizer build as well, whose size is huge).
TEST(Mem, AnAddressSpaceLimitCountsWhatTheProcessUses) {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const unsigned long long headroom = 600000ull * 1024;
    unsigned long long vm = addressSpace();
    ASSERT_GT(vm, 0u);
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < vm + headroom) GTEST_SKIP() << "hard limit too low";
    unsigned long unlimited = freeMemory();
    if (unlimited < 2 * headroom) GTEST_SKIP() << "too little memory available to tell the limit apart";
    struct rlimit lim = old;
    lim.rlim_cur = vm + headroom;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lim), 0);
    unsigned long long before = addressSpace();
    unsigned long limited = freeMemory();
    unsigned long long after = addressSpace();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    // The size may change a little between two readings, either way (freed
    // pages give address space back), never by megabytes: mem's own reading
    // lies within a little of the readings just before and just after it.
    const unsigned long long slack = 256 * 1024;
    const unsigned long long low = std::min(before, after), high = std::max(before, after);
    ASSERT_LT(high, lim.rlim_cur);
    EXPECT_LE(limited, lim.rlim_cur - low + slack);
    EXPECT_GE(limited + slack, lim.rlim_cur - high);
}

}  // namespace
}  // namespace zembra
