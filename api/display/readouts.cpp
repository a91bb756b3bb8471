// POST /api/weather: the wind, pressure and display fields at up to 500 points of one run.

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "api/display/handlers.h"
#include "api/display/series.h"
#include "api/read_failure.h"
#include "api/time_params.h"
#include "api/wind_choice.h"
#include "api/wire/conventions.h"
#include "api/wire/weather_queries.h"
#include "core/json/writer.h"
#include "core/number.h"

namespace orvane::api::display {

namespace {

constexpr size_t kMaxPoints = 500;
constexpr float kKnot = 0.514444f;

struct PointSample {
    core::Instant time;
    double lead_hours = 0;
    double lat = 0, lon = 0;
    float speed = 0;      // m/s
    float direction = 0;  // degrees from
    std::optional<float> msl;  // Pa
};

ApiError point_error(size_t i, core::Instant t, const wire::WeatherPoint& p, const wind::WindLookupError& e) {
    return ApiError::bad_request(fmt::format("point {} ({}, {}, {}): {}", i, core::format_utc(t, "%Y-%m-%dT%H:%M:%SZ"),
                                             core::format_number(p.lat), core::format_number(p.lon), e.display()));
}

void write_optional(core::json::Writer& w, std::string_view key, const std::optional<float>& v) {
    w.key(key);
    if (v) w.value(static_cast<double>(*v));
    else w.null();
}

}  // namespace

Answer post_weather(const Display& display, const http::Request& request) {
    auto body = wire::weather_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));
    const auto& points = body->points;
    if (points.empty() || points.size() > kMaxPoints)
        return std::unexpected(
            ApiError::bad_request(fmt::format("give 1 to {} points, not {}", kMaxPoints, points.size())));
    auto selected = select_model_run(display.runs(), body->model, body->cycle);
    if (!selected) return std::unexpected(std::move(selected.error()));
    const wind::Run& run = **selected;

    std::vector<core::Instant> times;
    times.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        auto t = parse_time_param(points[i].time);
        if (!t) return std::unexpected(ApiError::bad_request(fmt::format("point {}: {}", i, t.error().message)));
        times.push_back(*t);
    }
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());

    // Unlike the routing bodies, a readout without `wind` reads the run's own wind.
    auto kind = parse_wind_param(body->wind.value_or("newest"));
    if (!kind) return std::unexpected(std::move(kind.error()));
    std::optional<GameWind> game;
    if (*kind == WindKind::Game) {
        auto step = check_wind_step(body->wind_step, "windStep");
        if (!step) return std::unexpected(std::move(step.error()));
        auto model = parse_model_id(body->model);
        if (!model) return std::unexpected(std::move(model.error()));
        if (!display.game_wind) return std::unexpected(ApiError::unavailable("no run is loaded"));
        auto chosen = display.game_wind(**model, body->cycle, static_cast<double>(earliest->unix_seconds()),
                                        static_cast<double>(latest->unix_seconds()), *step);
        if (!chosen) return std::unexpected(std::move(chosen.error()));
        game = std::move(*chosen);
    }

    std::vector<PointSample> samples;
    std::vector<PointLookup> lookups;
    samples.reserve(points.size());
    lookups.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        const core::Instant t = times[i];
        const int64_t ns = (t.unix_seconds() - run.cycle().unix_seconds()) * 1'000'000'000 +
                           (static_cast<int64_t>(t.subsec_nanos()) - run.cycle().subsec_nanos());
        const int64_t ms = ns / 1'000'000;  // toward zero
        const double lead_hours = static_cast<double>(ms) / 3'600'000.0;
        auto bracket = run.lead_bracket(lead_hours);
        if (!bracket) return std::unexpected(point_error(i, t, p, bracket.error()));
        auto cell = run.locate(p.lat, p.lon);
        if (!cell) return std::unexpected(point_error(i, t, p, cell.error()));
        lookups.push_back(point_lookup(*bracket, *cell));
        auto wind = run.wind_at(*bracket, p.lat, p.lon);
        if (!wind) return std::unexpected(point_error(i, t, p, wind.error()));
        PointSample s{t, lead_hours, p.lat, p.lon, wind->speed, wind->direction, std::nullopt};
        if (game) {
            auto sampled = game->source.sample(p.lat, p.lon, static_cast<double>(t.unix_seconds()));
            if (!sampled)
                return std::unexpected(ApiError::bad_request(fmt::format("point {}: {}", i, sampled.error().display())));
            s.speed = static_cast<float>(sampled->tws) * kKnot;
            s.direction = static_cast<float>(sampled->twd);
        }
        auto msl = run.msl_at(p.lat, p.lon, lead_hours);
        if (!msl) return std::unexpected(ApiError{msl.error().display(), 500});
        s.msl = *msl;
        samples.push_back(s);
    }

    core::Result<std::vector<PointReadout>> readouts = std::vector<PointReadout>{};
    try {
        readouts = weather_series(display.fields(), run, lookups);
    } catch (const std::exception& e) {
        return std::unexpected(ApiError{fmt::format("weather task: {}", e.what()), 500});
    }
    if (!readouts) return std::unexpected(ApiError::internal(readouts.error()));

    std::string out;
    out.reserve(128 + points.size() * 256);
    core::json::Writer w(out);
    w.begin_object().member("model", run.model()).member("cycle", core::format_rfc3339(run.cycle()));
    w.key("points").begin_array();
    for (size_t i = 0; i < samples.size() && i < readouts->size(); ++i) {
        const PointSample& s = samples[i];
        const PointReadout& v = (*readouts)[i];
        w.begin_object()
            .member("time", core::format_rfc3339(s.time))
            .member("leadHours", s.lead_hours)
            .member("lat", s.lat)
            .member("lon", s.lon)
            .member("speedKt", static_cast<double>(s.speed / kKnot))
            .member("direction", static_cast<double>(s.direction));
        write_optional(w, "mslHpa", s.msl ? std::optional<float>(*s.msl / 100.0f) : std::nullopt);
        write_optional(w, "cloudPct", v[FieldKind::Clouds]);
        write_optional(w, "rainMmH", v[FieldKind::Rain]);
        write_optional(w, "tempC", v[FieldKind::Temp]);
        write_optional(w, "snow", v[FieldKind::Snow]);
        w.end_object();
    }
    w.end_array().key("run");
    if (game) game->write_json(w);
    else w.null();
    w.end_object();
    return http::Response::json(200, std::move(out));
}

}  // namespace orvane::api::display
