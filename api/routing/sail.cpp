// POST /api/sail: the boat sailed for up to a day under a program of settings, or along a held route's
// own orders, in the chosen wind with an optional offset; the report of the simulation with the
// request's own facts after it. Nothing is kept; the handler runs on the blocking pool.

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/read_failure.h"
#include "api/routing/answer.h"
#include "api/routing/departure.h"
#include "api/routing/handlers.h"
#include "api/routing/plans.h"
#include "api/wire/job_bodies.h"
#include "boat/options.h"
#include "core/number.h"
#include "core/text.h"
#include "route/geodesy.h"
#include "route/program.h"

namespace orvane::api::routing {

namespace {

// The count includes the first point, which is the setting at the start, so at most 99 timed
// orders can follow it.
constexpr size_t kMostPoints = 100;

std::string sail_time_text(double t) {
    return core::format_utc(route::datetime_from_seconds(t), "%Y-%m-%d %H:%M:%S UTC");
}

// The point's sail code: 0 none given, 8 automatic, else the sail the options allow.
ApiResult<uint8_t> point_sail(size_t i, const std::optional<std::string>& text, uint16_t options) {
    // Blank text counts as no sail given, the same as an absent one. Code 0 therefore covers both.
    const std::string_view t = text ? core::trim_unicode(*text) : std::string_view{};
    if (t.empty()) return uint8_t{0};
    if (t == "auto") return uint8_t{8};
    const std::optional<boat::Sail> sail = boat::parse_sail(t);
    // The automatic setting was dealt with above, so this refuses unreadable text and also a sail
    // that parses but lies outside 1 to 7.
    if (!sail || *sail < 1 || *sail > 7) return refuse(fmt::format("point {}: unknown sail {}", i, t));
    const boat::SailInfo& info = boat::sail_info(*sail);
    // The mask leaves the bits the sail needs and the boat lacks: needs 0b0110 with options 0b0010
    // leaves 0b0100, a refusal. The message names all the options the sail needs, not just the
    // absent ones.
    if ((info.needs & ~options) != 0)
        return refuse(fmt::format("point {}: the {} needs the {} option", i, info.display_name,
                                  fmt::join(boat::option_names(info.needs), ",")));
    return static_cast<uint8_t>(*sail);
}

// Sail 0 marks a margin with no sail on that side. The key is written before the test, so a reader
// finds it either way, with null for none.
void write_margin(core::json::Writer& w, std::string_view key, const route::SailMargin& m) {
    w.key(key);
    if (m.sail == 0) {
        w.null();
        return;
    }
    w.begin_object();
    write_rounded(w, "deg", m.deg, 1);
    w.member("sail", unsigned{m.sail});
    w.end_object();
}

// Both margins are written for every point, null or not, while "zelRoute" appears only when the
// point carries its route comparison.
void write_point(core::json::Writer& w, const route::SailPoint& p) {
    w.begin_object();
    write_time(w, "time", p.time);
    write_rounded(w, "lat", p.lat, 5);
    write_rounded(w, "lon", p.lon, 5);
    write_rounded(w, "heading", p.heading, 1);
    write_rounded(w, "twa", p.twa, 1);
    write_rounded(w, "twd", p.twd, 1);
    write_rounded(w, "tws", p.tws, 2);
    w.member("sail", unsigned{p.sail});
    write_rounded(w, "speed", p.speed, 2);
    write_rounded(w, "penalty", p.penalty, 0);
    write_rounded(w, "stamina", p.stamina, 1);
    w.key("margin").begin_object();
    write_margin(w, "lower", p.lower);
    write_margin(w, "higher", p.higher);
    w.end_object();
    if (p.route) {
        w.key("zelRoute").begin_object();
        w.member("behind", p.route->behind);
        w.member("apart", p.route->apart);
        w.end_object();
    }
    w.end_object();
}

}  // namespace

// Point 0 becomes the program's opening steering and sail, and the later points become timed
// orders in the sequence given. Refusals number the points from 0, and the first bad point ends
// the reading.
ApiResult<SailProgram> program_from_points(double start, double end, const std::vector<wire::PointBody>& points,
                                           uint16_t options) {
    if (points.size() > kMostPoints) return refuse(fmt::format("{} points: at most {}", points.size(), kMostPoints));
    if (points.empty()) return refuse("one point at least: the setting at the start");
    SailProgram program;
    double previous = start;
    for (size_t i = 0; i < points.size(); ++i) {
        const wire::PointBody& p = points[i];
        route::OrderKind steering;
        double value;
        // Exactly one of the two settings must be present: both or neither falls through to the
        // refusal. A heading may be any finite number, as it passes through norm360, but a twa
        // beyond 180 either way is refused.
        if (!p.twa && p.heading && std::isfinite(*p.heading)) {
            steering = route::OrderKind::Heading;
            value = route::norm360(*p.heading);
        } else if (p.twa && !p.heading && std::isfinite(*p.twa) && std::abs(*p.twa) <= 180) {
            steering = route::OrderKind::Twa;
            value = route::norm180(*p.twa);
        } else {
            return refuse(fmt::format("point {}: one of twa (−180 to 180) or heading", i));
        }
        ORVANE_TRY(const uint8_t sail, point_sail(i, p.sail, options));
        // The first point takes effect at the start, so a time given with it is not read.
        if (i == 0) {
            program.steering = steering;
            program.value = value;
            program.sail = sail;
            continue;
        }
        if (!p.time) return refuse(fmt::format("point {}: its time", i));
        ORVANE_TRY(const core::Instant at, parse_time_param(*p.time));
        const double t = at.unix_f64();
        // Seconds since 1970 held in a double are about 0.24 microseconds apart, so a microsecond
        // of slack lets an equal time through despite rounding. Two orders may share a time, but
        // none may fall on the end: with the end at 4600, 4599 passes and 4600 is refused.
        if (t < previous - 1e-6 || t >= end)
            return refuse(fmt::format("point {} at {}: after the one before, before the end", i, sail_time_text(t)));
        program.orders.push_back({.kind = steering, .value = value, .time = t, .sail = sail});
        previous = t;
    }
    return program;
}

// Writes members into an object the caller has already opened and leaves it open, so the caller
// can add its own after them. The hours are those asked for, not those sailed.
void write_sail_report_members(core::json::Writer& w, const route::SailReport& report, double hours) {
    write_time(w, "start", report.start);
    w.member("end", route::sail_end_name(report.end));
    w.member("hours", hours);
    write_rounded(w, "distance", report.distance, 2);
    w.key("points").begin_array();
    for (const route::SailPoint& p : report.points) write_point(w, p);
    w.end_array();
    w.key("changes").begin_array();
    for (const route::SailChange& c : report.changes) {
        w.begin_object();
        write_time(w, "time", c.time);
        w.member("from", unsigned{c.from});
        w.member("to", unsigned{c.to});
        write_rounded(w, "seconds", c.seconds, 0);
        w.end_object();
    }
    w.end_array();
    w.key("maneuvers").begin_array();
    for (const route::SailManoeuvre& m : report.manoeuvres) {
        w.begin_object();
        write_time(w, "time", m.time);
        w.member("kind", m.kind == boat::ManeuverKind::Gybe ? "gybe" : "tack");
        write_rounded(w, "seconds", m.seconds, 0);
        w.end_object();
    }
    w.end_array();
    write_rounded(w, "slowed", report.slowed, 1);
    write_rounded(w, "lost", report.lost, 2);
    // The key goes out before the branch because both outcomes need a value after it.
    w.key("closest");
    if (report.closest) {
        w.begin_object();
        write_rounded(w, "deg", report.closest->deg, 1);
        write_time(w, "time", report.closest->time);
        w.member("sail", unsigned{report.closest->sail});
        w.end_object();
    } else {
        w.null();
    }
    w.member("stopped", report.stopped);
}

namespace {

// What each mode settles: the wind, the boat and its start, the description of the wind ("run"),
// what the program does when the request gives no points, and in route mode the route sailed along.
struct SailStart {
    // Both start functions assign the wind and the context before they return a start, and
    // post_sail relies on that when it moves them out.
    std::optional<route::WindSource> wind;
    std::optional<route::BoatContext> context;
    route::BoatState start;
    std::string run;
    // Both stay false along a held route, whose start state comes from the route itself.
    bool pick_start_sail = false, tack_from_setting = false;
    std::optional<route::SailRoute> sailed_route;
    // Set along a held route alone, and so also the mark by which sail_program knows it may fall
    // back on the route's orders.
    std::optional<route::RouteResult> cut;
};

// Along a held route: its wind, boat and switches, from the route's point at the time asked (its
// start by default), the options of the request when it gives them.
ApiResult<SailStart> start_on_route(Routing& ctx, const wire::SailBody& b, HeldRoutes::Caller caller) {
    SailStart s;
    ORVANE_TRY(std::shared_ptr<const HeldRoute> held, ctx.state.held.get(*b.route, caller));
    ORVANE_TRY(s.wind, held_route_wind(*held, ctx.sources, ctx.other_runs));
    // Options in the request replace the route's own as a whole; the two sets are not merged.
    uint16_t options = held->options;
    if (b.options) {
        auto mask = boat::parse_options(*b.options);
        if (!mask) return refuse(mask.error().message());
        options = *mask;
    }
    double t = held->route.start;
    if (b.time) {
        ORVANE_TRY(const core::Instant at, parse_time_param(*b.time));
        t = at.unix_f64();
    }
    // One call gives both the rest of the route and the boat's state, so the two agree. From here
    // on the time that counts is the one in the start state, which post_sail reads back as t0.
    std::tie(s.cut, s.start) = route::route_from_time(held->route, held->start_state, t);
    // The writer appends straight to s.run, which must end as one complete JSON value because
    // sail_json inserts it unquoted.
    core::json::Writer run_writer(s.run);
    run_writer.begin_object();
    run_writer.member("model", held->model);
    run_writer.member("cycle", held->cycle);
    run_writer.member("wind", held->game_cycles ? "game" : "newest");
    run_writer.end_object();
    s.context = route::BoatContext::make(held->boat, options, held->switches.rules(), true);
    // The points are copied, not moved, because sail_program still reads them from the cut to
    // derive the orders.
    s.sailed_route = route::SailRoute{.points = s.cut->points,
                                      .gate = held->dest_gate ? std::optional(held->dest_gate->lines) : std::nullopt,
                                      .dest_lat = held->dest_lat,
                                      .dest_lon = held->dest_lon};
    return s;
}

// A boat at a position: the departure checks in this endpoint's order, the wind over the hours asked.
ApiResult<SailStart> start_at_position(Routing& ctx, const wire::SailBody& b, const route::SharedLand& land,
                                       double hours) {
    if (!b.boat) return refuse("a route, or a boat and its position");
    // The order of the checks decides which refusal a request with several mistakes gets. Absent
    // options count as empty text, and an absent stamina switch as false.
    ORVANE_TRY(const BoatChoice boat, check_boat(ctx.sources.boats(), *b.boat, b.options.value_or(""), b.sail, b.tack,
                                                  b.stamina, b.no_stamina.value_or(false)));
    if (!b.from) return refuse("from: the boat's position");
    const wire::Position from = *b.from;
    ORVANE_TRY_STATUS(check_position("from", from.lat, from.lon));
    const NamedPoint start_point{"start", from.lat, from.lon};
    ORVANE_TRY(const fetch::Model* model, check_model(b.model, {&start_point, 1}));
    ORVANE_TRY_STATUS(check_off_land(land, from.lat, from.lon));
    ORVANE_TRY(const double t0, check_start_time(b.time));
    // The wind is checked over the whole span in seconds: 12 hours asks for t0 to t0 + 43200.
    ORVANE_TRY(const WindChoice choice,
               check_wind(ctx, *model, b.cycle, t0, t0 + hours * 3600, b.wind_step, "windStep"));
    SailStart s;
    core::json::Writer run_writer(s.run);
    write_json(run_writer, choice);
    s.wind = choice.source;
    s.start = start_state(boat, t0, from.lat, from.lon);
    s.context = route::BoatContext::make(boat.boat, boat.options, default_rules(boat), true);
    // A boat with no sail named leaves the choice to the simulation, unless sail_program finds a
    // sail in the first point and clears the flag.
    s.pick_start_sail = boat.sail == 0;
    s.tack_from_setting = boat.tack == 2;
    return s;
}

// The wind offset from the start, when the request gives one.
ApiResult<std::optional<route::WindOffset>> check_offset(const std::optional<wire::OffsetBody>& offset, double t0) {
    if (!offset) return std::optional<route::WindOffset>{};
    const wire::OffsetBody& o = *offset;
    // A fade of 0 hours is accepted; a negative or non-finite one is refused, as are non-finite
    // wind changes.
    if (!std::isfinite(o.tws) || !std::isfinite(o.twd) ||
        (o.fade_hours && !(std::isfinite(*o.fade_hours) && *o.fade_hours >= 0)))
        return refuse("bad offset: finite tws and twd, fadeHours 0 or more");
    // An absent fade and a fade of 0 both give a duration of 0, so the flag is what tells them
    // apart. A fade of 1.5 hours becomes 5400 seconds.
    return route::WindOffset{.fade = o.fade_hours.has_value(),
                             .fade_duration = o.fade_hours.value_or(0) * 3600,
                             .speed_offset = o.tws,
                             .direction_offset = o.twd,
                             .start = t0};
}

// The request's points, else the route's own orders from the time asked; a first point's sail is
// the start's.
ApiResult<SailProgram> sail_program(const wire::SailBody& b, SailStart& s, double end) {
    SailProgram program;
    // Points in the request win even along a held route, whose own orders are then left unused.
    if (!b.points.empty()) {
        ORVANE_TRY(program, program_from_points(s.start.time, end, b.points, s.context->options));
        // Just a sail numbered 1 to 7 is set on the boat at once. A first point of "auto" (8)
        // leaves the start's sail alone, yet the next line still clears the picking, since a
        // setting was given.
        if (program.sail >= 1 && program.sail <= 7) s.start.sail = program.sail;
        s.pick_start_sail = s.pick_start_sail && program.sail == 0;
    } else if (s.cut) {
        // The start's sail is not touched here: it stays as route_from_time gave it. The autosail
        // option decides how the orders are derived from the route's points.
        std::tie(program.steering, program.value) = route::first_steering(s.cut->points);
        program.orders = route::orders_from_points(s.cut->points, (s.context->options & boat::kAutosail) != 0);
    } else {
        return refuse("one point at least: the setting at the start");
    }
    return program;
}

// The report, then "sailed", "every", "run", "land" and "offset" as the request gave it.
std::string sail_json(const route::SailReport& report, double hours, double t0, double every, std::string_view run,
                      const route::SharedLand& land, const std::optional<wire::OffsetBody>& offset) {
    std::string text;
    core::json::Writer w(text);
    w.begin_object();
    write_sail_report_members(w, report, hours);
    // With no points, the report's start stands in for the last time, so the division below still
    // has a value. A last point 43200 seconds after t0 gives 12 hours sailed.
    const double last = report.points.empty() ? report.start : report.points.back().time;
    write_rounded(w, "sailed", (last - t0) / 3600, 3);
    w.member("every", every);
    // The text is already JSON, written by whichever start function ran, so it goes in as it is;
    // quoting it would turn the object into a string.
    w.key("run").raw(run);
    w.key("land");
    if (land)
        w.value(land->source());
    else
        w.null();
    w.key("offset");
    // This echoes the request's offset rather than the one built for the simulation, so the fade
    // is in hours again and null when none was given.
    if (offset) {
        w.begin_object();
        w.member("tws", offset->tws);
        w.member("twd", offset->twd);
        w.key("fadeHours");
        if (offset->fade_hours)
            write_rounded(w, *offset->fade_hours, 3);
        else
            w.null();
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return text;
}

}  // namespace

// Limits that need no lookup are checked first, then the start is settled, and the offset, the end
// and the program follow from the start's time. Any refusal on the way becomes the answer.
Answer post_sail(Routing& ctx, http::Request& request) {
    auto body = wire::sail_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));
    const wire::SailBody& b = *body;

    const double hours = b.hours.value_or(12);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(hours > 0 && hours <= 24))
        return refuse(fmt::format("bad hours {}: more than 0, at most 24", core::format_number(hours)));
    const double every = b.every.value_or(300);
    // The remainder test keeps to whole minutes: 120 passes, while 90 leaves 30 and is refused.
    if (!(every >= 60 && every <= 3600 && std::fmod(every, 60) == 0))
        return refuse(fmt::format("bad every {}: a multiple of 60 seconds, 60 to 3600", core::format_number(every)));
    // The handle is taken once and used for the position check, the job and the reply, so an index
    // swapped in meanwhile cannot make them disagree.
    const route::SharedLand land = land_in_use(ctx.sources, b.no_land);

    // A request that names a route takes this way even if it also gives a boat and a position.
    // This must come before the offset and the end, which both count from the start's time.
    ORVANE_TRY(SailStart s, b.route ? start_on_route(ctx, b, held_caller(request)) : start_at_position(ctx, b, land, hours));
    const double t0 = s.start.time;
    ORVANE_TRY(const std::optional<route::WindOffset> offset, check_offset(b.offset, t0));
    const double end = t0 + hours * 3600;
    ORVANE_TRY(SailProgram program, sail_program(b, s, end));

    // The wind, context and route are moved out of the start, but s.run is left in place because
    // the reply still needs it.
    route::SailJob job{.wind = std::move(*s.wind),
                       .context = std::move(*s.context),
                       .start = s.start,
                       .end = end,
                       .steering = program.steering,
                       .value = program.value,
                       .orders = std::move(program.orders),
                       .offset = offset,
                       .land = land,
                       .every = every,
                       .pick_start_sail = s.pick_start_sail,
                       .tack_from_setting = s.tack_from_setting,
                       .route = std::move(s.sailed_route)};
    route::SailReport report;
    // A failure thrown by the simulation is turned into an error answer here instead of leaving
    // the handler.
    try {
        report = route::sail_task(std::move(job));
    } catch (const std::exception& e) {
        return std::unexpected(thread_failure("the way's", e.what()));
    }
    return http::Response::json(200, sail_json(report, hours, t0, every, s.run, land, b.offset));
}

}  // namespace orvane::api::routing
