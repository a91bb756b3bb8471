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
// Metres per second in one knot, used in both directions: game winds are multiplied by it, answers
// divided.
constexpr float kKnot = 0.514444f;

// Speed is kept in m/s whichever wind it comes from, and turned into knots only in weather_json.
struct PointSample {
    core::Instant time;
    double lead_hours = 0;
    double lat = 0, lon = 0;
    float speed = 0;      // m/s
    float direction = 0;  // degrees from
    // Empty when the run has no pressure; written as null.
    std::optional<float> msl;  // Pa
};

// Points are numbered from 0, as in the request's array, and the position is repeated so that the
// sender can find the point.
ApiError point_error(size_t i, core::Instant t, const wire::WeatherPoint& p, const wind::WindLookupError& e) {
    return ApiError::bad_request(fmt::format("point {} ({}, {}, {}): {}", i, core::format_utc(t, "%Y-%m-%dT%H:%M:%SZ"),
                                             core::format_number(p.lat), core::format_number(p.lon), e.display()));
}

// The key is written even without a value, so that every point has the same keys.
void write_optional(core::json::Writer& w, std::string_view key, const std::optional<float>& v) {
    w.key(key);
    if (v) w.value(static_cast<double>(*v));
    else w.null();
}

// The points' times, in order; "point {i}: …" for one that cannot be read.
ApiResult<std::vector<core::Instant>> point_times(const std::vector<wire::WeatherPoint>& points) {
    std::vector<core::Instant> times;
    times.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        auto t = parse_time_param(points[i].time);
        // The first unreadable time fails the whole request.
        if (!t) return std::unexpected(ApiError::bad_request(fmt::format("point {}: {}", i, t.error().message)));
        times.push_back(*t);
    }
    return times;
}

// With wind=game the game's wind over the points' times, else none: unlike the routing bodies, a
// readout without `wind` reads the run's own wind.
ApiResult<std::optional<GameWind>> readout_game_wind(const Display& display, const wire::WeatherBody& body,
                                                     core::Instant earliest, core::Instant latest) {
    auto kind = parse_wind_param(body.wind.value_or("newest"));
    if (!kind) return std::unexpected(std::move(kind.error()));
    // Returns before the wind step is looked at, so windStep is checked only for the game's wind.
    if (*kind != WindKind::Game) return std::optional<GameWind>{};
    auto step = check_wind_step(body.wind_step, "windStep");
    if (!step) return std::unexpected(std::move(step.error()));
    auto model = parse_model_id(body.model);
    if (!model) return std::unexpected(std::move(model.error()));
    // game_wind is a callable that may be unset; calling it then would throw, so the request is
    // answered as unavailable.
    if (!display.game_wind) return std::unexpected(ApiError::unavailable("no run is loaded"));
    // One game wind is built for the span from the earliest to the latest time and then serves all
    // points.
    auto chosen = display.game_wind(**model, body.cycle, static_cast<double>(earliest.unix_seconds()),
                                    static_cast<double>(latest.unix_seconds()), *step);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    return std::optional<GameWind>(std::move(*chosen));
}

// The wind and pressure of each point, the game's wind in place of the run's when given, and where
// each reads the run's fields.
struct Sampled {
    // The two vectors run in parallel: lookups[i] belongs to samples[i], and both follow the order
    // of the request.
    std::vector<PointSample> samples;
    std::vector<PointLookup> lookups;
};

ApiResult<Sampled> sample_points(const wind::Run& run, const std::vector<wire::WeatherPoint>& points,
                                 const std::vector<core::Instant>& times, const std::optional<GameWind>& game) {
    Sampled out;
    out.samples.reserve(points.size());
    out.lookups.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        const core::Instant t = times[i];
        // The difference is taken in integers, so no precision is lost before the division. The
        // cast makes the nanosecond part signed, so that it may be negative.
        const int64_t ns = (t.unix_seconds() - run.cycle().unix_seconds()) * 1'000'000'000 +
                           (static_cast<int64_t>(t.subsec_nanos()) - run.cycle().subsec_nanos());
        const int64_t ms = ns / 1'000'000;  // toward zero
        // For a point 1.5 h after the cycle, ms is 5,400,000 and the lead 1.5.
        const double lead_hours = static_cast<double>(ms) / 3'600'000.0;
        auto bracket = run.lead_bracket(lead_hours);
        // A time or position outside the run is the sender's mistake and answers 400 with the
        // point's number.
        if (!bracket) return std::unexpected(point_error(i, t, p, bracket.error()));
        auto cell = run.locate(p.lat, p.lon);
        if (!cell) return std::unexpected(point_error(i, t, p, cell.error()));
        // The display fields are read from the run at this place and lead even when the wind comes
        // from the game.
        out.lookups.push_back(point_lookup(*bracket, *cell));
        // Looked up with the game's wind too, so a point has to be covered by the run in either
        // case.
        auto wind = run.wind_at(*bracket, p.lat, p.lon);
        if (!wind) return std::unexpected(point_error(i, t, p, wind.error()));
        PointSample s{t, lead_hours, p.lat, p.lon, wind->speed, wind->direction, std::nullopt};
        if (game) {
            auto sampled = game->source.sample(p.lat, p.lon, static_cast<double>(t.unix_seconds()));
            if (!sampled)
                return std::unexpected(ApiError::bad_request(fmt::format("point {}: {}", i, sampled.error().display())));
            // The game's source gives knots, and the sample holds m/s: 20 kn is stored as about
            // 10.29.
            s.speed = static_cast<float>(sampled->tws) * kKnot;
            s.direction = static_cast<float>(sampled->twd);
        }
        auto msl = run.msl_at(p.lat, p.lon, lead_hours);
        // Time and place have already been accepted above, so a failure here counts as the
        // server's and answers 500.
        if (!msl) return std::unexpected(ApiError{msl.error().display(), 500});
        s.msl = *msl;
        out.samples.push_back(s);
    }
    return out;
}

std::string weather_json(const wind::Run& run, const std::vector<PointSample>& samples,
                         const std::vector<PointReadout>& readouts, const std::optional<GameWind>& game) {
    std::string out;
    // A rough guess of 256 bytes per point that spares regrowing the string; a longer text still
    // fits.
    out.reserve(128 + samples.size() * 256);
    core::json::Writer w(out);
    w.begin_object().member("model", run.model()).member("cycle", core::format_rfc3339(run.cycle()));
    w.key("points").begin_array();
    // Samples and readouts are paired by index, and the shorter of the two ends the loop.
    for (size_t i = 0; i < samples.size() && i < readouts.size(); ++i) {
        const PointSample& s = samples[i];
        const PointReadout& v = readouts[i];
        w.begin_object()
            .member("time", core::format_rfc3339(s.time))
            .member("leadHours", s.lead_hours)
            .member("lat", s.lat)
            .member("lon", s.lon)
            .member("speedKt", static_cast<double>(s.speed / kKnot))
            .member("direction", static_cast<double>(s.direction));
        // Pa to hPa: 101325 becomes 1013.25.
        write_optional(w, "mslHpa", s.msl ? std::optional<float>(*s.msl / 100.0f) : std::nullopt);
        write_optional(w, "cloudPct", v[FieldKind::Clouds]);
        write_optional(w, "rainMmH", v[FieldKind::Rain]);
        write_optional(w, "tempC", v[FieldKind::Temp]);
        write_optional(w, "snow", v[FieldKind::Snow]);
        w.end_object();
    }
    w.end_array().key("run");
    // Describes the game wind used; null tells the reader that the run's own wind was read.
    if (game) game->write_json(w);
    else w.null();
    w.end_object();
    return out;
}

}  // namespace

// The body and the number of points are checked before a run is selected. Then come the times, the
// game's wind over their span, the samples, and last the display fields for all points in one
// call.
Answer post_weather(const Display& display, const http::Request& request) {
    auto body = wire::weather_body_from_json(request.content_type(), request.body, request.body_over_limit);
    if (!body) return read_failure_response(wire::json_error_answer(body.error()));
    const auto& points = body->points;
    // Besides limiting the work, this guarantees at least one point, on which the dereference of
    // earliest and latest below depends.
    if (points.empty() || points.size() > kMaxPoints)
        return std::unexpected(
            ApiError::bad_request(fmt::format("give 1 to {} points, not {}", kMaxPoints, points.size())));
    auto selected = select_model_run(display.runs(), body->model, body->cycle);
    if (!selected) return std::unexpected(std::move(selected.error()));
    const wind::Run& run = **selected;

    ORVANE_TRY(const std::vector<core::Instant> times, point_times(points));
    // These are iterators into times, so times must stay unchanged while they are in use.
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    ORVANE_TRY(const std::optional<GameWind> game, readout_game_wind(display, *body, *earliest, *latest));
    ORVANE_TRY(const Sampled sampled, sample_points(run, points, times, game));

    core::Result<std::vector<PointReadout>> readouts = std::vector<PointReadout>{};
    try {
        // Takes all lookups together instead of point by point and returns the readouts that
        // weather_json pairs with the samples.
        readouts = weather_series(display.fields(), run, sampled.lookups);
    } catch (const std::exception& e) {
        return std::unexpected(ApiError{fmt::format("weather task: {}", e.what()), 500});
    }
    if (!readouts) return std::unexpected(ApiError::internal(readouts.error()));
    return http::Response::json(200, weather_json(run, sampled.samples, *readouts, game));
}

}  // namespace orvane::api::display
