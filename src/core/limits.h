// The sizes of a game that every part shares.
#pragma once

namespace zembra {

// Ships, planets and starbases each have record identifiers 1..500.
constexpr int kRecords = 500;
// Players are numbered 1..11; 0 owns nothing.
constexpr int kPlayers = 11;

// True for a record identifier 1..500.
constexpr bool validId(long n) { return n >= 1 && n <= kRecords; }

}  // namespace zembra
