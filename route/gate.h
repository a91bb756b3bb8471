#pragma once
// Gate lines and their tests: crossing in the allowed direction, the one-way barrier, the approach
// side, the distance to a line, points along a line and pieces of it, and gates built from a race's
// segments.
//
// Sign convention of every test: a point is on the positive side of a line when it lies left of the
// direction A -> B: P . N > 0 for a great-circle line (N = A x B), and (B - A) x (P - A) > 0 in the plane
// of (longitude, Mercator ordinate in degrees) for a rhumb line, longitudes unwrapped to within 180
// degrees of the first point of the leg under test. Side 0 ("port") is passed from the negative to the
// positive side, side 1 ("stbd") the other way, side 2 either way.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "route/geodesy.h"

namespace orvane::route {

struct GateLine {
    double a_lat = 0, a_lon = 0;  // first end A
    double b_lat = 0, b_lon = 0;  // second end B
    Vec3 a_unit;
    Vec3 b_unit;
    Vec3 normal;                  // A x B, not normalised
    double normal_len = 0;
    uint8_t side = 2;             // 0 port, 1 stbd, 2 any (the values of parse_side)
    bool rhumb = false;           // the line follows the rhumb line between its ends

    static GateLine make(double a_lat, double a_lon, double b_lat, double b_lon, uint8_t side, bool rhumb);
    bool operator==(const GateLine&) const = default;
};

// A gate: a name and its lines.
struct Gate {
    std::string name;
    std::vector<GateLine> lines;
    bool operator==(const Gate&) const = default;
};

// One segment of a race's gate group as the routing endpoint hands it over.
struct GateSegment {
    std::optional<std::string> name;
    double a_lat = 0, a_lon = 0, b_lat = 0, b_lon = 0;
    uint8_t side = 2;
    bool rhumb = false;
};

struct Crossing {
    bool crossed = false;
    double fraction = 0;  // along the leg, 0..1, when crossed
};

// Distance from the point to the line (NM), on the great circle through the ends (rhumb lines too):
// the cross-track distance when the foot of the perpendicular lies between the ends, else the nearer end.
double distance_to_gate_nm(const GateLine& line, double lat, double lon);
// The least distance over the gate's lines; +infinity for a gate without lines.
double gate_distance_nm(const Gate& gate, double lat, double lon);
// Whether the leg passes the line in its allowed direction, and where. A leg that starts exactly on the
// line never counts; one that ends exactly on it does.
Crossing gate_crossing(const GateLine& line, double lat1, double lon1, double lat2, double lon2);
// Whether the leg passes the line against its direction (a barrier); a leg that starts up to 0.005 NM on
// the far side still counts as starting on the near side. Lines of side 2 never block.
bool barrier_blocks(const GateLine& line, double lat1, double lon1, double lat2, double lon2);
// Whether the point is on the side from which the line is passed, or on the line.
bool approach_side(const GateLine& line, double lat, double lon);
// The point at `fraction` from A to B (along the Mercator ordinate for a rhumb line, the great circle
// otherwise; the great circle's longitude comes back in -180..180).
std::pair<double, double> line_point_at(const GateLine& line, double fraction);
// Appends the line from fraction i/n to j/n of `line` (same side and rhumb flag); nothing when i >= j.
void line_piece(std::vector<GateLine>& out, const GateLine& line, uint64_t i, uint64_t j, uint64_t n);
// The gate of a race's gate group: named after the first segment that has a name, else "gate {group}";
// none when there are no segments.
std::optional<Gate> build_gate(uint32_t group, std::span<const GateSegment> segments);

}  // namespace orvane::route
