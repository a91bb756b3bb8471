// What the status endpoints cost per answer, over loopback HTTP against our own server, on two GFS
// runs of the default plan's 209 leads on a 1° grid held in memory: the readout in its two modes
// (during the game's blend for the game's wind), the runs answer, the frames of the longest interval
// (20 days, hourly), and the coast tiles relay of a 16 KiB range (beside the file host asked alone)
// and of a whole 32 MiB archive from a loopback file host (its throughput as bytes per second).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/log.h"
#include "http/server.h"
#include "fetch/plan.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/work_folder/work_folder.h"

using namespace orvane;

namespace {

const bool kQuiet = (core::log::set_filter(core::log::Filter::parse("warn")), true);
const core::Instant k06 = core::Instant::from_ymd_hms(2026, 12, 14, 6);
const core::Instant k12 = core::Instant::from_ymd_hms(2026, 12, 14, 12);
const wind::Grid kGrid{360, 181, 90, 0, 1, 1};
constexpr size_t kArchiveBytes = 32u << 20;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

wind::RunHandle run_of(core::Instant cycle, double shift) {
    auto leads = fetch::parse_leads("0-120/1,123-384/3");
    if (!leads) die(leads.error().to_string());
    const std::vector<uint32_t> hours = *leads;
    const size_t n = kGrid.points();
    std::vector<int16_t> u(n * hours.size()), v(n * hours.size());
    for (size_t k = 0; k < hours.size(); ++k)
        for (uint64_t r = 0; r < kGrid.nj; ++r)
            for (uint64_t c = 0; c < kGrid.ni; ++c) {
                const double x = c * 0.0174533, y = (90.0 - r) * 0.0174533;
                const size_t i = k * n + r * kGrid.ni + c;
                u[i] = static_cast<int16_t>(std::lround((8 * std::sin(2 * x + shift) * std::cos(3 * y) + 4) * wind::kMsToStored));
                v[i] = static_cast<int16_t>(std::lround((6 * std::cos(3 * x - shift) * std::sin(2 * y)) * wind::kMsToStored));
            }
    auto run = wind::Run::make(cycle, kGrid, hours, std::move(u), std::move(v), std::nullopt);
    if (!run) die(run.error().to_string());
    return std::make_shared<const wind::Run>(std::move(*run));
}

struct World {
    support::WorkFolder folder;
    support::FileHost host;
    std::shared_ptr<api::ApiState> state;
    std::unique_ptr<http::Server> server;
    uint16_t port = 0;
};

World& world() {
    static World* w = [] {
        auto folder = support::WorkFolder::make(std::nullopt, "orvane-bench-status");
        if (!folder) die(folder.error().to_string());
        auto catalogue = fetch::Catalogue::open(folder->path() / "catalogue.sqlite3");
        if (!catalogue) die(catalogue.error().to_string());
        auto* out = new World{std::move(*folder), support::FileHost{}, nullptr, nullptr, 0};
        std::string archive(kArchiveBytes, '\0');
        for (size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>((i * 2654435761u) >> 13);
        // The host copies a file for every answer: the ranges are asked of a small archive, so that its
        // copies do not hide the relay's own cost.
        out->host.put("map/coast-gshhg.pmtiles", archive.substr(0, 1 << 20), "application/vnd.pmtiles");
        out->host.put("map/coast.pmtiles", std::move(archive), "application/vnd.pmtiles");
        api::Sources::Parts parts{.data_dir = out->folder.path(),
                                  .catalogue = std::move(*catalogue),
                                  .runs = wind::WindStore{},
                                  .boats = std::make_shared<const boat::Boats>(),
                                  .land = nullptr,
                                  .files_url = out->host.base_url(),
                                  .plan = {},
                                  .lab_dir = std::nullopt,
                                  .run_count = 2,
                                  .started_at = 1765000000};
        out->state = std::make_shared<api::ApiState>(std::move(parts));
        {
            auto store = out->state->sources.runs().write();
            store->insert(run_of(k06, 0));
            store->insert(run_of(k12, 0.5));
        }
        auto router = api::build_router(out->state, std::nullopt);
        if (!router) die(router.error().to_string());
        auto server = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
        if (!server) die(server.error().to_string());
        out->port = (*server)->port();
        out->server = std::move(*server);
        return out;
    }();
    return *w;
}

void answer(benchmark::State& state, const std::string& target,
            const std::vector<std::pair<std::string, std::string>>& headers = {}, int status = 200) {
    World& w = world();
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = http::testing::exchange(w.port, "GET", target, headers);
        if (a.status != status) state.SkipWithError(fmt::format("{}: {}", a.status, a.body.substr(0, 200)).c_str());
        bytes = a.body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_WindNewest(benchmark::State& state) { answer(state, "/api/wind?lat=45.3&lon=-20.7&time=2026-12-15T03:30:00Z"); }
BENCHMARK(BM_WindNewest)->Unit(benchmark::kMicrosecond);

// 18:45Z: the 12Z run switched in at 18Z and still blends the 06Z run out.
void BM_WindGameBlend(benchmark::State& state) {
    answer(state, "/api/wind?lat=45.3&lon=-20.7&time=2026-12-14T18:45:00Z&wind=game");
}
BENCHMARK(BM_WindGameBlend)->Unit(benchmark::kMicrosecond);

void BM_Runs(benchmark::State& state) { answer(state, "/api/runs"); }
BENCHMARK(BM_Runs)->Unit(benchmark::kMicrosecond);

// 482 hours walked, one run lookup and up to two lead searches each.
void BM_Frames20Days(benchmark::State& state) {
    answer(state, "/api/frames?from=2026-12-14T12:00:00Z&to=2027-01-03T12:00:00Z&step=1");
}
BENCHMARK(BM_Frames20Days)->Unit(benchmark::kMicrosecond);

void BM_TileRange(benchmark::State& state) {
    answer(state, "/tiles/coast-gshhg.pmtiles", {{"Range", "bytes=0-16383"}}, 206);
}
BENCHMARK(BM_TileRange)->Unit(benchmark::kMicrosecond);

void BM_TileWholeArchive(benchmark::State& state) { answer(state, "/tiles/coast.pmtiles"); }
BENCHMARK(BM_TileWholeArchive)->Unit(benchmark::kMillisecond);

// The file host alone, asked by a plain client.
void BM_HostRangeDirect(benchmark::State& state) {
    World& w = world();
    uint16_t port = static_cast<uint16_t>(std::stoi(w.host.base_url().substr(w.host.base_url().rfind(':') + 1)));
    for (auto _ : state) {
        auto a = http::testing::exchange(port, "GET", "/map/coast-gshhg.pmtiles", {{"Range", "bytes=0-16383"}});
        if (a.status != 206) state.SkipWithError("not 206");
    }
}
BENCHMARK(BM_HostRangeDirect)->Unit(benchmark::kMicrosecond);

// The server's own floor: one answer without any work.
void BM_Floor(benchmark::State& state) { answer(state, "/api/none", {}, 404); }
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
