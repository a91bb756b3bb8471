#include "route/water.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <limits>
#include <memory>
#include <vector>

#include "route/geodesy.h"
#include "tests/route/headlands.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

using support::LonLat;

LandIndex land_of(const std::vector<std::vector<LonLat>>& polygons) {
    support::LandWriter w;
    for (const auto& p : polygons) w.add_land(p);
    auto l = LandIndex::from_bytes(w.bytes(), "land.bin");
    EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().to_string());
    return std::move(*l);
}

std::vector<LonLat> box(double lat0, double lon0, double lat1, double lon1) {
    return {{lon0, lat0}, {lon1, lat0}, {lon1, lat1}, {lon0, lat1}};
}

// Distance on the local plane, as the field measures its moves.
double plane_nm(double lat1, double lon1, double lat2, double lon2) {
    const double dy = (lat2 - lat1) * kNmPerDegree, dx = (lon2 - lon1) * kNmPerDegree * std::cos((lat1 + lat2) / 2 * kDegToRad);
    return std::sqrt(dx * dx + dy * dy);
}

// A wall across the way from (30, 0) to (30, 2): lon 1.00..1.05, lat 29.6..30.4.
class WaterWall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        land_ = std::make_unique<LandIndex>(land_of({box(29.6, 1.0, 30.4, 1.05)}));
        auto f = WaterField::build(*land_, 30, 0, 30, 2);
        ASSERT_TRUE(f.has_value());
        field_ = std::make_unique<WaterField>(std::move(*f));
    }
    static void TearDownTestSuite() {
        field_.reset();
        land_.reset();
    }
    static inline std::unique_ptr<LandIndex> land_;
    static inline std::unique_ptr<WaterField> field_;
};

TEST_F(WaterWall, EveryNodeIsLandClearOrShadowedAsItsStraightLineSays) {
    const WaterField& f = *field_;
    // The window: the leg's box grown by 2° (a quarter of the 2° span is less), nodes every 1/40°.
    EXPECT_DOUBLE_EQ(f.step(), 1.0 / 40);
    EXPECT_DOUBLE_EQ(f.lat0(), 28);
    EXPECT_DOUBLE_EQ(f.lon0(), -2);
    EXPECT_EQ(f.rows(), 161u);
    EXPECT_EQ(f.cols(), 241u);
    // The fine grid round the target: 0.1° either way, nodes every 1/160°.
    EXPECT_EQ(f.fine_rows(), 32u);
    EXPECT_EQ(f.fine_cols(), 32u);
    EXPECT_LE(f.bytes(), (241u * 161 + 32 * 32) * 5 + 1000);
    size_t shadowed = 0;
    for (size_t i = 0; i < f.rows(); ++i)
        for (size_t j = 0; j < f.cols(); ++j) {
            const double lat = f.lat0() + i * f.step(), lon = f.lon0() + j * f.step();
            const auto want = land_->is_land(lat, lon)                              ? WaterField::Node::Land
                              : land_->segment_crosses_land(lat, lon, 30, 2) ? WaterField::Node::Shadowed
                                                                                    : WaterField::Node::Clear;
            ASSERT_EQ(f.node(i, j), want) << lat << " " << lon;
            if (want == WaterField::Node::Clear) {
                ASSERT_NEAR(f.distance(i, j), haversine_nm(lat, lon, 30, 2), 1e-3);
            }
            if (want == WaterField::Node::Shadowed) {
                ++shadowed;
                // Never shorter than the straight line; every shadowed node leads out but those on
                // the shore, from which every move touches land.
                ASSERT_GE(f.distance(i, j), haversine_nm(lat, lon, 30, 2) - 0.01) << lat << " " << lon;
                bool shore = false;
                for (int di = -1; di <= 1; ++di)
                    for (int dj = -1; dj <= 1; ++dj) shore = shore || land_->is_land(lat + di * f.step(), lon + dj * f.step());
                if (!shore) {
                    ASSERT_TRUE(std::isfinite(f.distance(i, j))) << lat << " " << lon;
                }
            }
        }
    EXPECT_EQ(shadowed, f.shadowed());
    EXPECT_GT(shadowed, 1000u);
}

TEST_F(WaterWall, TheWayRoundTheWallsEnd) {
    const WaterField& f = *field_;
    struct Case {
        double lat, lon;
        double analytic;  // NM: round the nearer end of the wall, else NaN for a point in plain sight
    };
    const double round_north = plane_nm(30.1, 0.5, 30.4, 1.0) + plane_nm(30.4, 1.0, 30.4, 1.05) + plane_nm(30.4, 1.05, 30, 2);
    const double round_south = plane_nm(29.9, 0.5, 29.6, 1.0) + plane_nm(29.6, 1.0, 29.6, 1.05) + plane_nm(29.6, 1.05, 30, 2);
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{
             {30.1, 0.5, round_north},
             {29.9, 0.5, round_south},
             {30.8, 0.5, nan},   // above the wall's shadow
             {30.0, 1.5, nan},   // past the wall
             {30.0, -2.5, nan},  // beyond the window's edge
             {33.0, 0.5, nan},
         }) {
        const double d = f.shadowed_distance(c.lat, c.lon);
        if (std::isnan(c.analytic)) {
            EXPECT_TRUE(std::isnan(d)) << c.lat << " " << c.lon << " " << d;
        } else {
            // Round the corners through the nodes: a little longer than the polyline, never shorter.
            EXPECT_GE(d, c.analytic * 0.995) << c.lat << " " << c.lon;
            EXPECT_LE(d, c.analytic * 1.03) << c.lat << " " << c.lon;
        }
    }
    // The leg origin lies in the shadow: its own distance is the field's.
    EXPECT_DOUBLE_EQ(f.origin_distance(), f.shadowed_distance(30, 0));
    EXPECT_GT(f.origin_distance(), haversine_nm(30, 0, 30, 2));
    // The window's own edge is inside it; the shadow reaches it behind the wall.
    EXPECT_TRUE(std::isfinite(f.shadowed_distance(30, f.lon0())));
    EXPECT_TRUE(std::isnan(f.shadowed_distance(30, f.lon0() - 0.01)));
    // Longitudes a turn away are the same place.
    EXPECT_DOUBLE_EQ(f.shadowed_distance(30.1, 0.5 + 360), f.shadowed_distance(30.1, 0.5));
    // The distance grows smoothly along a line through the shadow, without steps at the nodes.
    const double first = f.shadowed_distance(30.05, -0.5);
    double last = first;
    for (double lon = -0.49; lon < 0.9; lon += 0.01) {
        const double d = f.shadowed_distance(30.05, lon);
        ASSERT_LT(d, last + 0.2) << lon;
        ASSERT_GT(d, last - 0.01 * kNmPerDegree) << lon;
        last = d;
    }
    EXPECT_LT(last, first - 50);
}

TEST(WaterField, NoneWhereLandHidesNothing) {
    const LandIndex open = land_of({});
    EXPECT_FALSE(WaterField::build(open, 30, 0, 30, 2).has_value());
    // Land far outside the window.
    const LandIndex far = land_of({box(40, 10, 41, 11)});
    EXPECT_FALSE(WaterField::build(far, 30, 0, 30, 2).has_value());
    // Positions that are not numbers.
    const LandIndex wall = land_of({box(29.6, 1.0, 30.4, 1.05)});
    EXPECT_FALSE(WaterField::build(wall, std::nan(""), 0, 30, 2).has_value());
}

TEST(WaterField, ATargetOnLandIsAimedAtThroughTheNearestWater) {
    // The target 0.1° inside a square island: the nearest water node stands in for it.
    const LandIndex island = land_of({box(29.8, 1.0, 30.2, 1.4)});
    auto f = WaterField::build(island, 30, 0, 30, 1.1);
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(island.is_land(f->aim_lat(), f->aim_lon()));
    // The coast is 0.1° away; the stand-in lies a node off it.
    EXPECT_LE(haversine_nm(f->aim_lat(), f->aim_lon(), 30, 1.1), 0.125 * kNmPerDegree * std::cos(30 * kDegToRad) + 0.1);
    EXPECT_NEAR(f->aim_lat(), 30, 0.02);
    EXPECT_LE(f->aim_lon(), 1.0);
    // Behind the island, the way round it; in front, the straight line to the stand-in.
    EXPECT_TRUE(std::isfinite(f->shadowed_distance(30, 2)));
    EXPECT_TRUE(std::isnan(f->shadowed_distance(30, 0.5)));
    // Amid the island all four nodes of the cell are land.
    EXPECT_TRUE(std::isnan(f->shadowed_distance(30, 1.2)));
    // Deep inside a large island no water lies within 60 NM: no field.
    const LandIndex large = land_of({box(28, -1, 32, 3)});
    EXPECT_FALSE(WaterField::build(large, 30, -3, 30, 1).has_value());
}

// The stand-in of a position on land against a plain scan of every sub-cell centre within 60 NM:
// the nearest that is water with water a sub-cell away on its four sides. Positions on the sub-cell
// lines, one ulp either side, amid the island and beside an islet off its shore.
TEST(WaterField, AStandInIsTheNearestWaterOffTheShore) {
    const LandIndex land = land_of({box(29.813, 0.913, 30.213, 1.313), box(29.951, 0.851, 29.969, 0.869)});
    constexpr double s = 1.0 / 80;
    auto off_shore = [&](double a, double b) {
        for (const auto& [da, db] : std::vector<std::pair<double, double>>{{0, 0}, {s, 0}, {-s, 0}, {0, s}, {0, -s}})
            if (land.is_land(a + da, b + db)) return false;
        return true;
    };
    const double line_lat = 2401 * s, line_lon = 81 * s;  // 30.0125, 1.0125
    std::vector<std::pair<double, double>> places = {{30.013, 1.013}, {30.113, 1.213}, {29.96, 0.93}, {29.83, 1.3}};
    for (double lat : {line_lat, std::nextafter(line_lat, 0.0), std::nextafter(line_lat, 90.0)})
        for (double lon : {line_lon, std::nextafter(line_lon, 0.0), std::nextafter(line_lon, 2.0)}) places.push_back({lat, lon});
    for (const auto& [lat, lon] : places) {
        ASSERT_TRUE(land.is_land(lat, lon)) << lat << " " << lon;
        double want = std::numeric_limits<double>::infinity();
        for (int64_t i = -100; i <= 100; ++i)
            for (int64_t j = -140; j <= 140; ++j) {
                const double a = (std::floor(lat / s) + static_cast<double>(i) + 0.5) * s;
                const double b = (std::floor(lon / s) + static_cast<double>(j) + 0.5) * s;
                const double d = haversine_nm(a, b, lat, lon);
                if (d <= WaterField::kStandInNm && d < want && off_shore(a, b)) want = d;
            }
        const auto in = WaterField::stand_in(land, lat, lon);
        ASSERT_TRUE(in.has_value()) << lat << " " << lon;
        EXPECT_TRUE(off_shore(in->first, in->second)) << lat << " " << lon;
        EXPECT_DOUBLE_EQ(haversine_nm(in->first, in->second, lat, lon), want) << lat << " " << lon;
    }
    EXPECT_FALSE(WaterField::stand_in(land, std::nan(""), 1).has_value());
}

// Water within the stand-in's reach, open or not, against a plain scan of the sub-cell centres: a
// land cut by a channel one sub-cell wide (its centres have land on either side) has water near the
// channel but no stand-in; the same land whole has neither.
TEST(WaterField, NarrowWaterIsWaterThatNoStandInTakes) {
    constexpr double s = 1.0 / 80;
    const double west = -361 * s, east = -360 * s;  // the channel holds the centres of one column
    const LandIndex cut = land_of({box(40, -8, 52, west + 0.001), box(40, east - 0.001, 52, 8)});
    const LandIndex whole = land_of({box(40, -8, 52, 8)});
    auto scan = [](const LandIndex& land, double lat, double lon) {
        for (int64_t i = -100; i <= 100; ++i)
            for (int64_t j = -140; j <= 140; ++j) {
                const double a = (std::floor(lat / s) + static_cast<double>(i) + 0.5) * s;
                const double b = (std::floor(lon / s) + static_cast<double>(j) + 0.5) * s;
                if (haversine_nm(a, b, lat, lon) <= WaterField::kStandInNm && !land.is_land(a, b)) return true;
            }
        return false;
    };
    // Beside the channel, 50 NM from it, and 70 NM from it (out of reach).
    for (const double lon : {-4.4, -5.6, -6.1}) {
        SCOPED_TRACE(lon);
        ASSERT_TRUE(cut.is_land(45, lon));
        EXPECT_FALSE(WaterField::stand_in(cut, 45, lon).has_value());
        EXPECT_EQ(WaterField::water_within_reach(cut, 45, lon), scan(cut, 45, lon));
        EXPECT_EQ(WaterField::water_within_reach(cut, 45, lon), lon > -6);
        EXPECT_FALSE(WaterField::water_within_reach(whole, 45, lon));
    }
    EXPECT_FALSE(WaterField::water_within_reach(cut, std::nan(""), -4.4));
}

TEST(WaterField, ABasinWithNoWayOutKeepsTheStraightRanking) {
    // A ring of land round a lagoon: the lagoon's nodes are hidden from the target and no water
    // path leads out of it, so positions there are not ranked by the field.
    const LandIndex ring = land_of({box(29.03, -0.97, 29.13, -0.03), box(29.83, -0.97, 29.93, -0.03),
                                    box(29.13, -0.97, 29.83, -0.87), box(29.13, -0.13, 29.83, -0.03)});
    auto f = WaterField::build(ring, 30, 0, 30, 2);
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(std::isnan(f->shadowed_distance(29.5, -0.5)));
    // An origin in sight of the target has its straight distance; one in the lagoon, none to bound
    // the others by.
    EXPECT_NEAR(f->origin_distance(), haversine_nm(30, 0, 30, 2), 1e-9);
    auto from_lagoon = WaterField::build(ring, 29.5, -0.5, 30, 2);
    ASSERT_TRUE(from_lagoon.has_value());
    EXPECT_EQ(from_lagoon->origin_distance(), std::numeric_limits<double>::infinity());
}

// A target at the end of an inlet that bends, whose arms lie between the window's rows and columns
// of nodes: no node of the window sees the target, and without the fine grid round it every node's
// way was infinite and the field changed nothing. From a leg origin far away the window's nodes are
// coarser, and the fine grid reaches out to two of their steps.
TEST(WaterField, ATargetInAnInletLeadsTheWayThroughTheFineNodes) {
    const auto& h = *std::find_if(testing::headlands().begin(), testing::headlands().end(),
                                  [](const auto& x) { return std::string_view(x.name) == "inlet"; });
    const LandIndex land = land_of(h.land);
    // Off the inlet's mouth (within the fine grid, and 20 NM out), the way runs round the inner
    // corner of its bend.
    auto taut = [&](double lat, double lon) {
        return plane_nm(lat, lon, 30.859, 0.640) + plane_nm(30.859, 0.640, h.dest_lat, h.dest_lon);
    };
    struct Origin {
        double lat, lon;
        double step;  // of the window's nodes
    };
    for (const Origin& o : std::vector<Origin>{{h.start_lat, h.start_lon, 1.0 / 40}, {15.023, -14.977, 2.0 / 40}}) {
        auto f = WaterField::build(land, o.lat, o.lon, h.dest_lat, h.dest_lon);
        ASSERT_TRUE(f.has_value()) << o.lat;
        ASSERT_DOUBLE_EQ(f->step(), o.step);
        size_t clear = 0;
        for (size_t i = 0; i < f->rows(); ++i)
            for (size_t j = 0; j < f->cols(); ++j) clear += f->node(i, j) == WaterField::Node::Clear;
        ASSERT_EQ(clear, 0u) << o.lat;
        EXPECT_GT(f->fine_shadowed(), 0u);
        for (const double lat : {30.935, 31.2}) {
            const double d = f->shadowed_distance(lat, 0.6495);
            EXPECT_GE(d, taut(lat, 0.6495) * 0.99) << o.lat << " " << lat;
            EXPECT_LE(d, taut(lat, 0.6495) * 1.05) << o.lat << " " << lat;
        }
        // From the start, south of the peninsula: round its tip, far longer than the straight line.
        const double from_start = f->shadowed_distance(h.start_lat, h.start_lon);
        EXPECT_GT(from_start, 2 * haversine_nm(h.start_lat, h.start_lon, h.dest_lat, h.dest_lon)) << o.lat;
        EXPECT_TRUE(std::isfinite(from_start)) << o.lat;
        // In the inlet's western arm the target is in plain sight.
        EXPECT_TRUE(std::isnan(f->shadowed_distance(30.8495, 0.62))) << o.lat;
    }
}

// Where no shadowed node has a way over water to the target (a target in a lagoon that land rings
// round), the field would change nothing: none is built.
TEST(WaterField, NoneThatWouldChangeNothing) {
    const LandIndex ring = land_of({box(29.03, -0.97, 29.13, -0.03), box(29.83, -0.97, 29.93, -0.03),
                                    box(29.13, -0.97, 29.83, -0.87), box(29.13, -0.13, 29.83, -0.03)});
    EXPECT_FALSE(WaterField::build(ring, 30.013, 0.013, 29.513, -0.487).has_value());
    // The same lagoon seen from outside still has a field.
    EXPECT_TRUE(WaterField::build(ring, 30.013, 0.013, 30.013, 2.013).has_value());
}

}  // namespace
}  // namespace orvane::route
