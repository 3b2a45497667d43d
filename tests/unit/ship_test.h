// What the ship unit tests share: generated host directories and a hull table
// with a few hulls of known make.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/record.h"
#include "scratch.h"
#include "kinds/ship/libship.h"

namespace zembra::shiptest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A host directory written by the generator, removed again at the end, also
// when the generator fails (the constructor then throws).
class HostDir {
public:
    explicit HostDir(const std::vector<std::string>& genArgs = {}) : path_((scratch_.path() / "host").string()) {
        if (!scratch::generate(path_, genArgs)) throw std::runtime_error("generator failed on " + path_);
    }
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;

    const char* path() const { return path_.c_str(); }
    std::string file(const char* name) const { return path_ + "/" + name; }

    Bytes bytes(const char* name) const {
        std::ifstream in(file(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void poke(const char* name, long offset, const Bytes& data) const {
        std::FILE* f = std::fopen(file(name).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, offset, SEEK_SET);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

private:
    scratch::TempDir scratch_{"zembra-ship-unit"};
    std::string path_;
};

// Hull numbers of the hulls that the shared table holds besides the generated ones.
constexpr int kBoatHull = 100;     // "TORPEDO BOAT": 4 tubes, no bays, cargo 120
constexpr int kTubeHull = 101;     // "SMALL TUBE": 2 tubes, cargo 30
constexpr int kHaulerHull = 102;   // "PLAIN HAULER": 2 beams, neither bays nor tubes
constexpr int kZeroHull = 103;     // all zero bytes
constexpr int kBlankHull = 99;     // a name of 30 blanks
constexpr int kCarrierHull = 98;   // "BAY CARRIER": 6 bays and 3 tubes, cargo 40
constexpr int kTestHull = 15;      // "SMALL TEST HULL" from the generator
constexpr int kLowerHull = 104;    // a lower-case name from the generator

inline void putHull(Bytes& table, int h, const char* name, int crew, int cargo, int bays, int tubes, int beams) {
    std::uint8_t* r = table.data() + (h - 1) * kHullSize;
    std::memset(r, 0, kHullSize);
    if (name != nullptr) {
        std::memset(r, ' ', hs::nameSize);
        std::memcpy(r, name, std::strlen(name));
    }
    setWord(r, hs::crew, static_cast<std::uint16_t>(crew));
    setWord(r, hs::cargo, static_cast<std::uint16_t>(cargo));
    setWord(r, hs::bays, static_cast<std::uint16_t>(bays));
    setWord(r, hs::tubes, static_cast<std::uint16_t>(tubes));
    setWord(r, hs::beams, static_cast<std::uint16_t>(beams));
}

// Loads the hull table once per process: the generated hulls with the ones above.
inline void useTestHulls() {
    if (hullTableLoaded()) return;
    static HostDir dir;
    Bytes table = dir.bytes("hullspec.dat");
    ASSERT_EQ(table.size(), static_cast<std::size_t>(kHulls) * kHullSize);
    putHull(table, kBoatHull, "TORPEDO BOAT", 10, 120, 0, 4, 3);
    putHull(table, kTubeHull, "SMALL TUBE", 12, 30, 0, 2, 1);
    putHull(table, kHaulerHull, "PLAIN HAULER", 14, 500, 0, 0, 2);
    putHull(table, kZeroHull, nullptr, 0, 0, 0, 0, 0);
    putHull(table, kBlankHull, "", 5, 60, 0, 0, 0);
    putHull(table, kCarrierHull, "BAY CARRIER", 30, 40, 6, 3, 4);
    dir.poke("hullspec.dat", 0, table);
    fs::path here = fs::current_path();
    fs::current_path(dir.path());
    loadHullspec();
    fs::current_path(here);
    ASSERT_TRUE(hullTableLoaded());
}

// A ship record built in memory: slot `id` of player `player`, all else zero.
inline Ship blankShip(int id, int player) {
    Ship s{};
    setWord(s.data(), sh::id, static_cast<std::uint16_t>(id));
    setWord(s.data(), sh::player, static_cast<std::uint16_t>(player));
    return s;
}

inline void setText(Ship& s, std::size_t off, std::size_t width, const char* text) {
    std::memset(s.data() + off, ' ', width);
    std::memcpy(s.data() + off, text, std::strlen(text));
}

inline void setFields(Ship& s, std::initializer_list<std::pair<std::size_t, int>> fields) {
    for (auto [off, v] : fields) setWord(s.data(), off, static_cast<std::uint16_t>(v));
}

}  // namespace zembra::shiptest
