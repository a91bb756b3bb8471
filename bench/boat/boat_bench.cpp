// Speed lookups of a shipped boat and the cost of building its tables.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "boat/boats.h"
#include "boat/table.h"
#include "tests/support/source_tree/source_tree.h"

namespace {

using namespace orvane::boat;

// Times the lookups a caller can make on one boat, from the direct speed and sail questions to the
// prepared tables, and then the building of those tables. The boats are loaded once, on the first
// call here, and stay in a static, so the returned reference holds for the whole process. Each
// benchmark takes that reference before its loop, which keeps the loading out of the times. A
// failed load ends the program with its message.
const Boat& imoca() {
    static const Boats boats = [] {
        auto b = load_boats(orvane::support::rules_tree());
        if (!b) {
            std::fprintf(stderr, "%s\n", b.error().to_string().c_str());
            std::exit(1);
        }
        return std::move(*b);
    }();
    return *boats.get("imoca");
}

// The fixed seed gives the same 4,096 pairs on each run with a given standard library, so times
// stay comparable. The size must stay a power of two: the lookups wrap with i & 4095, so i = 4097
// reads pair 1.
struct Points {
    std::vector<float> twa, tws;
    Points() {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> a(-180, 180), w(0, 45);
        for (int i = 0; i < 4096; ++i) twa.push_back(a(rng)), tws.push_back(w(rng));
    }
};
const Points kPoints;

void BM_speed_at_fastest(benchmark::State& state) {
    const Boat& b = imoca();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.speed_at(kAllOptions, 0, true, kPoints.twa[i & 4095], kPoints.tws[i & 4095]));
        ++i;
    }
}
BENCHMARK(BM_speed_at_fastest);

void BM_best_sail(benchmark::State& state) {
    const Boat& b = imoca();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.best_sail(2, kAllOptions, true, kPoints.twa[i & 4095], kPoints.tws[i & 4095]));
        ++i;
    }
}
BENCHMARK(BM_best_sail);

void BM_table_lookup(benchmark::State& state) {
    const Boat& b = imoca();
    auto sails = b.sail_table(kAllOptions, true);
    auto best = b.table(kAllOptions, true);
    size_t i = 0;
    for (auto _ : state) {
        // One cell serves both tables: the best table names the sail there, and the sail table
        // gives that sail's speed.
        TableCell c = TableCell::make(kPoints.twa[i & 4095], kPoints.tws[i & 4095]);
        benchmark::DoNotOptimize(sails->speed(best->sail_at(c), c));
        ++i;
    }
}
BENCHMARK(BM_table_lookup);

void BM_polar_curve(benchmark::State& state) {
    const Boat& b = imoca();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.polar_curve(kAllOptions, true, kPoints.tws[i & 4095]));
        ++i;
    }
}
BENCHMARK(BM_polar_curve)->Unit(benchmark::kMicrosecond);

void BM_build_speed_table(benchmark::State& state) {
    const Boat& b = imoca();
    for (auto _ : state) benchmark::DoNotOptimize(build_speed_table(b, kAllOptions, true));
}
BENCHMARK(BM_build_speed_table)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_build_sail_table(benchmark::State& state) {
    const Boat& b = imoca();
    for (auto _ : state) benchmark::DoNotOptimize(build_sail_table(b, kAllOptions, true));
}
BENCHMARK(BM_build_sail_table)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
