// The whole search on a transatlantic course:
//   bench_route_search --benchmark_filter=Transatlantic   Brest to Guadeloupe with 1, 2 and 8 threads
//   bench_route_search --benchmark_filter=OneRun          the same on the run itself, without the game's switching
//   bench_route_search --benchmark_filter=BareBoatStep    one core's cost of a bare boat step, for scale
//   bench_route_search --benchmark_filter=Coast           near a cape (Lorient to the western Channel, round
//                                                         Brittany), through the Strait of Gibraltar, round the
//                                                         Skaw and in open water, on the shipped land index
//   bench_route_search --benchmark_filter=RaceCourse      the first 12 hours of a course of 20 marks round the
//                                                         North Atlantic, on the shipped land index
// The course and its wind are in synthetic.h; bench_route_identity fingerprints the route it gives. The
// coastal courses and their run are in coasts.h.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include <tbb/global_control.h>

#include "app/allocator.h"
#include "boat/options.h"
#include "route/step.h"
#include "route/task.h"
#include "route/wind.h"
#include "coasts.h"
#include "synthetic.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::bench;

namespace {

// Times whole searches of one job on `threads` threads, and says what the last one gave.
template <class MakeJob>
void search_bench(benchmark::State& state, int threads, MakeJob make_job) {
    // The boat's tables are built before timing.
    (void)BoatContext::make(imoca(), boat::kAllOptions, kRules, true);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    RouteResult last;
    for (auto _ : state) {
        auto r = route_task(nullptr, nullptr, make_job());
        if (!r) {
            state.SkipWithError(r.error().to_string().c_str());
            return;
        }
        last = std::move(r->main);
    }
    const double fronts = static_cast<double>(last.fronts.size());
    state.counters["fronts"] = fronts;
    state.counters["points_per_front"] = static_cast<double>(last.nodes) / std::max(1.0, fronts - 1);
    state.counters["boat_steps"] = static_cast<double>(last.candidates);
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(last.candidates) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["route_hours"] = (last.end - last.start) / 3600;
    state.counters["arrived"] = last.end_reason == EndReason::Arrived ? 1 : 0;
    state.counters["expand_share"] = last.millis > 0 ? last.expand_millis / last.millis : 0;
    state.counters["water_ms"] = last.water_millis;
}

void transatlantic_bench(benchmark::State& state, const WindSource& wind) {
    search_bench(state, static_cast<int>(state.range(0)), [&] { return transatlantic(wind); });
}

// On the game's wind (the run sampled at its 3-hour steps, as the routing endpoint does by default).
void BM_Transatlantic(benchmark::State& state) { transatlantic_bench(state, game_wind()); }
BENCHMARK(BM_Transatlantic)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// On the run itself (every lead), to show what the wind sampling costs.
void BM_TransatlanticOneRun(benchmark::State& state) {
    static const WindSource w = WindSource::from_run(the_run());
    transatlantic_bench(state, w);
}
BENCHMARK(BM_TransatlanticOneRun)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A whole game-mode search with the land index, on 8 threads.
void coast_bench(benchmark::State& state, const char* name) {
    auto land = shipped_land();
    if (!land) {
        state.SkipWithError("the shipped land index does not load");
        return;
    }
    const Course* course = nullptr;
    for (const auto& c : coast_courses())
        if (std::string_view(c.name) == name) course = &c;
    (void)coast_wind_source();
    search_bench(state, 8, [&] { return coast_job(*course, land); });
}

// Round Penmarch, the Raz de Sein and Ushant, where land hides the target from most of the front.
void BM_CoastNearACape(benchmark::State& state) { coast_bench(state, "lorient-channel"); }
BENCHMARK(BM_CoastNearACape)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// From off Cadiz through the Strait of Gibraltar, between two coasts.
void BM_CoastGibraltar(benchmark::State& state) { coast_bench(state, "gibraltar"); }
BENCHMARK(BM_CoastGibraltar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// From the Skagerrak round the Skaw, the low sandy tip of Jutland, into the Kattegat.
void BM_CoastSkagen(benchmark::State& state) { coast_bench(state, "skagen"); }
BENCHMARK(BM_CoastSkagen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// West of the Bay of Biscay, with no land within reach of the course.
void BM_CoastOpenWater(benchmark::State& state) { coast_bench(state, "open-water"); }
BENCHMARK(BM_CoastOpenWater)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Twenty marks and the destination, each target with a water field of its own: the first 12 hours,
// past the first mark, where the set-up of the targets' fields weighs.
void BM_RaceCourse(benchmark::State& state) {
    auto land = shipped_land();
    if (!land) {
        state.SkipWithError("the shipped land index does not load");
        return;
    }
    for (const auto& [lat, lon] : race_marks())
        if (land->is_land(lat, lon)) {
            state.SkipWithError("a mark of the race course lies on land");
            return;
        }
    (void)game_wind();
    search_bench(state, 8, [&] { return race_job(land, 12); });
}
BENCHMARK(BM_RaceCourse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareBoatStep(benchmark::State& state) {
    const BoatContext ctx = BoatContext::make(imoca(), boat::kAllOptions, kRules, true);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> twa(-180, 180), tws(4, 30), dir(0, 360);
    std::vector<StepContext> contexts;
    std::vector<double> angles;
    for (int i = 0; i < 1024; ++i) {
        BoatState s;
        s.lat = 30;
        s.lon = -40;
        s.twa = twa(rng);
        s.side = s.twa > 0 ? 1 : 0;
        s.sail = 1;
        contexts.push_back(manoeuvre_costs_at(ctx, s, dir(rng), tws(rng)));
        angles.push_back(std::round(twa(rng)));
    }
    size_t i = 0;
    for (auto _ : state) {
        const auto o = boat_step(angles[i & 1023], 600, ctx, contexts[i & 1023], OrderKind::Twa, kSailAuto);
        benchmark::DoNotOptimize(o);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareBoatStep);

}  // namespace

// The search runs in the application's process: its allocator is set as the application sets it.
int main(int argc, char** argv) {
    app::tune_allocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
