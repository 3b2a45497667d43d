/*
 * Answers lookups by number from name tables that are loaded on first use and kept with the open
 * host. Each loader sets its read flag before it opens the file, so a failed read is not tried
 * again for that host. The failure stays behind as an empty optional, which the public functions
 * turn into an empty string, false or -1. Callers count from 1, the tables from 0.
 */
#include "core/names.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/datafile.h"
#include "core/host.h"
#include "core/limits.h"
#include "core/record.h"

namespace zembra {

namespace {

// What one part file gives: its record size, how many records it may hold.
struct PartFile {
    const char* name;
    std::size_t recordSize;
    int records;
};
// Indexed by the value of PartKind, so the rows must stay in the order engine, beam, torpedo.
constexpr PartFile partFiles[] = {
    {"engspec.dat", 66, 9},
    {"beamspec.dat", 36, 10},
    {"torpspec.dat", 38, 10},
};
constexpr std::size_t kPartNameSize = 20;
// Indexed by RaceForm; 11 * (30 + 20 + 12) = 682 is kRaceFileSize, which bounds the walk in
// withRaces.
constexpr std::size_t kRaceWidths[] = {30, 20, 12};

// The bytes of a name field, cut at a zero byte, blanks after it dropped.
std::string nameField(const std::uint8_t* b, std::size_t width) {
    // A field that fills its width has no zero byte, so the width has to stop the scan. Blanks
    // inside a name stay, and an all-blank field gives an empty string.
    std::size_t n = 0;
    while (n < width && b[n] != 0) ++n;
    while (n > 0 && b[n - 1] == ' ') --n;
    return std::string(reinterpret_cast<const char*>(b), n);
}

// The whole of a file (at most `limit` bytes) of a directory; none when it cannot be opened.
std::optional<std::vector<std::uint8_t>> readWhole(const char* dir, const char* name, std::size_t limit) {
    FilePtr in = openIn(dir, name, "rb");
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit);
    // Shrinks to what was really read, so callers recognise a short file by its size; bytes past
    // the limit are never seen.
    bytes.resize(std::fread(bytes.data(), 1, limit, in.get()));
    return bytes;
}

// The names of the open host, read on first use.
struct Names : HostPart {
    static constexpr PartStage stage = PartStage::Names;
    // Kept apart from the optionals: a set flag beside an empty optional means the file was tried
    // and gave nothing.
    bool racesRead = false, partsRead[3] = {}, trueRead = false, hullsRead = false;
    std::optional<std::vector<std::string>> hulls;
    std::optional<std::array<std::array<std::string, kPlayers>, 3>> races;
    std::optional<std::vector<std::string>> parts[3];
    std::optional<std::array<std::array<int, kTrueHullSlots>, kPlayers>> truehull;
};

Names& names() { return currentHost().part<Names>(); }

Names& withRaces() {
    Names& n = names();
    if (n.racesRead) return n;
    n.racesRead = true;
    auto bytes = readWhole(currentHost().directory(), "race.nm", kRaceFileSize);
    // All or nothing: with 681 bytes no race has a name, since the loop below reads the full size
    // unchecked.
    if (!bytes || bytes->size() < kRaceFileSize) return n;
    auto& r = n.races.emplace();
    // Runs on across the three forms without a reset: player 3's short name starts at 330 + 2 * 20
    // = 370.
    std::size_t at = 0;
    for (std::size_t form = 0; form < 3; ++form)
        for (int p = 0; p < kPlayers; ++p, at += kRaceWidths[form])
            r[form][static_cast<std::size_t>(p)] = nameField(bytes->data() + at, kRaceWidths[form]);
    return n;
}

const std::optional<std::vector<std::string>>& partsOf(PartKind kind) {
    Names& n = names();
    auto i = static_cast<std::size_t>(kind);
    if (n.partsRead[i]) return n.parts[i];
    n.partsRead[i] = true;
    const PartFile& f = partFiles[i];
    auto bytes = readWhole(currentHost().hullDirectory(), f.name, f.recordSize * static_cast<std::size_t>(f.records));
    // Less than one record counts as no file, so a list that exists has at least one name. A
    // partial record at the end is skipped: 200 bytes of engspec.dat give 3 names and leave 2
    // bytes.
    if (!bytes || bytes->size() < f.recordSize) return n.parts[i];
    auto& list = n.parts[i].emplace();
    for (std::size_t at = 0; at + f.recordSize <= bytes->size(); at += f.recordSize)
        list.push_back(nameField(bytes->data() + at, kPartNameSize));
    return n.parts[i];
}

const std::optional<std::vector<std::string>>& hullNames() {
    Names& n = names();
    if (n.hullsRead) return n.hulls;
    n.hullsRead = true;
    constexpr std::size_t size = 60, count = 105;
    auto bytes = readWhole(currentHost().hullDirectory(), "hullspec.dat", size * count);
    // Only a failed open leaves the list out; an empty file gives an empty list, hence a count of
    // 0 and not -1.
    if (!bytes) return n.hulls;
    auto& list = n.hulls.emplace();
    for (std::size_t at = 0; at + size <= bytes->size(); at += size) list.push_back(nameField(bytes->data() + at, 30));
    return n.hulls;
}

Names& withTrueHull() {
    Names& n = names();
    if (n.trueRead) return n;
    n.trueRead = true;
    constexpr std::size_t size = 2 * kPlayers * kTrueHullSlots;
    auto bytes = readWhole(currentHost().hullDirectory(), "truehull.dat", size);
    if (!bytes || bytes->size() < size) return n;
    auto& t = n.truehull.emplace();
    // One row of 20 words per player: player 2's slot 3 is p = 1, s = 2, read at byte 2 * (1 * 20
    // + 2) = 44.
    for (std::size_t p = 0; p < kPlayers; ++p)
        for (std::size_t s = 0; s < kTrueHullSlots; ++s) t[p][s] = sword(bytes->data(), 2 * (p * kTrueHullSlots + s));
    return n;
}

}  // namespace

std::string raceName(int p, RaceForm form) {
    const Names& n = withRaces();
    if (!n.races || p < 1 || p > kPlayers) return {};
    return (*n.races)[static_cast<std::size_t>(form)][static_cast<std::size_t>(p - 1)];
}

bool haveRaceNames() { return withRaces().races.has_value(); }

int partCount(PartKind kind) {
    const auto& list = partsOf(kind);
    return list ? static_cast<int>(list->size()) : -1;
}

std::string partName(PartKind kind, int n) {
    const auto& list = partsOf(kind);
    if (!list || n < 1 || n > static_cast<int>(list->size())) return {};
    return (*list)[static_cast<std::size_t>(n - 1)];
}

std::string hullName(int h) {
    const auto& list = hullNames();
    if (!list || h < 1 || h > static_cast<int>(list->size())) return {};
    return (*list)[static_cast<std::size_t>(h - 1)];
}

int hullCount() {
    const auto& list = hullNames();
    return list ? static_cast<int>(list->size()) : -1;
}

const char* partFile(PartKind kind) { return partFiles[static_cast<std::size_t>(kind)].name; }

int trueHull(int p, int s) {
    const Names& n = withTrueHull();
    // Tested before the range, so without the file even a bad player or slot gives -1, and with it
    // 0.
    if (!n.truehull) return -1;
    if (p < 1 || p > kPlayers || s < 1 || s > kTrueHullSlots) return 0;
    return (*n.truehull)[static_cast<std::size_t>(p - 1)][static_cast<std::size_t>(s - 1)];
}

}  // namespace zembra
