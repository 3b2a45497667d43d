// Numbers as the user types them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

// Reads a number the way the C library's atol does: leading white space, an
// optional sign, decimal digits, the rest ignored; no digits give 0. Values past
// the range of long are clamped as strtol clamps them, never undefined.
long readNumber(const char* word);

// The low 16 bits of a number, as stored into a 16-bit field.
inline std::uint16_t low16(long v) { return static_cast<std::uint16_t>(static_cast<unsigned long>(v) & 0xFFFFu); }
inline std::int16_t slow16(long v) { return static_cast<std::int16_t>(low16(v)); }
// The 32-bit two's-complement pattern of a number, as stored into a 32-bit field.
inline std::uint32_t low32(long v) { return static_cast<std::uint32_t>(static_cast<unsigned long>(v) & 0xFFFFFFFFu); }

// True when `word` begins with the first `n` characters of `name` (a word
// shorter than that does not match), as subcommands and options are recognised.
bool beginsWith(const char* word, const char* name, std::size_t n);

}  // namespace zembra
