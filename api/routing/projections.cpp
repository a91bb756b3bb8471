// POST /api/projections: where the boat gets to when it simply holds a course toward a point: the
// heading pointing at it now, the TWA that heading has now, and the great circle re-aimed every step,
// each stepped minute by minute and cut at its closest approach unless asked otherwise. Nothing is
// kept; the handler runs on the blocking pool.

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "api/read_failure.h"
#include "api/routing/answer.h"
#include "api/routing/departure.h"
#include "api/routing/handlers.h"
#include "api/routing/plans.h"
#include "api/wire/job_bodies.h"
#include "core/number.h"
#include "route/geodesy.h"
#include "route/projection.h"

namespace orvane::api::routing {

namespace {

constexpr double kSlot = 600;  // seconds between the track points written

// The hour mark at t on the track: between the first point at or after t and the one before it.
std::optional<route::ReplaySample> hour_mark(const std::vector<route::ReplaySample>& track, double t) {
    // Starts at the second point because a mark needs a point before it; a track of one point
    // gives no mark.
    for (size_t i = 1; i < track.size(); ++i) {
        const route::BoatState& b = track[i].state;
        // The small allowance lets a point that rounding put a hair before t count as being at t,
        // instead of moving the mark into the next segment.
        if (b.time < t - 1e-6) continue;
        const route::BoatState& a = track[i - 1].state;
        // The share of the way from a to b: with a at 3540 s, b at 3660 s and t at 3600 s it is
        // 0.5. The clamp keeps the mark on the segment when the allowance above let t lie just
        // past b, and two points with equal times take b rather than divide by zero.
        const double f = b.time > a.time ? std::clamp((t - a.time) / (b.time - a.time), 0.0, 1.0) : 1.0;
        route::ReplaySample mark;
        mark.state.lat = a.lat + f * (b.lat - a.lat);
        mark.state.lon = a.lon + f * (b.lon - a.lon);
        // The heading is taken whole from the later point, not interpolated: a plain average of
        // 359 and 1 would give 180, the opposite course.
        mark.state.heading = b.heading;
        return mark;
    }
    return std::nullopt;
}

}  // namespace

// The heading is rounded first and the TWA is derived from the rounded heading, so the two angles
// describe the same course. A bearing of 44.6 with a wind from 90.4 gives heading 45 and TWA 45
// (from 45.4); the unrounded bearing would have given 46. The outer norm180 is needed because
// rounding can land on -180 again.
std::pair<double, double> projection_angles(double bearing, double twd) {
    const double heading = route::norm360(std::round(bearing));
    return {heading, route::norm180(std::round(route::norm180(twd - heading)))};
}

void write_projection_line(core::json::Writer& w, std::string_view kind, const route::Projection& p, double t0) {
    const std::vector<route::ReplaySample>& track = p.track;
    // back() needs a track that is not empty; post_projections turns an empty one into an error
    // before calling this.
    const double last = track.back().state.time;
    // The sum of the samples' own distances, so it is measured along the track and not straight
    // from start to end.
    double distance = 0;
    for (const route::ReplaySample& s : track) distance += s.distance;
    w.begin_object();
    w.member("kind", kind);
    w.member("end", route::projection_end_name(p.end));
    write_rounded(w, "hours", (last - t0) / 3600, 3);
    write_rounded(w, "distance", distance, 1);
    write_rounded(w, "off", p.nearest.distance, 1);
    write_rounded(w, "nearest", (p.nearest.t - t0) / 3600, 3);
    w.key("points").begin_array();
    // Below slot 0, so that the start point is written.
    double written = -1;
    for (size_t i = 0; i < track.size(); ++i) {
        const route::BoatState& s = track[i].state;
        // The allowance keeps a point at 599.9999999 s in slot 1, where it belongs. With a point
        // every minute, the one at 0 s is written, those from 60 to 540 s are passed over, and the
        // one at 600 s opens the next slot.
        const double slot = std::floor((s.time - t0 + 1e-6) / kSlot);
        // The last point is written even when its slot already has one, so the drawn line reaches
        // the true end of the projection.
        if (slot > written || i + 1 == track.size()) {
            written = std::max(written, slot);
            write_lon_lat(w, s.lon, s.lat, 4);
        }
    }
    w.end_array();
    w.key("marks").begin_array();
    // A track of 7200 s gets marks at 1 and 2 hours, one cut at 5000 s only the first. The
    // millisecond of slack keeps a mark that falls on the very end of the track.
    for (uint64_t h = 1; t0 + 3600.0 * static_cast<double>(h) <= last + 0.001; ++h) {
        auto mark = hour_mark(track, t0 + 3600.0 * static_cast<double>(h));
        // hour_mark allows less slack than the loop does, so an hour just past the last point can
        // find nothing; it is then left out of the array.
        if (!mark) continue;
        w.begin_object();
        w.member("hours", h);
        write_rounded(w, "lat", mark->state.lat, 4);
        write_rounded(w, "lon", mark->state.lon, 4);
        write_rounded(w, "heading", mark->state.heading, 1);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

Answer post_projections(Routing& ctx, http::Request& request) {
    auto body = wire::projections_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));
    const wire::ProjectionsBody& b = *body;

    // The checks from here on return at the first refusal, so their order decides which message a
    // body with several faults gets. Nothing is stepped until all have passed.
    ORVANE_TRY(const BoatChoice boat, check_boat(ctx.sources.boats(), b.boat, b.options, b.sail, b.tack, b.stamina,
                                                  b.no_stamina.value_or(false)));
    ORVANE_TRY_STATUS(check_position("from", b.from.lat, b.from.lon));
    ORVANE_TRY_STATUS(check_position("to", b.to.lat, b.to.lon));
    const double hours = b.hours.value_or(24);
    if (!(hours > 0 && hours <= 72))
        return refuse(fmt::format("bad hours {}: more than 0, at most 72", core::format_number(hours)));
    // Only the boat's position is given to the model check; the point aimed at is not.
    const NamedPoint start_point{"start", b.from.lat, b.from.lon};
    ORVANE_TRY(const fetch::Model* model, check_model(b.model, {&start_point, 1}));
    ORVANE_TRY(const route::SharedLand land, check_land(ctx.sources, b.no_land, b.from.lat, b.from.lon));
    const route::Rhumb aim = route::rhumb_line(b.from.lat, b.from.lon, b.to.lat, b.to.lon);
    // Between two points this close the bearing gives no useful direction, so the request ends
    // before any wind is chosen.
    if (aim.distance < 0.01) return refuse("the point aimed at is the boat's position");

    ORVANE_TRY(const double t0, check_start_time(b.time));
    // The wind is asked for the whole span to be stepped: 24 hours means up to 86400 s after t0.
    ORVANE_TRY(const WindChoice wind, check_wind(ctx, *model, b.cycle, t0, t0 + hours * 3600, b.wind_step, "windStep"));
    // This one sample fixes the TWA held by the second projection, and the same sample is reported
    // under "wind" in the answer.
    auto at_boat = wind.source.sample(b.from.lat, b.from.lon, t0);
    if (!at_boat) return refuse(fmt::format("the wind at the boat: {}", at_boat.error().display()));

    const auto [heading, twa] = projection_angles(aim.bearing, at_boat->twd);

    // The side is 0 for tack 0 and 1 for every other tack value. Heading and TWA are the rounded
    // ones that the answer also reports, so the lines match the figures shown beside them.
    const route::ProjectionJob job{.wind = wind.source,
                                   .boat = boat.boat,
                                   .start_time = t0,
                                   .lat = b.from.lat,
                                   .lon = b.from.lon,
                                   .stamina = boat.stamina,
                                   .hours = hours,
                                   .land = land,
                                   .dest_lat = b.to.lat,
                                   .dest_lon = b.to.lon,
                                   .heading = heading,
                                   .twa = twa,
                                   .rules = default_rules(boat),
                                   .options = boat.options,
                                   .clip = b.clip.value_or(true),
                                   .tack = boat.tack,
                                   .sail = boat.sail,
                                   .side = boat.tack == 0 ? uint8_t{0} : uint8_t{1}};
    std::vector<route::LabelledProjection> lines;
    try {
        lines = route::projections_job(job);
    } catch (const std::exception& e) {
        return std::unexpected(thread_failure("the projections'", e.what()));
    }

    std::string text;
    core::json::Writer w(text);
    w.begin_object();
    write_time(w, "start", t0);
    w.key("from").begin_object().member("lat", b.from.lat).member("lon", b.from.lon).end_object();
    w.key("to").begin_object().member("lat", b.to.lat).member("lon", b.to.lon).end_object();
    w.member("hours", hours);
    w.member("heading", heading);
    w.member("twa", twa);
    w.key("wind").begin_object();
    write_rounded(w, "twd", at_boat->twd, 1);
    write_rounded(w, "tws", at_boat->tws, 2);
    w.end_object();
    // This is the great-circle distance, while the heading comes from the rhumb line, so the two
    // figures belong to different paths to the same point.
    write_rounded(w, "distance", route::haversine_nm(b.from.lat, b.from.lon, b.to.lat, b.to.lon), 1);
    w.key("run");
    write_json(w, wind);
    w.key("land");
    if (land)
        w.value(land->source());
    else
        w.null();
    w.key("lines").begin_array();
    for (const route::LabelledProjection& line : lines) {
        // write_projection_line reads the last track point without checking. Returning here also
        // drops the text written so far, so no half-written answer is sent.
        if (line.projection.track.empty())
            return std::unexpected(thread_failure("the projections'", "a projection without its start"));
        write_projection_line(w, line.kind, line.projection, t0);
    }
    w.end_array();
    w.end_object();
    return http::Response::json(200, std::move(text));
}

}  // namespace orvane::api::routing
