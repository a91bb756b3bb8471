#pragma once
// The route request's own checks, each answering 400 (or 404 for an unknown race) with a message
// that names the field and the value and says what is allowed: the waypoints, the radii, the race and
// its zones, the course marks, the days, the night rules, the search settings and the boat-model
// switches. The checks it shares with the projections and the sail plan are the
// departure's (departure.h). Every function here is pure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.h"
#include "api/routing/answer.h"
#include "api/routing/departure.h"
#include "api/routing/held.h"
#include "api/wire/route_body.h"
#include "boat/races.h"
#include "route/options.h"
#include "route/request.h"
#include "route/zones.h"

namespace orvane::api::routing {

// At most 20 waypoints; then `from`, `to` and each waypoint checked as positions ("from", "to", "via").
ApiResult<void> check_course_positions(const wire::Position& from, const wire::Position& to,
                                       std::span<const wire::Via> waypoints);
// The points a regional model must hold: the start, the destination and each waypoint.
std::vector<NamedPoint> course_points(const wire::Position& from, const wire::Position& to,
                                      std::span<const wire::Via> waypoints);

// Absent: 0.1 NM; else 0.01 to 500 NM, or 400 "bad {name} {value}: 0.01 to 500 NM".
ApiResult<double> check_radius(std::string_view name, std::optional<double> value);

// None without `race`; else the race store's copy, or 404 "no race {} (GET /api/races lists them)"
// (always so where no race finder is bound).
ApiResult<std::optional<boat::Race>> find_race(const RaceFinder& races, const std::optional<std::string>& id);

// Absent: all the waypoints come before the destination; else 0 to their number, or 400 "destAfter {}:
// 0 to {} (the waypoints and gates before the destination)".
ApiResult<uint64_t> check_dest_after(std::optional<uint64_t> dest_after, size_t waypoints);

// The course: the waypoints before the destination (circles, or the race's gates still to pass), the
// destination (a circle, or the race's finishing gate), with what the answer says of each waypoint.
struct CourseMarks {
    std::vector<route::Mark> marks;          // in order, the destination last
    std::vector<MarkFacts> waypoints;        // one per waypoint of the body
    std::vector<route::Mark> gates_after;    // the first gate still to pass after the destination
    std::optional<route::Mark> last_passed;  // the passed gate of the highest number
    std::optional<route::Gate> finish_gate;  // the gate that ends the course at the race's finish
    double dest_radius = 0;                  // NM
};
// `dest_after` (0 to the number of waypoints) and the radii already checked.
ApiResult<CourseMarks> build_marks(const boat::Race* race, std::span<const wire::Via> waypoints, uint64_t dest_after,
                                   double via_radius, double radius, double to_lat, double to_lon);

// With a land index, the course's circles on land as the search aims at them: each at its stand-in,
// the nearest open water within route::WaterField::kStandInNm. One that has none, and whose circle
// reaches no farther than that, has no water a route could end in: it is refused before any search,
// the destination first, then the waypoints before it in order (gates are not circles), with 400
// "the destination {lat:.4}, {lon:.4} is on land with no water within 60 NM ({source})" or "waypoint
// {n} at {lat:.4}, {lon:.4} is on land with no water within 60 NM ({source})", n counted from 1.
// Answers the destination's stand-in when it is a circle on land that has one.
ApiResult<std::optional<StandIn>> check_marks_ashore(const route::LandIndex* land, std::span<const wire::Via> waypoints,
                                                     uint64_t dest_after, double via_radius, const CourseMarks& course,
                                                     double to_lat, double to_lon);

// " ({name})" for a named zone, "" for one without a name.
std::string zone_name_suffix(const std::optional<std::string>& name);

// The race's zones as the router's (none without a race or zones), with the start outside each: 400
// "the boat's position {lat:.4}, {lon:.4} is inside one of the race's zones{ (name)}".
ApiResult<std::shared_ptr<const std::vector<route::RestrictedZone>>> check_race_zones(const boat::Race* race, double lat,
                                                                                     double lon);

// Absent: 5; else more than 0 and at most 16, or 400 "bad days {}: more than 0, at most 16".
ApiResult<double> check_days(std::optional<double> days);

// Absent: 0 (end angle); else the router's reading, or 400 "bad gybeRule {}: endAngle or turn".
ApiResult<uint8_t> parse_gybe_rule(std::optional<std::string_view> text);
// Absent: hourly; exactly "hourly", "all" or "none"; else 400 "bad isochrones {}: hourly, all or none".
ApiResult<IsochroneMode> parse_isochrone_mode(std::optional<std::string_view> text);
// clamp true and simple false when absent; stamina unless simple or noStamina.
Switches switches_of(uint8_t gybe_rule, std::optional<bool> clamp, std::optional<bool> simple,
                     std::optional<bool> no_stamina);

// The body's settings laid onto the options, row by row in a fixed order; ranges refused with
// "settings.{key}: ..." texts, sector counts, labels and the fan clamped.
ApiResult<route::RouteOptions> apply_settings(route::RouteOptions options, const wire::SettingsBody& settings);
// 400 "settings.{text}" around the step tiers' refusal.
ApiError settings_error(std::string_view text);
// Into [36, maximum].
uint64_t clamp_sector_base(uint64_t value, uint64_t maximum);

// At most 64 windows and 15 orders, each window in time order, apart, not empty and at most 48 h; the
// windows that overlap (start, end) are kept, in order.
ApiResult<NightFacts> check_night(const wire::NightBody& night, double start, double end);

}  // namespace orvane::api::routing
