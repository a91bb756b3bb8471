/*
 * Checks how a computed route becomes a short list of steering orders and how that list fares when
 * sailed again. program_orders groups the route's points into orders, Program::from_route widens
 * the merging tolerance until the orders fit a limit or cuts the list, route_from_time drops the
 * part already sailed, and replay_program sails route and program in the same wind to compare
 * them. Most tests use hand-made points, so only the fields they set matter; the replay test
 * computes a real route first.
 */
#include "route/program.h"

#include <gtest/gtest.h>

#include "route/geodesy.h"
#include "route/marks.h"
#include "tests/route/fixtures.h"

namespace orvane::route {
namespace {

// A whole minute, as the tests of order times need: orders are moved to minute boundaries, and
// offsets from this value show that directly.
const double kT0 = 1767571200;  // 2026-01-05T00:00Z

// The heading is the same at every such point, so only the wind angle, the sail or the time can
// tell two of them apart.
RoutePoint twa_at(double t, double twa, uint8_t sail = 1) {
    RoutePoint p;
    p.t = t;
    p.twa = twa;
    p.heading = 0;
    p.sail = sail;
    p.steer = Steer::Twa;
    return p;
}

RoutePoint heading_at(double t, double heading) {
    RoutePoint p;
    p.t = t;
    p.heading = heading;
    p.twa = 50;
    p.steer = Steer::Heading;
    return p;
}

TEST(Program, RawOrdersFollowSteeringAndSails) {
    std::vector<RoutePoint> pts;
    // Seven points with one angle and one sail make a single order. Changing the sail from the
    // fourth point on splits it in two, unless the second argument is true, which makes sail
    // changes no reason for a new order.
    for (int m = 0; m <= 60; m += 10) pts.push_back(twa_at(kT0 + m * 60, 45));
    EXPECT_EQ(program_orders(pts, false, 0, kT0 + 86400).size(), 1u);
    pts[3].sail = 2;
    pts[4].sail = 2;
    pts[5].sail = 2;
    pts[6].sail = 2;
    EXPECT_EQ(program_orders(pts, false, 0, kT0 + 86400).size(), 2u);
    EXPECT_EQ(program_orders(pts, true, 0, kT0 + 86400).size(), 1u);

    // Later orders start on the next whole minute; the first keeps the route's start time.
    std::vector<RoutePoint> times{twa_at(kT0 + 10, 40), twa_at(kT0 + 30, 50), twa_at(kT0 + 60, 60), twa_at(kT0 + 120, 60)};
    auto o = program_orders(times, false, 0, kT0 + 86400);
    // The point at 30 s moves up to 60 s, where the next order already lies, so two orders may
    // share a time. The fourth point repeats the angle of the third and adds none.
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].time, kT0 + 10);
    EXPECT_EQ(o[1].time, kT0 + 60);
    EXPECT_EQ(o[2].time, kT0 + 60);
}

TEST(Program, MergesWithinTheTolerance) {
    auto twas = [](std::vector<double> v) {
        std::vector<RoutePoint> pts;
        for (size_t i = 0; i < v.size(); ++i) pts.push_back(twa_at(kT0 + 600.0 * i, v[i]));
        // A route's last point only ends the leg before it, so the last value is repeated to give
        // every value in v a leg of 600 s.
        pts.push_back(twa_at(kT0 + 600.0 * v.size(), v.back()));
        return pts;
    };
    // Angles merge when one value lies within the tolerance of them all: 45 is within 1° of 44 and
    // 46. In the next case 44 and 47 are 3° apart, so 47 starts its own order.
    auto o = program_orders(twas({44, 45, 46}), false, 1, kT0 + 86400);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].twa, 45);
    o = program_orders(twas({44, 45, 47}), false, 1, kT0 + 86400);
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].twa, 45);  // 44.5, half away from zero
    EXPECT_EQ(o[1].twa, 47);
    EXPECT_EQ(program_orders(twas({-44, 44}), false, 20, kT0 + 86400).size(), 2u);  // a tack never merges
    // Every value is a whole degree, even at tolerance 0.
    o = program_orders(twas({44.4}), false, 0, kT0 + 86400);
    EXPECT_EQ(o[0].twa, 44);

    // Headings merge across north: 359 and 1 are 2° apart and meet at 0, where a plain average
    // would give 180.
    std::vector<RoutePoint> across{heading_at(kT0, 359), heading_at(kT0 + 600, 1), heading_at(kT0 + 1200, 1)};
    o = program_orders(across, false, 1, kT0 + 86400);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].heading, 0);
}

TEST(Program, FromRouteTriesWiderTolerancesAndCuts) {
    RouteResult route;
    route.start = kT0;
    // 30 orders alternating tacks: no tolerance merges them.
    for (int i = 0; i <= 30; ++i) route.points.push_back(twa_at(kT0 + 600.0 * i, i % 2 ? 50 : -50));
    auto p = Program::from_route(route, false, 9, 24);
    EXPECT_FALSE(p.complete);
    EXPECT_EQ(p.tolerance, 20);
    // The limit of 9 leaves ten orders, so it counts those after the first. The program then ends
    // where the first dropped order would have begun, and tolerance reports the widest one tried.
    ASSERT_EQ(p.orders.size(), 10u);
    EXPECT_EQ(p.end, kT0 + 600.0 * 10);  // the eleventh order's time
    // The largest count asks for no limit at all.
    p = Program::from_route(route, false, UINT64_MAX, 24);
    // Since one order more than the limit is kept, a plain sum would wrap to 0 at this value. All
    // 30 legs between the 31 points stay separate orders, with no merging needed.
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.tolerance, 0);
    EXPECT_EQ(p.orders.size(), 30u);
    // Angles that merge at 2°: 48, 50, 52, ... on one tack.
    RouteResult calm;
    calm.start = kT0;
    for (int i = 0; i <= 6; ++i) calm.points.push_back(twa_at(kT0 + 600.0 * i, 48 + (i % 3) * 2));
    // A limit of 2 allows three orders. The six legs run 48, 50, 52, 48, 50, 52: a tolerance of 1°
    // still leaves four orders, while 2° takes them all in one about 50.
    p = Program::from_route(calm, false, 2, 24);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.tolerance, 2);
    EXPECT_EQ(p.orders.size(), 1u);
    // A complete program runs for the whole length asked, here 24 h, though the route itself lasts
    // one hour.
    EXPECT_EQ(p.end, kT0 + 86400);
    EXPECT_EQ(p.points, 2u);
}

TEST(Program, RouteFromTime) {
    RouteResult route;
    route.start = kT0;
    for (int i = 0; i <= 6; ++i) {
        RoutePoint p = twa_at(kT0 + 600.0 * i, 40 + i, 2);
        p.lat = i;
        p.lon = 2.0 * i;
        p.stamina = 150;
        route.points.push_back(p);
    }
    BoatState start;
    start.time = kT0;
    // Half a second after the start, 30 s before the end and past the end: in each case the route
    // and the start state come back uncut.
    for (double t : {kT0 + 0.5, kT0 + 3600 - 30, kT0 + 4000.0}) {
        auto [r, s] = route_from_time(route, start, t);
        EXPECT_EQ(r.points.size(), route.points.size()) << t;
        EXPECT_EQ(s.time, kT0) << t;
    }
    // 900 s lies halfway between the points at 600 and 1200 s. The new first point takes a
    // position halfway between theirs, but keeps the angle of the earlier one, 41, because that
    // order is still being steered. The five later points follow it, making six.
    auto [r, s] = route_from_time(route, start, kT0 + 900);
    ASSERT_EQ(r.points.size(), 6u);
    EXPECT_EQ(r.start, kT0 + 900);
    EXPECT_DOUBLE_EQ(r.points[0].lat, 1.5);
    EXPECT_DOUBLE_EQ(r.points[0].lon, 3);
    EXPECT_EQ(r.points[0].twa, 41);
    EXPECT_EQ(r.points[1].t, kT0 + 1200);
    EXPECT_EQ(s.time, kT0 + 900);
    EXPECT_EQ(s.twa, 41);
    // The points carry a stamina of 150; the start state made from them is capped at 100.
    EXPECT_EQ(s.stamina, 100);
    EXPECT_EQ(s.factor, 1);
}

TEST(Program, ReplaysTheRouteAndItsProgram) {
    auto ctx = BoatContext::make(testing::imoca(), 0, rules_word(0, false, false, false), true);
    const core::Instant cycle = core::Instant::from_unix(static_cast<int64_t>(kT0));
    WindSource wind = WindSource::from_run(testing::uniform_run(cycle, 0, 15));
    RouteRequest req;
    req.start.time = kT0;
    req.start.lat = 30;
    req.start.lon = 0;
    req.start.twa = 90;
    req.start.sail = 1;
    req.start.side = 1;
    req.dest_lat = 31;
    req.dest_lon = 1;
    req.dest_radius = 1;
    req.end = kT0 + 12 * 3600;
    auto route = route_compute(ctx, wind, req, {}, RouteOptions{});
    ASSERT_TRUE(route.has_value());
    ASSERT_EQ(route->end_reason, EndReason::Arrived);

    // The same mark and radius as in the request, so that the replay judges arrival as the route
    // computation did.
    ReplayTarget target{nullptr, 31, 1, 1};
    auto program = Program::from_route(*route, false, 9, 12);
    auto c = replay_program(ctx, wind, *route, req.start, target, program);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->route_outcome.arrived);
    // For an outcome that arrived, value is a time, hence the comparison with the route's end; for
    // one that did not, it is a distance, as in the second half of this test.
    EXPECT_NEAR(c->route_outcome.value, route->end, 600);
    EXPECT_TRUE(c->program_outcome.arrived);
    EXPECT_EQ(c->compare_time, std::min(program.end, route->end));
    EXPECT_LT(c->route_drift, 2);

    // A route that did not arrive is judged by distances: a program that ends nearer is ahead.
    RouteResult away;
    away.start = kT0;
    away.end_reason = EndReason::LengthReached;
    for (int i = 0; i <= 12; ++i) {
        RoutePoint p = twa_at(kT0 + 600.0 * i, 150);  // heading 210 in wind from the north
        p.lat = 30 - 0.05 * i;
        p.lon = -0.03 * i;
        away.points.push_back(p);
    }
    // The route above moves southwest for two hours, away from the mark at 31° N 1° E, while this
    // single order sails east. The program therefore ends nearer, and behind comes out negative.
    Program east;
    east.end = kT0 + 7200;
    east.orders.push_back({kT0, -90, 90, 0, 1, Steer::Twa});  // TWA -90: heading 90, toward the mark
    auto d = replay_program(ctx, wind, away, req.start, target, east);
    ASSERT_TRUE(d.has_value());
    EXPECT_FALSE(d->route_outcome.arrived);
    EXPECT_FALSE(d->program_outcome.arrived);
    EXPECT_LT(d->behind, 0);
    EXPECT_GT(d->apart, 10);
    EXPECT_LT(d->program_outcome.value, d->route_outcome.value);
}

TEST(Program, OrdersFromPoints) {
    // The heading differs from the wind angle of 50 that heading_at sets, so the value 271 below
    // shows that the order takes the field its steering mode names.
    RoutePoint h = heading_at(60, 271);
    h.sail = 3;
    std::vector<RoutePoint> pts{twa_at(0, -40, 2), h, twa_at(120, 10)};
    auto orders = orders_from_points(pts, false);
    // Three points give two orders, as the last only closes the leg before it; by the same rule a
    // lone point gives none.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0].kind, OrderKind::Twa);
    EXPECT_EQ(orders[0].value, -40);
    EXPECT_EQ(orders[0].sail, 2);
    EXPECT_EQ(orders[1].kind, OrderKind::Heading);
    EXPECT_EQ(orders[1].value, 271);
    EXPECT_EQ(orders[1].time, 60);
    for (const auto& o : orders_from_points(pts, true)) EXPECT_EQ(o.sail, kSailAuto);
    EXPECT_TRUE(orders_from_points({pts[0]}, false).empty());
}

}  // namespace
}  // namespace orvane::route
