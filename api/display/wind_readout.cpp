// GET /api/wind: the page's readout of one point at one time from one model run: the wind, the
// mean-sea-level pressure and the display values. By default the run in use at that time ("newest");
// with wind=game the wind as the game sails it, blending two GFS runs while it switches from one to
// the next, with which runs and what share.

#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "api/display/handlers.h"
#include "api/display/series.h"
#include "api/read_failure.h"
#include "api/time_params.h"
#include "api/wind_choice.h"
#include "api/wire/weather_queries.h"
#include "core/json/writer.h"

namespace orvane::api::display {

namespace {

constexpr float kKnot = 0.514444f;
constexpr float kRadiansPerDegree = 0.017453292f;

// A lookup error as the readout answers it: a regional model names itself for a point outside it.
ApiError lookup_error(const fetch::Model& model, const wind::WindLookupError& e) {
    using Kind = wind::WindLookupError::Kind;
    if (model.coverage && (e.kind == Kind::BadLatitude || e.kind == Kind::OutsideGrid))
        return ApiError::bad_request(fmt::format("outside {}: {}", model.label, e.display()));
    return ApiError::bad_request(e.display());
}

// Whole milliseconds of (t − cycle), toward zero, in hours.
double lead_hours(core::Instant t, core::Instant cycle) {
    int64_t nanos = (t.unix_seconds() - cycle.unix_seconds()) * 1'000'000'000 +
                    (static_cast<int64_t>(t.subsec_nanos()) - static_cast<int64_t>(cycle.subsec_nanos()));
    return static_cast<double>(nanos / 1'000'000) / 3'600'000.0;
}

// The run read, and in game mode the choice and its blend at the time.
struct Reading {
    wind::RunHandle run;
    std::optional<WindChoice> choice;
    std::optional<route::RunChoice> game_at;
};

ApiResult<Reading> choose_reading(const Display& display, core::Instant now, const fetch::Model& model,
                                  const wire::WindQuery& q, core::Instant t, std::optional<core::Instant> cycle,
                                  WindKind mode) {
    Reading r;
    const double seconds = static_cast<double>(t.unix_seconds());
    if (mode == WindKind::Game) {
        ApiResult<uint32_t> step = check_wind_step(q.step, "step");
        if (!step) return std::unexpected(step.error());
        ApiResult<WindChoice> choice =
            choose_wind(display.sources, display.other_runs(), now, model, q.cycle, t.unix_f64(), t.unix_f64(), *step);
        if (!choice) return std::unexpected(choice.error());
        const route::WindSource& source = innermost_source(choice->source);
        if (const wind::RunHandle* run = source.run()) {
            r.run = *run;
        } else if (const auto* game = source.game()) {
            r.game_at = (*game)->run_at(seconds);
            if (!r.game_at) return std::unexpected(ApiError::unavailable("no run is loaded"));
            bool older = r.game_at->previous && r.game_at->weight > 0.5;
            r.run = older ? r.game_at->previous : r.game_at->run;
        }
        r.choice = std::move(*choice);
        return r;
    }
    if (&model != &fetch::GFS) {
        ApiResult<wind::RunHandle> run = read_other_model_run(display.runs(), model, cycle);
        if (!run) return std::unexpected(run.error());
        r.run = std::move(*run);
        return r;
    }
    auto store = display.sources.runs().read();
    ApiResult<wind::RunHandle> run = cycle ? require_cycle_run(store->get(*cycle), *cycle)
                                           : require_loaded_run(store->run_at(t));
    if (!run) return std::unexpected(run.error());
    r.run = std::move(*run);
    return r;
}

void write_optional(core::json::Writer& w, std::string_view key, std::optional<float> v) {
    w.key(key);
    if (v) w.value(*v);
    else w.null();
}

// The game's blend at the time read: {"from": the older run's cycle, "to": the current run's, "share":
// the current run's share, to three decimals}; nothing unless both runs are there and the older one's
// share is above 0.
bool readout_blend_json(core::json::Writer& w, const wind::RunHandle& current, const wind::RunHandle& older,
                        double older_share) {
    if (!current || !older || !(older_share > 0)) return false;
    w.begin_object()
        .member("from", older->cycle())
        .member("to", current->cycle())
        .member("share", std::round((1.0 - older_share) * 1000.0) / 1000.0)
        .end_object();
    return true;
}

}  // namespace

Answer get_wind(const Display& display, core::Instant now, const http::Request& request) {
    auto query = wire::from_query<wire::WindQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    const wire::WindQuery& q = *query;
    ApiResult<core::Instant> t = parse_time_param(q.time);
    if (!t) return std::unexpected(t.error());
    ApiResult<const fetch::Model*> parsed = parse_model_id(q.model);
    if (!parsed) return std::unexpected(parsed.error());
    const fetch::Model& model = **parsed;
    ApiResult<std::optional<core::Instant>> cycle = parse_cycle_param(q.cycle);
    if (!cycle) return std::unexpected(cycle.error());
    WindKind mode = WindKind::Newest;
    if (q.wind) {
        ApiResult<WindKind> m = parse_wind_param(*q.wind);
        if (!m) return std::unexpected(m.error());
        mode = *m;
    }

    ApiResult<Reading> reading = choose_reading(display, now, model, q, *t, *cycle, mode);
    if (!reading) return std::unexpected(reading.error());
    const wind::Run& run = *reading->run;
    const double hours = lead_hours(*t, run.cycle());

    auto bracket = run.lead_bracket(hours);
    if (!bracket) return std::unexpected(lookup_error(model, bracket.error()));
    auto sample = run.wind_at(*bracket, q.lat, q.lon);
    if (!sample) return std::unexpected(lookup_error(model, sample.error()));
    float u = sample->u, v = sample->v, speed = sample->speed, direction = sample->direction;
    if (reading->choice) {
        ApiResult<route::WindAt> game = lookup_error_to_bad_request(
            reading->choice->source.sample(q.lat, q.lon, static_cast<double>(t->unix_seconds())));
        if (!game) return std::unexpected(game.error());
        speed = static_cast<float>(game->tws) * kKnot;
        direction = static_cast<float>(game->twd);
        u = -speed * std::sin(direction * kRadiansPerDegree);
        v = -speed * std::cos(direction * kRadiansPerDegree);
    }
    auto msl = run.msl_at(q.lat, q.lon, hours);
    if (!msl) return std::unexpected(ApiError::internal(core::Error(msl.error().display())));

    PointReadout shown;
    try {
        shown = readout_fields(display.fields(), run, q.lat, q.lon, hours);
    } catch (const std::exception& e) {
        return std::unexpected(ApiError::internal(core::Error(e.what()).context("readout task")));
    }

    std::string body;
    core::json::Writer w(body);
    w.begin_object()
        .member("lat", q.lat)
        .member("lon", q.lon)
        .member("time", *t)
        .member("model", run.model())
        .member("cycle", run.cycle())
        .member("leadHours", hours)
        .member("u", u)
        .member("v", v)
        .member("speedMs", speed)
        .member("speedKt", speed / kKnot)
        .member("vectorSpeedMs", speed);
    w.member("direction", direction);
    write_optional(w, "mslHpa", *msl ? std::optional<float>(**msl / 100.0f) : std::nullopt);
    write_optional(w, "cloudPct", shown[FieldKind::Clouds]);
    write_optional(w, "rainMmH", shown[FieldKind::Rain]);
    write_optional(w, "tempC", shown[FieldKind::Temp]);
    write_optional(w, "snow", shown[FieldKind::Snow]);
    w.key("run");
    if (reading->choice) write_json(w, *reading->choice);
    else w.null();
    w.key("blend");
    bool blended = reading->game_at &&
                   readout_blend_json(w, reading->game_at->run, reading->game_at->previous, reading->game_at->weight);
    if (!blended) w.null();
    w.end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::display
