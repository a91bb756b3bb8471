// The shipped land index: making it from the GSHHG shoreline dump (what the build's landindex step
// does after gmt's dump), its size, loading it as the API does at start, a fresh install's first
// start putting the program's copy in place, the segment test of legs along its coasts, and the
// stand-in of a destination on land that a route request looks for before any search.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "app/embedded.h"
#include "app/tree.h"
#include "core/file.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/water.h"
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


// The segment test of legs that start within 0.2° of a coast cell of the shipped index, on any
// bearing; arg is the leg's length in NM (a router's leg of 2 or 6 NM, 30 NM, and 300 NM as a line
// of the water field). A quarter of the legs lie on a 0.1° row or column line (typed marks and the
// field's rows put them there).
void BM_SegmentAlongCoasts(benchmark::State& state) {
    static const auto land = [] {
        auto l = orvane::route::LandIndex::load(ORVANE_SHIPPED_LAND);
        return l ? std::make_shared<const orvane::route::LandIndex>(std::move(*l)) : nullptr;
    }();
    if (!land) {
        state.SkipWithError("no shipped land index");
        return;
    }
    std::vector<std::array<size_t, 2>> coast;
    for (size_t r = 0; r < orvane::route::kLandRows; ++r)
        for (size_t c = 0; c < orvane::route::kLandCols; ++c)
            if (land->cell(r, c) == 2) coast.push_back({r, c});
    const double nm = static_cast<double>(state.range(0));
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> near(-0.2, 0.2), bearing(0, 360);
    std::vector<std::array<double, 4>> legs(4096);
    for (size_t i = 0; i < legs.size(); ++i) {
        auto& l = legs[i];
        const auto [row, col] = coast[rng() % coast.size()];
        l[0] = 90 - (static_cast<double>(row) + 0.5) / 10 + near(rng);
        l[1] = (static_cast<double>(col) + 0.5) / 10 - 180 + near(rng);
        const double b = (i % 8 == 0 ? 90 : i % 8 == 1 ? 0 : bearing(rng)) * orvane::route::kDegToRad;
        if (i % 8 < 2) (i % 8 == 0 ? l[0] : l[1]) = std::round((i % 8 == 0 ? l[0] : l[1]) * 10) / 10;
        l[2] = l[0] + nm * std::cos(b) / orvane::route::kNmPerDegree;
        l[3] = l[1] + nm * std::sin(b) / (orvane::route::kNmPerDegree * std::cos(l[0] * orvane::route::kDegToRad));
    }
    size_t blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (const auto& l : legs) blocked += land->segment_crosses_land(l[0], l[1], l[2], l[3]);
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(legs.size()));
    state.counters["blocked"] = static_cast<double>(blocked) / static_cast<double>(legs.size());
}
BENCHMARK(BM_SegmentAlongCoasts)->Arg(2)->Arg(6)->Arg(30)->Arg(300);

// The stand-in of a destination on land, the nearest open water within 60 NM, that a route request
// finds (or refuses the destination for lacking) before it searches: a city some 30 NM from the sea
// (Rennes), and two with none within reach (Bourges, Madrid), whose scan takes in every sub-cell
// within 60 NM.
void BM_StandIn(benchmark::State& state) {
    static const auto land = [] {
        auto l = orvane::route::LandIndex::load(ORVANE_SHIPPED_LAND);
        return l ? std::make_shared<const orvane::route::LandIndex>(std::move(*l)) : nullptr;
    }();
    if (!land) {
        state.SkipWithError("no shipped land index");
        return;
    }
    static constexpr std::array<std::array<double, 2>, 3> kPlaces{{{48.11, -1.68}, {47.08, 2.40}, {40.42, -3.70}}};
    const auto [lat, lon] = kPlaces[static_cast<size_t>(state.range(0))];
    std::optional<std::pair<double, double>> in;
    for (auto _ : state) {
        in = orvane::route::WaterField::stand_in(*land, lat, lon);
        benchmark::DoNotOptimize(in);
    }
    state.counters["found"] = in ? 1 : 0;
    state.counters["NM"] = in ? orvane::route::haversine_nm(lat, lon, in->first, in->second) : 0;
}
BENCHMARK(BM_StandIn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
