// What the weather display costs per answer, over loopback HTTP against our own server, on a global
// 0.25° GFS run (1440 × 721 points, with pressure): the whole wind field in each body format, a 304
// revalidation, 500 readouts with the cloud field already made, and the pressure centre search with the
// smoothing in front of it. Each answer's size is reported as "bytes".

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "api/display/centres.h"
#include "api/display/fields.h"
#include "api/display/handlers.h"
#include "api/listener.h"
#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/log.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/work_folder/work_folder.h"

using namespace orvane;

namespace {

// Builds a synthetic weather run and a small cloud archive, starts the real API server over them
// and times its answers. The first call of world() does all the setup, before the caller's timed
// loop, and later benchmarks share its state and server. Some send requests through a socket and
// others call the handler directly on that same state, which separates the cost of transport from
// the cost of the answer. The two pressure searches make their own run and need no server. Logging
// is cut to warnings during static initialisation, before any benchmark starts.
const bool kQuiet = (core::log::set_filter(core::log::Filter::parse("warn")), true);
const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 12, 14, 6);
// The columns cover 1440 × 0.25 = 360 degrees and the rows go from 90 down to -90, as 720 × 0.25 =
// 180. The same numbers stand in kSpec for the GRIB writer, and the two must change together for
// the clouds to lie on the run's grid.
const wind::Grid kGrid{1440, 721, 90, 0, 0.25, 0.25};
const support::GridSpec kSpec{1440, 721, 90, 0, 0.25, 0.25};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Fills the three fields from smooth waves whose phase moves with the lead's index k, so each lead
// differs while every call gives the same run. A refused run ends the program.
wind::RunHandle global_run() {
    const std::vector<uint32_t> leads{0, 3, 6};
    const size_t n = kGrid.points();
    std::vector<int16_t> u(n * leads.size()), v(n * leads.size()), msl(n * leads.size());
    for (size_t k = 0; k < leads.size(); ++k)
        for (uint64_t r = 0; r < kGrid.nj; ++r)
            for (uint64_t c = 0; c < kGrid.ni; ++c) {
                const double lat = 90 - r * 0.25, lon = c * 0.25, x = lon * 0.0174533, y = lat * 0.0174533;
                // Values lie lead after lead, then row after row from the north. With n =
                // 1,038,240, lead index 1, row 2 and column 5 fall at 1,038,240 + 2 × 1440 + 5 =
                // 1,041,125.
                const size_t i = k * n + r * kGrid.ni + c;
                u[i] = static_cast<int16_t>(std::lround((11 * std::sin(2 * x + k) * std::cos(3 * y) + 3) * wind::kMsToStored));
                v[i] = static_cast<int16_t>(std::lround((9 * std::cos(3 * x - k) * std::sin(2 * y) - 2) * wind::kMsToStored));
                // Pressure is kept as pascals above 100,000, because the full value would not fit
                // an int16_t. The waves stay between -1300 and 3300, which stand for 987 and 1033
                // hPa.
                msl[i] = static_cast<int16_t>(std::lround(1000 + 1500 * std::sin(3 * x + k) * std::cos(2 * y) +
                                                          800 * std::sin(7 * x) * std::cos(5 * y)));
            }
    auto run = wind::Run::make(kCycle, kGrid, leads, std::move(u), std::move(v), std::move(msl));
    if (!run) die(run.error().to_string());
    return std::make_shared<const wind::Run>(std::move(*run));
}

// What the benchmarks share. The server answers from the same state that the handler benchmarks
// use directly, and that state reads its archive under the folder's path, so the folder has to
// last as long as the state.
struct World {
    support::WorkFolder folder;
    std::shared_ptr<api::ApiState> state;
    std::unique_ptr<http::Server> server;
    uint16_t port = 0;
    std::string tag;
};

// The cloud cover of a lead as a GFS-sized GRIB2 message in the archive, with its catalogue row.
void archive_clouds(const std::filesystem::path& dir, fetch::Catalogue& catalogue, uint32_t lead) {
    auto q = fetch::Quantity::from_key("tcdc");
    // The sine keeps the cover between 0 and 100, and adding the lead shifts the pattern so that
    // the two leads differ.
    support::GribSpec spec = support::field(q->param, kCycle, lead, kSpec, [lead](double lat, double lon) {
        return 50 + 50 * std::sin(lat * 0.1 + lon * 0.05 + lead);
    });
    // This one relative path both places the file under the data directory and goes into the
    // catalogue row, so the two agree. Its date and hour repeat kCycle by hand and must follow it
    // if it changes; lead 3 gives f003.
    const std::string rel = fmt::format("archive/gfs/0p25/20261214/06/f{:03}/{}.grb2", lead, q->id);
    if (auto w = support::write_grib_file(dir / rel, spec); !w) die(w.error().to_string());
    fetch::CatalogueRow row;
    row.model = "gfs";
    row.product = "0p25";
    row.cycle = kCycle;
    row.lead_h = lead;
    row.variable = std::string(q->param);
    row.level = std::string(q->level);
    row.path = rel;
    row.bytes = 1;
    row.source = "local";
    row.fetched_at = core::Instant::now();
    if (auto ins = catalogue.insert(row); !ins) die(ins.error().to_string());
}

World& world() {
    // The static is filled once, on the first call, and the World is held by a plain pointer that
    // is not deleted, so the server is still there for every later benchmark.
    static World* w = [] {
        auto folder = support::WorkFolder::make(std::nullopt, "orvane-bench-display");
        if (!folder) die(folder.error().to_string());
        auto catalogue = fetch::Catalogue::open(folder->path() / "catalogue.sqlite3");
        if (!catalogue) die(catalogue.error().to_string());
        // The archive is filled while the catalogue is still held here, since it is moved into the
        // parts just below. Leads 0 and 3 are enough for the readouts, whose times all fall within
        // the first three hours of the cycle.
        for (uint32_t lead : {0u, 3u}) archive_clouds(folder->path(), *catalogue, lead);
        api::Sources::Parts parts{.data_dir = folder->path(),
                                  .catalogue = std::move(*catalogue),
                                  .runs = wind::WindStore{},
                                  .boats = std::make_shared<const boat::Boats>(),
                                  .land = nullptr,
                                  .files_url = std::nullopt,
                                  .plan = {},
                                  .lab_dir = std::nullopt,
                                  .run_count = 1,
                                  .started_at = 1765000000};
        auto* out = new World{std::move(*folder), std::make_shared<api::ApiState>(std::move(parts)), nullptr, 0, {}};
        out->state->sources.runs().write()->insert(global_run());
        auto router = api::build_router(out->state, std::nullopt);
        if (!router) die(router.error().to_string());
        // Port 0 lets the system choose a free port. The number is read and the probe is then
        // replaced by an empty value, because it would otherwise still hold the port that the API
        // listener is about to bind.
        auto probe = http::listen_tcp("127.0.0.1", 0);
        if (!probe) die("no port");
        const uint16_t wanted = probe->port();
        probe = {};
        auto listener = api::bind_api_listener(wanted);
        if (!listener) die(listener.error().to_string());
        // The port is read before the listener is moved into the server on the next line.
        out->port = listener->port;
        auto server = api::run_api_server(std::move(*listener), std::make_shared<const http::Router>(std::move(*router)));
        if (!server) die(server.error().to_string());
        out->server = std::move(*server);
        return out;
    }();
    return *w;
}

// Shared loop for the grid benchmarks over HTTP. Calling world() first keeps the setup out of the
// times, and the size reported is that of the last answer.
void grid(benchmark::State& state, const std::string& query) {
    World& w = world();
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = http::testing::exchange(w.port, "GET", "/api/grid?" + query);
        if (a.status != 200) state.SkipWithError(fmt::format("{}: {}", a.status, a.body.substr(0, 200)).c_str());
        bytes = a.body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GridWind(benchmark::State& state, const char* format) { grid(state, fmt::format("lead=3&format={}", format)); }
BENCHMARK_CAPTURE(BM_GridWind, json, "json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GridWind, f32, "f32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GridWind, i16, "i16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GridWind, png, "png")->Unit(benchmark::kMillisecond);

// The handler alone, without the socket: what the answer costs to make.
void BM_GridHandler(benchmark::State& state, const char* format) {
    World& w = world();
    const api::display::Display d{w.state->sources, w.state->display, {}, {}, {}, {}};
    http::Request r;
    r.path = "/api/grid";
    r.query = fmt::format("lead=3&format={}", format);
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = api::display::get_grid(d, r);
        if (!a) state.SkipWithError(a.error().message.c_str());
        else bytes = a->body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_GridHandler, i16, "i16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GridHandler, f32, "f32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GridHandler, png, "png")->Unit(benchmark::kMillisecond);

// Same lead and format as the i16 case of BM_GridWind, so the bbox is the only difference between
// the two.
void BM_GridBox(benchmark::State& state) { grid(state, "lead=3&format=i16&bbox=60,-40,20,10"); }
BENCHMARK(BM_GridBox)->Unit(benchmark::kMillisecond);

void BM_GridPressurePng(benchmark::State& state) { grid(state, "lead=3&var=pressure&format=png"); }
BENCHMARK(BM_GridPressurePng)->Unit(benchmark::kMillisecond);

void BM_GridRevalidate(benchmark::State& state) {
    World& w = world();
    auto first = http::testing::exchange(w.port, "GET", "/api/grid?lead=3&format=i16");
    // The tag comes from a full answer fetched before the timing. Each timed request sends it back
    // and must get a 304, so a full answer counts as an error.
    const std::string tag = first.header("etag").value_or("");
    for (auto _ : state) {
        auto a = http::testing::exchange(w.port, "GET", "/api/grid?lead=3&format=i16", {{"If-None-Match", tag}});
        if (a.status != 304) state.SkipWithError("not revalidated");
    }
}
BENCHMARK(BM_GridRevalidate)->Unit(benchmark::kMicrosecond);

// The same revalidation in the handler alone: the run lookup, the lead, the tag and its match.
void BM_RevalidateHandler(benchmark::State& state) {
    World& w = world();
    const api::display::Display d{w.state->sources, w.state->display, {}, {}, {}, {}};
    http::Request r;
    r.path = "/api/grid";
    r.query = "lead=3&format=i16";
    auto first = api::display::get_grid(d, r);
    if (!first) die(first.error().message);
    r.headers.set("If-None-Match", first->headers.get("etag").value_or(""));
    for (auto _ : state) {
        auto a = api::display::get_grid(d, r);
        if (!a || a->status != 304) state.SkipWithError("not revalidated");
    }
}
BENCHMARK(BM_RevalidateHandler)->Unit(benchmark::kMicrosecond);

// The server's own floor: one answer without any work.
void BM_Floor(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) benchmark::DoNotOptimize(http::testing::exchange(w.port, "GET", "/api/none"));
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

void BM_Weather500(benchmark::State& state) {
    World& w = world();
    // The clouds of leads 0 and 3 made once, as the map's layer makes them.
    for (const char* lead : {"0", "3"})
        if (auto a = http::testing::exchange(w.port, "GET", fmt::format("/api/grid?lead={}&var=clouds&format=png", lead));
            a.status != 200)
            die(a.body);
    std::string body = R"({"points":[)";
    // Hours and minutes come from i modulo 180, so the times run from 06:00 to 08:59 and then
    // repeat. Point 200, for example, is at 06:20, latitude -60 + 79 = 19 and longitude -180 + 320
    // = 140.
    for (int i = 0; i < 500; ++i)
        body += fmt::format(R"({}{{"time":"2026-12-14T{:02}:{:02}:00Z","lat":{},"lon":{}}})", i ? "," : "", 6 + (i % 180) / 60,
                            i % 60, -60 + (i % 121), -180 + (i * 7) % 360);
    body += "]}";
    size_t bytes = 0;
    for (auto _ : state) {
        auto a = http::testing::exchange(w.port, "POST", "/api/weather", {{"Content-Type", "application/json"}}, body);
        if (a.status != 200) state.SkipWithError(a.body.substr(0, 200).c_str());
        bytes = a.body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Weather500)->Unit(benchmark::kMillisecond);

void BM_SmoothPressure(benchmark::State& state) {
    auto run = global_run();
    std::vector<float> hpa(kGrid.points());
    auto stored = *run->msl_lead(1);
    // Index 1 is the lead of 3 hours. The stored offset gets its 100,000 Pa back before the
    // division, so a stored 1000 becomes 1010 hPa.
    for (size_t i = 0; i < hpa.size(); ++i) hpa[i] = (100000.0f + stored[i]) / 100.0f;
    for (auto _ : state) benchmark::DoNotOptimize(api::display::smooth_pressure(kGrid, hpa));
}
BENCHMARK(BM_SmoothPressure)->Unit(benchmark::kMillisecond);

void BM_CentresSearch(benchmark::State& state) {
    auto run = global_run();
    auto raw = *run->msl_grid(1);
    std::vector<float> hpa(raw.size());
    // These values are already full pascals, unlike the stored ones in BM_SmoothPressure, so
    // dividing by 100 is enough to get hPa.
    for (size_t i = 0; i < raw.size(); ++i) hpa[i] = raw[i] / 100.0f;
    const auto smoothed = api::display::smooth_pressure(kGrid, hpa);
    size_t found = 0;
    // Only the search is timed, as the smoothing was done above. It takes the smoothed field in
    // hPa and the raw one in pascals.
    for (auto _ : state) found = api::display::pressure_centres(kGrid, smoothed, raw).size();
    state.counters["centres"] = static_cast<double>(found);
}
BENCHMARK(BM_CentresSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
