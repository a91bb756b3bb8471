#pragma once
// Restricted zones: polygons of a race that the boat never enters, with their point and segment
// tests; and the search for open water along gate lines that land or a zone partly covers.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvane::route {

class LandIndex;

// A race's zone as the routing endpoint hands it: points are (lat, lon).
struct RaceZone {
    std::optional<std::string> name;
    std::vector<std::array<double, 2>> points;
};

struct RestrictedZone {
    std::vector<std::array<double, 2>> polygon;  // (lon, lat), longitudes unwrapped point to point
    std::optional<std::string> name;
    double lat_min = std::numeric_limits<double>::infinity();
    double lat_max = -std::numeric_limits<double>::infinity();
    double lon_min = std::numeric_limits<double>::infinity();
    double lon_max = -std::numeric_limits<double>::infinity();

    static RestrictedZone from_race_zone(const RaceZone& zone);
};

// The first zone that contains the point, or null.
const RestrictedZone* zone_containing(const std::vector<RestrictedZone>& zones, double lat, double lon);

// Whether the segment enters or touches the zone. Its start is not tested: the search only steps
// from points outside every zone.
bool zone_blocks_segment(const RestrictedZone& zone, double lat1, double lon1, double lat2, double lon2);

// The obstacles of a route request that cover parts of gate lines: either may be absent.
struct Obstacles {
    const LandIndex* land = nullptr;
    const std::vector<RestrictedZone>* zones = nullptr;

    bool blocked(double lat, double lon) const;
};

}  // namespace orvane::route
