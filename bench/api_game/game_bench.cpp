// What the game and boat endpoints cost per request: the boat computations the page asks for as the
// user drags a slider (polar, speed, table), the own boat's and the fleet's posts the extension repeats
// every few seconds (checks, sail check, log line, keep), the page's reading of the boat back, a
// repeated record that the game log skips, the race list read again after the refresh wrote it, and
// the races answer the page asks for.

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

// A folder of its own for one benchmark, gone at the end.
struct BenchDir {
    explicit BenchDir(std::string_view what)
        : path(fs::temp_directory_path() / fmt::format("orvane-bench-{}-{}", what, ::getpid())) {
        fs::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A post from this computer with a JSON body.
http::Request local_post(std::string body) {
    http::Request r;
    r.method = http::Method::Post;
    r.headers.set("content-type", "application/json");
    r.peer_is_local = true;
    r.body = std::move(body);
    return r;
}

// The "18:00:00Z"-like time at `at` of the base body replaced by the one `tick` seconds into the day.
void stamp(std::string& body, const std::string& base, size_t at, int64_t tick) {
    body = base;
    body.replace(at, 9, fmt::format("{:02}:{:02}:{:02}Z", tick / 3600 % 24, tick / 60 % 60, tick % 60));
}

// A fleet post whose key changes each time (so every post is logged), with the log on and off.
void BM_PostFleet(benchmark::State& state) {
    BenchDir dir("game");
    std::optional<fs::path> log_dir;
    if (state.range(1)) log_dir = dir.path / "game-watch";
    int64_t tick = 0;
    api::game::Game game(log_dir, [&tick] { return core::Instant::from_unix(1789065000 + tick); });
    http::Request r = local_post(fleet_body(static_cast<int>(state.range(0)), 24));
    const std::string base = r.body;
    const size_t at = base.find("18:00:00Z");
    for (auto _ : state) {
        // A new newest calcTime: not a repeat.
        ++tick;
        state.PauseTiming();
        stamp(r.body, base, at, tick);
        state.ResumeTiming();
        auto a = api::game::post_game_fleet(game, r);
        if (!a || a->status != 200) state.SkipWithError("the post failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * base.size()));
    state.counters["body_bytes"] = static_cast<double>(base.size());
}
BENCHMARK(BM_PostFleet)->Args({100, 0})->Args({100, 1})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_GameLogRepeat(benchmark::State& state) {
    BenchDir dir("log");
    api::game::GameLog log(dir.path);
    api::game::LogPayload payload{{"boat", R"({"lat":1,"lon":2})"}};
    log.write("boat", "2026-09-10T18:30:00+00:00", payload);
    for (auto _ : state) log.write("boat", "2026-09-10T18:30:00+00:00", payload);
}
BENCHMARK(BM_GameLogRepeat);

// A race list of `legs` legs whose boats have polar id 4, ending in 2100.
std::string race_list_text(int legs) {
    const int64_t start = 1'789'000'000'000, end = 4'102'444'800'000;
    std::string list = "[";
    for (int i = 0; i < legs; ++i) {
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
    return list + "]";
}

constexpr std::string_view kOwnBoat =
    R"({"userId":"u-5f1c","name":"Skipper","race":"100_1","lat":46.2,"lon":-8.4,"heading":251,"speed":14.6,)"
    R"("tws":16.2,"twa":-150,"sail":1,"autosail":false,"options":["light","heavy","reach","foil","hull","winch",)"
    R"("magicFurler"],"stamina":87.5,"gateGroupCounters":[0,0],"calcTime":"2026-09-10T18:30:00Z"})";

// The own boat's post with a new calcTime each time: checks, the race looked up (the list read once),
// the sail check on the race's first boat, the merge, and the log line when `range(0)` is 1.
void BM_PostBoat(benchmark::State& state) {
    BenchDir dir("boat");
    std::ofstream(dir.path / "list.json") << race_list_text(50);
    api::races::RaceStore races((dir.path / "list.json").string(), dir.path);
    std::optional<fs::path> log_dir;
    if (state.range(0)) log_dir = dir.path / "game-watch";
    int64_t tick = 0;
    api::game::Game game(log_dir, [&tick] { return core::Instant::from_unix(1789065000 + tick); });
    http::Request r = local_post({});
    const std::string base(kOwnBoat);
    const size_t at = base.find("18:30:00Z");
    for (auto _ : state) {
        ++tick;
        state.PauseTiming();
        stamp(r.body, base, at, tick);
        state.ResumeTiming();
        auto a = api::game::post_game_boat(game, races, boats(), r);
        if (!a || a->status != 200) state.SkipWithError("the post failed");
    }
    if (!game.state().lock()->sail_check) state.SkipWithError("no sail check was made");
}
BENCHMARK(BM_PostBoat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// GET /api/game/boat while the boat is on, as the page polls it.
void BM_GetGameBoat(benchmark::State& state) {
    BenchDir dir("get-boat");
    std::ofstream(dir.path / "list.json") << race_list_text(1);
    api::races::RaceStore races((dir.path / "list.json").string(), dir.path);
    api::game::Game game;
    http::Request r = local_post(std::string(kOwnBoat));
    r.body.replace(r.body.find("2026-09-10T18:30:00Z"), 20, core::format_rfc3339(core::Instant::now()));
    if (auto a = api::game::post_game_boat(game, races, boats(), r); !a) state.SkipWithError("the post failed");
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = api::game::get_game_boat(game);
        bytes = a ? a->body.size() : 0;
        benchmark::DoNotOptimize(a);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetGameBoat)->Unit(benchmark::kMicrosecond);

// GET /api/races with `range(0)` races served and the list file unchanged.
void BM_GetRaces(benchmark::State& state) {
    BenchDir dir("get-races");
    std::ofstream(dir.path / "list.json") << race_list_text(static_cast<int>(state.range(0)));
    api::races::RaceStore races((dir.path / "list.json").string(), dir.path);
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = api::races::get_races(races, boats());
        bytes = a ? a->body.size() : 0;
        benchmark::DoNotOptimize(a);
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetRaces)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// The race list of the game read again, with `range(0)` legs.
void BM_RaceListRead(benchmark::State& state) {
    BenchDir dir("races");
    const std::string list = race_list_text(static_cast<int>(state.range(0)));
    const fs::path path = dir.path / "list.json";
    std::ofstream(path) << list;
    api::races::RaceStore store(path.string(), dir.path);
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
}
BENCHMARK(BM_RaceListRead)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
