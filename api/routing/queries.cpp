// GET /api/route/{id}/best and GET /api/route/{id}/near: read-only questions on a held route's
// isochrone index, answered on the io thread. A route found moves to the front of the store.

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "api/read_failure.h"
#include "api/routing/answer.h"
#include "api/routing/handlers.h"
#include "api/time_params.h"
#include "api/wire/job_bodies.h"
#include "route/geodesy.h"
#include "route/isochrone_index.h"

namespace orvane::api::routing {

namespace {

// 6, 12, 18, then every 24 hours, while within the route's hours.
std::vector<double> hour_marks(double hours) {
    std::vector<double> out;
    // The first mark that does not fit ends the list, since the later ones are larger still. A
    // route of 20 hours gives 6, 12, 18; one of 50 hours gives 6, 12, 18, 24, 48. The allowance
    // keeps the 24-hour mark for a length computed as 23.9999999.
    for (double h : {6.0, 12.0, 18.0})
        if (h <= hours + 1e-6)
            out.push_back(h);
        else
            return out;
    for (double h = 24; h <= hours + 1e-6; h += 24) out.push_back(h);
    return out;
}

void write_float(core::json::Writer& w, std::string_view key, float v, int k) {
    write_rounded(w, key, static_cast<double>(v), k);
}

void write_path(core::json::Writer& w, const route::IsochroneIndex& index, size_t row, size_t point) {
    w.begin_array();
    // The pairs come longitude first, the order write_lon_lat takes.
    for (const auto& [lon, lat] : route::path_to(index, row, point)) write_lon_lat(w, lon, lat, 5);
    w.end_array();
}

void write_sails(core::json::Writer& w, const route::IsochroneIndex& index, size_t row, size_t point) {
    w.begin_array();
    for (uint8_t s : route::sails_to(index.rows, row, point)) w.value(unsigned{s});
    w.end_array();
}

void write_point(core::json::Writer& w, const route::IsochroneIndex& index, size_t row, size_t point) {
    // Neither index is checked here: row and point must come from a search over the same rows, as
    // nearest_point and extreme_point provide.
    const route::IndexPoint& p = index.rows[row].points[point];
    w.begin_object();
    write_float(w, "lat", p.lat, 5);
    write_float(w, "lon", p.lon, 5);
    write_float(w, "left", p.left, 1);
    write_float(w, "away", p.away, 1);
    w.key("path");
    write_path(w, index, row, point);
    w.key("sails");
    write_sails(w, index, row, point);
    w.end_object();
}

// The route's own position at t, linear between the first pair of points around it.
std::optional<std::pair<double, double>> route_position(const std::vector<route::RoutePoint>& points, double t) {
    // Written as i + 1 < size() because size() - 1 would wrap round on an empty route. Fewer than
    // two points give no position.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const route::RoutePoint& a = points[i];
        const route::RoutePoint& b = points[i + 1];
        // Both ends count as inside, so a time that falls on a shared point is found in the
        // earlier pair.
        if (!(a.t <= t && t <= b.t)) continue;
        // With a at 0 s, b at 600 s and t at 150 s the share is 0.25. Two points at the same time
        // give a's position instead of a division by zero.
        const double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 0;
        return std::pair{a.lat + f * (b.lat - a.lat), a.lon + f * (b.lon - a.lon)};
    }
    return std::nullopt;
}

// One hour mark's object, or nothing when a step finds nothing.
bool write_hour_mark(core::json::Writer& w, const HeldRoute& held, double h) {
    const auto& rows = held.index.rows;
    const double target = held.route.start + 3600 * h;
    std::optional<size_t> row;
    double best = 0;
    // Takes the row closest in time to the mark, at most half an hour away, passing over rows that
    // start a leg. For the 6-hour mark (21600 s after the start), rows at 20400 s and 22200 s are
    // 1200 and 600 away, so the second wins. On a tie the earlier row stays.
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].leg_start) continue;
        const double d = std::fabs(rows[r].time - target);
        // Negated so that a NaN difference is passed over as well.
        if (!(d <= 1800)) continue;
        if (!row || d < best) {
            row = r;
            best = d;
        }
    }
    if (!row) return false;
    // From here on the row's own time is used, not the mark's, so that the route's position and
    // the isochrone are compared at the same moment. The answer gives both: "hours" is the mark,
    // "t" the row's time.
    const double t = rows[*row].time;
    const auto position = route_position(held.route.points, t);
    if (!position) return false;
    const auto near = route::nearest_point(rows, t, position->first, position->second);
    if (!near) return false;
    const auto nearest = route::extreme_point(rows, *row, route::Extreme::LeastLeft);
    if (!nearest) return false;
    const auto farthest = route::extreme_point(rows, *row, route::Extreme::GreatestAway);

    // The route's own left and away are borrowed from the isochrone point nearest to its position.
    // That point is looked up by near->row, because the search ran over all rows and need not have
    // settled on the row chosen above.
    const route::IndexPoint& at = rows[near->row].points[near->point];
    // Writing begins only after every step that can return false, so a failed mark leaves the
    // array as it was. A missing farthest point is no failure and becomes null.
    w.begin_object();
    w.member("hours", h);
    write_time(w, "t", t);
    w.key("route").begin_object();
    write_rounded(w, "lat", position->first, 5);
    write_rounded(w, "lon", position->second, 5);
    write_float(w, "left", at.left, 1);
    write_float(w, "away", std::isnan(at.away) ? 0.0f : at.away, 1);
    w.end_object();
    w.key("nearest");
    write_point(w, held.index, *row, *nearest);
    w.key("farthest");
    if (farthest)
        write_point(w, held.index, *row, *farthest);
    else
        w.null();
    w.end_object();
    return true;
}

}  // namespace

Answer get_route_best(RoutingState& state, const http::Request& request) {
    ORVANE_TRY(auto held, state.held.get(request.param("id").value_or(""), held_caller(request)));
    std::string body;
    core::json::Writer w(body);
    w.begin_object();
    w.key("marks").begin_array();
    // The result is ignored on purpose of the format: a mark that finds nothing is simply absent,
    // so entries must be matched by their "hours" and not by position.
    for (double h : hour_marks((held->route.end - held->route.start) / 3600)) write_hour_mark(w, *held, h);
    w.end_array();
    w.end_object();
    return http::Response::json(200, std::move(body));
}

Answer get_route_near(RoutingState& state, const http::Request& request) {
    auto query = wire::from_query<wire::NearQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    ORVANE_TRY(auto held, state.held.get(request.param("id").value_or(""), held_caller(request)));
    // Read after the lookup, so an unknown id is answered before a bad time, and the route has
    // already moved to the front of the store when the time is refused.
    ORVANE_TRY(const core::Instant time, parse_time_param(query->t));
    const auto found = route::nearest_point(held->index.rows, time.unix_f64(), query->lat, query->lon);
    if (!found) return std::unexpected(ApiError::not_found(fmt::format("no isochrone of this route at {}", query->t)));

    const route::IndexRow& row = held->index.rows[found->row];
    const route::IndexPoint& p = row.points[found->point];
    std::string body;
    core::json::Writer w(body);
    w.begin_object();
    // The time of the isochrone found, which can differ from the time asked; "hours" is counted
    // from the route's start to this same time.
    write_time(w, "t", row.time);
    write_rounded(w, "hours", (row.time - held->route.start) / 3600, 3);
    write_float(w, "lat", p.lat, 5);
    write_float(w, "lon", p.lon, 5);
    write_float(w, "heading", p.heading, 1);
    write_float(w, "twa", p.twa, 1);
    w.member("tack", p.tack == 0 ? "port" : "starboard");
    w.member("sail", unsigned{p.sail});
    write_float(w, "speed", p.speed, 2);
    write_float(w, "twd", p.twd, 1);
    write_float(w, "tws", p.tws, 2);
    write_float(w, "stamina", p.stamina, 1);
    w.member("penalty", static_cast<double>(std::round(p.penalty)));
    // Computed here as the great circle from the point to the destination, whereas "left" below is
    // the value stored in the index.
    write_rounded(w, "toGo", route::haversine_nm(p.lat, p.lon, held->dest_lat, held->dest_lon), 1);
    write_float(w, "left", p.left, 1);
    write_float(w, "away", p.away, 1);
    w.key("path");
    write_path(w, held->index, found->row, found->point);
    w.key("sails");
    write_sails(w, held->index, found->row, found->point);
    w.end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::routing
