// The largest bodies the API reads often: a fleet the companion extension posts (hundreds of boats,
// each with its recent track) near the 2 MiB limit, and the kept zones file written back.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "api/wire/boats_races.h"
#include "api/wire/game_bodies.h"

using namespace orvane;
using namespace orvane::api::wire;

namespace {

// Measures the API's JSON work in both directions on data made in memory before the timed loops
// start. The fleet body is assembled as text, with a boat count taken from the benchmark's
// argument and 24 track points a boat, and parsed once per iteration. The kept zones are built as
// a structure and turned into text once per iteration. Both report throughput from the length of
// the text, so runs of different sizes can be compared.
std::string fleet_body(int boats, int points) {
    std::string out = R"({"boats":[)";
    for (int b = 0; b < boats; ++b) {
        if (b) out += ',';
        fmt::format_to(std::back_inserter(out),
                       R"({{"userId":"5f1e{:08x}","name":"Boat {}","lat":{},"lon":{},"heading":{},"speed":12.37,)"
                       R"("twa":-{},"tws":17.4,"sail":{},"kind":"real","rank":{},"team":false,"followed":true,)"
                       R"("calcTime":"2026-09-10T18:30:00Z","futureKey":{{"a":[1,2,3]}},"track":[)",
                       b, b, 45.0 + b * 0.001, -3.0 - b * 0.002, 180 + b % 180, 40 + b % 140, 1 + b % 7, b + 1);
        // The track runs backwards in steps of 600,000 ms, ten minutes. Point 0 is the moment of
        // calcTime, 18:30:00, and point 23 is 230 minutes earlier, at 14:40. The product is an
        // int, so it would overflow from about 3,580 points a boat.
        for (int p = 0; p < points; ++p) {
            if (p) out += ',';
            fmt::format_to(std::back_inserter(out), R"({{"ts":{},"lat":{},"lon":{}}})", 1789065000000 - p * 600000,
                           45.0 + p * 0.01, -3.0 - p * 0.01);
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

void BM_ReadFleet(benchmark::State& state) {
    std::string body = fleet_body(static_cast<int>(state.range(0)), 24);
    for (auto _ : state) {
        auto fleet = game_fleet_from_json("application/json", body);
        benchmark::DoNotOptimize(fleet);
        if (!fleet) state.SkipWithError(fleet.error().text.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ReadFleet)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_KeptZonesText(benchmark::State& state) {
    KeptZonesByRace zones;
    // 20 races of 10 zones of 200 points make 40,000 points, under the keys 600_1 to 619_1.
    for (int r = 0; r < 20; ++r) {
        KeptZones kept{core::Instant::from_unix(1789065000), {}};
        for (int z = 0; z < 10; ++z) {
            RaceZone zone{fmt::format("zone {}", z), {}};
            for (int p = 0; p < 200; ++p) zone.points.push_back({45 + p * 0.013, -3 - p * 0.017});
            kept.zones.push_back(std::move(zone));
        }
        zones[fmt::format("{}_1", 600 + r)] = std::move(kept);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = kept_zones_text(zones);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_KeptZonesText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
