// The router's building blocks in their hot loops:
//   bench_route --benchmark_filter=BoatStep       ns per boat step (an IMOCA with its tables, random states)
//   bench_route --benchmark_filter=Costs          ns per manoeuvre_costs_at
//   bench_route --benchmark_filter=Parts          ns per three-part step (two wind samples inside)
//   bench_route --benchmark_filter=RouteWind      ns per RouteWind::sample on GFS-sized runs, and per point of
//                                                 the wind prepared for one time
//   bench_route --benchmark_filter=Sector         ns per sector table insert
//   bench_route --benchmark_filter=Land           land tests of legs among islands a second (legs of 2, 6, 30 NM)
// The wind is a GFS-sized run (1440 x 721 at 0.25 degrees, 17 leads, a made-up smooth field).

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "boat/boats.h"
#include "boat/options.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/sectors.h"
#include "route/step.h"
#include "route/wind.h"
#include "tests/support/land_writer/land_writer.h"
#include "tests/support/source_tree/source_tree.h"
#include "wind/run.h"

using namespace orvane;
using namespace orvane::route;

namespace {

const core::Instant kCycle00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
const core::Instant kCycle06 = core::Instant::from_ymd_hms(2026, 9, 10, 6);
constexpr uint16_t kOptions = boat::kLight | boat::kHeavy | boat::kReach | boat::kFoil | boat::kHull;

wind::RunHandle gfs_sized_run(core::Instant cycle, double phase) {
    grib::Grid g{1440, 721, 90, 0, 0.25, 0.25};
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 48; h += 3) leads.push_back(h);
    std::vector<int16_t> u, v;
    u.reserve(leads.size() * g.points());
    v.reserve(leads.size() * g.points());
    for (uint32_t lead : leads)
        for (uint64_t r = 0; r < g.nj; ++r) {
            double lat = (90 - 0.25 * static_cast<double>(r)) * kDegToRad;
            for (uint64_t c = 0; c < g.ni; ++c) {
                double lon = 0.25 * static_cast<double>(c) * kDegToRad;
                double a = 3 * lon + 2 * lat + 0.05 * lead + phase;
                double speed = 14 + 10 * std::sin(2 * lat + lon + 0.02 * lead);  // knots
                u.push_back(static_cast<int16_t>(std::lround(speed * std::cos(a) * 100)));
                v.push_back(static_cast<int16_t>(std::lround(speed * std::sin(a) * 100)));
            }
        }
    auto run = wind::Run::make(cycle, g, leads, std::move(u), std::move(v), std::nullopt);
    if (!run) std::abort();
    return std::make_shared<const wind::Run>(std::move(*run));
}

const wind::RunHandle& run00() {
    static const wind::RunHandle r = gfs_sized_run(kCycle00, 0);
    return r;
}
const wind::RunHandle& run06() {
    static const wind::RunHandle r = gfs_sized_run(kCycle06, 1);
    return r;
}

std::shared_ptr<const boat::Boat> imoca() {
    static const boat::Boats boats = [] {
        auto b = boat::load_boats(support::rules_tree());
        if (!b) std::abort();
        return std::move(*b);
    }();
    return boats.get("imoca");
}

const BoatContext& context() {
    static const BoatContext c = BoatContext::make(imoca(), kOptions, rules_word(0, true, false, true), true);
    return c;
}

struct Point {
    StepContext sc;
    double value;
    OrderKind mode;
    uint8_t order;
};

// Random front points with the run's wind at them, and the order each one is stepped with.
const std::vector<Point>& points() {
    static const std::vector<Point> pts = [] {
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> lat(-60, 60), lon(-180, 180), twa(-180, 180), hours(0, 45);
        std::uniform_int_distribution<int> sail(1, 7), order(0, 9), mode(0, 1);
        WindSource w = WindSource::from_run(run00());
        std::vector<Point> out;
        while (out.size() < 4096) {
            BoatState s;
            s.time = kCycle00.unix_f64() + hours(rng) * 3600;
            s.lat = lat(rng);
            s.lon = lon(rng);
            s.twa = twa(rng);
            s.side = s.twa > 0;
            s.sail = static_cast<uint8_t>(sail(rng));
            s.stamina = 70;
            auto at = w.sample(s.lat, s.lon, s.time);
            if (!at || !(at->tws > 0)) continue;
            s.heading = norm360(at->twd - s.twa);
            int o = order(rng);
            // Whole-degree angles, as the search tries them.
            out.push_back({manoeuvre_costs_at(context(), s, at->twd, at->tws), std::round(twa(rng)), mode(rng) == 1 ? OrderKind::Twa : OrderKind::Heading,
                           static_cast<uint8_t>(o == 0 ? kSailKeep : o)});
        }
        return out;
    }();
    return pts;
}

void BM_BoatStep(benchmark::State& state) {
    const std::vector<Point>& pts = points();
    const BoatContext& ctx = context();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = pts[i++ & 4095];
        StepOutcome o = boat_step(p.value, 600, ctx, p.sc, p.mode, p.order);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_BoatStep);

void BM_ManoeuvreCosts(benchmark::State& state) {
    const std::vector<Point>& pts = points();
    const BoatContext& ctx = context();
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = pts[i++ & 4095];
        StepContext sc = manoeuvre_costs_at(ctx, p.sc.start, p.sc.twd, p.sc.tws);
        benchmark::DoNotOptimize(sc);
    }
}
BENCHMARK(BM_ManoeuvreCosts);

void BM_BoatStepParts(benchmark::State& state) {
    const std::vector<Point>& pts = points();
    const BoatContext& ctx = context();
    WindSource w = WindSource::from_run(run00());
    std::vector<StepPart> parts;
    parts.reserve(8);
    size_t i = 0;
    for (auto _ : state) {
        const Point& p = pts[i++ & 4095];
        auto o = boat_step_parts(p.value, 3 * 3600, 3600, ctx, w, p.sc, p.mode, p.order, true, parts);
        benchmark::DoNotOptimize(o);
    }
}
BENCHMARK(BM_BoatStepParts);

// The game's wind over two runs; arg 0 samples after the blend (one run), arg 1 inside it (two runs).
void BM_RouteWindSample(benchmark::State& state) {
    static const auto game = *RouteWind::shared({run00(), run06()}, std::chrono::hours(5), 3);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> lat(-70, 70), lon(-180, 180), within(0, 3 * 3600);
    double base = kCycle06.unix_f64() + (state.range(0) ? 5 * 3600 : 9 * 3600);
    std::vector<std::array<double, 3>> q(4096);
    for (auto& x : q) x = {lat(rng), lon(rng), base + within(rng)};
    size_t i = 0;
    for (auto _ : state) {
        const auto& x = q[i++ & 4095];
        auto s = game->sample(x[0], x[1], x[2]);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RouteWindSample)->Arg(0)->Arg(1);

// The same wind prepared once for a time and sampled at many points, as the expansion samples a front.
void BM_RouteWindAtTime(benchmark::State& state) {
    static const auto game = *RouteWind::shared({run00(), run06()}, std::chrono::hours(5), 3);
    const WindSource w = WindSource::from_game(game);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> lat(-70, 70), lon(-180, 180);
    const WindSource::AtTime at = w.at(kCycle06.unix_f64() + (state.range(0) ? 5 : 9) * 3600 + 1800);
    std::vector<std::array<double, 2>> q(4096);
    for (auto& x : q) x = {lat(rng), lon(rng)};
    size_t i = 0;
    for (auto _ : state) {
        const auto& x = q[i++ & 4095];
        auto s = at.sample(x[0], x[1]);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RouteWindAtTime)->Arg(0)->Arg(1);

void BM_RunSourceSample(benchmark::State& state) {
    WindSource w = WindSource::from_run(run00());
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> lat(-70, 70), lon(-180, 180), hours(0, 47);
    std::vector<std::array<double, 3>> q(4096);
    for (auto& x : q) x = {lat(rng), lon(rng), kCycle00.unix_f64() + hours(rng) * 3600};
    size_t i = 0;
    for (auto _ : state) {
        const auto& x = q[i++ & 4095];
        auto s = w.sample(x[0], x[1], x[2]);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RunSourceSample);

// Inserts into a table of the default geometry (6000 sectors, fan 110, two keys); arg is the labels.
// Each batch offers 4096 candidates spread over the fan, then drains the table as a job does.
void BM_SectorInsert(benchmark::State& state) {
    RouteOptions o;
    o.labels = static_cast<uint64_t>(state.range(0));
    SectorTable table(6000, o, 1);
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> angle(-110, 110), progress(0, 500), stamina(50, 100);
    struct Offer {
        uint32_t slot;
        Candidate c;
    };
    std::vector<Offer> offers(4096);
    for (Offer& f : offers) {
        f.c.progress = progress(rng);
        f.c.state.stamina = stamina(rng);
        f.slot = table.slot_of(angle(rng) * 0.3, static_cast<uint8_t>(rng() & 1), 0);
    }
    std::vector<SlotCandidate> out;
    out.reserve(8192);
    for (auto _ : state) {
        for (const Offer& f : offers) table.insert(f.slot, f.c);
        out.clear();
        table.drain(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_SectorInsert)->Arg(1)->Arg(3);

// Land tests of legs sailed among islands: squares of 0.4 degrees every degree over 5 x 5 degrees,
// legs from anywhere in the area on any bearing; arg is the leg's length in NM. A leg of 2 NM mostly
// stays in one grid cell, one of 30 NM crosses several.
void BM_LandSegment(benchmark::State& state) {
    static const LandIndex land = [] {
        support::LandWriter w;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const double lat = 40.5 + i, lon = -9.5 + j, h = 0.2;
                w.add_land({{lon - h, lat - h}, {lon + h, lat - h}, {lon + h, lat + h}, {lon - h, lat + h}});
            }
        auto r = LandIndex::from_bytes(w.bytes(), "archipelago");
        if (!r) std::abort();
        return std::move(*r);
    }();
    const double nm = static_cast<double>(state.range(0));
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> lat(40, 45), lon(-10, -5), bearing(0, 360);
    std::vector<std::array<double, 4>> legs(4096);
    for (auto& l : legs) {
        l[0] = lat(rng);
        l[1] = lon(rng);
        const double b = bearing(rng) * kDegToRad;
        l[2] = l[0] + nm * std::cos(b) / kNmPerDegree;
        l[3] = l[1] + nm * std::sin(b) / (kNmPerDegree * std::cos(l[0] * kDegToRad));
    }
    // Every batch tests the same legs, so that instruction counts compare between builds.
    size_t blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (const auto& l : legs) blocked += land.segment_crosses_land(l[0], l[1], l[2], l[3]);
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(legs.size()));
    state.counters["blocked"] = static_cast<double>(blocked) / static_cast<double>(legs.size());
}
BENCHMARK(BM_LandSegment)->Arg(2)->Arg(6)->Arg(30);

}  // namespace

BENCHMARK_MAIN();
