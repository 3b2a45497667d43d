// Microbenchmarks of the hot paths: the keyword lookup, fetching and saving a
// ship, and the long and short forms of a ship.
//
// Run from a host directory (the current directory holds the game and its
// hullspec.dat), as tools/bench does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/datafile.h"
#include "journal/journal.h"
#include "kinds/keywords.h"
#include "kinds/ship/libship.h"

namespace {

using namespace zembra;

void FindTokenExact(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(findToken("weapontech"));
}
BENCHMARK(FindTokenExact);

void FindTokenAbbreviated(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(findToken("intercepting"));
}
BENCHMARK(FindTokenAbbreviated);

void FindTokenUnknown(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(findToken("frobnicate"));
}
BENCHMARK(FindTokenUnknown);

bool openStore() {
    static bool opened = openShip(nullptr) == 0;
    return opened;
}

void GetShip(benchmark::State& state) {
    if (!openStore()) return state.SkipWithError("no ship.hst in the current directory");
    int n = 1;
    for (auto _ : state) {
        auto s = getShip(n);
        benchmark::DoNotOptimize(s.get());
        n = n % 500 + 1;
    }
}
BENCHMARK(GetShip);

void PutShip(benchmark::State& state) {
    if (!openStore()) return state.SkipWithError("no ship.hst in the current directory");
    auto s = getShip(17);
    for (auto _ : state) benchmark::DoNotOptimize(putShip(s.get()));
}
BENCHMARK(PutShip);

// What the journal adds to a ship save: one step of the save's two writes
// (ship.hst and shipxy.hst) appended and ended, the bound kept as it goes.
void JournalShipSave(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zembra-bench-" +
                       std::to_string(::getpid()) + ".journal";
    std::string error;
    auto journal = Journal::open(JournalPlace{true, path, false, ""}, "/bench/host", error);
    if (!journal) return state.SkipWithError(error.c_str());
    std::vector<JournalWrite> writes = {{"ship.hst", 2 + 16 * 107, std::vector<std::uint8_t>(107, 1),
                                         std::vector<std::uint8_t>(107, 2)},
                                        {"shipxy.hst", 16 * 8, std::vector<std::uint8_t>(8, 1),
                                         std::vector<std::uint8_t>(8, 2)}};
    for (auto _ : state) {
        if (journal->begin("ship17 warp 9 save", writes) == 0 || !journal->end(StepEnd::Written)) {
            state.SkipWithError(journal->error().c_str());
            break;
        }
    }
    journal.reset();
    ::unlink(path.c_str());
    ::unlink((path + ".old").c_str());
}
BENCHMARK(JournalShipSave);

void PrintShip(benchmark::State& state) {
    if (!openStore()) return state.SkipWithError("no ship.hst in the current directory");
    auto s = getShip(17);
    for (auto _ : state) benchmark::DoNotOptimize(printShip(s.get()));
}
BENCHMARK(PrintShip);

void ListShip(benchmark::State& state) {
    if (!openStore()) return state.SkipWithError("no ship.hst in the current directory");
    auto s = getShip(17);
    for (auto _ : state) benchmark::DoNotOptimize(listShip(s.get()));
}
BENCHMARK(ListShip);

}  // namespace

BENCHMARK_MAIN();
