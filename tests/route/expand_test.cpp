#include "route/expand.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "route/geodesy.h"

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
        twa_list(c.upwind, c.downwind, c.current, opt, list, true);
        std::vector<double> added;
        std::set_difference(list.begin(), list.end(), plain.begin(), plain.end(), std::back_inserter(added));
        EXPECT_EQ(added, c.added) << c.upwind << " " << c.current;
        EXPECT_TRUE(std::includes(list.begin(), list.end(), plain.begin(), plain.end())) << c.upwind << " " << c.current;
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    }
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
