// The names of a game: the races of race.nm (host directory) and the parts of
// engspec.dat, beamspec.dat and torpspec.dat, with the hulls each race builds
// from truehull.dat (all four beside hullspec.dat). Each file is read once per
// opening of the host, when it is first asked for; a file that is missing (or
// too short for one record) only means that numbers stand where names would.
// Names are kept as the files' bytes, blanks after them dropped: the text codec
// turns them into text where they are shown.
#pragma once

#include <cstddef>
#include <string>

namespace zembra {

// How a race is named: race.nm holds 11 long names of 30 bytes, then 11 short
// names of 20, then 11 adjectives of 12.
enum class RaceForm { Long, Short, Adjective };
// The parts of a ship that a spec file names.
enum class PartKind { Engine, Beam, Torpedo };

constexpr std::size_t kRaceFileSize = 11 * 30 + 11 * 20 + 11 * 12;  // 682
constexpr int kTrueHullSlots = 20;

// Player p's (1..11) name in the form, as the file's bytes; empty when race.nm
// is not there or p is no player.
std::string raceName(int p, RaceForm form);
// Whether race.nm was read.
bool haveRaceNames();

// How many records of the part the spec file holds: -1 without the file.
int partCount(PartKind kind);
// Part n's (1..count) name as the file's bytes; empty for none.
std::string partName(PartKind kind, int n);
// Hull h's (1..105) name from hullspec.dat as the file's bytes; empty for none.
std::string hullName(int h);
// How many hulls hullspec.dat holds whole: -1 without the file.
int hullCount();
// The file a part is named in: "engspec.dat", "beamspec.dat", "torpspec.dat".
const char* partFile(PartKind kind);

// The hull that player p (1..11) builds in slot s (1..20), as truehull.dat
// says (0: none); -1 without the file.
int trueHull(int p, int s);

}  // namespace zembra
