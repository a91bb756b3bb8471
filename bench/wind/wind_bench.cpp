// Decoding GRIB2 messages with each decoder, loading a GFS-sized run, and the run's lookups.
//   bench_wind --benchmark_filter=Decode     ms per 1440 x 721 message, each packing and decoder
//   bench_wind --benchmark_filter=Check      µs per check of such a message as a download makes it
//   bench_wind --benchmark_filter=LoadRun    a GFS-sized run from a catalogue, both decoder orders
//   bench_wind --benchmark_filter=LoadAtStart the same run as a start loads it (WindStore::load_from_catalogue)
//   bench_wind --benchmark_filter=Lookup     ns per wind_at / sample_uv at random points and times
// LoadRun writes a GFS-sized archive (about 170 MB) into a fresh folder in the temporary folder and
// removes it when the program ends; `--archive=DIR` keeps it in DIR instead, written there the first
// time and reused by later runs.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "core/cpus.h"
#include "grib/reader.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/work_folder/work_folder.h"
#include "wind/loading.h"
#include "wind/message_check.h"
#include "wind/run.h"
#include "wind/store.h"

namespace orvane {
namespace {

using support::Packing;

const core::Instant kCycle = core::Instant::from_ymd_hms(2024, 5, 1, 6);

// A wind-like field: large-scale waves and some small-scale texture, so packers see real entropy.
std::function<double(double, double)> wind_like(uint32_t seed) {
    return [seed](double lat, double lon) {
        double x = lon * 0.0174533, y = lat * 0.0174533;
        double s = 12 * std::sin(3 * x + seed) * std::cos(2 * y) + 6 * std::cos(7 * x - 5 * y + seed * 0.3);
        uint32_t h = static_cast<uint32_t>((lat + 90) * 4) * 2654435761u ^ static_cast<uint32_t>(lon * 4 + seed) * 40503u;
        return s + ((h >> 8) % 100) * 0.004;
    };
}

// GFS packs its 10 m wind with a decimal scale of 2 (0.01 m/s) and lets the packer choose the bits.
support::GribSpec gfs_like(std::string_view name, uint32_t lead, Packing p, uint32_t seed) {
    auto s = support::field(name, kCycle, lead, support::GridSpec::global(0.25), wind_like(seed), p);
    s.decimal_scale = name == "PRMSL" ? 0 : 2;
    s.bits_per_value = 0;
    if (name == "PRMSL")
        for (auto& v : s.values) v = 101000 + v * 150;
    return s;
}

const std::vector<uint8_t>& message_of(Packing p) {
    static std::map<Packing, std::vector<uint8_t>> cache;
    auto it = cache.find(p);
    if (it == cache.end()) {
        auto m = support::write_grib(gfs_like("UGRD", 12, p, 1));
        if (!m) {
            std::fprintf(stderr, "%s\n", m.error().to_string().c_str());
            std::abort();
        }
        it = cache.emplace(p, std::move(*m)).first;
    }
    return it->second;
}

void BM_Decode(benchmark::State& state) {
    Packing p = support::kAllPackings[state.range(0)];
    const grib::Decoder& d = state.range(1) == 0 ? grib::g2c_decoder() : grib::eccodes_decoder();
    const auto& msg = message_of(p);
    state.SetLabel(fmt::format("{} {} ({} KB)", support::packing_name(p), d.label(), msg.size() / 1024));
    auto f = grib::decode_message(msg, grib::Decoders{&d, &d});
    if (!f) {
        state.SkipWithError(f.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto r = grib::decode_message(msg, grib::Decoders{&d, &d});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Decode)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The check a download makes of a message before it is stored (its sections alone, no decoder),
// beside the decode of the same message above.
void BM_CheckDownloaded(benchmark::State& state) {
    Packing p = support::kAllPackings[state.range(0)];
    const auto& msg = message_of(p);
    const std::string_view bytes(reinterpret_cast<const char*>(msg.data()), msg.size());
    const fetch::Unit unit{&fetch::GFS, "0p25", kCycle, 12, {}};
    const fetch::Quantity ugrd = *fetch::Quantity::from_key("ugrd10");
    state.SetLabel(fmt::format("{} ({} KB)", support::packing_name(p), msg.size() / 1024));
    if (auto c = wind::check_downloaded_message(unit, ugrd, bytes); !c) {
        state.SkipWithError(c.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto c = wind::check_downloaded_message(unit, ugrd, bytes);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CheckDownloaded)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// GFS as NOAA publishes it, 0..120 hourly then 123..384 every 3 h (a plan's "0-120/1,123-384/3"):
// more leads than the model's own 3-hourly schedule, the largest run a load meets.
std::vector<uint32_t> gfs_leads() {
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 120; ++h) leads.push_back(h);
    for (uint32_t h = 123; h <= 384; h += 3) leads.push_back(h);
    return leads;
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The folder given with --archive, if any.
std::optional<std::filesystem::path> g_kept_archive;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);  // not abort: a temporary archive is removed on the way out
}

// The archive and catalogue of one GFS-sized run, written on several threads the first time, in
// the folder given with --archive (kept) or in a temporary one removed when the program ends.
const std::filesystem::path& gfs_archive() {
    static const support::WorkFolder folder = [] {
        auto f = support::WorkFolder::make(g_kept_archive, "orvane-bench-wind");
        if (!f) fail(f.error().to_string());
        return std::move(*f);
    }();
    static const bool written = [] {
        const std::filesystem::path& dir = folder.path();
        if (folder.complete()) return true;
        auto leads = gfs_leads();
        support::ArchiveOptions o;
        o.grid = support::GridSpec::global(0.25);
        o.packing = Packing::ComplexSpatial;
        o.decimal_scale = 2;
        o.bits_per_value = 0;
        // The catalogue's schema is made once, before the writers open it together: two first opens
        // at once can find the database locked while one of them sets it up.
        if (auto cat = fetch::Catalogue::open(dir / "catalogue.sqlite3"); !cat)
            fail("opening the catalogue: " + cat.error().to_string());
        size_t threads = std::max(1u, core::available_cpus());
        std::vector<std::jthread> workers;
        std::vector<core::Status> results(threads);
        for (size_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                auto cat = fetch::Catalogue::open(dir / "catalogue.sqlite3");
                if (!cat) {
                    results[t] = std::unexpected(cat.error());
                    return;
                }
                for (size_t i = t; i < leads.size(); i += threads) {
                    uint32_t lead = leads[i];
                    auto s = support::archive_run(dir, *cat, fetch::GFS, kCycle, std::span(&lead, 1), o);
                    if (!s) {
                        results[t] = s;
                        return;
                    }
                }
            });
        }
        workers.clear();
        for (auto& r : results)
            if (!r) fail("writing the archive: " + r.error().to_string());
        folder.mark_complete();
        return true;
    }();
    (void)written;
    return folder.path();
}

void BM_LoadRun(benchmark::State& state) {
    const auto& dir = gfs_archive();
    auto cat = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!cat) {
        state.SkipWithError(cat.error().to_string().c_str());
        return;
    }
    wind::LoadOptions options;
    if (state.range(0) == 1) options.decoders = grib::Decoders{&grib::eccodes_decoder(), &grib::g2c_decoder()};
    else options.decoders = grib::Decoders{&grib::g2c_decoder(), &grib::eccodes_decoder()};
    state.SetLabel(fmt::format("{} first", options.decoders.first->label()));
    double cpu = 0;
    size_t leads = 0;
    for (auto _ : state) {
        double c0 = cpu_seconds();
        auto files = wind::catalogued_run_files(dir, *cat, fetch::GFS, kCycle);
        auto run = files ? wind::load_run_from_files(*files, options) : core::Result<wind::Run>(std::unexpected(files.error()));
        cpu += cpu_seconds() - c0;
        if (!run) {
            state.SkipWithError(run.error().to_string().c_str());
            return;
        }
        leads = run->leads().size();
        benchmark::DoNotOptimize(run);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["leads"] = static_cast<double>(leads);
}
BENCHMARK(BM_LoadRun)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

// The run as a start (or a reload) loads it: the newest complete cycle found in the catalogue, its
// rows' paths checked and every lead decoded and checked against its rows, on the default decoders.
void BM_LoadAtStart(benchmark::State& state) {
    const auto& dir = gfs_archive();
    auto cat = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!cat) {
        state.SkipWithError(cat.error().to_string().c_str());
        return;
    }
    double cpu = 0;
    size_t leads = 0;
    for (auto _ : state) {
        double c0 = cpu_seconds();
        wind::WindStore store;
        auto loaded = store.load_from_catalogue(dir, *cat, 1);
        cpu += cpu_seconds() - c0;
        if (!loaded || *loaded != 1) {
            state.SkipWithError(loaded ? "no run loaded" : loaded.error().to_string().c_str());
            return;
        }
        leads = store.runs()[0]->leads().size();
        benchmark::DoNotOptimize(store);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    state.counters["leads"] = static_cast<double>(leads);
}
BENCHMARK(BM_LoadAtStart)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

const wind::Run& lookup_run() {
    static const wind::Run run = [] {
        auto leads = gfs_leads();
        grib::Grid g{1440, 721, 90, 0, 0.25, 0.25};
        size_t n = g.ni * g.nj * leads.size();
        std::vector<int16_t> u(n), v(n);
        std::mt19937 rng(3);
        for (size_t i = 0; i < n; ++i) {
            u[i] = static_cast<int16_t>(rng() % 6000) - 3000;
            v[i] = static_cast<int16_t>(rng() % 6000) - 3000;
        }
        auto r = wind::Run::make(kCycle, g, leads, std::move(u), std::move(v), std::nullopt);
        return std::move(*r);
    }();
    return run;
}

struct Query {
    double lat, lon, hour;
};

std::vector<Query> queries() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lat(-80, 80), lon(-180, 180), hour(0, 384);
    std::vector<Query> q(1 << 16);
    for (auto& x : q) x = {lat(rng), lon(rng), hour(rng)};
    return q;
}

void BM_LookupWindAt(benchmark::State& state) {
    const auto& run = lookup_run();
    auto q = queries();
    size_t i = 0;
    for (auto _ : state) {
        const Query& x = q[i++ & (q.size() - 1)];
        auto br = run.lead_bracket(x.hour);
        auto s = run.wind_at(*br, x.lat, x.lon);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LookupWindAt);

void BM_LookupSampleUv(benchmark::State& state) {
    const auto& run = lookup_run();
    auto q = queries();
    size_t i = 0;
    for (auto _ : state) {
        const Query& x = q[i++ & (q.size() - 1)];
        auto cell = run.locate(x.lat, x.lon);
        auto s = run.sample_uv(*cell, 3, x.hour);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LookupSampleUv);

// Points near each other, as a route's front samples them: the cells stay in cache.
void BM_LookupWindAtNearby(benchmark::State& state) {
    const auto& run = lookup_run();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> lat(45, 46), lon(-20, -19), hour(30, 33);
    std::vector<Query> q(1 << 12);
    for (auto& x : q) x = {lat(rng), lon(rng), hour(rng)};
    size_t i = 0;
    for (auto _ : state) {
        const Query& x = q[i++ & (q.size() - 1)];
        auto br = run.lead_bracket(x.hour);
        auto s = run.wind_at(*br, x.lat, x.lon);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_LookupWindAtNearby);

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    // Our own flag is taken out before the library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--archive=") && arg.size() > 10) {
            orvane::g_kept_archive = std::filesystem::path(arg.substr(10));
        } else {
            if (arg == "--help" || arg == "-h")
                std::fputs("usage: bench_wind [--archive=DIR] [benchmark flags]\n"
                           "  --archive=DIR  keep LoadRun's GFS-sized archive in DIR and reuse it (default: a\n"
                           "                 temporary folder, removed at the end)\n",
                           stdout);
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
