#include "route/expand.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "route/geodesy.h"
#include "route/land.h"
#include "route/marks.h"
#include "route/water.h"
#include "tests/route/fixtures.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

TEST(Expand, TwaListBetweenTheVmgAngles) {
    RouteOptions opt;
    std::vector<double> list;
    twa_list(40.3, 150.7, -90, opt, list);
    std::vector<double> expected;
    for (double x = 41; x < 150; x += 5) expected.push_back(x);  // coarse 41, 46, ..., 146
    expected.push_back(150);
    for (double x = 41; x <= 46; ++x) expected.push_back(x);
    for (double x = 145; x <= 150; ++x) expected.push_back(x);
    for (double x = 85; x <= 95; ++x) expected.push_back(x);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(list, expected);

    // A downwind bound of 180 gives 180 itself, the single order of that angle.
    twa_list(45, 180, 0, opt, list);
    EXPECT_EQ(list.back(), 180);
    // Bounds that cross leave no angle; the smallest angle is the fine step.
    twa_list(100, 90, 0, opt, list);
    EXPECT_TRUE(list.empty());
    twa_list(0, 20, 0, opt, list);
    EXPECT_EQ(list.front(), 1);
    // Without whole degrees the values stay as they are, thinned at 0.05°.
    opt.whole_degrees = false;
    twa_list(40.3, 60.7, 50.32, opt, list);
    EXPECT_DOUBLE_EQ(list.front(), 40.3);
    EXPECT_DOUBLE_EQ(list.back(), 60.7);
    for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i] - list[i - 1], 0.05);
}

// Near land the coarse angles go on past the VMG angles, down to half the upwind one and out to a
// dead run; the fine ones stay at the bounds and follow the point's own angle past them.
TEST(Expand, TwaListNearLandReachesPastTheVmgAngles) {
    RouteOptions opt;
    std::vector<double> plain, list;
    struct Case {
        double upwind, downwind, current;
        std::vector<double> added;  // the angles near land adds to the plain list
    };
    for (const Case& c : std::vector<Case>{
             {40.3, 150.7, -90, {21, 26, 31, 36, 155, 160, 165, 170, 175, 180}},
             // The point pinches at 30°: the fine angles round it follow it below the upwind bound.
             {40.3, 150.7, 30, {21, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 155, 160, 165, 170, 175, 180}},
             // A point running dead downwind.
             {44, 180, 178, {22, 24, 29, 34, 39}},
         }) {
        twa_list(c.upwind, c.downwind, c.current, opt, plain);
        twa_list(c.upwind, c.downwind, c.current, opt, list, TwaReach{Tighter::Half, true});
        std::vector<double> added;
        std::set_difference(list.begin(), list.end(), plain.begin(), plain.end(), std::back_inserter(added));
        EXPECT_EQ(added, c.added) << c.upwind << " " << c.current;
        EXPECT_TRUE(std::includes(list.begin(), list.end(), plain.begin(), plain.end())) << c.upwind << " " << c.current;
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
}

// Each side reaches past its bound alone; Close goes down to the smallest angle tried.
TEST(Expand, TwaListReachesPastEachBoundAlone) {
    RouteOptions opt;
    std::vector<double> plain, list;
    struct Case {
        TwaReach reach;
        double current;
        std::vector<double> added;
    };
    for (const Case& c : std::vector<Case>{
             {{Tighter::Half, false}, -90, {21, 26, 31, 36}},
             {{Tighter::No, true}, -90, {155, 160, 165, 170, 175, 180}},
             {{Tighter::Close, false}, -90, {1, 6, 11, 16, 21, 26, 31, 36}},
             // The fine angles follow the point's own angle to the smallest one...
             {{Tighter::Close, false}, 3, {1, 2, 3, 4, 5, 6, 7, 8, 11, 16, 21, 26, 31, 36}},
             // ... but not past a bound that does not reach.
             {{Tighter::Half, false}, 170, {21, 26, 31, 36}},
             {{Tighter::Close, true}, -90, {1, 6, 11, 16, 21, 26, 31, 36, 155, 160, 165, 170, 175, 180}},
         }) {
        twa_list(40.3, 150.7, c.current, opt, plain);
        twa_list(40.3, 150.7, c.current, opt, list, c.reach);
        std::vector<double> added;
        std::set_difference(list.begin(), list.end(), plain.begin(), plain.end(), std::back_inserter(added));
        EXPECT_EQ(added, c.added) << c.current;
        EXPECT_TRUE(std::includes(list.begin(), list.end(), plain.begin(), plain.end())) << c.current;
    }
    twa_list(40.3, 150.7, -90, opt, list, TwaReach{});
    twa_list(40.3, 150.7, -90, opt, plain);
    EXPECT_EQ(list, plain);
}

const core::Instant kCycle = core::Instant::from_unix(1767571200);

// One point of a front expanded alone, `dt` seconds, toward `target` from the point itself.
struct OnePoint {
    BoatContext ctx = BoatContext::make(testing::imoca(), 0, rules_word(0, false, false, false), true);
    RouteOptions options;
    RouteRequest req;
    Target target;
    std::optional<WindSource> wind;
    SectorTable table;
    GroupResult result;

    OnePoint(double twd, const std::vector<std::vector<support::LonLat>>& land) {
        wind = WindSource::from_run(testing::uniform_run(kCycle, twd, 16));
        if (!land.empty()) {
            support::LandWriter writer;
            for (const auto& poly : land) writer.add_land(poly);
            auto index = LandIndex::from_bytes(writer.bytes(), "land.bin");
            EXPECT_TRUE(index.has_value());
            if (index) req.land = std::make_shared<const LandIndex>(std::move(*index));
        }
    }

    const GroupResult& expand(double lat, double lon, double to_lat, double to_lon, double dt,
                              const WaterField* water = nullptr, bool explore = false) {
        target.lat = to_lat;
        target.lon = to_lon;
        target.radius = 1;
        target.bearing = initial_bearing(lat, lon, to_lat, to_lon);
        target.frame = make_frame(lat, lon, target.bearing);
        target.distance = haversine_nm(lat, lon, to_lat, to_lon);
        BoatState s;
        s.time = kCycle.unix_f64();
        s.lat = lat;
        s.lon = lon;
        s.twa = 90;
        s.heading = norm360(wind->sample(lat, lon, s.time)->twd - 90);
        s.side = 1;
        s.sail = 1;
        s.stamina = 100;
        FrontPoint f;
        f.lat = s.lat;
        f.lon = s.lon;
        f.twa = s.twa;
        f.heading = static_cast<float>(s.heading);
        f.sail = s.sail;
        f.side = s.side;
        front.assign(1, f);
        GroupJob job;
        job.front = &front;
        job.t = s.time;
        job.dt = dt;
        job.part = dt;
        job.sectors = 1480;
        job.context = &ctx;
        job.wind = &*wind;
        job.request = &req;
        job.options = &options;
        job.rows = ctx.table.get();
        job.target = &target;
        job.water = water;
        job.explore = explore;
        table.configure(job.sectors, options, 1, water != nullptr, water != nullptr && explore);
        expand_front_group(job, &s, 1, 0, table, result);
        return result;
    }

private:
    std::vector<FrontPoint> front;
};

// A shadowed candidate farther over water than the leg origin has only gone back, and is dropped;
// a front that explores keeps such candidates in the table's reserve slots, ranked by how far they
// have gone from the leg origin, and tries angles near land down to the smallest one.
TEST(Expand, AnExploringFrontKeepsWhatWentBackInReserve) {
    // A wall 3 NM east of the point hides the target, 15 NM east.
    const std::vector<support::LonLat> wall = {{0.96, 29.5}, {1.0, 29.5}, {1.0, 30.5}, {0.96, 30.5}};
    OnePoint p(0, {wall});
    ASSERT_TRUE(p.req.land);
    const auto field = WaterField::build(*p.req.land, 30, 0.9, 30, 1.2);
    ASSERT_TRUE(field.has_value());
    const double origin = field->origin_distance();
    ASSERT_TRUE(std::isfinite(origin));

    auto kinds = [&](const GroupResult& r) {
        size_t reserve = 0, other = 0;
        for (const SlotCandidate& k : r.kept) {
            if (p.table.is_reserve(k.slot)) {
                ++reserve;
                // Gone back, and ranked by its way from the leg origin less what it cost.
                EXPECT_GT(field->shadowed_distance(k.candidate.state.lat, k.candidate.state.lon), origin);
                const double from = haversine_nm(30, 0.9, k.candidate.state.lat, k.candidate.state.lon);
                EXPECT_LE(k.candidate.progress, from + 0.01);
                EXPECT_GT(k.candidate.progress, 0.5 * from);
            } else {
                ++other;
                const double w = field->shadowed_distance(k.candidate.state.lat, k.candidate.state.lon);
                EXPECT_FALSE(w > origin);
            }
        }
        return std::pair{reserve, other};
    };
    const uint64_t steps = p.expand(30, 0.9, 30, 1.2, 1200, &*field).steps;
    const auto [dropped, kept] = kinds(p.result);
    EXPECT_EQ(dropped, 0u);
    EXPECT_GT(kept, 0u);

    const uint64_t exploring = p.expand(30, 0.9, 30, 1.2, 1200, &*field, true).steps;
    const auto [reserve, kept_too] = kinds(p.result);
    EXPECT_GT(reserve, 0u);
    EXPECT_GE(kept_too, kept);
    EXPECT_GT(exploring, steps);  // down to the smallest angle
}

TEST(Expand, ArrivalAtACircle) {
    // Inside at the start: at once.
    EXPECT_EQ(circle_arrival_fraction(30, 0, 2, 30, 0.01, 30, 0.5), 0);
    // Straight at the centre from 10 NM west: the circle of 2 NM is met 8 NM along a 16 NM leg.
    const double deg = 1 / (kNmPerDegree * std::cos(30 * kDegToRad));
    EXPECT_NEAR(circle_arrival_fraction(30, 0, 2, 30, -10 * deg, 30, 6 * deg), 0.5, 1e-9);
    // Passing wide, or stopping short: never.
    EXPECT_LT(circle_arrival_fraction(30, 0, 2, 30.1, -10 * deg, 30.1, 6 * deg), 0);
    EXPECT_LT(circle_arrival_fraction(30, 0, 2, 30, -10 * deg, 30, -9 * deg), 0);
    // The time into the leg: 10 kn with 300 s of penalty at half speed. 0.4 NM is inside the penalty.
    EXPECT_NEAR(arrival_offset(0.1, 10, 4, 0.5, 300), 288, 1e-9);
    // 2 NM: 300 s for the first 0.4167 NM, then full speed.
    EXPECT_NEAR(arrival_offset(0.5, 10, 4, 0.5, 300), 300 + (2 - 10 * 0.5 * 300 / 3600) * 360, 1e-9);
    EXPECT_TRUE(std::isinf(arrival_offset(0.5, 0, 0, 1, 0)));
}

}  // namespace
}  // namespace orvane::route
