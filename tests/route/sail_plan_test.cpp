#include "route/sail_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "route/geodesy.h"
#include "route/land.h"
#include "route/program.h"
#include "tests/route/fixtures.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

const double kT0 = 1767571200;  // 2026-01-05T00:00Z
const double kNoon = kT0 + 12 * 3600;
const core::Instant kCycle = core::Instant::from_unix(1767571200);

BoatContext context(uint16_t options = 0) {
    return BoatContext::make(testing::imoca(), options, rules_word(0, false, false, true), true);
}

// A north wind of 15 kn for a day.
WindSource north_wind(double tws = 15) {
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 24; ++h) leads.push_back(h);
    return WindSource::from_run(testing::uniform_run(kCycle, 0, tws, leads));
}

// Close-hauled on starboard, heading north-west, off (30, 0).
BoatState starboard_at(double t) {
    return BoatState{.time = t, .lat = 30, .lon = 0, .heading = 300, .twa = 60, .stamina = 100, .sail = 1, .side = 1};
}

SailJob boat_job(double start, double hours, OrderKind steering, double value, std::vector<ReplayOrder> orders = {}) {
    return SailJob{.wind = north_wind(),
                   .context = context(),
                   .start = starboard_at(start),
                   .end = start + hours * 3600,
                   .steering = steering,
                   .value = value,
                   .orders = std::move(orders)};
}

std::vector<double> point_times(const SailReport& r) {
    std::vector<double> out;
    for (const auto& p : r.points) out.push_back(p.time);
    return out;
}

TEST(SailPlan, ReportedPointsFallOnTheIntervalOfUtcTime) {
    // A start at 12:02 reporting every 5 minutes: 12:02, 12:05, 12:10 ... 13:00 and the last sample, 13:02.
    SailJob job = boat_job(kNoon + 120, 1, OrderKind::Twa, 60);
    const SailReport r = sail_task(job);
    std::vector<double> want{kNoon + 120};
    for (double t = kNoon + 300; t <= kNoon + 3600; t += 300) want.push_back(t);
    want.push_back(kNoon + 3720);
    EXPECT_EQ(point_times(r), want);
    EXPECT_EQ(r.end, SailEnd::Length);
    EXPECT_EQ(sail_end_name(r.end), "length");
    EXPECT_FALSE(r.stopped);
    EXPECT_DOUBLE_EQ(r.hours, 1);
    EXPECT_EQ(r.start, kNoon + 120);

    // A start at 12:00:30: samples at 12:00:30, then every whole minute.
    const SailSimulation sim = step_fixed_course(60, kNoon + 600, job.context, job.wind, nullptr, starboard_at(kNoon + 30),
                                                 false, false, OrderKind::Twa, {});
    ASSERT_EQ(sim.samples.size(), 11u);
    EXPECT_EQ(sim.samples[0].state.time, kNoon + 30);
    for (size_t i = 1; i < sim.samples.size(); ++i) EXPECT_EQ(sim.samples[i].state.time, kNoon + 60 * static_cast<double>(i));

    // The distance is what the samples sailed.
    double sailed = 0;
    const SailSimulation hour = step_fixed_course(60, kNoon + 3600, job.context, job.wind, nullptr, starboard_at(kNoon),
                                                  false, false, OrderKind::Twa, {});
    for (const auto& s : hour.samples) sailed += s.distance;
    EXPECT_DOUBLE_EQ(compute_sail_plan(300, job.context, hour, nullptr).distance, sailed);
    EXPECT_GT(sailed, 5);
}

TEST(SailPlan, TheFirstPointShowsTheFirstStepFromTheStart) {
    SailJob job = boat_job(kNoon, 1, OrderKind::Twa, 50);
    job.start.stamina = 80;
    const SailReport r = sail_task(job);
    ASSERT_GE(r.points.size(), 2u);
    const SailPoint& p = r.points[0];
    // The start's position and stamina ...
    EXPECT_EQ(p.time, kNoon);
    EXPECT_EQ(p.lat, 30);
    EXPECT_EQ(p.lon, 0);
    EXPECT_EQ(p.stamina, 80);
    EXPECT_EQ(p.penalty, 0);
    // ... with the heading, angle, wind and speed of the first step.
    EXPECT_DOUBLE_EQ(p.heading, 310);
    EXPECT_DOUBLE_EQ(p.twa, 50);
    EXPECT_DOUBLE_EQ(p.twd, 0);
    EXPECT_NEAR(p.tws, 15, 0.01);
    EXPECT_GT(p.speed, 0);
    EXPECT_FALSE(p.route);  // boat mode
    // The margins are the crossovers of that angle.
    const SailCrossover c = sail_crossover_twa(job.context, 50, p.tws, 45);
    EXPECT_EQ(p.lower.deg, c.below);
    EXPECT_EQ(p.lower.sail, c.sail_below);
    EXPECT_EQ(p.higher.deg, c.above);
    EXPECT_EQ(p.higher.sail, c.sail_above);
    // Every step sails the same angle, so the closest crossover is the first step's.
    ASSERT_TRUE(r.closest);
    EXPECT_EQ(r.closest->time, kNoon);
    const SailMargin& nearer = (c.sail_above != 0 && (c.sail_below == 0 || c.above < c.below)) ? p.higher : p.lower;
    EXPECT_EQ(r.closest->deg, nearer.deg);
    EXPECT_EQ(r.closest->sail, nearer.sail);
}

TEST(SailPlan, ATackAndASailChangeInOneStep) {
    // At 12:10 the program tacks onto port and sets the spinnaker: both listed at 12:10, with the same seconds.
    const SailReport r = sail_task(boat_job(kNoon, 1, OrderKind::Twa, 60, {{OrderKind::Twa, -60, kNoon + 600, 2}}));
    ASSERT_EQ(r.manoeuvres.size(), 1u);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.manoeuvres[0].time, kNoon + 600);
    EXPECT_EQ(r.manoeuvres[0].kind, boat::ManeuverKind::Tack);
    EXPECT_EQ(r.changes[0].time, kNoon + 600);
    EXPECT_EQ(r.changes[0].from, 1);
    EXPECT_EQ(r.changes[0].to, 2);
    EXPECT_GT(r.changes[0].seconds, 0);
    EXPECT_EQ(r.changes[0].seconds, r.manoeuvres[0].seconds);
    // The penalty cost distance and time.
    EXPECT_GT(r.lost, 0);
    EXPECT_GE(r.slowed, 1);

    // A gybe is listed as one.
    const SailReport g = sail_task(boat_job(kNoon, 1, OrderKind::Twa, 150, {{OrderKind::Twa, -150, kNoon + 600, 0}}));
    ASSERT_EQ(g.manoeuvres.size(), 1u);
    EXPECT_EQ(g.manoeuvres[0].kind, boat::ManeuverKind::Gybe);
    EXPECT_TRUE(g.changes.empty());
}

TEST(SailPlan, TheStartTakesItsSailAndTackFromTheFirstSettingWhenAsked) {
    // On port with the jib, the first setting a starboard run.
    SailJob job = boat_job(kNoon, 1, OrderKind::Twa, 150);
    job.start.twa = -90;
    job.start.side = 0;
    const uint8_t best = best_sail_at(job.context, 150, 15);
    ASSERT_NE(best, 1);

    const SailReport as_given = sail_task(job);
    ASSERT_EQ(as_given.manoeuvres.size(), 1u);
    EXPECT_EQ(as_given.manoeuvres[0].time, kNoon);
    EXPECT_EQ(as_given.points[0].sail, 1);

    job.pick_start_sail = true;
    job.tack_from_setting = true;
    const SailReport adjusted = sail_task(job);
    EXPECT_TRUE(adjusted.manoeuvres.empty());
    EXPECT_TRUE(adjusted.changes.empty());
    EXPECT_EQ(adjusted.points[0].sail, best);

    // A fixed heading: the start's heading is the setting, its angle the wind's.
    const SailSimulation h = step_fixed_course(200, kNoon + 120, job.context, job.wind, nullptr, job.start, false, true,
                                               OrderKind::Heading, {});
    EXPECT_DOUBLE_EQ(h.samples[0].state.heading, 200);
    EXPECT_DOUBLE_EQ(h.samples[0].state.twa, 160);
    EXPECT_EQ(h.samples[0].state.side, 1);
    // Dead downwind leaves the start as it was.
    const SailSimulation run = step_fixed_course(180, kNoon + 120, job.context, job.wind, nullptr, job.start, false, true,
                                                 OrderKind::Twa, {});
    EXPECT_EQ(run.samples[0].state, job.start);
}

TEST(SailPlan, StopsWhereTheWindEndsOrLandIsInTheWay) {
    // No wind at the start: the start alone, as it is.
    SailJob early = boat_job(kT0 - 7200, 1, OrderKind::Twa, 60);
    const SailReport r = sail_task(early);
    EXPECT_EQ(r.end, SailEnd::Wind);
    ASSERT_TRUE(r.stopped);
    EXPECT_FALSE(r.stopped->empty());
    ASSERT_EQ(r.points.size(), 1u);
    const SailPoint& p = r.points[0];
    EXPECT_EQ(p.heading, 300);
    EXPECT_EQ(p.twa, 60);
    EXPECT_EQ(p.sail, 1);
    EXPECT_EQ(p.speed, 0);
    EXPECT_EQ(p.twd, 0);
    EXPECT_EQ(p.tws, 0);
    EXPECT_TRUE(r.changes.empty());
    EXPECT_TRUE(r.manoeuvres.empty());
    EXPECT_EQ(r.hours, 0);
    EXPECT_EQ(r.distance, 0);

    // Land a few cables west: the first step would cross it.
    support::LandWriter w;
    w.add_land({{-1, 29}, {-0.003, 29}, {-0.003, 31}, {-1, 31}});
    auto land = LandIndex::from_bytes(w.bytes(), "land.bin");
    ASSERT_TRUE(land.has_value());
    SailJob west = boat_job(kNoon, 1, OrderKind::Heading, 270);
    west.land = std::make_shared<const LandIndex>(std::move(*land));
    const SailReport l = sail_task(west);
    EXPECT_EQ(l.end, SailEnd::Land);
    EXPECT_EQ(sail_end_name(l.end), "land");
    EXPECT_FALSE(l.stopped);
    ASSERT_EQ(l.points.size(), 1u);
    EXPECT_EQ(l.points[0].time, kNoon);
    // Sailing away from it, nothing stops the boat.
    SailJob east = boat_job(kNoon, 1, OrderKind::Heading, 90);
    east.land = west.land;
    EXPECT_EQ(sail_task(east).end, SailEnd::Length);
}

TEST(SailPlan, RouteModeComparesWithTheRoutesOwnReplay) {
    // A held route close-hauled on starboard, then on port, heading for a point to the north-west.
    std::vector<RoutePoint> points(3);
    points[0] = {.t = kNoon, .lat = 30, .lon = 0, .heading = 300, .twa = 60, .sail = 1, .steer = Steer::Twa};
    points[1] = {.t = kNoon + 1800, .lat = 30.1, .lon = -0.2, .heading = 60, .twa = -60, .sail = 1, .steer = Steer::Twa};
    points[2] = {.t = kNoon + 3600, .lat = 30.2, .lon = -0.1, .heading = 60, .twa = -60, .sail = 1, .steer = Steer::Twa};
    const auto [steering, value] = first_steering(points);
    SailJob job = boat_job(kNoon, 1, steering, value, orders_from_points(points, false));
    job.route = SailRoute{.points = points, .dest_lat = 31, .dest_lon = -0.5};

    // Sailing the route's own orders in its own wind: no gap at any point.
    const SailReport same = sail_task(job);
    ASSERT_GE(same.points.size(), 3u);
    for (const SailPoint& p : same.points) {
        ASSERT_TRUE(p.route);
        EXPECT_EQ(p.route->behind, 0);
        EXPECT_EQ(p.route->apart, 0);
    }
    EXPECT_EQ(same.manoeuvres.size(), 1u);  // the tack at 12:30

    // Five knots less wind: the simulated boat falls behind the route's replay, which sails without the offset.
    job.offset = WindOffset{.speed_offset = -5, .start = kNoon};
    const SailReport slower = sail_task(job);
    const SailPoint& last = slower.points.back();
    ASSERT_TRUE(last.route);
    EXPECT_GT(last.route->behind, 0.5);
    EXPECT_GT(last.route->apart, 0.5);
    EXPECT_EQ(slower.points.front().route->apart, 0);

    // A route that heads for a gate without lines has no distance to compare.
    job.route->gate = std::vector<GateLine>{};
    EXPECT_TRUE(std::isnan(sail_task(job).points.back().route->behind));
}

TEST(SailPlan, SailCrossovers) {
    auto ctx = context(1 | 2 | 4);
    for (double twa : {40.0, 75.0, 120.0, 160.0}) {
        const auto c = sail_crossover_twa(ctx, twa, 14, 45);
        const uint8_t s = best_sail_at(ctx, twa, 14);
        EXPECT_LE(c.below, 45);
        EXPECT_LE(c.above, 45);
        EXPECT_EQ(std::round(c.below * 10) / 10, c.below);
        if (c.sail_below) {
            EXPECT_NE(best_sail_at(ctx, twa - c.below, 14), s) << twa;
            EXPECT_EQ(best_sail_at(ctx, twa - c.below + 0.1, 14), s) << twa;
        } else {
            EXPECT_EQ(c.below, std::min(45.0, twa));
        }
        if (c.sail_above) {
            EXPECT_NE(best_sail_at(ctx, twa + c.above, 14), s) << twa;
            EXPECT_EQ(best_sail_at(ctx, twa + c.above - 0.1, 14), s) << twa;
        } else {
            EXPECT_EQ(c.above, std::min(45.0, 180 - twa));
        }
    }
    const auto end = sail_crossover_twa(ctx, 180, 14, 45);
    EXPECT_EQ(end.above, 0);
    EXPECT_EQ(end.sail_above, 0);
}

}  // namespace
}  // namespace orvane::route
