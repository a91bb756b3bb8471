// The steps the search runs for every candidate allocate nothing once their buffers are warm.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "boat/options.h"
#include "fixtures.h"
#include "route/sectors.h"
#include "route/step.h"
#include "route/wind.h"

namespace {
thread_local long allocations = 0;
}

// The sanitizer build brings its own allocator; counting is done in the other builds.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace orvane;
using namespace orvane::route;
using namespace orvane::route::testing;

TEST(HotPath, StepsCostsWindAndTablesAllocateNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted outside the sanitizer build";
#endif
    const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
    const core::Instant c06 = core::Instant::from_ymd_hms(2026, 9, 10, 6);
    uint16_t options = boat::kLight | boat::kHeavy | boat::kReach | boat::kAutosail;
    BoatContext ctx = BoatContext::make(imoca(), options, rules_word(1, true, false, true), true);
    BoatContext plain = BoatContext::make(imoca(), options, rules_word(0, true, true, true), false);
    auto game = RouteWind::shared({rotating_run(c00, 0, 10, 15), rotating_run(c06, 30, 5, 20)}, std::chrono::hours(5), 3);
    ASSERT_TRUE(game);
    WindSource wind = WindSource::from_game(*game);
    WindSource offset = WindSource::with_offset(wind, {true, 3600, 2, 10, c00.unix_f64()});
    SectorTable table(6000, RouteOptions{}, 2);
    std::vector<StepPart> parts;
    parts.reserve(16);
    std::vector<SlotCandidate> drained;
    drained.reserve(64);

    auto run_once = [&] {
        BoatState s;
        s.time = c00.unix_f64() + 11.5 * 3600;  // inside the blend of the two runs
        s.lat = 5;
        s.lon = 3;
        s.twa = -50;
        s.side = 0;
        s.sail = 5;
        s.stamina = 60;
        double sum = 0;
        for (const WindSource* w : {&wind, &offset}) {
            auto at = w->sample(s.lat, s.lon, s.time);
            EXPECT_TRUE(at);
            for (const BoatContext* c : {&ctx, &plain}) {
                StepContext sc = manoeuvre_costs_at(*c, s, at->twd, at->tws);
                for (double twa : {-150.0, -50.0, 45.0, 120.5}) {
                    StepOutcome o = boat_step(twa, 600, *c, sc, kSteerTwa, kSailAuto);
                    sum += o.distance;
                    auto p = boat_step_parts(twa, 3 * 3600, 3600, *c, *w, sc, kSteerTwa, 2, true, parts);
                    EXPECT_TRUE(p);
                    Candidate cand;
                    cand.progress = o.distance;
                    cand.state = o.end;
                    uint32_t slot = table.slot_of(twa / 2, o.end.side, 1);
                    if (table.admits(slot, cand.progress, cand.state.stamina)) table.insert(slot, cand);
                }
            }
        }
        drained.clear();
        table.drain(drained);
        return sum;
    };
    run_once();  // warms the trigonometry table and the buffers
    long before = allocations;
    double sum = run_once();
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(sum, 0);
    EXPECT_FALSE(drained.empty());
}
