// Fixed-size records kept as the bytes of their file, with little-endian field access.
//
// A record in memory is exactly the record in the file: what is read is what is
// written back, uninterpreted bytes included, on any host. Fields are reached by
// their byte offset through the accessors below, never by casting a struct over
// the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zembra {

template <std::size_t N>
using Record = std::array<std::uint8_t, N>;

// 16-bit little-endian word at `off`.
inline std::uint16_t word(const std::uint8_t* rec, std::size_t off) {
    return static_cast<std::uint16_t>(rec[off] | (static_cast<unsigned>(rec[off + 1]) << 8));
}
inline std::int16_t sword(const std::uint8_t* rec, std::size_t off) {
    return static_cast<std::int16_t>(word(rec, off));
}
inline void setWord(std::uint8_t* rec, std::size_t off, std::uint16_t v) {
    rec[off] = static_cast<std::uint8_t>(v & 0xFFu);
    rec[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

// 32-bit little-endian long at `off` (offsets may be odd).
inline std::uint32_t dword(const std::uint8_t* rec, std::size_t off) {
    return static_cast<std::uint32_t>(rec[off]) | (static_cast<std::uint32_t>(rec[off + 1]) << 8) |
           (static_cast<std::uint32_t>(rec[off + 2]) << 16) | (static_cast<std::uint32_t>(rec[off + 3]) << 24);
}
inline void setDword(std::uint8_t* rec, std::size_t off, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) rec[off + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu);
}

// Sum of all bytes of a record, each 0..255, in 32 bits.
inline std::uint32_t byteSum(const std::uint8_t* rec, std::size_t len) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < len; ++i) s += rec[i];
    return s;
}

}  // namespace zembra
