#pragma once
// The bodies of the projections, the sail plan and a held route's program, and the query strings of a
// live search and of the near query. The bodies refuse a key they do not know, the queries skip it.
// As in the route body, times are texts read later by the endpoints, except the program's `from`, which
// is read here as a date-time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/wire/route_body.h"
#include "core/json/body.h"
#include "core/json/record.h"
#include "core/time.h"

namespace orvane::api::wire {

struct ProjectionsBody {
    std::string boat;
    std::string options;
    std::optional<std::string> sail;
    std::optional<std::string> tack;
    std::optional<double> stamina;
    std::optional<bool> no_stamina;
    Position from;
    Position to;
    std::optional<std::string> time;
    std::optional<double> hours;
    std::optional<std::string> model;
    std::optional<std::string> cycle;
    std::optional<uint32_t> wind_step;
    std::optional<bool> no_land;
    std::optional<bool> clip;
    static const core::json::Record<ProjectionsBody>& json_record();
    bool operator==(const ProjectionsBody&) const = default;
};

// A wind offset laid on the sail plan's wind: an empty object is tws 0, twd 0 and no fade.
struct OffsetBody {
    double tws = 0;
    double twd = 0;
    std::optional<double> fade_hours;
    static const core::json::Record<OffsetBody>& json_record();
    bool operator==(const OffsetBody&) const = default;
};

// One order of a sail plan; which combinations make a valid point is the endpoint's.
struct PointBody {
    std::optional<std::string> time;
    std::optional<double> twa;
    std::optional<double> heading;
    std::optional<std::string> sail;
    static const core::json::Record<PointBody>& json_record();
    bool operator==(const PointBody&) const = default;
};

// A sail plan names a held route or a boat and its position: no key is required.
struct SailBody {
    std::optional<std::string> route;
    std::optional<std::string> boat;
    std::optional<std::string> options;
    std::optional<std::string> sail;
    std::optional<std::string> tack;
    std::optional<double> stamina;
    std::optional<bool> no_stamina;
    std::optional<Position> from;
    std::optional<std::string> time;
    std::vector<PointBody> points;
    std::optional<double> hours;
    std::optional<double> every;
    std::optional<std::string> model;
    std::optional<std::string> cycle;
    std::optional<uint32_t> wind_step;
    std::optional<OffsetBody> offset;
    std::optional<bool> no_land;
    static const core::json::Record<SailBody>& json_record();
    bool operator==(const SailBody&) const = default;
};

struct ProgramBody {
    std::optional<uint64_t> points;
    std::optional<double> hours;
    std::optional<core::Instant> from;
    static const core::json::Record<ProgramBody>& json_record();
    bool operator==(const ProgramBody&) const = default;
};

// GET /api/routing/{name}: the search the page follows and how many isochrones it has already.
struct RoutingQuery {
    std::optional<uint32_t> search;
    std::optional<uint64_t> from;
    static const core::json::Record<RoutingQuery>& json_record();
    bool operator==(const RoutingQuery&) const = default;
};

// GET /api/route/{id}/near: `t` stays the text sent ("now" included).
struct NearQuery {
    std::string t;
    double lat = 0;
    double lon = 0;
    static const core::json::Record<NearQuery>& json_record();
    bool operator==(const NearQuery&) const = default;
};

std::expected<ProjectionsBody, core::json::BodyReadFailure> projections_body_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);
std::expected<SailBody, core::json::BodyReadFailure> sail_body_from_json(std::optional<std::string_view> content_type,
                                                                        std::string_view body, bool over_limit = false);
std::expected<ProgramBody, core::json::BodyReadFailure> program_body_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);

}  // namespace orvane::api::wire
