#pragma once
// The router's geometry on the sphere and its small conversions: angle normalisation, great-circle and
// rhumb-line distance and bearing, unit vectors, the short series for sines of small angles, the
// reading of a tack side and of the gybe rule, and Unix seconds to and from date-times.
//
// Positions are latitude and longitude in degrees (f64); longitudes may be unwrapped (outside
// -180..180). The Earth is a sphere of 3440.065 NM; local planes use 60.04046073261873 NM per degree.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/time.h"

namespace orvane::route {

inline constexpr double kEarthRadiusNm = 3440.065;
inline constexpr double kNmPerDegree = 60.04046073261873;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

// An angle in [0, 360). Values already there stay as they are; a not-a-number stays not-a-number.
inline double norm360(double a) {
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

// An angle in (-180, 180]: through [0, 360), values above 180 lose 360.
inline double norm180(double a) {
    if (a > -180 && a <= 180) return a;
    double r = norm360(a);
    return r > 180 ? r - 360 : r;
}

// The sine and cosine of a small angle (|h| <= 0.2 rad) by their series, as the step and the sector
// frames use them in place of library calls.
inline double series_sin(double h) {
    double h2 = h * h;
    return h * (1 - h2 / 6 * (1 - h2 / 20 * (1 - h2 / 42 * (1 - h2 / 72))));
}
inline double series_cos(double h) {
    double h2 = h * h;
    return 1 - h2 / 2 * (1 - h2 / 12 * (1 - h2 / 30 * (1 - h2 / 56)));
}
// The series within +-0.2 rad, the library beyond.
inline double small_sin(double h) { return std::abs(h) <= 0.2 ? series_sin(h) : std::sin(h); }
inline double small_cos(double h) { return std::abs(h) <= 0.2 ? series_cos(h) : std::cos(h); }

struct Vec3 {
    double x = 0, y = 0, z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
    bool operator==(const Vec3&) const = default;
};
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }

// (cos lat cos lon, cos lat sin lon, sin lat): x toward (0, 0), z toward the north pole.
Vec3 unit_vector(double lat, double lon);

// Great-circle distance (NM).
double haversine_nm(double lat1, double lon1, double lat2, double lon2);
// Initial great-circle bearing from the first point to the second, [0, 360).
double initial_bearing(double lat1, double lon1, double lat2, double lon2);
// The point reached from (lat, lon) along the great circle of initial bearing `bearing` after
// `distance_nm`; the longitude is the start's plus the change, not wrapped.
std::pair<double, double> destination_point(double lat, double lon, double bearing, double distance_nm);

struct Rhumb {
    double bearing = 0;   // [0, 360)
    double distance = 0;  // NM
};
// Along the rhumb line, the short way round (across the date line when shorter).
Rhumb rhumb_line(double lat1, double lon1, double lat2, double lon2);

// The Mercator ordinate of a latitude in degrees, ln(tan(lat/2 + 45 deg)), in radians.
inline double mercator(double lat_deg) { return std::log(std::tan(lat_deg * kDegToRad / 2 + kPi / 4)); }

// A longitude moved by whole turns to within 180 degrees of `reference`.
inline double unwrap_near(double lon, double reference) { return reference + norm180(lon - reference); }

// Tack side of a text: 0 port ("p", "port", "babord", "bâbord"), 1 starboard ("s", "stbd", "starboard",
// "tribord"), 2 anything else. Blanks around are ignored and ASCII letters compared in lower case.
uint8_t parse_side(std::string_view text);

// The gybe rule of a text: 0 the end-angle rule ("end", "game", "endAngle"), 1 the turn rule ("turn");
// case, blanks, '-' and '_' ignored. None for any other text (the endpoint answers
// "bad gybeRule {}: endAngle or turn").
std::optional<uint8_t> parse_gybe_rule(std::string_view text);

struct UnixSeconds {
    int64_t whole = 0;  // floor of the time in seconds
    double value = 0;   // with the fraction
};
UnixSeconds seconds_from_datetime(core::Instant t);
// Rounded to whole milliseconds (half away from zero); not-a-number gives the epoch, values beyond
// 64-bit milliseconds saturate, and a day outside the calendar's range gives 1970-01-01T00:00:00.
core::Instant datetime_from_seconds(double seconds);

}  // namespace orvane::route
