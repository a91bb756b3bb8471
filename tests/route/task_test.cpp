/*
 * Runs whole route computations over synthetic winds and checks how they are split into passes and
 * searches. A job goes through route_task, which may add a comparison pass under night rules,
 * while courses over several marks go straight to route_compute. Progress is read back from a
 * shared LiveRoute, which direct callers must install in the live slots first and take out again
 * afterwards. The geometry and gate lists used on such courses are also checked on their own.
 */
#include "route/task.h"

#include <gtest/gtest.h>

#include "route/geodesy.h"
#include "route/marks.h"
#include "route/summary.h"
#include "route/zones.h"
#include "tests/route/fixtures.h"

namespace orvane::route {
namespace {

const double kT0 = 1767571200;  // 2026-01-05T00:00Z
// The same second as kT0. Change the two together, or the routes no longer start at the wind run's
// cycle.
const core::Instant kCycle = core::Instant::from_unix(1767571200);

// The time limit must leave room to arrive: the trip to (31, 1.5) is about 98 NM, so 12 hours ask
// for a little over 8 knots on average.
RouteJob job_to(double lat, double lon, double hours) {
    return RouteJob{
        .wind = WindSource::from_run(testing::rotating_run(kCycle, 330, 4, 16)),
        .request = {.start = {.time = kT0, .lat = 30, .lon = 0, .twa = 90, .sail = 1, .side = 1},
                    .dest_lat = lat,
                    .dest_lon = lon,
                    .dest_radius = 1,
                    .end = kT0 + hours * 3600},
        .boat = testing::imoca(),
        .rules = rules_word(0, false, false, true),
    };
}

TEST(RouteTask, NightPassRunsOnlyWhenAskedAndNotStopped) {
    auto cancel = std::make_shared<CancelFlag>(false);
    auto live = std::make_shared<LiveRoute>();

    auto plain = route_task(cancel, live, job_to(31, 1.5, 12));
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->night.has_value());
    EXPECT_EQ(plain->main.end_reason, EndReason::Arrived);

    auto with_night = job_to(31, 1.5, 12);
    // The window runs from 00:30 to 05:00, early enough to fall within the trip.
    with_night.request.night = NightRules{{{kT0 + 1800, kT0 + 5 * 3600}}, 1, 1};
    with_night.compare = true;
    auto night = route_task(cancel, live, std::move(with_night));
    ASSERT_TRUE(night.has_value());
    ASSERT_TRUE(night->night.has_value());
    EXPECT_TRUE(night->night_rules.has_value());
    EXPECT_EQ(night->main.end_reason, EndReason::Arrived);
    // Fewer orders in the window can only be slower.
    EXPECT_GE(night->main.end, night->night->end - 1e-6);
    EXPECT_EQ(live->lock()->label, "night");
    // The main pass honoured its limit: one order at most inside the window.
    const auto counts = count_changes_in_windows(night->night_rules->windows, night->main.points, false);
    EXPECT_LE(counts.inside, 1u);
    // The slots are left as they were found.
    EXPECT_EQ(live_slots().cancel, nullptr);
    EXPECT_EQ(live_slots().live, nullptr);

    // The earlier job was moved into its task, so a new one is built with the same rules.
    auto stopped = job_to(31, 1.5, 12);
    stopped.request.night = NightRules{{{kT0 + 1800, kT0 + 5 * 3600}}, 1, 1};
    stopped.compare = true;
    // The flag is set before the task starts. A stopped main pass is still returned as a value,
    // not an error, but no comparison follows it.
    cancel->store(true);
    auto s = route_task(cancel, live, std::move(stopped));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->main.end_reason, EndReason::Stopped);
    EXPECT_FALSE(s->night.has_value());
}

TEST(RouteOverMarks, LegOriginsAndTheFanTest) {
    // Leg origin of a circle: 20 NM behind its centre as seen from the next mark.
    auto o = leg_origin(Mark{CircleMark{30, 1, 30}}, 30, 3, 0);
    EXPECT_NEAR(haversine_nm(o.first, o.second, 30, 1), 20, 1e-6);
    // The next mark lies to the east, so behind the circle means west of longitude 1.
    EXPECT_LT(o.second, 1);
    // A gate's: perpendicular to its first line, on the side away from the next mark.
    auto g = leg_origin(Mark{Gate{"g", {GateLine::make(29.9, 1, 30.1, 1, 2, 0)}}}, 30, 3, 0);
    // The distance is measured from the line's first end at 29.9, not from its middle at 30. The
    // line runs north and south, so the origin lies due west and keeps nearly the same latitude.
    EXPECT_NEAR(haversine_nm(g.first, g.second, 29.9, 1), 20, 1e-6);
    EXPECT_LT(g.second, 1);
    EXPECT_NEAR(g.first, 29.9, 0.01);

    // Each entry is the way from that mark through the later ones to the last. One degree of
    // longitude at 30° is about 52 NM, so the first entry is about 104 and the last is 0.
    auto left = course_left({Mark{CircleMark{30, 1, 1}}, Mark{CircleMark{30, 2, 1}}, Mark{CircleMark{30, 3, 1}}});
    ASSERT_EQ(left.size(), 3u);
    EXPECT_NEAR(left[0], haversine_nm(30, 1, 30, 2) + haversine_nm(30, 2, 30, 3), 1e-9);
    EXPECT_EQ(left[2], 0);

    // A wide first circle makes the fan test fail: the marks are routed leg by leg (two searches);
    // a small one is routed in one search over both marks.
    auto ctx = BoatContext::make(testing::imoca(), 0, rules_word(0, false, false, false), true);
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    RouteRequest req;
    req.start.time = kT0;
    req.start.lat = 30;
    req.start.lon = 0;
    req.start.twa = 90;
    req.start.sail = 1;
    req.start.side = 1;
    req.dest_radius = 1;
    req.end = kT0 + 12 * 3600;
    for (double radius : {30.0, 2.0}) {
        auto live = std::make_shared<LiveRoute>();
        // route_compute reports through the installed state, so the test puts its own LiveRoute
        // there and keeps what was installed before.
        auto saved = install_live_state({nullptr, live});
        auto r = route_compute(ctx, wind, req, {Mark{CircleMark{30, 1, radius}}, Mark{CircleMark{30.2, 2, 1}}}, RouteOptions{});
        // Restore before the assertions: a failed ASSERT returns from the test at once and would
        // leave this LiveRoute installed for later tests.
        install_live_state(saved);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->end_reason, EndReason::Arrived) << radius;
        // The live pass number tells the searches apart: 2 after leg by leg, 1 after a single
        // search. The passes of the result do not depend on it and hold one entry for the two
        // marks in both cases.
        EXPECT_EQ(live->lock()->pass, radius > 10 ? 2 : 1) << radius;
        EXPECT_EQ(r->passes.size(), 1u) << radius;
    }
}

TEST(RouteOverMarks, AFailedSearchOverAllMarksFallsBackToLegByLeg) {
    auto ctx = BoatContext::make(testing::imoca(), 0, rules_word(0, false, false, false), true);
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    RouteRequest req;
    req.start.time = kT0;
    req.start.lat = 30;
    req.start.lon = 0;
    req.start.sail = 1;
    req.dest_radius = 1;
    req.end = kT0 + 12 * 3600;
    // The start lies in a zone that every leg ends in: both searches find no route after one step.
    auto zones = std::make_shared<std::vector<RestrictedZone>>();
    // The box reaches 2° from the start on every side, about 104 NM to the east, and both marks
    // lie beyond its eastern edge.
    zones->push_back(RestrictedZone::from_race_zone({"Box", {{28, -2}, {28, 2}, {32, 2}, {32, -2}}}));
    req.zones = zones;
    auto live = std::make_shared<LiveRoute>();
    auto saved = install_live_state({nullptr, live});
    auto r = route_compute(ctx, wind, req, {Mark{CircleMark{30, 3, 1}}, Mark{CircleMark{30, 4, 1}}}, RouteOptions{});
    install_live_state(saved);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->end_reason, EndReason::NoRoute);
    // The steps of both searches are added up, one from the failed search over all marks and one
    // from the first leg.
    EXPECT_EQ(r->steps, 2u);
    EXPECT_EQ(live->lock()->pass, 2);
}

// A target's list holds the last gate before it, then the next gate at or after it, then the extra
// gates. The request's last_gate fills the first place while no gate of the course lies behind the
// target.
TEST(RouteOverMarks, TargetGateLists) {
    RouteRequest req;
    Gate g1{"one", {GateLine::make(0, 0, 1, 0, 2, 0)}}, g2{"two", {GateLine::make(0, 5, 1, 5, 2, 0)}};
    req.last_gate = Mark{Gate{"before", {}}};
    req.extra_gates = {Mark{Gate{"extra", {}}}};
    std::vector<Mark> marks{Mark{CircleMark{0, 1, 1}}, Mark{g1}, Mark{CircleMark{0, 3, 1}}, Mark{g2}};
    // std::get throws on a circle, so this also checks that the lists hold gates alone.
    auto names = [](const std::vector<Mark>& l) {
        std::vector<std::string> out;
        for (const auto& m : l) out.push_back(std::get<Gate>(m).name);
        return out;
    };
    EXPECT_EQ(names(target_gate_list(marks, 0, req)), (std::vector<std::string>{"before", "one", "extra"}));
    EXPECT_EQ(names(target_gate_list(marks, 1, req)), (std::vector<std::string>{"before", "one", "extra"}));
    // From index 2 on, gate "one" lies behind the target and takes the place of "before".
    EXPECT_EQ(names(target_gate_list(marks, 2, req)), (std::vector<std::string>{"one", "two", "extra"}));
    EXPECT_EQ(names(target_gate_list(marks, 3, req)), (std::vector<std::string>{"one", "two", "extra"}));
}

}  // namespace
}  // namespace orvane::route
