/*
 * Tests points and segments against restricted zones and finds the parts of gate lines that land
 * and zones leave open. Zones are stored with continuous longitudes, so each query first shifts
 * its own longitude to the turn nearest the zone's middle. The gate functions sample a line at
 * even intervals and ask Obstacles about each sample, so an obstacle narrower than the spacing can
 * fall between two samples.
 */
#include "route/zones.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "route/geodesy.h"
#include "route/land.h"

namespace orvane::route {

// Each longitude is placed within half a turn of the one before, so a zone across the antimeridian
// stays in one piece: 179 followed by -179 is stored as 179, 181. The order also changes from
// (lat, lon) to (lon, lat). A zone without points keeps its inverted infinite bounds, which both
// tests below reject.
RestrictedZone RestrictedZone::from_race_zone(const RaceZone& zone) {
    RestrictedZone z;
    z.name = zone.name;
    z.polygon.reserve(zone.points.size());
    double ref = zone.points.empty() ? 0 : zone.points.front()[1];
    for (const auto& p : zone.points) {
        double lon = ref + norm180(p[1] - ref);
        z.polygon.push_back({lon, p[0]});
        ref = lon;
    }
    for (const auto& p : z.polygon) {
        // std::min/max with the bound first pass over values that are not numbers.
        if (!std::isnan(p[1])) {
            z.lat_min = std::min(z.lat_min, p[1]);
            z.lat_max = std::max(z.lat_max, p[1]);
        }
        if (!std::isnan(p[0])) {
            z.lon_min = std::min(z.lon_min, p[0]);
            z.lon_max = std::max(z.lon_max, p[0]);
        }
    }
    return z;
}

const RestrictedZone* zone_containing(const std::vector<RestrictedZone>& zones, double lat, double lon) {
    for (const auto& z : zones) {
        const double c = (z.lon_min + z.lon_max) / 2;
        // Brings the point onto the zone's turn: for bounds 179 to 183 the middle is 181, and
        // longitude -178 becomes 182.
        const double l = c + norm180(lon - c);
        if (lat >= z.lat_min && l <= z.lon_max && l >= z.lon_min && lat <= z.lat_max && point_in_polygon(z.polygon, l, lat))
            return &z;
    }
    return nullptr;
}

bool zone_blocks_segment(const RestrictedZone& zone, double lat1, double lon1, double lat2, double lon2) {
    const double c = (zone.lon_min + zone.lon_max) / 2;
    const double a = c + norm180(lon1 - c);
    // Placed relative to the start, not the zone, so the segment runs the short way round.
    const double b = a + norm180(lon2 - a);
    if (zone.lat_min > std::max(lat1, lat2) || zone.lat_max < std::min(lat1, lat2) || zone.lon_min > std::max(a, b) ||
        zone.lon_max < std::min(a, b))
        return false;
    // An end inside is enough. A segment that passes right through, with both ends outside, is
    // caught by the edge tests below.
    if (point_in_polygon(zone.polygon, b, lat2)) return true;
    const size_t n = zone.polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& e1 = zone.polygon[i];
        // The modulo joins the last point to the first, closing the polygon.
        const auto& e2 = zone.polygon[(i + 1) % n];
        if (segment_touches(a, lat1, b, lat2, e1[0], e1[1], e2[0], e2[1])) return true;
    }
    return false;
}

namespace {

uint64_t interval_count(double length, double step_nm) {
    const double q = std::ceil(length / step_nm);
    // The cap is applied before the cast, since converting a too large or infinite double is
    // undefined. A step of 0 on a line with length thus gives 20000.
    uint64_t n = q > 0 ? (q >= 20000 ? 20000 : static_cast<uint64_t>(q)) : 0;  // NaN and negatives give 0
    if (n < 9) n = 8;
    return n;
}

}  // namespace

// Distances count from the line's first end. If the first clear sample lies at 3 nm and the reach
// is 5, samples up to 8 nm are considered; blocked ones in between are skipped without ending the
// search.
std::vector<std::pair<double, double>> gate_clear_points(const GateLine& line, const Obstacles& obstacles,
                                                         double step_nm, double reach_nm) {
    std::vector<std::pair<double, double>> out;
    const double length = haversine_nm(line.a_lat, line.a_lon, line.b_lat, line.b_lon);
    const uint64_t n = interval_count(length, step_nm);
    std::optional<double> d0;
    for (uint64_t i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / static_cast<double>(n);
        const auto p = line_point_at(line, f);
        if (obstacles.blocked(p.first, p.second)) continue;
        const double d = f * length;
        if (!d0) d0 = d;
        if (d > *d0 + reach_nm) break;
        out.push_back(p);
    }
    return out;
}

std::vector<GateLine> gate_open_stretches(const GateLine& line, const Obstacles& obstacles, double step_nm) {
    std::vector<GateLine> out;
    const double length = haversine_nm(line.a_lat, line.a_lon, line.b_lat, line.b_lon);
    const uint64_t n = interval_count(length, step_nm);
    // Index of the first sample of the clear run now open, or none while in blocked water.
    std::optional<uint64_t> run;
    for (uint64_t i = 0; i <= n; ++i) {
        const auto p = line_point_at(line, static_cast<double>(i) / static_cast<double>(n));
        if (obstacles.blocked(p.first, p.second)) {
            // An open run began at an earlier sample, so i is at least 1 here and i - 1 cannot
            // wrap. With n = 8 and samples 3 and 4 blocked, the pieces are 0 to 2 and 5 to 8.
            if (run) line_piece(out, line, *run, i - 1, n);
            run.reset();
        } else if (!run) {
            run = i;
        }
    }
    // A run that reaches the end of the line meets no blocked sample to close it.
    if (run) line_piece(out, line, *run, n, n);
    return out;
}

std::vector<Gate> gate_alternatives(const Gate& gate, const Obstacles& obstacles, size_t count, double step_nm) {
    std::vector<GateLine> stretches;
    for (const auto& line : gate.lines) {
        auto s = gate_open_stretches(line, obstacles, step_nm);
        stretches.insert(stretches.end(), s.begin(), s.end());
    }
    if (stretches.empty()) return {gate};
    // Pairs of length and index, so that sorting moves no lines. The stretches of all the gate's
    // lines compete together, and equal lengths keep their order along the gate.
    std::vector<std::pair<double, size_t>> order;
    order.reserve(stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i)
        order.emplace_back(haversine_nm(stretches[i].a_lat, stretches[i].a_lon, stretches[i].b_lat, stretches[i].b_lon), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Gate> out;
    const size_t keep = std::min(std::max<size_t>(count, 1), order.size());
    for (size_t k = 0; k < keep; ++k) out.push_back(Gate{gate.name, {stretches[order[k].second]}});
    return out;
}

bool Obstacles::blocked(double lat, double lon) const {
    // A null pointer means that kind of obstacle is absent and blocks nothing.
    if (land && land->is_land(lat, lon)) return true;
    if (zones && zone_containing(*zones, lat, lon)) return true;
    return false;
}

}  // namespace orvane::route
