/*
 * Checks order counting on finished routes and the drawing of search fronts as lines. Hand-made
 * points with round times go through the counters, so each expected number can be read off the
 * list. One front then grows between checks of its lines, and a second is cut by a zone.
 */
#include "route/summary.h"

#include <gtest/gtest.h>

#include "route/zones.h"

namespace orvane::route {
namespace {

RoutePoint twa_point(double t, double twa, uint8_t sail = 1, uint8_t manoeuvres = 0) {
    RoutePoint p;
    p.t = t;
    p.twa = twa;
    p.sail = sail;
    p.steer = Steer::Twa;
    p.manoeuvres = manoeuvres;
    return p;
}

TEST(RouteResults, OrdersInsideWindows) {
    const double h10 = 36000, h11 = 39600;
    std::vector<NightWindow> windows{{h10, h11}};
    std::vector<RoutePoint> pts{twa_point(h10 - 600, 40), twa_point(h10, 45, 1, kSailChange), twa_point(h10 + 1800, 50, 2, kSailChange),
                                twa_point(h11, 55), twa_point(h11 + 600, 60)};
    auto c = count_changes_in_windows(windows, pts, false);
    EXPECT_EQ(c.inside, 1u);        // 10:30 counts; 10:00 and 11:00 do not
    EXPECT_EQ(c.sail_changes, 1u);  // the leg from 10:30, not the one from 10:00
    // The last point never counts.
    std::vector<RoutePoint> two{twa_point(h10 + 60, 40), twa_point(h10 + 120, 50)};
    // Both points lie inside the window, so zero shows that the first point does not count here
    // either.
    EXPECT_EQ(count_changes_in_windows(windows, two, false).inside, 0u);
    EXPECT_EQ(count_changes_in_windows(windows, {pts[0]}, false).inside, 0u);

    // Here, unlike in the window count, the first point is an order, and the limit itself is
    // excluded. A limit of 9:59:59 takes only 9:50 and gives 1; 11:00:01 takes 9:50, 10:00, 10:30
    // and 11:00 and gives 4.
    EXPECT_EQ(count_changes_before(pts, false, h10 - 600), 0u);
    EXPECT_EQ(count_changes_before(pts, false, h10 - 1), 1u);
    EXPECT_EQ(count_changes_before(pts, false, h11 + 1), 4u);
    // Same angle, another sail: an order only without autosail.
    std::vector<RoutePoint> sails{twa_point(0, 40, 1), twa_point(60, 40, 2), twa_point(120, 40, 2)};
    // The first point and the sail change at 60 s count; the point at 120 s repeats the order.
    EXPECT_EQ(count_changes_before(sails, false, 200), 2u);
    EXPECT_EQ(count_changes_before(sails, true, 200), 1u);
}

TEST(RouteResults, IsochroneLines) {
    Front f;
    auto add = [&](uint16_t sector, uint8_t target, float reach, double lon) {
        FrontPoint p;
        p.sector = sector;
        p.target = target;
        p.reach = reach;
        p.lon = lon;
        p.lat = 1;
        f.points.push_back(p);
    };
    add(5, 0, 1, 0);
    add(5, 0, 3, 1);  // the larger reach of sector 5
    // On equal reach the earlier point stays, so sector 5 gives longitude 1, not 2.
    add(5, 0, 3, 2);
    add(6, 0, 1, 3);
    add(9, 0, 1, 4);  // a jump of 3: a new line of one point, removed
    auto lines = isochrone_lines(f);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0].first, 1);
    EXPECT_EQ(lines[0][1].first, 3);
    // Sector 10 gives sector 9 a neighbour, so the line dropped above now has two points and
    // stays.
    add(10, 0, 1, 5);
    add(11, 1, 1, 6);  // another target starts a line
    add(12, 1, 1, 7);
    lines = isochrone_lines(f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].size(), 2u);
    EXPECT_EQ(lines[2].size(), 2u);

    // Cut where a segment enters a zone.
    std::vector<RestrictedZone> zones{RestrictedZone::from_race_zone({std::nullopt, {{0, 3.4}, {0, 3.6}, {2, 3.6}, {2, 3.4}}})};
    Front g;
    for (int i = 0; i < 7; ++i) {
        FrontPoint p;
        p.sector = static_cast<uint16_t>(i);
        p.lon = i;
        p.lat = 1;
        g.points.push_back(p);
    }
    // The zone spans longitudes 3.4 to 3.6 and holds no front point. Only the segment from 3 to 4
    // crosses it, which leaves points 0 to 3 and 4 to 6.
    auto cut = cut_isochrones(g, nullptr, &zones);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 4u);
    EXPECT_EQ(cut[1].size(), 3u);
    EXPECT_EQ(cut_isochrones(g, nullptr, nullptr).size(), 1u);
}

}  // namespace
}  // namespace orvane::route
