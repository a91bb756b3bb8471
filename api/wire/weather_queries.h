#pragma once
// The requests of the weather display and status endpoints: the readout body of POST /api/weather and
// the query strings of the grid, the pressure centres, the point readout, the frames and the runs; and
// the JSON of one pressure centre. Every record skips a key it does not name; none has a defaulted key.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/body.h"
#include "core/json/record.h"
#include "core/json/writer.h"

namespace orvane::api::wire {

// One place and time of a readout; the time is a text the endpoint parses.
struct WeatherPoint {
    std::string time;
    double lat = 0;
    double lon = 0;
    static const core::json::Record<WeatherPoint>& json_record();
    bool operator==(const WeatherPoint&) const = default;
};

struct WeatherBody {
    std::optional<std::string> model;
    std::optional<std::string> cycle;
    std::vector<WeatherPoint> points;
    std::optional<std::string> wind;
    std::optional<uint32_t> wind_step;
    static const core::json::Record<WeatherBody>& json_record();
    bool operator==(const WeatherBody&) const = default;
};

// GET /api/grid. A text key sent empty ("cycle=") is the empty text, not none.
struct GridQuery {
    std::optional<std::string> model;
    std::optional<std::string> cmp;
    std::optional<std::string> cycle;
    uint32_t lead = 0;
    std::optional<std::string> var;
    std::optional<std::string> bbox;
    std::optional<std::string> format;
    std::optional<std::string> blend_cycle;
    std::optional<uint32_t> blend_lead;
    std::optional<double> blend_share;
    static const core::json::Record<GridQuery>& json_record();
    bool operator==(const GridQuery&) const = default;
};

// GET /api/pressure/centres.
struct CentresQuery {
    std::optional<std::string> model;
    std::optional<std::string> cycle;
    uint32_t lead = 0;
    static const core::json::Record<CentresQuery>& json_record();
    bool operator==(const CentresQuery&) const = default;
};

// GET /api/wind.
struct WindQuery {
    double lat = 0;
    double lon = 0;
    std::optional<std::string> time;
    std::optional<std::string> cycle;
    std::optional<std::string> model;
    std::optional<std::string> wind;
    std::optional<uint32_t> step;
    static const core::json::Record<WindQuery>& json_record();
    bool operator==(const WindQuery&) const = default;
};

// GET /api/frames: every key optional, so an empty query string is valid.
struct FramesQuery {
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> model;
    std::optional<uint32_t> step;
    static const core::json::Record<FramesQuery>& json_record();
    bool operator==(const FramesQuery&) const = default;
};

// GET /api/runs.
struct RunsQuery {
    std::optional<std::string> model;
    static const core::json::Record<RunsQuery>& json_record();
    bool operator==(const RunsQuery&) const = default;
};

// One low ("L") or high ("H") of the mean-sea-level pressure, as the centre finder gives it.
struct PressureCentre {
    std::string_view kind;
    double lat = 0;
    double lon = 0;
    double hpa = 0;
    double persistence = 0;  // the page draws the labels of higher values first
};

std::expected<WeatherBody, core::json::BodyReadFailure> weather_body_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);

// {"kind", "lat", "lon", "hpa", "persistence"}; a number that is not finite is written null.
void write_json(core::json::Writer& w, const PressureCentre& centre);
// The centres as an array, in the finder's order (the endpoint puts it under "centres").
void write_json(core::json::Writer& w, std::span<const PressureCentre> centres);

}  // namespace orvane::api::wire
