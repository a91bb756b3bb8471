/*
 * Spherical geometry and text and time conversions for the router. Each function is a pure
 * calculation on its arguments: angles come in as degrees, are worked in radians, and go out as
 * degrees or nautical miles. rhumb_line measures in the Mercator plane and the other distance and
 * bearing functions on the great circle. The parsers reduce a text to one spelling before
 * comparing it.
 */
#include "route/geodesy.h"

#include <algorithm>
#include <string>

#include "core/text.h"

namespace orvane::route {

Vec3 unit_vector(double lat, double lon) {
    double p = lat * kDegToRad, l = lon * kDegToRad;
    double cp = std::cos(p);
    return {cp * std::cos(l), cp * std::sin(l), std::sin(p)};
}

double haversine_nm(double lat1, double lon1, double lat2, double lon2) {
    double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    double dp = (lat2 - lat1) * kDegToRad, dl = (lon2 - lon1) * kDegToRad;
    double s1 = std::sin(dp / 2), s2 = std::sin(dl / 2);
    double h = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
    // Rounding can lift the root slightly above 1 for nearly opposite points, where asin would
    // give not-a-number.
    return 2 * std::asin(std::min(1.0, std::sqrt(h))) * kEarthRadiusNm;
}

double initial_bearing(double lat1, double lon1, double lat2, double lon2) {
    double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad, dl = (lon2 - lon1) * kDegToRad;
    double y = std::sin(dl) * std::cos(p2);
    double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    return norm360(std::atan2(y, x) * kRadToDeg);
}

std::pair<double, double> destination_point(double lat, double lon, double bearing, double distance_nm) {
    double p1 = lat * kDegToRad, b = bearing * kDegToRad, d = distance_nm / kEarthRadiusNm;
    double sp2 = std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b);
    double p2 = std::asin(std::clamp(sp2, -1.0, 1.0));
    // The change lies within half a turn and is added to the start, so 120.08 NM due east from
    // longitude 179 on the equator ends near 181, not -179.
    double dl = std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * sp2);
    return {p2 * kRadToDeg, lon + dl * kRadToDeg};
}

Rhumb rhumb_line(double lat1, double lon1, double lat2, double lon2) {
    double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
    double dl = norm180(lon2 - lon1) * kDegToRad;
    double dp = p2 - p1;
    double dpsi = mercator(lat2) - mercator(lat1);
    // Along a parallel dp / dpsi tends to 0 / 0, so its limit, the cosine of the latitude, stands
    // in: 10 degrees of longitude at 60 N count as 5, about 300.2 NM.
    double q = std::abs(dpsi) > 1e-12 ? dp / dpsi : std::cos(p1);
    Rhumb r;
    r.bearing = norm360(std::atan2(dl, dpsi) * kRadToDeg);
    r.distance = std::sqrt(q * q * dl * dl + dp * dp) * kEarthRadiusNm;
    return r;
}

uint8_t parse_side(std::string_view text) {
    std::string t = core::ascii_lower(core::trim_unicode(text));
    // The literal is split because a hex escape would otherwise swallow the following 'b' as
    // another digit.
    if (t == "p" || t == "port" || t == "babord" || t == "b\xc3\xa2" "bord") return 0;
    if (t == "s" || t == "stbd" || t == "starboard" || t == "tribord") return 1;
    return 2;
}

std::optional<uint8_t> parse_gybe_rule(std::string_view text) {
    std::string lower = core::ascii_lower(core::trim_unicode(text));
    std::string t;
    for (char c : lower)
        if (c != ' ' && c != '-' && c != '_') t.push_back(c);
    if (t == "end" || t == "game" || t == "endangle") return 0;
    if (t == "turn") return 1;
    return std::nullopt;
}

UnixSeconds seconds_from_datetime(core::Instant t) {
    return {t.unix_seconds(), static_cast<double>(t.unix_seconds()) + t.subsec_nanos() * 1e-9};
}

core::Instant datetime_from_seconds(double seconds) {
    int64_t ms;
    double r = std::round(seconds * 1000);
    if (std::isnan(r))
        ms = 0;
    else if (r >= 9223372036854775807.0)
        ms = INT64_MAX;
    else if (r <= -9223372036854775808.0)
        ms = INT64_MIN;
    else
        ms = static_cast<int64_t>(r);
    int64_t secs = ms / 1000, rem = ms % 1000;
    // Division truncates toward zero, but the fraction must not be negative: -1500 ms gives -1 and
    // -500, corrected to -2 s plus 500 ms.
    if (rem < 0) {
        rem += 1000;
        secs -= 1;
    }
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    static const int64_t first_day = core::days_from_civil(-262144, 1, 1);
    static const int64_t last_day = core::days_from_civil(262143, 12, 31);
    if (days < first_day || days > last_day) return core::Instant::from_unix(0);
    return core::Instant::from_unix(secs, static_cast<uint32_t>(rem) * 1'000'000);
}

}  // namespace orvane::route
