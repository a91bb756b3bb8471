#include "route/zones.h"

#include <cmath>

#include <gtest/gtest.h>

namespace orvane::route {
namespace {

RestrictedZone zone_of(std::vector<std::array<double, 2>> lat_lon, std::optional<std::string> name = std::nullopt) {
    return RestrictedZone::from_race_zone(RaceZone{std::move(name), std::move(lat_lon)});
}

TEST(Zones, UnwrapsAcrossTheDateLine) {
    auto z = zone_of({{-1, 179}, {-1, -179}, {1, -179}, {1, 179}}, "Date line");
    ASSERT_EQ(z.polygon.size(), 4u);
    EXPECT_DOUBLE_EQ(z.polygon[1][0], 181);
    EXPECT_DOUBLE_EQ(z.polygon[2][0], 181);
    EXPECT_DOUBLE_EQ(z.lon_min, 179);
    EXPECT_DOUBLE_EQ(z.lon_max, 181);
    std::vector<RestrictedZone> zones{z};
    ASSERT_NE(zone_containing(zones, 0, -180), nullptr);
    EXPECT_EQ(zone_containing(zones, 0, -180)->name, "Date line");
    EXPECT_NE(zone_containing(zones, 0, 180.5), nullptr);
    EXPECT_NE(zone_containing(zones, 0, -179.5), nullptr);
    EXPECT_EQ(zone_containing(zones, 0, -178.5), nullptr);
    EXPECT_EQ(zone_containing(zones, 2, 180), nullptr);
    // A segment across 180° into the zone, taken the short way.
    EXPECT_TRUE(zone_blocks_segment(z, 0, -178, 0, -179.5));
    EXPECT_FALSE(zone_blocks_segment(z, 2, -178, 2, 178));
}

TEST(Zones, SegmentTests) {
    auto z = zone_of({{10, 10}, {10, 11}, {11, 11}, {11, 10}});
    EXPECT_TRUE(zone_blocks_segment(z, 9.5, 10.5, 10.5, 10.5));    // ends inside
    EXPECT_TRUE(zone_blocks_segment(z, 10.2, 10.2, 10.8, 10.8));   // all inside
    EXPECT_TRUE(zone_blocks_segment(z, 9.5, 10.5, 10, 10.5));      // ends on an edge
    EXPECT_TRUE(zone_blocks_segment(z, 10.5, 9.5, 10.5, 11.5));    // crosses through
    EXPECT_FALSE(zone_blocks_segment(z, 9.5, 10.5, 9.9, 10.5));    // stops short
    EXPECT_FALSE(zone_blocks_segment(z, 12, 9, 12, 12));           // rejected by the box
    RestrictedZone empty = zone_of({});
    EXPECT_FALSE(zone_blocks_segment(empty, 0, 0, 1, 1));
    EXPECT_EQ(zone_containing({empty}, 0, 0), nullptr);
}

TEST(Zones, BoxSkipsValuesThatAreNotNumbers) {
    auto z = zone_of({{10, 10}, {std::nan(""), 11}, {11, 11}, {11, 10}});
    EXPECT_DOUBLE_EQ(z.lat_min, 10);
    EXPECT_DOUBLE_EQ(z.lat_max, 11);
}

// A line along the equator from lon a to lon b.
GateLine equator(double a, double b) { return GateLine::make(0, a, 0, b, 2, 0); }

RestrictedZone box(double lat0, double lon0, double lat1, double lon1) {
    return zone_of({{lat0, lon0}, {lat0, lon1}, {lat1, lon1}, {lat1, lon0}});
}

TEST(GateStretches, SamplingCounts) {
    Obstacles none;
    // 2 NM at 0.5 NM: 4 intervals raised to 8, so 9 samples.
    const double two_nm = 2 / 60.04046073261873;
    auto pts = gate_clear_points(equator(0, two_nm), none, 0.5, 1e9);
    EXPECT_EQ(pts.size(), 9u);
    // A very long line is capped at 20,000 intervals.
    GateLine long_line = GateLine::make(-80, 0, 80, 0, 2, 0);  // 9,600 NM
    EXPECT_EQ(gate_clear_points(long_line, none, 0.1, 1e9).size(), 20001u);
    // A zero-length line: 9 samples at one point.
    EXPECT_EQ(gate_clear_points(equator(5, 5), none, 0.5, 0).size(), 9u);
    // Without obstacles the points run from the first end up to the reach.
    auto near = gate_clear_points(equator(0, 1), none, 0.5, 30);
    ASSERT_FALSE(near.empty());
    EXPECT_NEAR(haversine_nm(0, 0, near.back().first, near.back().second), 30, 0.5);
}

TEST(GateStretches, ClearPointsSkipCoveredSamples) {
    // A 1° line; a zone over its first 3 NM and another over 10..12 NM.
    const double nm = 1 / 60.04046073261873;
    std::vector<RestrictedZone> zones{box(-0.1, -0.1, 0.1, 3.2 * nm), box(-0.1, 10.1 * nm, 0.1, 11.9 * nm)};
    Obstacles obs{nullptr, &zones};
    auto pts = gate_clear_points(equator(0, 1), obs, 0.5, 30);
    ASSERT_FALSE(pts.empty());
    const double first = haversine_nm(0, 0, pts.front().first, pts.front().second);
    EXPECT_GT(first, 3.2);
    EXPECT_LT(first, 3.2 + 0.5);
    for (const auto& p : pts) {
        double d = haversine_nm(0, 0, p.first, p.second);
        EXPECT_FALSE(d > 10.1 && d < 11.9) << d;
        EXPECT_LE(d, first + 30 + 1e-9);
    }
    const double spacing = 60.04046073261873 / 121;  // 1° sampled every 0.5 NM: 121 intervals
    EXPECT_GT(haversine_nm(0, 0, pts.back().first, pts.back().second), first + 30 - spacing);
}

TEST(GateStretches, OpenStretchesAndAlternatives) {
    const double nm = 1 / 60.04046073261873;
    std::vector<RestrictedZone> middle{box(-0.1, 20.2 * nm, 0.1, 30.2 * nm)};
    Obstacles obs{nullptr, &middle};
    const double end = 59.9 * nm;
    auto line = equator(0, end);  // 120 intervals; samples 41 to 60 lie in the zone
    auto parts = gate_open_stretches(line, obs, 0.5);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NEAR(parts[0].b_lon, end * 40 / 120, 1e-9);
    EXPECT_NEAR(parts[1].a_lon, end * 61 / 120, 1e-9);
    EXPECT_NEAR(parts[1].b_lon, end, 1e-9);

    std::vector<RestrictedZone> all{box(-0.1, -0.1, 0.1, 1.1)};
    Obstacles covered{nullptr, &all};
    EXPECT_TRUE(gate_open_stretches(line, covered, 0.5).empty());
    // A clear run of a single sample gives no stretch.
    const double sample_70 = end * 70 / 120;
    std::vector<RestrictedZone> but_one{box(-0.1, -0.1, 0.1, sample_70 - 0.1 * nm), box(-0.1, sample_70 + 0.1 * nm, 0.1, 1.1)};
    Obstacles one{nullptr, &but_one};
    EXPECT_TRUE(gate_open_stretches(line, one, 0.5).empty());

    Gate gate{"Fastnet", {line, equator(2, 2.1)}};
    auto alts = gate_alternatives(gate, obs, 0, 0.5);
    ASSERT_EQ(alts.size(), 1u);  // count 0 keeps one: the longest
    EXPECT_EQ(alts[0].name, "Fastnet");
    ASSERT_EQ(alts[0].lines.size(), 1u);
    EXPECT_NEAR(alts[0].lines[0].a_lon, end * 61 / 120, 1e-9);
    EXPECT_EQ(gate_alternatives(gate, obs, 4, 0.5).size(), 3u);
    std::vector<RestrictedZone> world{box(-10, -10, 10, 10)};
    Obstacles blocked{nullptr, &world};
    auto same = gate_alternatives(gate, blocked, 4, 0.5);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0], gate);
}

}  // namespace
}  // namespace orvane::route
