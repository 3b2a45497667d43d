// The journal's checksum against zlib's (which Tcl carries), at every length
// around the 16-byte blocks and 64-byte start of the folding, from unaligned
// starts too.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include <tcl.h>

#include "journal/crc32.h"

TEST(JournalCrc32, AgreesWithZlibAtEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(700);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(zembra::crc32(check, sizeof check), 0xCBF43926u);
    EXPECT_EQ(zembra::crc32(bytes.data(), 0), 0u);
    for (std::size_t start = 0; start < 3; ++start)
        for (std::size_t n = 0; n + start <= 600; ++n) {
            const unsigned want = Tcl_ZlibCRC32(0, bytes.data() + start, static_cast<int>(n));
            ASSERT_EQ(zembra::crc32(bytes.data() + start, n), want) << "start " << start << ", length " << n;
        }
}
