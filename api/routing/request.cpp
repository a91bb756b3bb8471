// POST /api/route: the body checked in a fixed order, the live session registered, the wind chosen,
// the search run on this (blocking-pool) thread, the answer written straight into the body, the game
// log's record and the held route.

#include <utility>

#include "api/read_failure.h"
#include "api/routing/answer.h"
#include "api/routing/checks.h"
#include "api/routing/handlers.h"
#include "api/wire/route_body.h"
#include "route/isochrone_index.h"
#include "route/task.h"
#include "route/zones.h"

namespace orvane::api::routing {

namespace {

// Everything the search and the answer need, built from the body before the search runs.
struct Plan {
    std::optional<route::RouteJob> job;  // set last
    // Optional because it is chosen late in plan_route. Once that succeeds, both wind and job hold
    // a value, and post_route and held_route dereference them without asking.
    std::optional<WindChoice> wind;
    BoatChoice boat;
    CourseMarks course;
    IsochroneMode mode = IsochroneMode::Hourly;
    Switches switches;
    std::vector<std::pair<double, double>> via_positions;
    std::shared_ptr<const std::vector<route::RestrictedZone>> zones;
    std::optional<NightFacts> night;
    double radius = 0.1;
    bool dest_on_land = false;
    std::optional<StandIn> dest_stand_in;
};

// Steps 3 to 22 of the request.
ApiResult<Plan> plan_route(Routing& ctx, const wire::RouteBody& b) {
    Plan plan;
    ORVANE_TRY(plan.boat, check_boat(ctx.sources.boats(), b.boat, b.options, b.sail, b.tack, b.stamina,
                                     b.no_stamina.value_or(false)));

    // A missing list is read through one shared empty vector, so that via can be a reference in
    // both cases and the body's list is not copied.
    static const std::vector<wire::Via> kNoVia;
    const std::vector<wire::Via>& via = b.via ? *b.via : kNoVia;
    ORVANE_TRY_STATUS(check_course_positions(b.from, b.to, via));
    for (const wire::Via& v : via) plan.via_positions.emplace_back(v.lat, v.lon);
    ORVANE_TRY(const fetch::Model* model, check_model(b.model, course_points(b.from, b.to, via)));

    ORVANE_TRY(plan.radius, check_radius("radius", b.radius));
    ORVANE_TRY(const double via_radius, check_radius("viaRadius", b.via_radius));
    // The race stays in this local because the marks and zones checks below get a pointer to it,
    // or null when there is no race.
    ORVANE_TRY(const std::optional<boat::Race> race, find_race(ctx.find_race, b.race));
    ORVANE_TRY(const uint64_t dest_after, check_dest_after(b.dest_after, via.size()));
    ORVANE_TRY(plan.course,
               build_marks(race ? &*race : nullptr, via, dest_after, via_radius, plan.radius, b.to.lat, b.to.lon));
    ORVANE_TRY(plan.zones, check_race_zones(race ? &*race : nullptr, b.from.lat, b.from.lon));
    ORVANE_TRY(const double days, check_days(b.days));

    ORVANE_TRY(const uint8_t gybe_rule, parse_gybe_rule(b.gybe_rule));
    ORVANE_TRY(plan.mode, parse_isochrone_mode(b.isochrones));
    plan.switches = switches_of(gybe_rule, b.clamp, b.simple, b.no_stamina);

    route::RouteOptions options = route::RouteOptions::defaults();
    if (b.settings) {
        ORVANE_TRY(options, apply_settings(std::move(options), *b.settings));
    }

    ORVANE_TRY(route::SharedLand land, check_land(ctx.sources, b.no_land, b.from.lat, b.from.lon));
    plan.dest_on_land = land && land->is_land(b.to.lat, b.to.lon);
    ORVANE_TRY(plan.dest_stand_in,
               check_marks_ashore(land.get(), via, dest_after, via_radius, plan.course, b.to.lat, b.to.lon));

    ORVANE_TRY(const double t0, check_start_time(b.time));
    // The latest time the search may reach: 2 days means 172800 s after t0. The night and wind
    // checks both need it, so they come after the start time is settled.
    const double end = t0 + days * 86400;

    bool compare = false;
    if (b.night) {
        ORVANE_TRY(plan.night, check_night(*b.night, t0, end));
        // A body with night rules gets the comparison unless it says no. The job below also
        // requires at least one night window, since without one there is nothing to compare.
        compare = b.night->compare.value_or(true);
    }

    ORVANE_TRY(plan.wind, check_wind(ctx, *model, b.cycle, t0, end, b.settings ? b.settings->wind_step : std::nullopt,
                                     "settings.windStep"));
    const route::BoatState start = start_state(plan.boat, t0, b.from.lat, b.from.lon);

    std::optional<route::NightRules> night_rules;
    if (plan.night) {
        // limit records whether a number of orders was given, so a limit of 0 orders stays
        // distinct from no limit; the 0 filled in for a missing number counts for nothing while
        // limit is false.
        night_rules = route::NightRules{.windows = plan.night->windows,
                                        .limit = plan.night->orders.has_value(),
                                        .orders = plan.night->orders.value_or(0)};
    }

    // Built last because it gathers the results of all the checks. An empty zone list is passed as
    // null, sail 0 leaves the sail free and tack 2 leaves the tack free. The options and night
    // rules are moved in and must not be read afterwards.
    plan.job = route::RouteJob{
        .wind = plan.wind->source,
        .request = {.start = start,
                    .extra_gates = plan.course.gates_after,
                    .land = land,
                    .zones = plan.zones && !plan.zones->empty() ? plan.zones : nullptr,
                    .dest_lat = b.to.lat,
                    .dest_lon = b.to.lon,
                    .dest_radius = plan.course.dest_radius,
                    .last_gate = plan.course.last_passed,
                    .end = end,
                    .night = std::move(night_rules),
                    .free_sail = plan.boat.sail == 0,
                    .free_tack = plan.boat.tack == 2},
        .marks = plan.course.marks,
        .boat = plan.boat.boat,
        .option_mask = plan.boat.options,
        .rules = plan.switches.rules(),
        .options = std::move(options),
        .compare = compare && plan.night && !plan.night->windows.empty(),
    };
    return plan;
}

struct SearchDone {
    route::RouteTaskResult task;
    route::IsochroneIndex index;
};

// The search and its isochrone index; a failure of either is the thread's.
ApiResult<SearchDone> run_search(route::RouteJob job, std::shared_ptr<route::CancelFlag> cancel,
                                 std::shared_ptr<route::LiveRoute> live) {
    try {
        auto r = route::route_task(std::move(cancel), std::move(live), std::move(job));
        if (!r) return std::unexpected(thread_failure("the route's", r.error().to_string()));
        // The index is built from the result before the next line moves that result away; swapping
        // the two would index an emptied route.
        route::IsochroneIndex index = route::index_isochrones(r->main, r->marks);
        return SearchDone{std::move(*r), std::move(index)};
    } catch (const std::exception& e) {
        return std::unexpected(thread_failure("the route's", e.what()));
    }
}

// Moves the index and the main route out of done, so it must run after everything that reads them,
// the writing of the answer above all.
std::shared_ptr<const HeldRoute> held_route(std::string id, Plan& plan, SearchDone& done) {
    auto held = std::make_shared<HeldRoute>();
    held->id = std::move(id);
    held->index = std::move(done.index);
    held->route = std::move(done.task.main);
    // The fronts are dropped because questions on a held route are answered from the index.
    // clear() alone would keep the vector's memory for as long as the route is held, so
    // shrink_to_fit() asks for its release.
    held->route.fronts.clear();
    held->route.fronts.shrink_to_fit();
    held->dest_gate = plan.course.finish_gate;
    // Filled only for a wind that has a game source; other winds leave these members as they were
    // created. The cast cuts the delay to whole seconds, so 90.7 becomes 90.
    if (const auto* game = plan.wind->source.game()) {
        std::vector<core::Instant> cycles;
        for (const auto& run : (*game)->runs()) cycles.push_back(run->cycle());
        held->game_cycles = std::move(cycles);
        held->switch_delay = std::chrono::seconds(static_cast<int64_t>((*game)->switch_delay()));
        held->wind_step = (*game)->step_hours();
    }
    held->start_state = plan.job->request.start;
    // The request may have left the sail free, so the sail of the route's first point is taken:
    // the programme's replays start from this state. A route without points keeps the sail of the
    // request.
    if (!held->route.points.empty()) held->start_state.sail = held->route.points.front().sail;
    held->boat = plan.boat.boat;
    held->model = plan.wind->model;
    held->cycle = plan.wind->cycle;
    held->dest_lat = plan.job->request.dest_lat;
    held->dest_lon = plan.job->request.dest_lon;
    held->dest_radius = plan.course.dest_radius;
    held->switches = plan.switches;
    held->options = plan.boat.options;
    return held;
}

// What is answered to a client that went away: nobody reads it (the status of a client that closed
// its request).
Answer client_gone() { return http::Response::empty(499); }

}  // namespace

Answer post_route(Routing& ctx, http::Request& request) {
    auto body = wire::route_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));
    const wire::RouteBody& b = *body;

    // The cancel flag and the live session; from here every way out drops the guard, and so does the
    // client's going away, at once.
    auto cancel = std::make_shared<route::CancelFlag>(false);
    // Refused before anything is registered, so a bad name never reaches the session map.
    if (b.live && !is_live_name(*b.live)) return refuse("live: 1 to 64 letters, digits, - or _");
    auto live = b.live ? std::make_shared<route::LiveRoute>() : nullptr;
    RoutingGuard guard = RoutingGuard::open(ctx.state.sessions, b.live, cancel, live);
    // The callback holds its own reference to the shared state, so that state still exists if the
    // callback fires after the handler has returned and the guard is gone.
    request.gone->on_gone([shared = guard.shared()] { shared->drop(); });

    ORVANE_TRY(Plan plan, plan_route(ctx, b));
    // Looked at between the long steps, so that a client lost during the checks does not start a
    // search.
    if (request.gone->fired()) return client_gone();

    // The job is copied, not moved: the land, the substep and the start state are still read from
    // plan.job after the search.
    ORVANE_TRY(SearchDone done, run_search(*plan.job, cancel, live));
    // The result is given up only when the client is gone. A stop by name sets the cancel flag but
    // does not fire this, so whatever result the stopped search returns goes on to be answered and
    // held.
    if (request.gone->fired()) return client_gone();

    const route::SharedLand& land = plan.job->request.land;
    // The facts point into plan (the wind) and into done (the night comparison), so both must stay
    // in place until the answer is written. The id is made once here and serves both the answer
    // and the held route, which is how later requests find it. With a finish gate the radius is
    // given as 0, and the substep is divided by 60, so 300 becomes 5.
    RouteFacts facts{.id = new_route_id(),
                     .to_lat = b.to.lat,
                     .to_lon = b.to.lon,
                     .race = b.race,
                     .land = land ? std::optional<std::string>(land->source()) : std::nullopt,
                     .game_rules = ctx.sources.boats().rules ? ctx.sources.boats().rules->version : std::string(),
                     .mark_positions = std::move(plan.via_positions),
                     .marks = plan.course.waypoints,
                     .isochrones = plan.mode,
                     .radius = plan.radius,
                     .dest_radius = plan.course.finish_gate ? 0.0 : plan.course.dest_radius,
                     .night = plan.night,
                     .without = done.task.night ? &*done.task.night : nullptr,
                     .substep = plan.job->options.substep / 60,
                     .boat = plan.boat.boat,
                     .wind = &*plan.wind,
                     .options = plan.boat.options,
                     .no_stamina = plan.boat.no_stamina,
                     .dest_on_land = plan.dest_on_land,
                     .dest_stand_in = plan.dest_stand_in};

    std::string text;
    // The span goes with this text to the log record, so the text must not be changed or moved
    // before that record is made.
    const IsochronesSpan span = write_route_json(text, done.task.main, facts, land.get(), plan.zones.get());

    // The last look before anything outlasts the request: a client gone by now leaves neither a
    // log record nor a held route.
    if (request.gone->fired()) return client_gone();
    // The first two tests see that both hooks are set, and only then does the third call one to
    // ask whether the log is on.
    if (ctx.route_log.enabled && ctx.route_log.record && ctx.route_log.enabled())
        ctx.route_log.record(route_log_record(text, span));
    // The route is held before the answer is returned, so the id is already known to the store
    // when the client reads it.
    ctx.state.held.push(held_route(facts.id, plan, done), held_caller(request));
    return http::Response::json(200, std::move(text));
}

}  // namespace orvane::api::routing
