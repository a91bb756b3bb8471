// What the game and boat endpoints cost per request: the boat computations the page asks for as the
// user drags a slider (polar, speed, table), the fleet post the extension repeats every few seconds
// (checks, log line, keep), a repeated record that the game log skips, and the race list read again
// after the refresh wrote it.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "api/boats/handlers.h"
#include "api/game/handlers.h"
#include "api/races/handlers.h"
#include "boat/boats.h"
#include "core/json/writer.h"
#include "core/log.h"
#include "tests/support/source_tree/source_tree.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// The race store and the game log say what they did at INFO: not on every iteration.
const bool kQuiet = (core::log::set_filter(core::log::Filter::parse("warn")), true);

const boat::Boats& boats() {
    static const boat::Boats b = [] {
        auto loaded = boat::load_boats(support::rules_tree());
        if (!loaded) {
            std::fprintf(stderr, "%s (set ORVANE_SOURCE_DIR to the repository)\n", loaded.error().to_string().c_str());
            std::exit(1);
        }
        return std::move(*loaded);
    }();
    return b;
}

http::Request get(std::string what, std::string query) {
    http::Request r;
    r.path = "/api/boats/imoca/" + what;
    r.query = std::move(query);
    r.params.emplace_back("id", "imoca");
    return r;
}

void run(benchmark::State& state, api::Answer (*handler)(const boat::Boats&, const http::Request&),
         const http::Request& r) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = handler(boats(), r);
        if (!a) state.SkipWithError(a.error().message.c_str());
        bytes = a ? a->body.size() : 0;
        benchmark::DoNotOptimize(a);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_Polar(benchmark::State& state) {
    run(state, api::boats::get_boat_polar, get("polar", "tws=16&options=light,heavy,reach,foil,hull&sail=2"));
}
BENCHMARK(BM_Polar)->Unit(benchmark::kMicrosecond);

void BM_Speed(benchmark::State& state) {
    run(state, api::boats::get_boat_speed, get("speed", "tws=16&twa=135&options=all&stamina=60"));
}
BENCHMARK(BM_Speed)->Unit(benchmark::kMicrosecond);

void BM_TableDefault(benchmark::State& state) { run(state, api::boats::get_boat_table, get("table", "options=all")); }
BENCHMARK(BM_TableDefault)->Unit(benchmark::kMicrosecond);

void BM_TableLargest(benchmark::State& state) {
    run(state, api::boats::get_boat_table, get("table", "options=all&twaStep=0.5&twsStep=0.25&twsMax=12"));
}
BENCHMARK(BM_TableLargest)->Unit(benchmark::kMicrosecond);

std::string fleet_body(int boats, int points) {
    std::string out = R"({"boats":[)";
    for (int b = 0; b < boats; ++b) {
        fmt::format_to(std::back_inserter(out),
                       R"({}{{"userId":"5f1e{:08x}","name":"Boat {}","lat":{},"lon":{},"heading":{},"speed":12.37,)"
                       R"("twa":-{},"tws":17.4,"sail":{},"kind":"real","rank":{},"team":false,"followed":true,)"
                       R"("calcTime":"2026-09-10T18:{:02}:00Z","track":[)",
                       b ? "," : "", b, b, 45.0 + b * 0.001, -3.0 - b * 0.002, 180 + b % 180, 40 + b % 140, 1 + b % 7,
                       b + 1, b % 60);
        for (int p = 0; p < points; ++p)
            fmt::format_to(std::back_inserter(out), R"({}{{"ts":{},"lat":{},"lon":{}}})", p ? "," : "",
                           1789065000000 - p * 600000, 45.0 + p * 0.01, -3.0 - p * 0.01);
        out += "]}";
    }
    return out + "]}";
}

// A fleet post whose key changes each time (so every post is logged), with the log on and off.
void BM_PostFleet(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / fmt::format("orvane-bench-game-{}", ::getpid());
    std::optional<fs::path> log_dir;
    if (state.range(1)) log_dir = dir / "game-watch";
    int64_t tick = 0;
    api::game::Game game(log_dir, [&tick] { return core::Instant::from_unix(1789065000 + tick); });
    http::Request r;
    r.method = http::Method::Post;
    r.headers.set("content-type", "application/json");
    r.peer_is_local = true;
    r.body = fleet_body(static_cast<int>(state.range(0)), 24);
    const std::string base = r.body;
    for (auto _ : state) {
        // A new newest calcTime: not a repeat.
        ++tick;
        state.PauseTiming();
        r.body = base;
        r.body.replace(r.body.find("18:00:00Z"), 9, fmt::format("{:02}:{:02}:{:02}Z", tick / 3600 % 24, tick / 60 % 60, tick % 60));
        state.ResumeTiming();
        auto a = api::game::post_game_fleet(game, r);
        if (!a || a->status != 200) state.SkipWithError("the post failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base.size()));
    state.counters["body_bytes"] = static_cast<double>(base.size());
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_PostFleet)->Args({100, 0})->Args({100, 1})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_GameLogRepeat(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / fmt::format("orvane-bench-log-{}", ::getpid());
    api::game::GameLog log(dir);
    api::game::LogPayload payload{{"boat", R"({"lat":1,"lon":2})"}};
    log.write("boat", "2026-09-10T18:30:00+00:00", payload);
    for (auto _ : state) log.write("boat", "2026-09-10T18:30:00+00:00", payload);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_GameLogRepeat);

// The race list of the game read again, with `range(0)` legs.
void BM_RaceListRead(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / fmt::format("orvane-bench-races-{}", ::getpid());
    fs::create_directories(dir);
    const int64_t start = 1'789'000'000'000, end = 4'102'444'800'000;
    std::string list = "[";
    for (int i = 0; i < state.range(0); ++i) {
        std::string leg = fmt::format(
            R"({{"name":"Leg {}","start":{{"lat":47.5,"lon":-3,"date":{}}},"end":{{"lat":17,"lon":-61,"date":{}}},)"
            R"("checkpoints":[{{"group":1,"start":{{"lat":40,"lon":-10}},"end":{{"lat":40,"lon":-11}}}}],)"
            R"("restrictedZones":[{{"vertices":[{{"lat":45,"lon":-5}},{{"lat":45,"lon":-6}},{{"lat":44,"lon":-6}}]}}],)"
            R"("boat":{{"polar_id":4}}}})",
            i, start + i * 3'600'000, end);
        std::string quoted;
        core::json::append_string(quoted, leg);
        list += fmt::format(R"({}{{"rid":"{}_1","name":"Race {}","end":{},"data":{}}})", i ? "," : "", 100 + i, i, end,
                            quoted);
    }
    list += "]";
    const fs::path path = dir / "list.json";
    std::ofstream(path) << list;
    api::races::RaceStore store(path.string(), dir);
    int64_t t = 1'700'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        timespec times[2] = {{0, UTIME_OMIT}, {++t, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        state.ResumeTiming();
        auto races = store.races(boats());
        if (static_cast<int64_t>(races->size()) != state.range(0)) state.SkipWithError("races were left out");
    }
    state.counters["list_bytes"] = static_cast<double>(list.size());
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_RaceListRead)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
