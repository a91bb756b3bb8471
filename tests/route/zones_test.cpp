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

}  // namespace
}  // namespace orvane::route
