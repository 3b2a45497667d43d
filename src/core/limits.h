// The sizes of a game that every part shares.
#pragma once

namespace zembra {

// Ships, planets and starbases each have record identifiers 1..500.
constexpr int kRecords = 500;
// Players are numbered 1..11; 0 owns nothing.
constexpr int kPlayers = 11;

// The player table of gen.hst: the word of player p (1..11; 0: disabled) at
// 44 + 2p, the whole table at 46..67.
constexpr long kPlayerTable = 46;
constexpr long playerOffset(int p) { return 44 + 2L * p; }

// True for a record identifier 1..500.
constexpr bool validId(long n) { return n >= 1 && n <= kRecords; }

}  // namespace zembra
