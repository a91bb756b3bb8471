// POST /api/route/{id}/program: a held route as the few timed orders the game lets a player enter,
// and the two replays from the route's start (its own orders, and the programme followed by them)
// compared. The search is not run again; the handler runs on the blocking pool.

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
#include "route/program.h"

namespace orvane::api::routing {

namespace {

// Used only when the body leaves the member out; a value that is given, even 0, goes through the
// range checks in post_route_program instead of being replaced.
constexpr uint64_t kDefaultPoints = 15;
constexpr double kDefaultHours = 24;

// outcome.value has two meanings, chosen by outcome.arrived: a time when the replay arrived, what
// is left to go otherwise. Each meaning has its own member name, so a reader tells the cases apart
// by which member is present.
void write_outcome(core::json::Writer& w, std::string_view key, const route::ReplayOutcome& outcome) {
    w.key(key).begin_object();
    if (outcome.arrived)
        write_time(w, "arrival", outcome.value);
    else
        write_rounded(w, "toGo", outcome.value, 1);
    w.end_object();
}

void write_program_point(core::json::Writer& w, const route::ProgramOrder& order) {
    w.begin_object();
    write_time(w, "t", order.time);
    w.member("steer", order.steer == route::Steer::Heading ? "heading" : "twa");
    write_rounded(w, "twa", order.twa, 1);
    write_rounded(w, "heading", order.heading, 1);
    // The tack comes from the sign of the unrounded TWA: negative is port, while zero and positive
    // are starboard. A TWA of -0.04 is still port although its one-decimal figure shows no angle.
    w.member("tack", order.twa < 0 ? "port" : "starboard");
    w.member("sail", unsigned{order.sail});
    w.key("maneuvers");
    write_manoeuvre_kinds(w, order.manoeuvres);
    w.end_object();
}

}  // namespace

std::string program_json(const route::ProgramAnswer& answer, uint64_t budget, double hours) {
    const route::Program& program = answer.program;
    const route::ReplayComparison& c = answer.comparison;
    std::string body;
    core::json::Writer w(body);
    w.begin_object();
    w.key("points").begin_array();
    for (const route::ProgramOrder& order : program.orders) write_program_point(w, order);
    w.end_array();
    // The first order is not counted, so 15 orders give 14. The empty case is taken apart because
    // size() - 1 on an unsigned zero would wrap round to a huge number.
    w.member("programmed", program.orders.empty() ? uint64_t{0} : uint64_t{program.orders.size() - 1});
    w.member("budget", budget);
    w.member("hours", hours);
    w.member("tolerance", program.tolerance);
    write_time(w, "until", program.end);
    w.member("fits", program.complete);
    w.member("autosail", answer.autosail);
    write_outcome(w, "full", c.route_outcome);
    write_outcome(w, "program", c.program_outcome);
    write_time(w, "hand", c.compare_time);
    write_rounded(w, "behind", c.behind, 2);
    write_rounded(w, "apart", c.apart, 2);
    write_rounded(w, "drift", c.route_drift, 2);
    w.key("minutes");
    // Only two arrivals can be subtracted, as the value of a replay that did not arrive is not a
    // time. A positive figure means the programme arrives later: 5400 s against 3600 s gives 30.0
    // minutes.
    if (c.route_outcome.arrived && c.program_outcome.arrived)
        write_rounded(w, (c.program_outcome.value - c.route_outcome.value) / 60, 1);
    else
        w.null();
    w.end_object();
    return body;
}

Answer post_route_program(Routing& ctx, http::Request& request) {
    auto body = wire::program_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));

    const uint64_t points = body->points.value_or(kDefaultPoints);
    // Points and hours are checked before the store is asked, so a bad number is refused the same
    // way whether or not the id is held.
    if (points < 1 || points > 100) return refuse(fmt::format("bad points {}: 1 to 100", points));
    const double hours = body->hours.value_or(kDefaultHours);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(hours > 0 && hours <= 384))
        return refuse(fmt::format("bad hours {}: more than 0, at most 384", core::format_number(hours)));

    ORVANE_TRY(std::shared_ptr<const HeldRoute> held, ctx.state.held.get(request.param("id").value_or(""), held_caller(request)));
    ORVANE_TRY(route::WindSource wind, held_route_wind(*held, ctx.sources, ctx.other_runs));

    // The route pointer shares ownership of the whole held entry while pointing at the route
    // inside it. The job therefore keeps the entry alive, without copying the route, even if the
    // store lets go of it while the replays run.
    route::ProgramJob job{
        .wind = std::move(wind),
        .route = std::shared_ptr<const route::RouteResult>(held, &held->route),
        .start = held->start_state,
        .boat = held->boat,
        .options = held->options,
        .rules = held->switches.rules(),
        .final_gate = held->dest_gate ? std::optional(held->dest_gate->lines) : std::nullopt,
        .dest_lat = held->dest_lat,
        .dest_lon = held->dest_lon,
        .dest_radius = held->dest_radius,
        .points = points,
        .hours = hours,
        .from = body->from ? std::optional(body->from->unix_f64()) : std::nullopt,
    };
    // program_job can fail through its result or by throwing, and both become the same kind of
    // answer. Writing the JSON is inside the try as well, so an exception from it is answered
    // likewise.
    try {
        auto answer = route::program_job(job);
        if (!answer) return std::unexpected(thread_failure("the programme's", answer.error().to_string()));
        return http::Response::json(200, program_json(*answer, points, hours));
    } catch (const std::exception& e) {
        return std::unexpected(thread_failure("the programme's", e.what()));
    }
}

}  // namespace orvane::api::routing
