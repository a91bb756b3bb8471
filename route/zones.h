#pragma once
// Restricted zones: polygons of a race that the boat never enters, with their point and segment
// tests; and the search for open water along gate lines that land or a zone partly covers.

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "route/gate.h"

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

// Open water along a gate line, found on samples every `step_nm` (at least 8 intervals, at most
// 20,000). A sample is blocked on land or in a zone.
//
// The clear samples from the first clear one up to `reach_nm` beyond it, as (lat, lon); empty when
// every sample is blocked.
std::vector<std::pair<double, double>> gate_clear_points(const GateLine& line, const Obstacles& obstacles,
                                                         double step_nm, double reach_nm);
// The runs of clear samples as lines of their own (a run of one sample gives none).
std::vector<GateLine> gate_open_stretches(const GateLine& line, const Obstacles& obstacles, double step_nm);
// The gate's longest open stretches, at most max(count, 1), each a gate of one line with the gate's
// name; the gate itself when no stretch is open.
std::vector<Gate> gate_alternatives(const Gate& gate, const Obstacles& obstacles, size_t count, double step_nm);

}  // namespace orvane::route
