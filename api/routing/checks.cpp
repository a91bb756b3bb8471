/*
 * Turns the values of a route request into what the router takes, or into an error answer that
 * names the field at fault. Nothing is kept between calls: each function works from its arguments
 * alone, and what must agree is passed along. The race is looked up once and then serves both the
 * marks and the zones. The waypoint count before the destination has to be range-checked before
 * the marks are built with it, and the built course then decides which circles are tested against
 * land. Within a function the first failing test gives the answer, so the order of the tests is
 * part of the behaviour.
 */
#include "api/routing/checks.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/number.h"
#include "core/time.h"
#include "route/gate.h"
#include "route/geodesy.h"
#include "route/water.h"

namespace orvane::api::routing {

namespace {

// The codes are 0, 1 and 2. Any leaves the switch to reach the last return, and so would a side
// added later without a case of its own.
uint8_t side_of(boat::GateSide side) {
    switch (side) {
        case boat::GateSide::Port:
            return 0;
        case boat::GateSide::Starboard:
            return 1;
        case boat::GateSide::Any:
            break;
    }
    return 2;
}

// The race's gate of a group as a mark: named after the first line that has a name, else "gate {g}".
std::optional<route::Gate> race_gate(const boat::Race& race, uint32_t group) {
    std::vector<route::GateSegment> segments;
    // The fields are filled by position, so this list has to follow the order of GateSegment's
    // members: latitude before longitude, for both ends of the line.
    for (const boat::RaceGate* g : boat::Race::gates_of_group(race, group))
        segments.push_back({g->name, g->from.lat, g->from.lon, g->to.lat, g->to.lon, side_of(g->side), g->rhumb});
    return route::build_gate(group, segments);
}

// The time text with +00:00 in place of Z.
std::string offset_text(core::Instant t) {
    std::string s = core::format_rfc3339(t);
    // So 18:00:00Z becomes 18:00:00+00:00. The test for empty comes first because back() on an
    // empty string is undefined; a text with another ending is left as it is.
    if (!s.empty() && s.back() == 'Z') s.replace(s.size() - 1, 1, "+00:00");
    return s;
}

// Both ends count as inside. A NaN fails both comparisons and is therefore refused by the callers.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// A circle whose centre is on land: where the search aims at it, or none; `unreached` when the
// circle lies within the stand-in's reach and no water at all lies there (the search would sail the
// route's whole length and never end in it). Narrow water only (a river, a fjord) has no stand-in
// but is not refused: the search goes as close as it lets.
struct Ashore {
    std::optional<StandIn> stand_in;
    bool unreached = false;
};

std::optional<Ashore> ashore(const route::LandIndex& land, double lat, double lon, double radius) {
    if (!land.is_land(lat, lon)) return std::nullopt;
    Ashore a;
    if (const auto in = route::WaterField::stand_in(land, lat, lon))
        a.stand_in = StandIn{in->first, in->second, route::haversine_nm(lat, lon, in->first, in->second)};
    else
        a.unreached = radius <= route::WaterField::kStandInNm && !route::WaterField::water_within_reach(land, lat, lon);
    return a;
}

std::string no_water(const route::LandIndex& land) {
    return fmt::format("is on land with no water within {} NM ({})", core::format_number(route::WaterField::kStandInNm),
                       land.source());
}

}  // namespace

ApiResult<void> check_course_positions(const wire::Position& from, const wire::Position& to,
                                       std::span<const wire::Via> waypoints) {
    // The count is tested before any position, so a list of 21 is refused whatever its coordinates
    // are.
    if (waypoints.size() > 20) return refuse(fmt::format("{} waypoints: {} at most", waypoints.size(), 20));
    ORVANE_TRY_STATUS(check_position("from", from.lat, from.lon));
    ORVANE_TRY_STATUS(check_position("to", to.lat, to.lon));
    for (const wire::Via& v : waypoints) ORVANE_TRY_STATUS(check_position("via", v.lat, v.lon));
    return {};
}

std::vector<NamedPoint> course_points(const wire::Position& from, const wire::Position& to,
                                      std::span<const wire::Via> waypoints) {
    // The order is start, destination, waypoints, which is not the sailing order. Waypoints after
    // the destination and those that name gates are included too.
    std::vector<NamedPoint> points{{"start", from.lat, from.lon}, {"destination", to.lat, to.lon}};
    for (const wire::Via& v : waypoints) points.push_back({"waypoint", v.lat, v.lon});
    return points;
}

ApiResult<double> check_radius(std::string_view name, std::optional<double> value) {
    const double r = value.value_or(0.1);
    // Written as the accepted range, so that a NaN, which fails both comparisons, falls through to
    // the refusal.
    if (r >= 0.01 && r <= 500) return r;
    return refuse(fmt::format("bad {} {}: 0.01 to 500 NM", name, core::format_number(r)));
}

ApiResult<std::optional<boat::Race>> find_race(const RaceFinder& races, const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    std::optional<boat::Race> race;
    if (races) race = races(*id);
    if (!race) return std::unexpected(ApiError::not_found(fmt::format("no race {} (GET /api/races lists them)", *id)));
    return race;
}

ApiResult<uint64_t> check_dest_after(std::optional<uint64_t> dest_after, size_t waypoints) {
    // With three waypoints, an absent value gives 3 (all before the destination), 0 puts all three
    // after it, and 4 is refused.
    const uint64_t n = dest_after.value_or(waypoints);
    if (n > waypoints)
        return refuse(
            fmt::format("destAfter {}: 0 to {} (the waypoints and gates before the destination)", n, waypoints));
    return n;
}

// Walks the waypoints once. Each accepted one adds an entry to `waypoints`, but only those still
// to be sailed before the destination add a mark. With gates 1 (passed), 2 and 3 and `dest_after`
// 2, the marks are gate 2 and the destination circle, while gate 3 goes to `gates_after`.
ApiResult<CourseMarks> build_marks(const boat::Race* race, std::span<const wire::Via> waypoints, uint64_t dest_after,
                                   double via_radius, double radius, double to_lat, double to_lon) {
    CourseMarks out;
    std::optional<uint32_t> last_passed_group;
    // Wider than the 32-bit group numbers, so -1 can't equal a real group. It is read after the
    // loop to tell whether the course already ends in the race's last gate.
    int64_t last_mark_gate = -1;  // the group of the last appended mark when it is a gate, else -1

    for (size_t i = 0; i < waypoints.size(); ++i) {
        const wire::Via& v = waypoints[i];
        const bool beyond = i >= dest_after;
        if (!race) {
            if (v.gate) return refuse(fmt::format("a waypoint names gate {} without a race: give `race`", *v.gate));
            if (v.passed) return refuse("a waypoint is passed: `passed` is for a race's gate");
            if (!beyond) out.marks.emplace_back(route::CircleMark{v.lat, v.lon, via_radius});
            out.waypoints.push_back({.beyond = beyond});
            continue;
        }
        if (!v.gate) {
            if (v.passed) return refuse("a waypoint is passed: `passed` is for a race's gate");
            if (!beyond) {
                out.marks.emplace_back(route::CircleMark{v.lat, v.lon, via_radius});
                // A circle after a gate means the gate no longer ends the course, so the
                // destination must get a mark of its own below.
                last_mark_gate = -1;
            }
            out.waypoints.push_back({.beyond = beyond});
            continue;
        }
        const uint32_t g = *v.gate;
        std::optional<route::Gate> gate = race_gate(*race, g);
        if (!gate)
            return refuse(fmt::format("the race {} has no gate {} (its gates: [{}])", race->id, g,
                                   fmt::join(boat::Race::groups(*race), ", ")));
        // Looks at the whole list, earlier and later waypoints alike, so a contradiction is found
        // at the gate's first mention. Naming a gate twice with the same `passed` is accepted.
        for (const wire::Via& other : waypoints)
            if (other.gate == g && other.passed != v.passed)
                return refuse(fmt::format("gate {} is both passed and to pass", g));
        // Copies the gate's name before the branches below move the gate away.
        MarkFacts facts{.gate = MarkFacts::GateName{g, gate->name}, .passed = v.passed, .beyond = beyond};
        if (v.passed) {
            // The highest group wins whatever the order of the list: passed gates 3, 7, 5 leave 7.
            if (!last_passed_group || g > *last_passed_group) {
                last_passed_group = g;
                out.last_passed = *gate;
            }
        } else if (!beyond) {
            out.marks.emplace_back(std::move(*gate));
            last_mark_gate = g;
        } else if (out.gates_after.empty()) {
            out.gates_after.emplace_back(std::move(*gate));
        }
        out.waypoints.push_back(std::move(facts));
    }

    out.dest_radius = radius;
    bool finish_gate = false;
    // Near means less than 0.001 degrees on each axis, about 0.06 NM of latitude. The longitude
    // difference goes through norm180 so that two points either side of the 180th meridian still
    // compare as close.
    if (race && std::fabs(race->finish.lat - to_lat) < 0.001 &&
        std::fabs(route::norm180(to_lon - race->finish.lon)) < 0.001) {
        // At the race's finish the request's radius gives way to the race's own, or to 1 NM when
        // the race has none or one that is not positive.
        out.dest_radius = race->finish_radius_nm && *race->finish_radius_nm > 0 ? *race->finish_radius_nm : 1.0;
        const std::optional<uint32_t> last = boat::Race::last_group(*race);
        // The finish is a gate only if the race's last group is also the last mark appended. Then
        // marks.back() is sure to hold a Gate, which std::get needs, as it throws on any other
        // alternative.
        if (last && last_mark_gate == int64_t{*last}) {
            out.finish_gate = std::get<route::Gate>(out.marks.back());
            finish_gate = true;
        }
    }
    // Adds the destination circle unless the finishing gate already stands for it, so a successful
    // result has at least one mark.
    if (!finish_gate) out.marks.emplace_back(route::CircleMark{to_lat, to_lon, out.dest_radius});
    return out;
}

ApiResult<std::optional<StandIn>> check_marks_ashore(const route::LandIndex* land, std::span<const wire::Via> waypoints,
                                                     uint64_t dest_after, double via_radius, const CourseMarks& course,
                                                     double to_lat, double to_lon) {
    if (!land) return std::nullopt;
    std::optional<StandIn> dest;
    if (!course.finish_gate) {
        if (const auto a = ashore(*land, to_lat, to_lon, course.dest_radius)) {
            if (a->unreached)
                return refuse(fmt::format("the destination {:.4f}, {:.4f} {}", to_lat, to_lon, no_water(*land)));
            dest = a->stand_in;
        }
    }
    for (size_t i = 0; i < waypoints.size() && i < dest_after; ++i) {
        const wire::Via& v = waypoints[i];
        if (v.gate) continue;
        if (const auto a = ashore(*land, v.lat, v.lon, via_radius); a && a->unreached)
            return refuse(fmt::format("waypoint {} at {:.4f}, {:.4f} {}", i + 1, v.lat, v.lon, no_water(*land)));
    }
    return dest;
}

std::string zone_name_suffix(const std::optional<std::string>& name) {
    return name ? fmt::format(" ({})", *name) : std::string();
}

ApiResult<std::shared_ptr<const std::vector<route::RestrictedZone>>> check_race_zones(const boat::Race* race, double lat,
                                                                                     double lon) {
    // A null pointer is a success here and means no zones, so callers must test it before use.
    if (!race || race->zones.empty()) return nullptr;
    auto zones = std::make_shared<std::vector<route::RestrictedZone>>();
    for (const boat::RaceZone& z : race->zones) {
        route::RaceZone rz{z.name, {}};
        for (const boat::LatLon& p : z.points) rz.points.push_back({p.lat, p.lon});
        zones->push_back(route::RestrictedZone::from_race_zone(rz));
    }
    // Tested on the converted zones, the same objects that are handed back, so the start is judged
    // by the shapes the caller receives.
    if (const route::RestrictedZone* z = route::zone_containing(*zones, lat, lon))
        return refuse(fmt::format("the boat's position {:.4f}, {:.4f} is inside one of the race's zones{}", lat, lon,
                                  zone_name_suffix(z->name)));
    return zones;
}

ApiResult<double> check_days(std::optional<double> value) {
    const double days = value.value_or(5);
    if (days > 0 && days <= 16) return days;
    return refuse(fmt::format("bad days {}: more than 0, at most 16", core::format_number(days)));
}

ApiResult<uint8_t> parse_gybe_rule(std::optional<std::string_view> text) {
    if (!text) return uint8_t{0};
    // The qualifier is needed: without it the name would find this function itself and not the
    // router's.
    if (auto rule = route::parse_gybe_rule(*text)) return *rule;
    return refuse(fmt::format("bad gybeRule {}: endAngle or turn", *text));
}

ApiResult<IsochroneMode> parse_isochrone_mode(std::optional<std::string_view> text) {
    // Only an absent text means the default; an empty text that was given is refused below.
    if (!text || *text == "hourly") return IsochroneMode::Hourly;
    if (*text == "all") return IsochroneMode::All;
    if (*text == "none") return IsochroneMode::None;
    return refuse(fmt::format("bad isochrones {}: hourly, all or none", *text));
}

Switches switches_of(uint8_t gybe_rule, std::optional<bool> clamp, std::optional<bool> simple,
                     std::optional<bool> no_stamina) {
    const bool s = simple.value_or(false);
    return {.gybe_rule = gybe_rule,
            .clamp = clamp.value_or(true),
            .simple = s,
            .stamina_on = !s && !no_stamina.value_or(false)};
}

ApiError settings_error(std::string_view text) { return ApiError::bad_request(fmt::format("settings.{}", text)); }

uint64_t clamp_sector_base(uint64_t value, uint64_t maximum) {
    // The inner max keeps the upper bound from falling below 36, where std::clamp would be
    // undefined. A maximum of 20 therefore gives 36.
    return std::clamp<uint64_t>(value, 36, std::max<uint64_t>(maximum, 36));
}

// Works on its own copy of the options, so a refusal halfway leaves the caller's untouched. The
// order matters: steps come before refine, which works on the options as the new steps left them.
ApiResult<route::RouteOptions> apply_settings(route::RouteOptions o, const wire::SettingsBody& s) {
    if (s.steps) {
        std::vector<route::StepRequest> tiers;
        tiers.reserve(s.steps->size());
        for (const auto& [end, minutes] : *s.steps) tiers.push_back({end, minutes});
        auto stepped = o.with_steps(tiers);
        if (!stepped) return std::unexpected(settings_error(stepped.error().message()));
        o = std::move(*stepped);
    }
    if (s.refine) {
        if (!within(*s.refine, 0.25, 8)) return refuse("settings.refine: 0.25 to 8");
        o = o.refined(*s.refine);
    }
    if (s.max_sectors) o = o.with_sectors(std::clamp<uint64_t>(*s.max_sectors, 36, 12000));
    // Read after with_sectors, so the base is held to the maximum in force by then. The options'
    // own value goes through the clamp too when the body gives none.
    o.sectors = clamp_sector_base(s.sectors.value_or(o.sectors), o.max_sectors);
    const uint64_t labels = s.labels.value_or(o.labels);
    // Brought into 1 to 16 without a refusal: 0 becomes 1 and 40 becomes 16.
    o.labels = labels == 0 ? 1 : std::min<uint64_t>(labels, 16);
    if (s.tack_key) o.tack_key = *s.tack_key;
    o.fan = std::clamp(s.fan.value_or(o.fan), 10.0, 180.0);
    if (s.box_margin) {
        if (!within(*s.box_margin, 1, 180)) return refuse("settings.boxMargin: 1 to 180 degrees");
        o.box_margin = *s.box_margin;
    }
    // Copied with no test for presence, unlike the rows around them, so whatever limits the
    // options carried are replaced.
    o.lat_min = s.lat_min;
    o.lat_max = s.lat_max;
    if (s.substep) {
        // Zero is let in apart from the range, so 0.5 is refused. The body gives minutes and the
        // options take seconds: 30 becomes 1800.
        if (!(*s.substep == 0 || within(*s.substep, 1, 720)))
            return refuse("settings.substep: 0 (none) or 1 to 720 minutes");
        o.substep = *s.substep * 60;
    }
    if (s.order_cost) {
        if (!within(*s.order_cost, 0, 5)) return refuse("settings.orderCost: 0 to 5 NM");
        o.order_cost = *s.order_cost;
    }
    if (s.whole_degrees) o.whole_degrees = *s.whole_degrees;
    if (s.midpoint) o.midpoint = *s.midpoint;
    if (s.course) o.course = *s.course;
    if (s.mark_step) {
        if (!within(*s.mark_step, 0, 60)) return refuse("settings.markStep: 0 (the schedule's steps) to 60 minutes");
        o.mark_step = *s.mark_step * 60;
    }
    return o;
}

ApiResult<NightFacts> check_night(const wire::NightBody& night, double start, double end) {
    if (night.windows.size() > 64) return refuse(fmt::format("night: {} windows, {} at most", night.windows.size(), 64));
    if (night.orders && *night.orders > 15)
        return refuse("night.orders: 0 to 15 (the game's programmed points), or null for any number");
    NightFacts out{.orders = night.orders};
    std::optional<double> previous_to;
    for (const wire::WindowBody& w : night.windows) {
        const double from = w.from.unix_f64(), to = w.to.unix_f64();
        if (from >= to) return refuse(fmt::format("night: the window from {} ends before it starts", offset_text(w.from)));
        // 172800 seconds are 48 hours; a window of exactly that length passes.
        if (to - from > 172800)
            return refuse(fmt::format("night: the window from {} is longer than 48 hours", offset_text(w.from)));
        // Compared with the window before it in the request, even one dropped as outside the
        // route, so the whole list must be in order. A window may start at the very second the
        // last one ended.
        if (previous_to && *previous_to > from) return refuse("night: the windows must come in time order, and apart");
        previous_to = to;
        // A window that only touches the route, ending at `start` or beginning at `end`, is left
        // out. One that overlaps is kept whole, not cut to the route's times.
        if (from < end && to > start) out.windows.push_back({from, to});
    }
    return out;
}

}  // namespace orvane::api::routing
