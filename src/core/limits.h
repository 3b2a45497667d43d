// The sizes of a game that every part shares.
#pragma once

namespace zembra {

// Ships, planets and starbases each have record identifiers 1..500.
constexpr int kRecords = 500;
// Players are numbered 1..11; 0 owns nothing.
constexpr int kPlayers = 11;

}  // namespace zembra
