/*
 * Tests legs and points against gate lines and barrier lines, each either a great-circle arc or a
 * rhumb line. Great circles are handled with unit vectors and the line's normal, rhumb lines as
 * straight segments on a Mercator plane. In both, a positive value means left of the direction
 * from end a to end b, so the order of the ends gives `side` its meaning. GateLine::make
 * precomputes the vectors that the great-circle tests and the distance measure rely on.
 */
#include "route/gate.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace orvane::route {

namespace {

// 0.005 NM as an angle (radians): the tolerance of a barrier's start.
constexpr double kBarrierSlack = 1.453460908442137e-6;

struct Plane {
    double x = 0, y = 0;
};
// Positive when b lies left of the ray from o through a; the size is the length of o-a times b's
// distance from that ray, so tolerances must be scaled by that length.
double cross2(Plane o, Plane a, Plane b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// A point in the (longitude, Mercator ordinate in degrees) plane, its longitude near `reference`.
Plane plane_point(double lat, double lon, double reference) {
    return {unwrap_near(lon, reference), mercator(lat) * kRadToDeg};
}

// Only signs matter, so x need not be unit length; a NaN point fails the test.
bool between_ends(const GateLine& line, Vec3 x) {
    return dot(cross(line.a_unit, x), line.normal) >= 0 && dot(cross(x, line.b_unit), line.normal) >= 0;
}

// The ends of the line must not lie strictly on one side of the leg.
bool ends_straddle(Plane p1, Plane p2, Plane a, Plane b) {
    double sa = cross2(p1, p2, a), sb = cross2(p1, p2, b);
    return !((sa > 0 && sb > 0) || (sa < 0 && sb < 0));
}

}  // namespace

GateLine GateLine::make(double a_lat, double a_lon, double b_lat, double b_lon, uint8_t side, bool rhumb) {
    GateLine l;
    l.a_lat = a_lat;
    l.a_lon = a_lon;
    l.b_lat = b_lat;
    l.b_lon = b_lon;
    l.a_unit = unit_vector(a_lat, a_lon);
    l.b_unit = unit_vector(b_lat, b_lon);
    // Left unnormalised: dot(p, normal) is normal_len times the sine of p's angle from the plane.
    // For a line running west to east it points north.
    l.normal = cross(l.a_unit, l.b_unit);
    l.normal_len = norm(l.normal);
    l.side = side;
    l.rhumb = rhumb;
    return l;
}

// Measures to the great-circle arc even when the line is flagged rhumb.
double distance_to_gate_nm(const GateLine& line, double lat, double lon) {
    Vec3 p = unit_vector(lat, lon);
    // A line whose ends coincide has no normal: o is then not a number and the ends decide.
    double o = dot(p, line.normal) / line.normal_len;
    Vec3 foot = p - (o / line.normal_len) * line.normal;
    if (between_ends(line, foot)) return std::asin(std::min(std::abs(o), 1.0)) * kEarthRadiusNm;
    return std::min(haversine_nm(lat, lon, line.a_lat, line.a_lon), haversine_nm(lat, lon, line.b_lat, line.b_lon));
}

// Infinity for a gate without lines.
double gate_distance_nm(const Gate& gate, double lat, double lon) {
    double best = std::numeric_limits<double>::infinity();
    for (const GateLine& l : gate.lines) best = std::min(best, distance_to_gate_nm(l, lat, lon));
    return best;
}

Crossing gate_crossing(const GateLine& line, double lat1, double lon1, double lat2, double lon2) {
    bool forward_ok = line.side == 0 || line.side == 2;   // negative to positive
    bool backward_ok = line.side == 1 || line.side == 2;  // positive to negative
    if (line.rhumb) {
        Plane p1 = plane_point(lat1, lon1, lon1), p2 = plane_point(lat2, lon2, lon1);
        Plane a = plane_point(line.a_lat, line.a_lon, lon1), b = plane_point(line.b_lat, line.b_lon, lon1);
        double c1 = cross2(a, b, p1), c2 = cross2(a, b, p2);
        // A leg ending on the line counts and one starting on it does not, so two legs meeting
        // there count once.
        bool counts = (c1 < 0 && c2 >= 0 && forward_ok) || (c1 > 0 && c2 <= 0 && backward_ok);
        if (!counts || !ends_straddle(p1, p2, a, b)) return {};
        // With c1 = -2 and c2 = 6 the crossing lies at 0.25 of the leg.
        return {true, c1 / (c1 - c2)};
    }
    Vec3 p1 = unit_vector(lat1, lon1), p2 = unit_vector(lat2, lon2);
    double d1 = dot(p1, line.normal), d2 = dot(p2, line.normal);
    bool counts = (d1 < 0 && d2 >= 0 && forward_ok) || (d1 > 0 && d2 <= 0 && backward_ok);
    if (!counts) return {};
    double u = d1 / (d1 - d2);
    if (!between_ends(line, p1 + u * (p2 - p1))) return {};
    return {true, u};
}

// Blocks the direction opposite to the one gate_crossing counts for the same side; other side
// values block nothing. Ending exactly on the line is allowed.
bool barrier_blocks(const GateLine& line, double lat1, double lon1, double lat2, double lon2) {
    if (line.side != 0 && line.side != 1) return false;
    double s = line.side == 0 ? 1.0 : -1.0;
    if (line.rhumb) {
        Plane p1 = plane_point(lat1, lon1, lon1), p2 = plane_point(lat2, lon2, lon1);
        Plane a = plane_point(line.a_lat, line.a_lon, lon1), b = plane_point(line.b_lat, line.b_lon, lon1);
        double length = std::hypot(b.x - a.x, b.y - a.y);
        // The 0.005 NM tolerance in degrees, stretched by Mercator's 1/cos(latitude), then scaled
        // by the line's length to match cross2; the floor avoids dividing by zero at a pole.
        double slack = length * 0.005 / (60 * std::max(std::cos(lat1 * kDegToRad), 1e-6));
        return s * cross2(a, b, p1) > -slack && s * cross2(a, b, p2) < 0 && ends_straddle(p1, p2, a, b);
    }
    Vec3 p1 = unit_vector(lat1, lon1), p2 = unit_vector(lat2, lon2);
    double h = s * dot(p1, line.normal), g = s * dot(p2, line.normal);
    if (!(h > -line.normal_len * kBarrierSlack && g < 0)) return false;
    // A start already past the line but within the tolerance is tested where it stands, since the
    // formula would give a fraction outside the leg.
    double u = h <= 0 ? 0.0 : h / (h - g);
    return between_ends(line, p1 + u * (p2 - p1));
}

bool approach_side(const GateLine& line, double lat, double lon) {
    if (line.side != 0 && line.side != 1) return true;
    double v;
    if (line.rhumb) {
        Plane p = plane_point(lat, lon, lon);
        v = cross2(plane_point(line.a_lat, line.a_lon, lon), plane_point(line.b_lat, line.b_lon, lon), p);
    } else {
        v = dot(unit_vector(lat, lon), line.normal);
    }
    // A point exactly on the line is still on the approach side.
    return line.side == 0 ? v <= 0 : v >= 0;
}

std::pair<double, double> line_point_at(const GateLine& line, double fraction) {
    if (line.rhumb) {
        double pa = mercator(line.a_lat), pb = mercator(line.b_lat);
        double psi = pa + fraction * (pb - pa);
        double lat = 2 * std::atan(std::exp(psi)) * kRadToDeg - 90;
        // Nothing wraps the sum, so the longitude can run beyond 180 degrees.
        double lon = line.a_lon + fraction * norm180(line.b_lon - line.a_lon);
        return {lat, lon};
    }
    double omega = std::acos(std::clamp(dot(line.a_unit, line.b_unit), -1.0, 1.0));
    double wa, wb;
    // Nearly coincident ends would divide by a sine near zero, so plain linear weights are used.
    if (omega < 1e-12) {
        wa = 1 - fraction;
        wb = fraction;
    } else {
        double so = std::sin(omega);
        // For ends 60 degrees apart, fraction 0.5 gives both weights 0.577, and the sum is again a
        // unit vector.
        wa = std::sin((1 - fraction) * omega) / so;
        wb = std::sin(fraction * omega) / so;
    }
    Vec3 p = wa * line.a_unit + wb * line.b_unit;
    return {std::atan2(p.z, std::hypot(p.x, p.y)) * kRadToDeg, std::atan2(p.y, p.x) * kRadToDeg};
}

// Appends the part from i/n to j/n, so 1, 3, 4 gives the middle half; the ends keep their order,
// so `side` still holds. An empty range adds nothing.
void line_piece(std::vector<GateLine>& out, const GateLine& line, uint64_t i, uint64_t j, uint64_t n) {
    if (i >= j || n == 0) return;
    auto [alat, alon] = line_point_at(line, static_cast<double>(i) / static_cast<double>(n));
    auto [blat, blon] = line_point_at(line, static_cast<double>(j) / static_cast<double>(n));
    out.push_back(GateLine::make(alat, alon, blat, blon, line.side, line.rhumb));
}

std::optional<Gate> build_gate(uint32_t group, std::span<const GateSegment> segments) {
    if (segments.empty()) return std::nullopt;
    Gate g;
    auto named = std::find_if(segments.begin(), segments.end(), [](const GateSegment& s) { return s.name.has_value(); });
    // The first segment with a name names the whole gate; without one, group 7 becomes "gate 7".
    g.name = named != segments.end() ? *named->name : fmt::format("gate {}", group);
    g.lines.reserve(segments.size());
    for (const GateSegment& s : segments) g.lines.push_back(GateLine::make(s.a_lat, s.a_lon, s.b_lat, s.b_lon, s.side, s.rhumb));
    return g;
}

}  // namespace orvane::route
