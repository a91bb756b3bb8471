/*
 * Writes a computed route as the JSON answer, and cuts a shorter record for the route log out of
 * that same text. `write_route_json` appends the members in a fixed order, handing the larger ones
 * to the writers above it, and notes where the isochrones begin and end. `route_log_record` later
 * uses those two offsets to leave them out without parsing anything. Isochrones of a route still
 * being computed have a writer of their own, which thins the lines in the same way.
 */
#include "api/routing/answer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "boat/options.h"
#include "core/number.h"
#include "core/time.h"
#include "route/geodesy.h"
#include "route/isochrone_index.h"
#include "route/summary.h"

namespace orvane::api::routing {

namespace {

// Applied to the larger of the longitude and latitude differences; in latitude it is 1.2 nautical
// miles.
constexpr double kThinning = 0.02;  // degrees

bool autosail(uint16_t options) { return (options & boat::kAutosail) != 0; }

// Longitude comes first, as in the polyline's pairs, unlike the mark positions in `write_via`.
// Four decimals are about 11 m of latitude.
void write_piece(core::json::Writer& w, const route::Polyline& piece) {
    w.begin_array();
    for (const auto& [lon, lat] : piece) write_lon_lat(w, lon, lat, 4);
    w.end_array();
}

// Distance is the sum of the rhumb lines between neighbouring points, so a route of one point or
// none has 0. One point can count as both a tack and a sail change. The penalty adds up each
// point's `charged`, not its `penalty`.
void write_summary(core::json::Writer& w, const std::vector<route::RoutePoint>& points, uint16_t options) {
    double distance = 0;
    uint64_t tacks = 0, gybes = 0, sail_changes = 0;
    double penalty = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const route::RoutePoint& p = points[i];
        if (i > 0) distance += route::rhumb_line(points[i - 1].lat, points[i - 1].lon, p.lat, p.lon).distance;
        tacks += (p.manoeuvres & route::kTack) ? 1 : 0;
        gybes += (p.manoeuvres & route::kGybe) ? 1 : 0;
        sail_changes += (p.manoeuvres & route::kSailChange) ? 1 : 0;
        penalty += p.charged;
    }
    w.begin_object();
    write_rounded(w, "distance", distance, 1);
    // An infinite limit, so no point of the route lies beyond it.
    w.member("orders", route::count_changes_before(points, autosail(options), std::numeric_limits<double>::infinity()));
    w.member("tacks", tacks);
    w.member("gybes", gybes);
    w.member("sailChanges", sail_changes);
    write_rounded(w, "penaltySeconds", penalty, 0);
    // An empty route has no last point to read, so a value that is not a number goes in its place.
    write_rounded(w, "staminaEnd", points.empty() ? std::numeric_limits<double>::quiet_NaN() : points.back().stamina,
                  1);
    w.end_object();
}

void write_stats(core::json::Writer& w, const route::RouteResult& r) {
    w.begin_object();
    w.member("steps", r.steps);
    w.member("candidates", r.candidates);
    w.member("nodes", r.nodes);
    write_rounded(w, "millis", r.millis, 1);
    w.end_object();
}

bool arrived(const route::RouteResult& r) { return r.end_reason == route::EndReason::Arrived; }

// The caller must have checked that `facts.night` is set, since it is read without a test. The
// comparison members `without` and `cost` appear only when a second result was given.
void write_night(core::json::Writer& w, const route::RouteResult& result, const RouteFacts& facts) {
    const NightFacts& night = *facts.night;
    const route::OrderCounts counts =
        route::count_changes_in_windows(night.windows, result.points, autosail(facts.options));
    w.begin_object();
    w.key("windows");
    write_windows(w, night.windows);
    w.member("orders", night.orders);
    w.member("ordersInside", counts.inside);
    w.member("sailChangesInside", counts.sail_changes);
    if (const route::RouteResult* other = facts.without) {
        w.key("without").begin_object();
        w.member("status", route::end_reason_name(other->end_reason));
        write_time(w, "end", other->end);
        write_rounded(w, "hours", (other->end - other->start) / 3600, 3);
        write_rounded(w, "toGo", other->to_go, 1);
        w.end_object();

        // The cost takes one of three shapes, depending on which of the two routes arrived, as
        // times compare fairly only when both did. Readers have to look at which keys are present.
        w.key("cost").begin_object();
        if (arrived(result) && arrived(*other)) {
            // Positive when this route arrives later than the other: an end 5,400 s after it gives
            // 90 minutes.
            write_rounded(w, "minutes", (result.end - other->end) / 60, 1);
        } else if (arrived(result) != arrived(*other)) {
            // Only one of them arrived, so neither a time nor a distance compares them; the two
            // flags tell which.
            w.member("arrives", arrived(result));
            w.member("arrivesByHand", arrived(*other));
        } else {
            // Neither arrived: the difference in distance left, positive when this route ended
            // farther from the destination.
            write_rounded(w, "toGo", result.to_go - other->to_go, 1);
        }
        w.end_object();
    }
    w.end_object();
}

}  // namespace

void write_time(core::json::Writer& w, double t) { w.value(core::format_rfc3339_unix(t)); }

void write_rounded(core::json::Writer& w, double v, int k) { w.value(core::round_to(v, k)); }

void write_lon_lat(core::json::Writer& w, double lon, double lat, int k) {
    w.begin_array();
    write_rounded(w, lon, k);
    write_rounded(w, lat, k);
    w.end_array();
}

void write_time(core::json::Writer& w, std::string_view key, double t) {
    w.key(key);
    write_time(w, t);
}

void write_rounded(core::json::Writer& w, std::string_view key, double v, int k) {
    w.key(key);
    write_rounded(w, v, k);
}

// One point can carry several flags, so the result holds from none to three names, in this fixed
// order.
std::vector<std::string_view> manoeuvre_kinds(uint8_t flags) {
    std::vector<std::string_view> out;
    if (flags & route::kTack) out.push_back("tack");
    if (flags & route::kGybe) out.push_back("gybe");
    if (flags & route::kSailChange) out.push_back("sailChange");
    return out;
}

// Writes the same names in the same order as `manoeuvre_kinds`, without building a vector for each
// point. A change to one belongs in the other too.
void write_manoeuvre_kinds(core::json::Writer& w, uint8_t flags) {
    w.begin_array();
    if (flags & route::kTack) w.value("tack");
    if (flags & route::kGybe) w.value("gybe");
    if (flags & route::kSailChange) w.value("sailChange");
    w.end_array();
}

route::Polyline thin_line(const route::Polyline& line, double threshold) {
    route::Polyline out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const auto& p = line[i];
        // Both ends stay however close they are, so a closed line still closes and a short one
        // does not vanish.
        if (out.empty() || i + 1 == line.size()) {
            out.push_back(p);
            continue;
        }
        const double da = std::fabs(p.first - out.back().first);
        const double db = std::fabs(p.second - out.back().second);
        // A difference that is not a number takes no part; both not numbers: the point is dropped.
        double larger = std::numeric_limits<double>::quiet_NaN();
        if (!std::isnan(da)) larger = da;
        if (!std::isnan(db) && (std::isnan(larger) || db > larger)) larger = db;
        if (!std::isnan(larger) && larger >= threshold) out.push_back(p);
    }
    return out;
}

void write_route_points(core::json::Writer& w, const std::vector<route::RoutePoint>& points, const RouteFacts& facts) {
    const boat::Boat* b = facts.boat.get();
    // Without a boat the gain is 1, and every point's `foils` is written as 0.
    const float gain = b ? b->foil_gain : 1.0f;
    w.begin_array();
    for (const route::RoutePoint& p : points) {
        w.begin_object();
        write_time(w, "t", p.t);
        write_rounded(w, "lat", p.lat, 5);
        write_rounded(w, "lon", p.lon, 5);
        write_rounded(w, "heading", p.heading, 1);
        write_rounded(w, "twa", p.twa, 1);
        w.member("steer", p.steer == route::Steer::Heading ? "heading" : "twa");
        w.member("tack", p.side == 0 ? "port" : "starboard");
        w.member("sail", unsigned{p.sail});
        write_rounded(w, "speed", p.speed, 2);
        float foils = 0;
        // A gain of 1 or less means foils add nothing, and a gain of exactly 1 would make the
        // division below one by zero.
        if (b && gain - 1.0f > 0.0f) {
            const float f = b->foil_factor(facts.options, static_cast<float>(p.twa), static_cast<float>(p.tws));
            // Turns the speed factor into the share of the full gain: with a gain of 1.04, a
            // factor of 1.02 gives 0.5. The clamp holds rounding errors and factors below 1 within
            // 0 to 1.
            foils = std::clamp((f - 1.0f) / (gain - 1.0f), 0.0f, 1.0f);
        }
        write_rounded(w, "foils", static_cast<double>(foils), 3);
        write_rounded(w, "twd", p.twd, 1);
        write_rounded(w, "tws", p.tws, 2);
        w.key("maneuvers");
        write_manoeuvre_kinds(w, p.manoeuvres);
        write_rounded(w, "charged", p.charged, 0);
        write_rounded(w, "penalty", p.penalty, 0);
        write_rounded(w, "stamina", p.stamina, 1);
        w.end_object();
    }
    w.end_array();
}

// Matches marks to passes by order alone, as a pass is not looked up by mark. Marks flagged
// `passed` or `beyond` take no pass; the others take the next one until they run out, and then get
// null for `t` and `point`. With marks A (passed), B and C and one pass, B gets it while A and C
// get null.
void write_via(core::json::Writer& w, const std::vector<std::pair<double, double>>& positions,
               const std::vector<MarkFacts>& marks, const std::vector<route::MarkPass>& reached) {
    w.begin_array();
    size_t next = 0;
    // Stops at the shorter list, so a difference in length never reads past an end.
    const size_t n = std::min(positions.size(), marks.size());
    for (size_t i = 0; i < n; ++i) {
        const MarkFacts& m = marks[i];
        const route::MarkPass* pass = nullptr;
        if (!m.passed && !m.beyond && next < reached.size()) pass = &reached[next++];
        w.begin_object();
        // These pairs hold latitude first, the reverse of a polyline's points.
        w.member("lat", positions[i].first);
        w.member("lon", positions[i].second);
        w.key("t");
        if (pass)
            write_time(w, pass->time);
        else
            w.null();
        w.key("point");
        if (pass)
            w.value(pass->index);
        else
            w.null();
        if (m.gate) {
            w.member("gate", m.gate->number);
            w.member("name", m.gate->name);
        }
        if (m.passed) w.member("passed", true);
        if (m.beyond) w.member("beyond", true);
        w.end_object();
    }
    w.end_array();
}

void write_windows(core::json::Writer& w, const std::vector<route::NightWindow>& windows) {
    w.begin_array();
    for (const auto& win : windows) {
        w.begin_object();
        write_time(w, "from", win.from);
        write_time(w, "to", win.to);
        w.end_object();
    }
    w.end_array();
}

// Mode None still writes an empty array, so the key before it always has a value. Each front is
// cut at land and zones, thinned, then cut again.
void write_isochrones(core::json::Writer& w, const route::RouteResult& result, IsochroneMode mode,
                      const route::LandIndex* land, const std::vector<route::RestrictedZone>* zones) {
    w.begin_array();
    if (mode == IsochroneMode::None) {
        w.end_array();
        return;
    }
    // With neither land nor zones there is nothing to cut at, and the thinned line is written
    // directly.
    const bool cut = land || (zones && !zones->empty());
    std::vector<route::Polyline> pieces;
    for (const route::Front& front : result.fronts) {
        if (mode == IsochroneMode::Hourly && !route::whole_hour(front.time)) continue;
        w.begin_object();
        write_time(w, "t", front.time);
        write_rounded(w, "hours", (front.time - result.start) / 3600, 3);
        w.key("lines").begin_array();
        for (const route::Polyline& line : route::cut_isochrones(front, land, zones)) {
            route::Polyline thin = thin_line(line, kThinning);
            if (!cut) {
                write_piece(w, thin);
                continue;
            }
            pieces.clear();
            // Thinning joins the kept points by longer straight stretches, which may cross a
            // headland or a zone corner that the full line went round. This second cut takes those
            // crossings out again, and may split one line into several pieces.
            route::cut_isochrone_line(thin, land, zones, pieces);
            for (const auto& piece : pieces) write_piece(w, piece);
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
}

void write_live_isochrones(core::json::Writer& w, std::span<const route::Isochrone> isochrones, double start) {
    w.begin_array();
    for (const route::Isochrone& iso : isochrones) {
        w.begin_object();
        write_time(w, "t", iso.t);
        write_rounded(w, "hours", (iso.t - start) / 3600, 3);
        w.key("lines").begin_array();
        for (const route::Polyline& line : iso.lines) write_piece(w, thin_line(line, kThinning));
        w.end_array();
        w.end_object();
    }
    w.end_array();
}

// Appends to `out`, and the returned offsets count from the start of that string, including any
// text it held before the call. They hold only as long as nothing is inserted ahead of them.
IsochronesSpan write_route_json(std::string& out, const route::RouteResult& result, const RouteFacts& facts,
                                const route::LandIndex* land, const std::vector<route::RestrictedZone>* zones) {
    core::json::Writer w(out);
    w.begin_object();
    w.member("id", facts.id);
    w.member("status", route::end_reason_name(result.end_reason));
    write_time(w, "start", result.start);
    write_time(w, "end", result.end);
    write_rounded(w, "hours", (result.end - result.start) / 3600, 3);
    write_rounded(w, "toGo", result.to_go, 1);
    w.key("from").begin_object();
    // A result without points leaves `from` an empty object. The position is written unrounded,
    // while the same point under `points` has five decimals, so the two need not be equal.
    if (!result.points.empty()) {
        w.member("lat", result.points.front().lat);
        w.member("lon", result.points.front().lon);
    }
    w.end_object();
    w.key("to").begin_object();
    w.member("lat", facts.to_lat);
    w.member("lon", facts.to_lon);
    w.end_object();
    w.member("radius", facts.radius);
    w.member("destRadius", facts.dest_radius);
    w.member("race", facts.race);
    w.key("via");
    write_via(w, facts.mark_positions, facts.marks, result.passes);
    w.member("noStamina", facts.no_stamina);
    write_rounded(w, "substep", facts.substep, 2);
    w.member("destOnLand", facts.dest_on_land);
    // Only for a destination on land: a route to the water says no more than it always did.
    if (facts.dest_stand_in) {
        w.key("destStandIn").begin_object();
        write_rounded(w, "lat", facts.dest_stand_in->lat, 5);
        write_rounded(w, "lon", facts.dest_stand_in->lon, 5);
        w.end_object();
        write_rounded(w, "destStandInDistance", facts.dest_stand_in->distance, 1);
    }
    // Without a boat the member stays, with an empty string.
    w.member("boat", facts.boat ? std::string_view(facts.boat->boat_id) : std::string_view{});
    w.member("options", boat::options_code(facts.options));
    w.member("gameRules", facts.game_rules);
    w.member("land", facts.land);
    w.key("run");
    if (facts.wind)
        write_json(w, *facts.wind);
    else
        w.null();
    w.key("summary");
    write_summary(w, result.points, facts.options);
    w.key("points");
    write_route_points(w, result.points, facts);
    IsochronesSpan span;
    // Taken before the key is written, so the span covers the name as well as the array. The
    // offsets rely on the writer putting its text straight into `out`; one that held text back
    // would make them wrong.
    span.begin = out.size();
    w.key("isochrones");
    write_isochrones(w, result, facts.isochrones, land, zones);
    span.end = out.size();
    w.key("stats");
    write_stats(w, result);
    if (facts.night) {
        w.key("night");
        write_night(w, result, facts);
    }
    w.end_object();
    return span;
}

// Needs the very string `write_route_json` filled, with the span it returned: an end beyond the
// text makes `substr` throw. For an answer of 1,000 characters and a span from 400 to 900, the
// record is the first 400 and the last 100.
std::string route_log_record(std::string_view answer, IsochronesSpan isochrones) {
    std::string out;
    out.reserve(answer.size() - (isochrones.end - isochrones.begin));
    out.append(answer.substr(0, isochrones.begin));
    out.append(answer.substr(isochrones.end));
    return out;
}

}  // namespace orvane::api::routing
