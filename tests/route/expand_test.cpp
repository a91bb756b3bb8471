#include "route/expand.h"

#include <cmath>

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
