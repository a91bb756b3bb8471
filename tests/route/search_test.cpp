#include "route/search.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <string_view>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "route/geodesy.h"
#include "route/land.h"
#include "route/marks.h"
#include "route/summary.h"
#include "route/task.h"
#include "route/water.h"
#include "route/zones.h"
#include "tests/route/fixtures.h"
#include "tests/route/headlands.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

using testing::imoca;

// 2026-01-05T00:00Z, the cycle of every hand-made run here.
const core::Instant kCycle = core::Instant::from_unix(1767571200);
const double kT0 = 1767571200;

BoatContext context(uint16_t options = 0, bool stamina = false) {
    return BoatContext::make(imoca(), options, rules_word(0, false, false, stamina), true);
}

RouteRequest request(double lat, double lon, double dest_lat, double dest_lon, double hours = 12, double start = kT0) {
    RouteRequest r;
    r.start.time = start;
    r.start.lat = lat;
    r.start.lon = lon;
    r.start.heading = 0;
    r.start.twa = 90;
    r.start.sail = 1;
    r.start.side = 1;
    r.start.stamina = 100;
    r.dest_lat = dest_lat;
    r.dest_lon = dest_lon;
    r.dest_radius = 1;
    r.end = start + hours * 3600;
    return r;
}

RouteResult run(const BoatContext& ctx, const WindSource& wind, const RouteRequest& req, const std::vector<Mark>& marks = {},
                const RouteOptions& opt = RouteOptions{}) {
    auto r = route_compute(ctx, wind, req, marks, opt);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? std::move(*r) : RouteResult{};
}

double hours(const RouteResult& r) { return (r.end - r.start) / 3600; }

// Every leg of the route, in order.
template <class F>
bool every_leg(const RouteResult& r, F&& ok) {
    for (size_t i = 1; i < r.points.size(); ++i)
        if (!ok(r.points[i - 1], r.points[i])) return false;
    return true;
}

TEST(Search, UniformWindReachIsStraightAndTimedAsTheBoatSails) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));  // from the north
    auto req = request(30, 0, 30, 1.5);                                           // east: a beam reach
    auto r = run(ctx, wind, req);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    EXPECT_EQ(r.to_go, 0);
    // The straight course at TWA 90 with the best sail, to the edge of the destination circle.
    const double d = haversine_nm(30, 0, 30, 1.5) - req.dest_radius;
    const double v = speeds_at(ctx, 90, 15, 1).best_speed;
    const double analytic = d / v;
    EXPECT_NEAR(hours(r), analytic, analytic * 0.02 + 0.05) << "speed " << v;
    // The route stays close to the straight line.
    for (const auto& p : r.points) EXPECT_NEAR(p.lat, 30, 0.05);
    EXPECT_NEAR(haversine_nm(r.points.back().lat, r.points.back().lon, 30, 1.5), req.dest_radius, 0.05);
    EXPECT_EQ(r.final_state.time, r.end);
}

TEST(Search, UpwindAndDownwindCostManoeuvres) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    for (double dest_lat : {31.0, 29.0}) {  // straight up the wind, then straight down it
        auto r = run(ctx, wind, request(30, 0, dest_lat, 0));
        ASSERT_EQ(r.end_reason, EndReason::Arrived) << dest_lat;
        const uint8_t wanted = dest_lat > 30 ? kTack : kGybe;
        double charged = 0;
        bool turned = false;
        for (const auto& p : r.points) {
            charged += p.charged;
            if (p.manoeuvres & wanted) turned = true;
        }
        EXPECT_TRUE(turned) << dest_lat;
        EXPECT_GT(charged, 0) << dest_lat;
        // Straight up or down the wind is slower than the analytic course at the VMG angle.
        EXPECT_GT(hours(r), 60 / speeds_at(ctx, 90, 15, 1).best_speed);
    }
}

TEST(Search, GoesAroundACalmPatch) {
    auto ctx = context();
    // Calm at the grid points of lat 29..31, lon 1..2 (the run's grid is 1°), 15 kn from the north elsewhere.
    auto uv = testing::uv_knots(0, 15);
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 24; ++h) leads.push_back(h);
    WindSource wind = WindSource::from_run(testing::make_run(kCycle, leads, [uv](uint32_t, double lat, double lon) {
        if (lat >= 29 && lat <= 31 && lon >= 1 && lon <= 2) return std::pair<double, double>{0, 0};
        return uv;
    }));
    auto r = run(ctx, wind, request(30, -0.5, 30, 3.5, 24));
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    for (const auto& p : r.points) {
        EXPECT_FALSE(p.lat > 29 && p.lat < 31 && p.lon > 1 && p.lon < 2) << p.lat << " " << p.lon;
    }
}

class SearchWithLand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        support::LandWriter w;
        w.add_land({{1.3, 29.6}, {1.7, 29.6}, {1.7, 30.4}, {1.3, 30.4}});
        auto l = LandIndex::from_bytes(w.bytes(), "island.bin");
        ASSERT_TRUE(l.has_value()) << l.error().to_string();
        land_ = std::make_shared<const LandIndex>(std::move(*l));
    }
    static void TearDownTestSuite() { land_.reset(); }
    static inline std::shared_ptr<const LandIndex> land_;
};

TEST_F(SearchWithLand, AvoidsAnIslandBothWays) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    for (int way = 0; way < 2; ++way) {
        auto req = way == 0 ? request(30, 0.8, 30, 2.2) : request(30, 2.2, 30, 0.8);
        req.land = land_;
        auto r = run(ctx, wind, req);
        ASSERT_EQ(r.end_reason, EndReason::Arrived) << way;
        EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
            return !land_->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
        })) << way;
        // Without the land the straight route goes through the island.
        req.land.reset();
        auto straight = run(ctx, wind, req);
        EXPECT_FALSE(every_leg(straight, [&](const RoutePoint& a, const RoutePoint& b) {
            return !land_->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
        })) << way;
        EXPECT_GT(hours(r), hours(straight));
    }
}

TEST_F(SearchWithLand, ArrivesAtAMarkJustOffTheCoast) {
    // The destination circle lies 1.5 NM off the island: the legs that reach it would go on onto land.
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto req = request(30, 0.8, 30, 1.27);
    req.land = land_;
    auto r = run(ctx, wind, req);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    EXPECT_LE(haversine_nm(r.points.back().lat, r.points.back().lon, 30, 1.27), 1 + 1e-6);
    EXPECT_FALSE(land_->is_land(r.points.back().lat, r.points.back().lon));
}

TEST(Search, AvoidsARestrictedZone) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto zones = std::make_shared<std::vector<RestrictedZone>>();
    zones->push_back(RestrictedZone::from_race_zone({"No go", {{29.7, 1.3}, {29.7, 1.7}, {30.3, 1.7}, {30.3, 1.3}}}));
    auto req = request(30, 0.8, 30, 2.2);
    req.zones = zones;
    auto r = run(ctx, wind, req);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
        return !zone_blocks_segment(zones->front(), a.lat, a.lon, b.lat, b.lon);
    }));
}

TEST(Search, PassesAGateOnItsSideThenArrives) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // A line at lon 1 drawn from north to south: its left, the east, is its positive side, so a port
    // line (side 0) is passed from west to east.
    GateLine line = GateLine::make(30.2, 1, 29.8, 1, 0, 0);
    Gate gate{"Line", {line}};
    auto req = request(30, 0, 30, 2.5, 24);
    auto r = run(ctx, wind, req, {Mark{gate}, Mark{CircleMark{30, 2.5, 1}}});
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    ASSERT_EQ(r.passes.size(), 1u);
    const RoutePoint& at = r.points[r.passes[0].index];
    EXPECT_NEAR(at.lon, 1, 0.02);
    EXPECT_GE(at.lat, 29.8 - 0.01);
    EXPECT_LE(at.lat, 30.2 + 0.01);
    // The leg into the mark point crosses the line the allowed way.
    const RoutePoint& before = r.points[r.passes[0].index - 1];
    const RoutePoint& after = r.points[r.passes[0].index + 1];
    EXPECT_TRUE(gate_crossing(line, before.lat, before.lon, after.lat, after.lon).crossed);
}

TEST(Search, AGatePassedTheOtherWayMeansGoingRound) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // The same line as a starboard line: it must be passed from east to west, so the route goes round
    // one end, crosses it westward and goes round again, never through it eastward.
    GateLine line = GateLine::make(30.2, 1, 29.8, 1, 1, 0);
    auto req = request(30, 0, 30, 2.5, 24);
    auto r = run(ctx, wind, req, {Mark{Gate{"Line", {line}}}, Mark{CircleMark{30, 2.5, 1}}});
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    ASSERT_EQ(r.passes.size(), 1u);
    const size_t at = r.passes[0].index;
    EXPECT_TRUE(gate_crossing(line, r.points[at - 1].lat, r.points[at - 1].lon, r.points[at + 1].lat, r.points[at + 1].lon).crossed);
    EXPECT_LT(r.points[at + 1].lon, r.points[at - 1].lon);  // westward
    EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
        return !barrier_blocks(line, a.lat, a.lon, b.lat, b.lon);
    }));
}

TEST(Search, LegByLegWhenTheCourseIsOff) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    RouteOptions opt;
    opt.course = false;
    auto req = request(30, 0, 30, 2, 24);
    std::vector<Mark> marks{Mark{CircleMark{30.5, 1, 2}}, Mark{CircleMark{30, 2, 1}}};
    auto r = run(ctx, wind, req, marks, opt);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    ASSERT_EQ(r.passes.size(), 1u);  // the junction of the two legs
    const RoutePoint& j = r.points[r.passes[0].index];
    EXPECT_LE(haversine_nm(j.lat, j.lon, 30.5, 1), 2 + 0.1);
    EXPECT_EQ(r.passes[0].time, j.t);
}

TEST(Search, LegByLegKeepsAPassedGateAsABarrier) {
    // Through a port line at lon 1 eastward, then back to a circle west of it: the second leg may not
    // cross the line backwards, so it goes round one of its ends. The wind from the west makes the
    // way along the line a reach.
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 270, 15));
    RouteOptions opt;
    opt.course = false;
    GateLine line = GateLine::make(30.2, 1, 29.8, 1, 0, 0);
    auto req = request(30, 0, 30, 0.4, 24);
    auto r = run(ctx, wind, req, {Mark{Gate{"Line", {line}}}, Mark{CircleMark{30, 0.4, 1}}}, opt);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    ASSERT_EQ(r.passes.size(), 1u);
    EXPECT_GT(r.points[r.passes[0].index].lon, 1);
    EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
        return !barrier_blocks(line, a.lat, a.lon, b.lat, b.lon);
    }));
}

TEST(Search, EndReasons) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // Length reached: far away, two hours.
    auto r = run(ctx, wind, request(30, 0, 30, 10, 2));
    EXPECT_EQ(r.end_reason, EndReason::LengthReached);
    EXPECT_NEAR(hours(r), 2, 1e-9);
    EXPECT_GT(r.to_go, 0);
    // Wind ended: the run's 12 hours end before the 48 asked.
    r = run(ctx, wind, request(30, 0, 30, 40, 48));
    EXPECT_EQ(r.end_reason, EndReason::WindEnded);
    EXPECT_NEAR(hours(r), 12, 1e-9);
    // No route: the start is inside a zone that every leg would end in.
    auto req = request(30, 0, 30, 3);
    auto zones = std::make_shared<std::vector<RestrictedZone>>();
    zones->push_back(RestrictedZone::from_race_zone({"Box", {{28, -2}, {28, 2}, {32, 2}, {32, -2}}}));
    req.zones = zones;
    r = run(ctx, wind, req);
    EXPECT_EQ(r.end_reason, EndReason::NoRoute);
    EXPECT_EQ(r.points.size(), 1u);
    // Arrived at once: the start lies in the destination circle.
    req = request(30, 0, 30, 0.01);
    r = run(ctx, wind, req);
    EXPECT_EQ(r.end_reason, EndReason::Arrived);
    EXPECT_EQ(r.points.size(), 1u);
    // Stopped: the cancel flag is set before the first step.
    auto flag = std::make_shared<CancelFlag>(true);
    auto saved = install_live_state({flag, nullptr});
    r = run(ctx, wind, request(30, 0, 30, 3));
    install_live_state(saved);
    EXPECT_EQ(r.end_reason, EndReason::Stopped);
    EXPECT_EQ(r.points.size(), 1u);
}

// The process's pace holds fronts back to its hours per second and changes nothing else; a stop
// ends the wait at once.
TEST(Search, APaceDelaysTheFrontsOnly) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    const auto req = request(30, 0, 30, 40, 2);
    const RouteResult free = run(ctx, wind, req);
    set_search_pace(20);  // 2 h of route: 0.1 s at least
    const auto t0 = std::chrono::steady_clock::now();
    const RouteResult paced = run(ctx, wind, req);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(100));
    ASSERT_EQ(paced.points.size(), free.points.size());
    for (size_t i = 0; i < free.points.size(); ++i) {
        EXPECT_EQ(paced.points[i].lat, free.points[i].lat) << i;
        EXPECT_EQ(paced.points[i].lon, free.points[i].lon) << i;
    }
    EXPECT_EQ(paced.end_reason, free.end_reason);

    set_search_pace(0.001);  // the first front would wait 10 minutes
    auto flag = std::make_shared<CancelFlag>(false);
    auto saved = install_live_state({flag, nullptr});
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        flag->store(true);
    });
    const auto t1 = std::chrono::steady_clock::now();
    const RouteResult stopped = run(ctx, wind, req);
    stopper.join();
    install_live_state(saved);
    set_search_pace(0);
    EXPECT_EQ(stopped.end_reason, EndReason::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));
}

TEST(Search, TheStartPointAndItsOrder) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto req = request(30, 0, 30, 3, 0.2);  // start heading 0, twa 90
    struct Case {
        InitialOrder order;
        float heading;
        double twa;
        Steer steer;
        uint8_t window_orders;
    };
    for (const Case& c : std::vector<Case>{{InitialOrder{}, 0, 90, Steer::None, 0},
                                           {InitialOrder{OrderKind::None, 45, 3}, 0, 90, Steer::None, 0},  // no order: no orders used
                                           {InitialOrder{OrderKind::Heading, 370, 2}, 10, 80, Steer::Heading, 2},
                                           {InitialOrder{OrderKind::Twa, -190, 1}, 280, 170, Steer::Twa, 1}}) {
        auto r = search_to_destination(ctx, wind, req, RouteOptions{}, c.order);
        ASSERT_TRUE(r.has_value());
        const FrontPoint& p = r->fronts.at(0).points.at(0);
        EXPECT_EQ(p.parent, kNoParent);
        EXPECT_EQ(p.pass_offset, -1);
        EXPECT_EQ(p.speed, 0);
        EXPECT_TRUE(std::isnan(p.twd));
        EXPECT_TRUE(std::isnan(p.tws));
        EXPECT_EQ(p.charged, 0);
        EXPECT_EQ(p.lat, 30);
        EXPECT_EQ(p.lon, 0);
        EXPECT_EQ(p.heading, c.heading) << int(c.order.kind);
        EXPECT_EQ(p.twa, c.twa) << int(c.order.kind);
        EXPECT_EQ(p.steer, c.steer) << int(c.order.kind);
        EXPECT_EQ(p.window_orders, c.window_orders) << int(c.order.kind);
        EXPECT_EQ(r->fronts[0].time, kT0);
    }
}

TEST(Search, FrontsFallOnTheStepGrid) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    const double start = kT0 + 7 * 60;  // 00:07
    auto r = run(ctx, wind, request(30, 0, 30, 20, 8, start));
    ASSERT_EQ(r.end_reason, EndReason::LengthReached);
    ASSERT_GE(r.fronts.size(), 3u);
    EXPECT_EQ(r.fronts[1].time, kT0 + 600);
    EXPECT_EQ(r.fronts[2].time, kT0 + 1200);
    for (size_t i = 1; i < r.fronts.size(); ++i) {
        const double since = r.fronts[i - 1].time - start;
        const double step = since < 21600 ? 600 : 1200;
        const double expected = std::min(std::floor((r.fronts[i - 1].time + 1e-6) / step) * step + step, start + 8 * 3600);
        EXPECT_EQ(r.fronts[i].time, expected) << i;
    }
    EXPECT_EQ(r.fronts.back().time, start + 8 * 3600);
}

TEST(Search, NightWindowEdgesCutSteps) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto req = request(30, 0, 30, 20, 2);
    req.night = NightRules{{{kT0 + 25 * 60, kT0 + 65 * 60}}, 1, 1};
    auto r = run(ctx, wind, req);
    std::vector<double> times;
    for (const auto& f : r.fronts) times.push_back(f.time - kT0);
    EXPECT_EQ(times[2], 20 * 60);
    EXPECT_EQ(times[3], 25 * 60);  // the window's start
    EXPECT_EQ(times[4], 30 * 60);
    EXPECT_NE(std::find(times.begin(), times.end(), 65 * 60), times.end());  // and its end
}

TEST(Search, APoisonedLiveLockFailsTheSearch) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto live = std::make_shared<LiveRoute>();
    try {
        auto g = live->lock();
        throw std::runtime_error("while publishing");
    } catch (const std::runtime_error&) {
    }
    auto saved = install_live_state({nullptr, live});
    auto r = route_compute(ctx, wind, request(30, 0, 30, 3), {}, RouteOptions{});
    install_live_state(saved);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "live lock");
}

TEST(Search, SameRouteWithOneAndEightThreads) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::rotating_run(kCycle, 200, 5, 18));
    auto req = request(30, 0, 31, 3, 12);
    RouteResult one, eight;
    {
        tbb::global_control c(tbb::global_control::max_allowed_parallelism, 1);
        one = run(ctx, wind, req);
    }
    {
        tbb::global_control c(tbb::global_control::max_allowed_parallelism, 8);
        eight = run(ctx, wind, req);
    }
    EXPECT_EQ(one.end_reason, eight.end_reason);
    ASSERT_EQ(one.points.size(), eight.points.size());
    for (size_t i = 1; i < one.points.size(); ++i) EXPECT_TRUE(one.points[i] == eight.points[i]) << i;
    ASSERT_EQ(one.fronts.size(), eight.fronts.size());
    // The start front's wind is not a number, so it never compares equal; every later one must.
    for (size_t i = 1; i < one.fronts.size(); ++i) {
        ASSERT_EQ(one.fronts[i].points.size(), eight.fronts[i].points.size()) << "front " << i;
        for (size_t k = 0; k < one.fronts[i].points.size(); ++k) {
            const auto& a = one.fronts[i].points[k];
            const auto& b = eight.fronts[i].points[k];
            ASSERT_TRUE(a == b) << "front " << i << " point " << k << ": " << a.lat << " " << b.lat << " " << a.lon << " "
                                << b.lon << " twd " << a.twd << " " << b.twd << " parent " << a.parent << " " << b.parent;
        }
    }
    EXPECT_EQ(one.candidates, eight.candidates);
    EXPECT_EQ(one.nodes, eight.nodes);
    EXPECT_GT(one.nodes, 1000u);
}

TEST(Search, PublishesToTheLiveRoute) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto live = std::make_shared<LiveRoute>();
    auto saved = install_live_state({nullptr, live});
    // Hourly steps from a whole hour: the first publication, which is never held back, already
    // carries the first front as an isochrone, however fast the search runs after it.
    RouteOptions hourly;
    hourly.first_step = 3600;
    hourly.tiers = {{std::numeric_limits<double>::infinity(), 3600}};
    auto r = run(ctx, wind, request(30, 0, 30, 3), {}, hourly);
    install_live_state(saved);
    auto st = live->lock();
    EXPECT_EQ(st->pass, 1);
    EXPECT_FALSE(st->path.empty());
    EXPECT_EQ(st->path.front().t, kT0);
    EXPECT_TRUE(std::isfinite(st->to_go));
    ASSERT_FALSE(st->isochrones.empty());
    EXPECT_EQ(st->isochrones.front().t, kT0 + 3600);
    double before = kT0;
    for (const auto& iso : st->isochrones) {
        EXPECT_EQ(std::fmod(iso.t, 3600.0), 0);
        EXPECT_GT(iso.t, before);
        before = iso.t;
        // An early front may give no line yet: its few points lie sectors apart.
        for (const auto& line : iso.lines) EXPECT_GE(line.size(), 2u) << iso.t;
    }
    EXPECT_LT(st->isochrones.back().t, r.fronts.back().time + 1);
}


// ---- round land ----------------------------------------------------------------------------------

std::shared_ptr<const LandIndex> land_of(const std::vector<std::vector<support::LonLat>>& polygons) {
    support::LandWriter w;
    for (const auto& p : polygons) w.add_land(p);
    auto l = LandIndex::from_bytes(w.bytes(), "headland.bin");
    EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().to_string());
    return std::make_shared<const LandIndex>(std::move(*l));
}

std::vector<uint32_t> hourly_leads(uint32_t hours) {
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= hours; ++h) leads.push_back(h);
    return leads;
}

// Round a headland that hides the target from the start, or through a strait narrower than an hour's
// leg is long, the search arrives close to a brute force of the same course (bench_route_round_land
// fixtures: fixed 300 s steps, every heading, best sails, no penalties, cells of 0.004°), whatever
// its steps. Before land was ranked by the way round it, the peninsula's search never arrived; nor
// did the row's while the land test let lines along a cell line through coast cells; before the
// angles past the VMG angles were tried near land, every hour-long leg from the strait's mouth met
// a shore and the 60-minute search found no route; before the fine nodes round a target led the way
// out of an inlet that no node of the water field saw into, the search to it never arrived.
TEST(SearchRoundLand, ArrivesCloseToTheBruteForce) {
    struct Case {
        const char* name;
        double brute_hours;
        double within;     // of the brute force with the default steps
        bool every_step;   // within that with 10-, 20- and 60-minute steps too (else only arriving)
        double hourly_brute_hours;  // the brute force held to legs of an hour, which 60-minute steps beat; 0: none
        double longest = 60;        // the longest steps tried, minutes
    };
    auto ctx = context();
    // In the strait the tacks' penalties, which the brute force does not charge, cost 2 %.
    for (const Case& c : std::vector<Case>{{"peninsula", 13.190, 0.02, true, 0},
                                           {"cape", 11.684, 0.02, false, 0},
                                           {"row", 9.358, 0.02, true, 0},
                                           {"strait", 5.244, 0.03, false, 7.051},
                                           // Hour-long legs do not thread the inlet's mile-wide arms.
                                           {"inlet", 10.971, 0.02, true, 0, 20}}) {
        const auto& h = *std::find_if(testing::headlands().begin(), testing::headlands().end(),
                                      [&](const auto& x) { return std::string_view(x.name) == c.name; });
        WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, h.twd, h.tws, hourly_leads(30)));
        auto req = request(h.start_lat, h.start_lon, h.dest_lat, h.dest_lon, 30);
        req.land = land_of(h.land);
        std::vector<double> times;
        for (double minutes : {0.0, 10.0, 20.0, 60.0}) {
            if (minutes > c.longest) continue;
            RouteOptions opt;
            if (minutes > 0) {
                const StepRequest steps[] = {{std::nullopt, minutes}};
                auto o = opt.with_steps(steps);
                ASSERT_TRUE(o.has_value());
                opt = *o;
            }
            auto r = run(ctx, wind, req, {}, opt);
            ASSERT_EQ(r.end_reason, EndReason::Arrived) << c.name << " " << minutes << " min: " << r.to_go << " NM to go";
            EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
                return !req.land->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
            })) << c.name << " " << minutes;
            if (minutes == 0 || c.every_step) {
                EXPECT_NEAR(hours(r) / c.brute_hours, 1, c.within) << c.name << " " << minutes << " min: " << hours(r) << " h";
                times.push_back(hours(r));
            }
            if (minutes == 60 && c.hourly_brute_hours > 0) {
                EXPECT_LE(hours(r), c.hourly_brute_hours) << c.name;
            }
        }
        const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
        EXPECT_LE(*hi / *lo, 1.02) << c.name;
    }
}

const testing::Headland& headland(std::string_view name) {
    return *std::find_if(testing::headlands().begin(), testing::headlands().end(),
                         [&](const auto& x) { return std::string_view(x.name) == name; });
}

// The headland's course with steps of `minutes` (the default ones for 0).
RouteResult run_headland(const BoatContext& ctx, const testing::Headland& h, double minutes) {
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, h.twd, h.tws, hourly_leads(30)));
    auto req = request(h.start_lat, h.start_lon, h.dest_lat, h.dest_lon, 30);
    req.land = land_of(h.land);
    req.free_sail = req.free_tack = h.free_start;
    RouteOptions opt;
    if (minutes > 0) {
        const StepRequest steps[] = {{std::nullopt, minutes}};
        auto o = opt.with_steps(steps);
        EXPECT_TRUE(o.has_value());
        if (o) opt = *o;
    }
    return run(ctx, wind, req, {}, opt);
}

// A sound narrower at its bend than an hour's leg is long, the long way round an island: the water
// field leads through the sound, and hour-long legs cannot follow it round the bend. Every step
// length arrives both ways, close to the brute force held to the same steps (bench_route_round_land
// fixtures); with hour-long steps the front used to empty after an hour (and westward to wander
// off the mouth for four hours first) and end without a route.
TEST(SearchRoundLand, ThroughASoundAtEveryStepLength) {
    struct Case {
        const char* name;
        double minutes;
        double brute_hours;  // held to the same steps
    };
    auto ctx = context();
    for (const char* name : {"sound", "sound reversed"}) {
        const auto& h = headland(name);
        const auto field = WaterField::build(*land_of(h.land), h.start_lat, h.start_lon, h.dest_lat, h.dest_lon);
        ASSERT_TRUE(field.has_value()) << name;
        // The way through is some 46 NM, the way round the island nearly twice that.
        EXPECT_LT(field->origin_distance(), 50) << name;
    }
    for (const Case& c : std::vector<Case>{{"sound", 10, 2.391},
                                           {"sound", 20, 2.386},
                                           {"sound", 30, 2.428},
                                           {"sound", 60, 3.092},
                                           {"sound reversed", 10, 2.393},
                                           {"sound reversed", 20, 2.389},
                                           {"sound reversed", 30, 2.426},
                                           {"sound reversed", 60, 3.089}}) {
        const auto& h = headland(c.name);
        const auto land = land_of(h.land);
        auto r = run_headland(ctx, h, c.minutes);
        EXPECT_EQ(r.end_reason, EndReason::Arrived)
            << c.name << " " << c.minutes << " min: " << r.to_go << " NM to go at " << hours(r) << " h";
        if (r.end_reason != EndReason::Arrived) continue;
        EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
            return !land->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
        })) << c.name << " " << c.minutes;
        EXPECT_NEAR(hours(r) / c.brute_hours, 1, 0.05) << c.name << " " << c.minutes << " min: " << hours(r) << " h";
    }
}

// A search that starts again opens a new pass on the live route, so that the page, which starts a
// pass's isochrones anew, draws none of the abandoned pass's beside the new ones; one that does not
// keeps its single pass.
TEST(SearchRoundLand, StartingAgainIsANewPassOfTheLiveRoute) {
    auto ctx = context();
    for (const auto& [minutes, passes] : std::vector<std::pair<double, int32_t>>{{60, 2}, {10, 1}}) {
        auto live = std::make_shared<LiveRoute>();
        auto saved = install_live_state({nullptr, live});
        auto r = run_headland(ctx, headland("sound"), minutes);
        install_live_state(saved);
        EXPECT_EQ(r.end_reason, EndReason::Arrived) << minutes;
        auto st = live->lock();
        EXPECT_EQ(st->pass, passes) << minutes;
        double before = kT0;
        for (const auto& iso : st->isochrones) {
            EXPECT_GT(iso.t, before) << minutes;
            before = iso.t;
        }
    }
}

// The search that starts again to explore does so alike on any number of threads.
TEST(SearchRoundLand, SameRouteThroughTheSoundWithOneAndEightThreads) {
    auto ctx = context();
    for (const char* name : {"sound", "sound reversed"}) {
        const auto& h = headland(name);
        RouteResult one, eight;
        {
            tbb::global_control c(tbb::global_control::max_allowed_parallelism, 1);
            one = run_headland(ctx, h, 60);
        }
        {
            tbb::global_control c(tbb::global_control::max_allowed_parallelism, 8);
            eight = run_headland(ctx, h, 60);
        }
        ASSERT_EQ(one.end_reason, EndReason::Arrived) << name;
        EXPECT_EQ(one.end, eight.end) << name;
        ASSERT_EQ(one.points.size(), eight.points.size()) << name;
        for (size_t i = 1; i < one.points.size(); ++i) EXPECT_TRUE(one.points[i] == eight.points[i]) << name << " " << i;
        ASSERT_EQ(one.fronts.size(), eight.fronts.size()) << name;
        for (size_t i = 1; i < one.fronts.size(); ++i) {
            ASSERT_EQ(one.fronts[i].points.size(), eight.fronts[i].points.size()) << name << " front " << i;
            for (size_t k = 0; k < one.fronts[i].points.size(); ++k)
                ASSERT_TRUE(one.fronts[i].points[k] == eight.fronts[i].points[k]) << name << " front " << i << " point " << k;
        }
        EXPECT_EQ(one.candidates, eight.candidates) << name;
        EXPECT_EQ(one.nodes, eight.nodes) << name;
    }
}

// Over a mark off the peninsula's tip, from which the peninsula's north-west corner hides the target:
// the candidates that pass the mark are ranked by their way over water toward the next one.
TEST(SearchRoundLand, AMarkOffTheTipThenRoundTheCorner) {
    auto ctx = context();
    const auto& h = testing::headlands().front();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, h.twd, h.tws, hourly_leads(30)));
    auto req = request(h.start_lat, h.start_lon, h.dest_lat, h.dest_lon, 30);
    req.land = land_of(h.land);
    ASSERT_TRUE(req.land->segment_crosses_land(30.5, -0.7, h.dest_lat, h.dest_lon));
    const std::vector<Mark> marks{Mark{CircleMark{30.5, -0.7, 2}}, Mark{CircleMark{h.dest_lat, h.dest_lon, 1}}};
    auto r = run(ctx, wind, req, marks);
    ASSERT_EQ(r.end_reason, EndReason::Arrived) << r.to_go << " NM to go";
    EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
        return !req.land->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
    }));
    // The mark costs a little against the way round without it, no more.
    const double straight = hours(run(ctx, wind, req));
    EXPECT_GE(hours(r), straight - 0.05);
    EXPECT_LE(hours(r), straight * 1.03);
}

// Land that hides the target only from places the search never reaches (an island beyond the target)
// leaves every candidate ranked, slotted and ordered as without land: the same route bit for bit.
TEST(SearchRoundLand, WhereLandHidesNothingTheRouteIsAsWithoutLand) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    auto req = request(30, 0, 30, 1.5);
    const std::vector<support::LonLat> island = {{2.3, 29.9}, {2.5, 29.9}, {2.5, 30.1}, {2.3, 30.1}};
    auto with_land = req;
    with_land.land = land_of({island});
    // The island does shadow part of the target's window.
    auto field = WaterField::build(*with_land.land, 30, 0, 30, 1.5);
    ASSERT_TRUE(field.has_value());
    EXPECT_GT(field->shadowed(), 100u);
    for (double minutes : {0.0, 60.0}) {
        RouteOptions opt;
        if (minutes > 0) {
            const StepRequest steps[] = {{std::nullopt, minutes}};
            opt = *opt.with_steps(steps);
        }
        const auto a = run(ctx, wind, req, {}, opt), b = run(ctx, wind, with_land, {}, opt);
        ASSERT_EQ(a.end_reason, EndReason::Arrived);
        EXPECT_EQ(a.end, b.end) << minutes;
        ASSERT_EQ(a.points.size(), b.points.size()) << minutes;
        for (size_t i = 0; i < a.points.size(); ++i) {
            EXPECT_EQ(a.points[i].lat, b.points[i].lat) << minutes << " " << i;
            EXPECT_EQ(a.points[i].lon, b.points[i].lon) << minutes << " " << i;
        }
        // Every front the same, point for point.
        ASSERT_EQ(a.fronts.size(), b.fronts.size()) << minutes;
        for (size_t f = 0; f < a.fronts.size(); ++f) {
            const auto &pa = a.fronts[f].points, &pb = b.fronts[f].points;
            ASSERT_EQ(pa.size(), pb.size()) << minutes << " " << f;
            for (size_t i = 0; i < pa.size(); ++i) {
                ASSERT_EQ(pa[i].lat, pb[i].lat) << minutes << " " << f << " " << i;
                ASSERT_EQ(pa[i].lon, pb[i].lon) << minutes << " " << f << " " << i;
                ASSERT_EQ(pa[i].sector, pb[i].sector) << minutes << " " << f << " " << i;
            }
        }
    }
}

// A target on land is reached at its stand-in, the nearest water off its shore: the search ends
// there "arrived", in the time the way to the shore takes. It searched to the end of the route's
// length before, as close as the water let it. A mark on land is passed there the same way.
TEST(SearchRoundLand, ATargetOnLandIsReachedAtTheNearestWater) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // The island spans lon 1.313..1.713 and lat 29.613..30.413; the target is 0.15° of longitude from
    // its west shore, farther from the others.
    auto req = request(30.013, 0.813, 30.013, 1.463);
    req.land = land_of({{{1.313, 29.613}, {1.713, 29.613}, {1.713, 30.413}, {1.313, 30.413}}});
    const auto in = WaterField::stand_in(*req.land, 30.013, 1.463);
    ASSERT_TRUE(in.has_value());
    EXPECT_LT(in->second, 1.313);
    EXPECT_GT(in->second, 1.313 - 2.5 / 80);
    EXPECT_NEAR(in->first, 30.013, 1.0 / 80);
    auto r = run(ctx, wind, req);
    ASSERT_EQ(r.end_reason, EndReason::Arrived) << r.to_go << " NM to go";
    const RoutePoint& end = r.points.back();
    EXPECT_LE(haversine_nm(end.lat, end.lon, in->first, in->second), req.dest_radius + 0.01);
    EXPECT_FALSE(req.land->is_land(end.lat, end.lon));
    // About 24 NM on a beam reach.
    EXPECT_LT(hours(r), 2.5);
    EXPECT_TRUE(every_leg(r, [&](const RoutePoint& a, const RoutePoint& b) {
        return !req.land->segment_crosses_land(a.lat, a.lon, b.lat, b.lon);
    }));

    // The island as a mark of a course to the water beyond it: passed at the same stand-in.
    auto over = req;
    over.dest_lon = 2.313;
    const std::vector<Mark> marks{Mark{CircleMark{30.013, 1.463, 1}}, Mark{CircleMark{30.013, 2.313, 1}}};
    auto m = run(ctx, wind, over, marks);
    ASSERT_EQ(m.end_reason, EndReason::Arrived) << m.to_go << " NM to go";
    ASSERT_EQ(m.passes.size(), 1u);
    const RoutePoint& pass = m.points[m.passes[0].index];
    EXPECT_LE(haversine_nm(pass.lat, pass.lon, in->first, in->second), 1.01);
}

}  // namespace
}  // namespace orvane::route
