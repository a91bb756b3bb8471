// The isochrone index of a search's result: its rows, ancestors, freshness and course values, and
// the lookups the held-route queries make on it.

#include "route/isochrone_index.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/time.h"
#include "fixtures.h"
#include "route/geodesy.h"

namespace orvane::route {
namespace {

const double T = static_cast<double>(core::Instant::from_ymd_hms(2026, 11, 8, 12).unix_seconds());
constexpr double kStartLat = 45, kStartLon = -10;

FrontPoint fp(double lat, double lon, uint32_t parent, uint8_t sail = 1, uint8_t target = 0) {
    FrontPoint p;
    p.lat = lat;
    p.lon = lon;
    p.parent = parent;
    p.sail = sail;
    p.target = target;
    p.heading = 270;
    p.twa = -100;
    p.speed = 12.5f;
    p.twd = 10;
    p.tws = 15;
    p.stamina = 90;
    p.side = 0;
    return p;
}

Front front(double t, std::vector<FrontPoint> points) { return Front{std::move(points), t}; }

// A start at a whole hour, a half-hour front left out, fronts at 13:00, 14:00:00.4 (kept: it rounds to
// the hour) and 15:00:00.6 (left out: it rounds to 15:00:01), a leg beginning at a mark at 14:20:34.
RouteResult sample_result() {
    RouteResult r;
    r.start = T;
    r.fronts = {
        front(T, {fp(kStartLat, kStartLon, kNoParent)}),
        front(T + 1800, {fp(45, -10.3, 0, 2), fp(45.2, -10.1, 0, 1)}),
        front(T + 3600, {fp(45, -10.6, 0, 2), fp(45.4, -10.1, 1, 1), fp(45.0, -10.02, 0, 3)}),
        front(T + 5400, {fp(45.1, -11, 2), fp(45, -11.2, 0)}),
        front(T + 7200.4, {fp(45.2, -11.5, 1, 4), fp(kStartLat, kStartLon, 0, 5)}),
        front(T + 8434, {fp(45.3, -12, 0)}),
        front(T + 10800.6, {fp(45.3, -12.5, 0)}),
    };
    r.passes = {{3, T + 8434}};
    return r;
}

TEST(IndexIsochrones, RowsParentsAndFreshness) {
    const RouteResult r = sample_result();
    const std::vector<Mark> marks{CircleMark{45, -14, 1}};
    const IsochroneIndex index = index_isochrones(r, marks);

    EXPECT_EQ(index.start_lat, kStartLat);
    EXPECT_EQ(index.start_lon, kStartLon);
    ASSERT_EQ(index.rows.size(), 4u);
    std::vector<double> times;
    std::vector<bool> legs;
    for (const auto& row : index.rows) {
        times.push_back(row.time);
        legs.push_back(row.leg_start);
    }
    EXPECT_EQ(times, (std::vector<double>{T, T + 3600, T + 7200.4, T + 8434}));
    EXPECT_EQ(legs, (std::vector<bool>{false, false, false, true}));

    // Row 1's parents pass through the half-hour front; row 2's through the 13:30 front.
    auto parents = [&](size_t row) {
        std::vector<uint32_t> p;
        for (const auto& pt : index.rows[row].points) p.push_back(pt.parent);
        return p;
    };
    EXPECT_EQ(parents(0), (std::vector<uint32_t>{kNoParent}));
    EXPECT_EQ(parents(1), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(parents(2), (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(parents(3), (std::vector<uint32_t>{0}));

    // Water first reached an hour or more before is not fresh: the start's cell and its neighbours.
    auto fresh = [&](size_t row) {
        std::vector<uint8_t> f;
        for (const auto& pt : index.rows[row].points) f.push_back(pt.fresh);
        return f;
    };
    EXPECT_EQ(fresh(0), (std::vector<uint8_t>{1}));
    EXPECT_EQ(fresh(1), (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(fresh(2), (std::vector<uint8_t>{1, 0}));

    // Values copied in 32 bits.
    const IndexPoint& p = index.rows[2].points[0];
    EXPECT_EQ(p.lat, 45.2f);
    EXPECT_EQ(p.sail, 4);
    EXPECT_EQ(p.tack, 0);
    EXPECT_EQ(p.speed, 12.5f);
    EXPECT_EQ(p.twa, -100.0f);

    // left: to the mark; away: from the start while heading roughly for the mark, else none.
    EXPECT_NEAR(p.left, haversine_nm(45.2, -11.5, 45, -14), 1e-3);
    EXPECT_NEAR(p.away, haversine_nm(kStartLat, kStartLon, 45.2, -11.5), 1e-3);
    const IndexPoint& north = index.rows[1].points[1];  // 45.4, -10.1: north of the start, the mark is west
    EXPECT_TRUE(std::isnan(north.away));
    EXPECT_FALSE(std::isnan(north.left));
}

TEST(IndexIsochrones, AStartOffTheHourIsNoRow) {
    RouteResult r = sample_result();
    r.fronts[0].time = T - 600;  // the start at 11:50
    const IsochroneIndex index = index_isochrones(r, {});
    ASSERT_EQ(index.rows.size(), 3u);
    EXPECT_EQ(index.rows[0].time, T + 3600);
    for (const auto& p : index.rows[0].points) EXPECT_EQ(p.parent, kNoParent);
    using P = std::vector<std::array<double, 2>>;
    EXPECT_EQ(path_to(index, 0, 1), (P{{kStartLon, kStartLat}, {-10.1f, 45.4f}}));
}

TEST(IndexIsochrones, WithoutMarksNoLeftNorAway) {
    const IsochroneIndex index = index_isochrones(sample_result(), {});
    for (const auto& row : index.rows)
        for (const auto& p : row.points) {
            EXPECT_TRUE(std::isnan(p.left));
            EXPECT_TRUE(std::isnan(p.away));
        }
}

TEST(IndexIsochrones, MarksPassedCountPerPointOrByArrivals) {
    RouteResult r = sample_result();
    const std::vector<Mark> marks{CircleMark{45.3, -12, 0.5}, CircleMark{44, -20, 1}};
    // Leg by leg: no point counts a mark; the rows after the arrival measure to the second mark.
    const IsochroneIndex legs = index_isochrones(r, marks);
    const double course = haversine_nm(45.3, -12, 44, -20);
    EXPECT_NEAR(legs.rows[2].points[0].left, haversine_nm(45.2, -11.5, 45.3, -12) + course, 1e-2);
    EXPECT_NEAR(legs.rows[3].points[0].left, haversine_nm(45.3, -12, 44, -20), 1e-2);
    // All marks at once: each point's own count.
    r.fronts[4].points[0].target = 1;
    const IsochroneIndex once = index_isochrones(r, marks);
    EXPECT_NEAR(once.rows[2].points[0].left, haversine_nm(45.2, -11.5, 44, -20), 1e-2);
    EXPECT_NEAR(once.rows[2].points[1].left, haversine_nm(kStartLat, kStartLon, 45.3, -12) + course, 1e-2);
}

IndexRow row_of(double t, std::vector<IndexPoint> points, bool leg = false) {
    return IndexRow{std::move(points), t, leg};
}

using testing::index_point;

TEST(IndexLookups, NearestPoint) {
    const float nan = std::nanf("");
    const std::vector<IndexRow> rows{
        row_of(T, {index_point(10, 10)}),
        row_of(T + 3600, {index_point(10, 179.0f), index_point(10, -179.9f), index_point(10, 20)},
               true),  // a leg start: never chosen
        row_of(T + 3600, {index_point(10, 179.0f), index_point(10, -179.9f), index_point(11, 20, nan, nan, 0)}),
        row_of(T + 7200, {index_point(0, 1), index_point(0, -1)}),
        row_of(T + 10800, {}),
    };
    EXPECT_EQ(nearest_point(rows, T + 3600, 10, 179.9), (RowPoint{2, 1}));   // across the date line
    EXPECT_EQ(nearest_point(rows, T + 3600.999, 11, 20), (RowPoint{2, 2}));  // not fresh points count too
    EXPECT_FALSE(nearest_point(rows, T + 3601, 11, 20));
    EXPECT_EQ(nearest_point(rows, T + 7200, 0, 0), (RowPoint{3, 0}));  // the first of equals
    EXPECT_FALSE(nearest_point(rows, T + 10800, 0, 0));                // a row without points
}

TEST(IndexLookups, ExtremePoints) {
    const float nan = std::nanf("");
    const std::vector<IndexRow> rows{
        row_of(T, {index_point(0, 0, 5, 1), index_point(0, 1, 3, 7, 0), index_point(0, 2, 4, 6),
                   index_point(0, 3, 4, 6), index_point(0, 4, nan, nan)}),
        row_of(T, {index_point(0, 0, 1, 1, 0), index_point(0, 1, nan, nan, 1)}),
    };
    EXPECT_EQ(extreme_point(rows, 0, Extreme::LeastLeft), 2u);  // the not fresh 3 is left out; first of the 4s
    EXPECT_EQ(extreme_point(rows, 0, Extreme::GreatestAway), 2u);
    EXPECT_FALSE(extreme_point(rows, 1, Extreme::LeastLeft));
    EXPECT_FALSE(extreme_point(rows, 1, Extreme::GreatestAway));
}

TEST(IndexLookups, PathsAndSails) {
    IsochroneIndex index;
    index.start_lat = 1;
    index.start_lon = 2;
    index.rows = {row_of(T, {index_point(3, 4, 0, 0, 1, kNoParent, 2)}),
                  row_of(T + 3600, {index_point(5, 6, 0, 0, 1, 0, 3), index_point(7, 8, 0, 0, 1, 0, 4)}),
                  row_of(T + 7200, {index_point(9, 10, 0, 0, 1, 1, 5)})};
    using P = std::vector<std::array<double, 2>>;
    EXPECT_EQ(path_to(index, 0, 0), (P{{2, 1}, {4, 3}}));
    EXPECT_EQ(sails_to(index.rows, 0, 0), (std::vector<uint8_t>{2}));
    EXPECT_EQ(path_to(index, 2, 0), (P{{2, 1}, {4, 3}, {8, 7}, {10, 9}}));
    EXPECT_EQ(sails_to(index.rows, 2, 0), (std::vector<uint8_t>{2, 4, 5}));
}

TEST(IndexLookups, CellsReachedAnHourBefore) {
    CellMap cells;
    const Cell c = cell_of(45, -10);
    EXPECT_FALSE(cell_reached_before(cells, c, 0, T));
    cells.insert_first(cell_key(c.x + 1, c.y - 1), T);
    EXPECT_TRUE(cell_reached_before(cells, c, 1, T + 3600));
    EXPECT_FALSE(cell_reached_before(cells, c, 1, T + 3599));
    EXPECT_FALSE(cell_reached_before(cells, c, 0, T + 7200));
    EXPECT_FALSE(cell_reached_before(cells, c, -1, T + 7200));
    // The first time stays; the table grows without losing a cell.
    cells.insert_first(cell_key(c.x + 1, c.y - 1), T - 5000);
    EXPECT_EQ(*cells.find(cell_key(c.x + 1, c.y - 1)), T);
    for (int32_t i = 0; i < 100000; ++i) cells.insert_first(cell_key(i, -i), i);
    EXPECT_EQ(cells.size(), 100001u);
    for (int32_t i = 0; i < 100000; i += 997) EXPECT_EQ(*cells.find(cell_key(i, -i)), i);
    EXPECT_EQ(cells.find(cell_key(-1, -1)), nullptr);
    // A position that is not a number has the cell (0, 0).
    const Cell n = cell_of(std::nan(""), 3);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
}

}  // namespace
}  // namespace orvane::route
