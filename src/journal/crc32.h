// The checksum of the journal's entries: CRC-32 with the polynomial of zip
// and PNG (reflected 0xEDB88320, starting from all ones, inverted at the end).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n);

}  // namespace zembra
