// The shipped land index: making it from the GSHHG shoreline dump (what the build's landindex step
// does after gmt's dump), its size, loading it as the API does at start, and a fresh install's first
// start putting the program's copy in place.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/embedded.h"
#include "app/tree.h"
#include "core/file.h"
#include "route/land.h"
#include "tools/landindex/landindex.h"

namespace {

namespace fs = std::filesystem;
namespace li = orvane::tools::landindex;

void BM_MakeFromShoreline(benchmark::State& state) {
    auto text = orvane::core::read_file(ORVANE_LAND_SHORE);
    if (!text) {
        state.SkipWithError("no shoreline dump: build the target orvane_land_index first");
        return;
    }
    size_t bytes = 0;
    li::Counts counts;
    for (auto _ : state) {
        auto lines = li::read_shorelines(*text, ORVANE_LAND_SHORE);
        if (!lines) {
            state.SkipWithError(lines.error().to_string().c_str());
            return;
        }
        bytes = li::build_index(*lines, li::ClosureSet{{}, "[]"}, "bench", &counts).size();
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["edges"] = static_cast<double>(counts.land_edges);
    state.counters["coast_cells"] = static_cast<double>(counts.coast_cells);
}
BENCHMARK(BM_MakeFromShoreline)->Unit(benchmark::kSecond)->Iterations(2);

void BM_LoadAtStart(benchmark::State& state) {
    for (auto _ : state) {
        auto land = orvane::route::LandIndex::load(ORVANE_SHIPPED_LAND);
        if (!land) {
            state.SkipWithError(land.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(land->coast_count());
    }
    state.counters["file_MB"] = static_cast<double>(fs::file_size(ORVANE_SHIPPED_LAND)) / 1e6;
}
BENCHMARK(BM_LoadAtStart)->Unit(benchmark::kMillisecond);

void BM_FirstStartPlacesTheShippedCopy(benchmark::State& state) {
    char tmpl[] = "/tmp/orvane-bench-XXXXXX";
    fs::path base = mkdtemp(tmpl);
    const auto shipped = orvane::app::embedded_file(orvane::app::land_tree(), "land-f.bin");
    int round = 0;
    for (auto _ : state) {
        fs::path target = base / std::to_string(round++) / "land" / "land-f.bin";
        auto placed = orvane::app::place_missing_file(target, shipped);
        if (!placed) state.SkipWithError(placed.error().to_string().c_str());
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(target.parent_path().parent_path(), ec);
        state.ResumeTiming();
    }
    std::error_code ec;
    fs::remove_all(base, ec);
}
BENCHMARK(BM_FirstStartPlacesTheShippedCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
