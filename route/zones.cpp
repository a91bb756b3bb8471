#include "route/zones.h"

#include <algorithm>
#include <cmath>

#include "route/land.h"

namespace orvane::route {

namespace {

double norm360(double a) {
    if (a >= 0 && a < 360) return a;
    if (a >= -360 && a < 0) {
        double r = a + 360;
        return r >= 360 ? 0 : r;
    }
    if (a >= 360 && a < 720) return a - 360;
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360;
    return r >= 360 ? 0 : r;
}

double norm180(double a) {
    if (a > -180 && a <= 180) return a;
    double r = norm360(a);
    return r > 180 ? r - 360 : r;
}

}  // namespace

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
        const double l = c + norm180(lon - c);
        if (lat >= z.lat_min && l <= z.lon_max && l >= z.lon_min && lat <= z.lat_max && point_in_polygon(z.polygon, l, lat))
            return &z;
    }
    return nullptr;
}

bool zone_blocks_segment(const RestrictedZone& zone, double lat1, double lon1, double lat2, double lon2) {
    const double c = (zone.lon_min + zone.lon_max) / 2;
    const double a = c + norm180(lon1 - c);
    const double b = a + norm180(lon2 - a);
    if (zone.lat_min > std::max(lat1, lat2) || zone.lat_max < std::min(lat1, lat2) || zone.lon_min > std::max(a, b) ||
        zone.lon_max < std::min(a, b))
        return false;
    if (point_in_polygon(zone.polygon, b, lat2)) return true;
    const size_t n = zone.polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& e1 = zone.polygon[i];
        const auto& e2 = zone.polygon[(i + 1) % n];
        if (segment_touches(a, lat1, b, lat2, e1[0], e1[1], e2[0], e2[1])) return true;
    }
    return false;
}

bool Obstacles::blocked(double lat, double lon) const {
    if (land && land->is_land(lat, lon)) return true;
    if (zones && zone_containing(*zones, lat, lon)) return true;
    return false;
}

}  // namespace orvane::route
