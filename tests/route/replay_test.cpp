/*
 * Replays dated steering and sail orders from one start with replay_orders and checks the samples
 * that come back. A sample holds the state at the end of a step and what that step did, so an
 * order shows on the sample after the one at which it takes effect. A fixed grid puts samples on
 * whole intervals of the clock and rounds order times, while listed times leave orders at their
 * own second. The start is the first sample, and it remains when the replay ends in an error.
 */
#include "route/replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "boat/options.h"
#include "fixtures.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::route::testing;

namespace {

// Autosail is left out, so the boat keeps its sail until an order changes it; one test adds it.
constexpr uint16_t kSails = boat::kLight | boat::kHeavy | boat::kReach;
const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
// 10:00 on the cycle's day, plus minutes.
double at_min(double minutes) { return c00.unix_f64() + 10 * 3600 + minutes * 60; }

// The start agrees with itself in the north wind: heading 300 puts the wind 60° off the bow, on
// side 1. Tests may change ctx or start before replaying.
struct Fixture {
    BoatContext ctx;
    WindSource wind = WindSource::from_run(uniform_run(c00, 0, 15));
    BoatState start;
    explicit Fixture(uint16_t options = kSails)
        : ctx(BoatContext::make(imoca(), options, rules_word(0, true, false, true), true)) {
        // Off the ten-minute grid, so the first step is a short one: 6 min 40 s, to 10:10.
        start.time = at_min(3 + 20.0 / 60);  // 10:03:20
        start.lat = 10;
        start.lon = -20;
        start.twa = 60;
        start.heading = 300;
        start.side = 1;
        start.sail = 1;
        start.stamina = 90;
    }
};

std::vector<double> times_of(const ReplayResult& r) {
    std::vector<double> t;
    for (const ReplaySample& s : r.samples) t.push_back(s.state.time);
    return t;
}

}  // namespace

TEST(ReplayOrders, FixedGridAndOrderTimes) {
    Fixture f;
    std::vector<ReplayOrder> orders{{OrderKind::Twa, 45, at_min(21.5), 0}};  // 10:21:30 takes effect at 10:22
    ReplayResult r = replay_orders(f.ctx, f.wind, f.start, OrderKind::Twa, 60, orders, ReplayGrid::fixed(600), at_min(45));
    ASSERT_FALSE(r.error);
    // The order and the end add 10:22 and 10:45 without moving the grid: after 10:22 comes 10:30,
    // not 10:32.
    std::vector<double> expect{f.start.time, at_min(10), at_min(20), at_min(22), at_min(30), at_min(40), at_min(45)};
    ASSERT_EQ(times_of(r).size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_NEAR(r.samples[i].state.time, expect[i], 1e-6) << i;

    // No step leads to the start, so it has no wind and no speed.
    EXPECT_FALSE(r.samples[0].wind);
    EXPECT_EQ(r.samples[0].state, f.start);
    EXPECT_EQ(r.samples[0].speed, 0);
    EXPECT_EQ(r.samples[3].state.twa, 60);  // the step to 10:22 still holds 60
    EXPECT_EQ(r.samples[4].state.twa, 45);
    ASSERT_TRUE(r.samples[1].wind);
    EXPECT_NEAR(r.samples[1].wind->second, 15, 0.01);
    EXPECT_GT(r.samples[1].distance, 0);
    EXPECT_EQ(r.samples[1].manoeuvres, 0);
}

TEST(ReplayOrders, SailOrderHoldsForOneStep) {
    Fixture f;
    // The fields are the steering kind, its value, the time and the sail. This one orders a sail
    // alone, for 10:20.
    std::vector<ReplayOrder> orders{{OrderKind::None, 0, at_min(20), 3}};
    ReplayResult r = replay_orders(f.ctx, f.wind, f.start, OrderKind::Twa, 60, orders, ReplayGrid::fixed(600), at_min(50));
    ASSERT_FALSE(r.error);
    // Samples: start, 10:10, 10:20, 10:30 (the Staysail set), 10:40, 10:50.
    ASSERT_EQ(r.samples.size(), 6u);
    // The 10:20 sample closes the step before the order, so it still shows the old sail.
    EXPECT_EQ(r.samples[2].state.sail, 1);
    EXPECT_EQ(r.samples[3].state.sail, 3);
    EXPECT_EQ(r.samples[3].manoeuvres, kSailChange);
    EXPECT_GT(r.samples[3].charged, 0);
    EXPECT_EQ(r.samples[3].state.twa, 60);  // no steering in the order leaves it
    EXPECT_EQ(r.samples[4].state.sail, 3);  // kept without autosail
    EXPECT_EQ(r.samples[4].manoeuvres, 0);
    EXPECT_EQ(r.samples[5].state.sail, 3);

    // With autosail the boat goes back to the best sail when it is fast enough.
    Fixture a(kSails | boat::kAutosail);
    a.ctx.change_tolerance = 1;
    SpeedsAt best = speeds_at(a.ctx, 60, 15, 3);
    // If sail 3 were the best here, going back to the best sail would look the same as keeping the
    // ordered one.
    ASSERT_NE(best.best_sail, 3);
    ReplayResult ra = replay_orders(a.ctx, a.wind, a.start, OrderKind::Twa, 60, orders, ReplayGrid::fixed(600), at_min(50));
    EXPECT_EQ(ra.samples[3].state.sail, 3);
    EXPECT_EQ(ra.samples[4].state.sail, best.best_sail);
    // Going back is a sail change of its own, counted in the step after the ordered one.
    EXPECT_EQ(ra.samples[4].manoeuvres, kSailChange);
}

TEST(ReplayOrders, OrdersAtOneTimeAndBeforeTheStart) {
    Fixture f;
    // The times are 10:21:40, 10:21:10 and 09:30, out of order on purpose: sorted by their
    // unrounded times, the first two would leave 70 in force instead of 50.
    std::vector<ReplayOrder> orders{{OrderKind::Twa, 70, at_min(21 + 40.0 / 60), 0}, {OrderKind::Twa, 50, at_min(21 + 10.0 / 60), 0}, {OrderKind::Heading, 250, at_min(-30), 0}};
    ReplayResult r = replay_orders(f.ctx, f.wind, f.start, OrderKind::Twa, 60, orders, ReplayGrid::fixed(600), at_min(30));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.samples[1].state.heading, 250);  // dated before the start: applies at the first step
    // Both round to 10:22; the one listed first applies first, so the second's angle holds.
    EXPECT_EQ(r.samples.back().state.twa, 50);
    EXPECT_NEAR(r.samples[3].state.time, at_min(22), 1e-6);
}

TEST(ReplayOrders, EndsAndListedTimes) {
    Fixture f;
    // An end equal to the start leaves nothing to sail, which is not an error.
    ReplayResult none = replay_orders(f.ctx, f.wind, f.start, OrderKind::Heading, 300, {}, ReplayGrid::fixed(600), f.start.time);
    EXPECT_EQ(none.samples.size(), 1u);
    EXPECT_FALSE(none.error);

    ReplayResult listed = replay_orders(f.ctx, f.wind, f.start, OrderKind::Heading, 300, {},
                                        ReplayGrid::at_times({at_min(30), f.start.time, at_min(15), at_min(40)}), at_min(40));
    ASSERT_FALSE(listed.error);
    std::vector<double> t = times_of(listed);
    // The listed times came unsorted and included the start: they are sailed in order, and the
    // start is not sampled twice.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_NEAR(t[1], at_min(15), 1e-6);
    EXPECT_NEAR(t[2], at_min(30), 1e-6);
    EXPECT_NEAR(t[3], at_min(40), 1e-6);
    for (const ReplaySample& s : listed.samples) EXPECT_EQ(s.state.heading, 300);

    // With listed times the orders keep their own time, and cut the step they fall in.
    std::vector<ReplayOrder> orders{{OrderKind::Heading, 280, at_min(21.5), 0}};
    ReplayResult cut = replay_orders(f.ctx, f.wind, f.start, OrderKind::Heading, 300, orders, ReplayGrid::at_times({at_min(30)}), at_min(40));
    std::vector<double> tc = times_of(cut);
    ASSERT_EQ(tc.size(), 4u);
    // 10:21:30 stands here, where the fixed grid moved the same time to 10:22.
    EXPECT_NEAR(tc[1], at_min(21.5), 1e-6);
    // Sample 2 is 10:30, the end of the first step sailed on the new heading.
    EXPECT_EQ(cut.samples[2].state.heading, 280);

    // An interval of zero could never advance, so it is reported as an error and only the start
    // comes back.
    ReplayResult bad = replay_orders(f.ctx, f.wind, f.start, OrderKind::Heading, 300, {}, ReplayGrid::fixed(0), at_min(40));
    EXPECT_EQ(bad.samples.size(), 1u);
    EXPECT_TRUE(bad.error);
}

TEST(ReplayOrders, StopsWhereTheWindEnds) {
    Fixture f;
    f.start.time = at_min(110);  // 11:50; the run's last lead is 12:00
    ReplayResult r = replay_orders(f.ctx, f.wind, f.start, OrderKind::Twa, 60, {}, ReplayGrid::fixed(600), at_min(150));
    ASSERT_TRUE(r.error);
    // The time named is where the failing step starts: 12:10 is 12 + 10/60 = 12.167 h. The step
    // from 12:00 starts on the last lead itself and is still sailed.
    EXPECT_EQ(*r.error, "12.167 h after the cycle is after the last lead (12 h)");
    ASSERT_EQ(r.samples.size(), 3u);  // the start, 12:00, 12:10; the step from 12:10 has no wind
    EXPECT_NEAR(r.samples.back().state.time, at_min(130), 1e-6);
}
