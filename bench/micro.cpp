// Microbenchmarks of the hot paths: the keyword lookup, fetching and saving a
// ship, and the long and short forms of a ship.
//
// Run from a host directory (the current directory holds the game and its
// hullspec.dat), as tools/bench does.
#include <benchmark/benchmark.h>

#include "core/datafile.h"
#include "core/keywords.h"
#include "ships/libship.h"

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
