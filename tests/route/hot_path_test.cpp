// The steps the search runs for every candidate allocate nothing once their buffers are warm.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "boat/options.h"
#include "fixtures.h"
#include "route/expand.h"
#include "route/land.h"
#include "route/marks.h"
#include "route/sectors.h"
#include "route/step.h"
#include "route/water.h"
#include "route/wind.h"
#include "route/zones.h"
#include "tests/support/land_writer/land_writer.h"

namespace {
thread_local long allocations = 0;
// Written with each pointer a test allocates, so the optimiser cannot drop a new paired with its delete.
void* volatile sink = nullptr;
}

// The sanitizer build brings its own allocator; counting is done in the other builds. Every form of
// new, the aligned ones too, counts and allocates through one function and every form of delete
// releases through its pair. Both stay out of line: a delete inlined into its caller would show the
// compiler free() on memory it last saw come from operator new, and g++ 12 at -O3 takes that for a
// mismatched pair.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

[[gnu::noinline]] void* counted_allocate(std::size_t n, std::size_t align) {
    ++allocations;
    if (n == 0) n = 1;
    // aligned_alloc takes sizes that are a multiple of the alignment.
    void* p = align <= alignof(std::max_align_t) ? std::malloc(n) : std::aligned_alloc(align, (n + align - 1) / align * align);
    if (!p) throw std::bad_alloc();
    return p;
}
[[gnu::noinline]] void counted_release(void* p) noexcept { std::free(p); }

std::size_t alignment(std::align_val_t a) { return static_cast<std::size_t>(a); }

}  // namespace

void* operator new(std::size_t n) { return counted_allocate(n, 0); }
void* operator new[](std::size_t n) { return counted_allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_allocate(n, alignment(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_allocate(n, alignment(a)); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_release(p); }
#endif

using namespace orvane;
using namespace orvane::route;
using namespace orvane::route::testing;

// A count of nothing proves little unless the counter sees each kind of allocation the steps could make.
TEST(HotPath, TheCounterSeesEveryFormOfNew) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted outside the sanitizer build";
#endif
    struct alignas(128) Wide {
        char bytes[128];
    };
    const long before = allocations;
    auto one = std::make_unique<int>(1);
    sink = one.get();
    auto many = std::make_unique<int[]>(3);
    sink = many.get();
    auto wide = std::make_unique<Wide>();
    sink = wide.get();
    auto wide_many = std::make_unique<Wide[]>(2);
    sink = wide_many.get();
    EXPECT_EQ(allocations - before, 4);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % 128, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide_many.get()) % 128, 0u);
}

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
                    StepOutcome o = boat_step(twa, 600, *c, sc, OrderKind::Twa, kSailAuto);
                    sum += o.distance;
                    auto p = boat_step_parts(twa, 3 * 3600, 3600, *c, *w, sc, OrderKind::Twa, 2, true, parts);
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

// The expansion of a chunk of a front, once its thread's working lists, its table and its results
// have grown: with land, a zone and a barrier line in range, a blended wind, the midpoint wind, parts,
// the first step's free sail and tack, a night window's classes, and a water field with the reserve
// slots of a front that explores.
TEST(HotPath, FrontExpansionAllocatesNothingOnceWarm) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are counted outside the sanitizer build";
#endif
    const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
    const core::Instant c06 = core::Instant::from_ymd_hms(2026, 9, 10, 6);
    const BoatContext ctx = BoatContext::make(imoca(), boat::kLight | boat::kHeavy | boat::kReach, rules_word(0, true, false, true), true);
    auto game = RouteWind::shared({rotating_run(c00, 250, 10, 15), rotating_run(c06, 280, 5, 18)}, std::chrono::hours(5), 1);
    ASSERT_TRUE(game);
    const WindSource wind = WindSource::from_game(*game);

    support::LandWriter writer;
    writer.add_land({{1.3, 29.6}, {1.7, 29.6}, {1.7, 30.4}, {1.3, 30.4}});
    auto land = LandIndex::from_bytes(writer.bytes(), "island.bin");
    ASSERT_TRUE(land.has_value());
    RouteRequest req;
    req.land = std::make_shared<const LandIndex>(std::move(*land));
    req.zones = std::make_shared<const std::vector<RestrictedZone>>(
        std::vector<RestrictedZone>{RestrictedZone::from_race_zone({"No go", {{29.5, 0.9}, {29.5, 1.1}, {29.7, 1.1}, {29.7, 0.9}}})});

    const RouteOptions options;
    Target target;
    target.lat = 30;
    target.lon = 3;
    target.radius = 1;
    target.bearing = initial_bearing(30, 0.5, 30, 3);
    target.frame = make_frame(30, 0.5, target.bearing);
    target.distance = haversine_nm(30, 0.5, 30, 3);
    target.gates = {Mark{Gate{"Line", {GateLine::make(30.3, 0.9, 29.9, 0.9, 0, 0)}}}};

    std::vector<FrontPoint> front;
    std::vector<BoatState> states;
    for (int i = 0; i < 16; ++i) {
        BoatState s;
        s.time = c00.unix_f64() + 11.5 * 3600;  // inside the blend of the two runs
        s.lat = 29.8 + 0.025 * i;
        s.lon = 0.8 + 0.02 * i;
        s.twa = i % 2 ? 60 : -120;
        s.heading = norm360(250 - s.twa);
        s.side = i % 2;
        s.sail = 1 + i % 3;
        s.stamina = 70;
        states.push_back(s);
        FrontPoint p;
        p.lat = s.lat;
        p.lon = s.lon;
        p.twa = s.twa;
        p.heading = static_cast<float>(s.heading);
        p.steer = static_cast<Steer>(i % 3);
        p.window_orders = static_cast<uint8_t>(i % 2);
        p.sail = s.sail;
        p.side = s.side;
        front.push_back(p);
    }

    GroupJob one;
    one.front = &front;
    one.t = states[0].time;
    one.dt = 1200;
    one.part = 1200;
    one.sectors = 1480;
    one.context = &ctx;
    one.wind = &wind;
    one.request = &req;
    one.options = &options;
    one.rows = ctx.table.get();
    one.target = &target;
    one.free_sail = true;
    one.free_tack = true;
    GroupJob parts = one;
    parts.dt = 3 * 3600;
    parts.parts = 3;
    parts.part = 3600;
    parts.free_sail = parts.free_tack = false;
    GroupJob night = one;
    night.free_sail = night.free_tack = false;
    night.in_window = night.limit = night.ends_in_window = true;
    night.max_orders = 1;
    night.classes = 2;
    // Behind the island, ranked over water, exploring: candidates gone back go to the reserve slots.
    const auto water = WaterField::build(*req.land, 30, 0.95, 30, 3);
    ASSERT_TRUE(water.has_value());
    GroupJob exploring = one;
    exploring.water = &*water;
    exploring.explore = true;

    SectorTable table;
    GroupResult result;
    uint64_t steps = 0;
    size_t kept = 0, reserve = 0;
    auto run_once = [&] {
        steps = 0;
        kept = 0;
        reserve = 0;
        for (const GroupJob* job : {&one, &parts, &night, &exploring}) {
            table.configure(job->sectors, options, job->classes, job->water != nullptr, job->explore);
            expand_front_group(*job, states.data(), states.size(), 0, table, result);
            steps += result.steps;
            kept += result.kept.size();
            for (const SlotCandidate& k : result.kept) reserve += table.is_reserve(k.slot) ? 1 : 0;
        }
    };
    run_once();  // grows the thread's working lists, the table and the results
    const long before = allocations;
    run_once();
    EXPECT_EQ(allocations - before, 0);
    EXPECT_GT(steps, 1000u);
    EXPECT_GT(kept, 0u);
    EXPECT_GT(reserve, 0u);
}
