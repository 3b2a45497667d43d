// The checks that every store's save makes before it looks at its files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/storetext.h"

namespace zembra {

// How a store reads the owner word of its records for the check.
enum class OwnerWord { Unsigned, Signed };

// The checks at the top of a save, in their order: there is a record, its
// identifier (the word at `idOffset`) is 1..500, its owner (the word at
// `ownerOffset`) is no higher than 11. Empties the store's text; false with
// "<fn>(): <record>=NULL", "<fn>(): bad ID" or "<fn>(): bad player" in it
// when the save is refused.
bool saveAdmitted(StoreText& text, const char* fn, const char* record, const std::uint8_t* rec,
                  std::size_t idOffset, std::size_t ownerOffset, OwnerWord owner);

}  // namespace zembra
