#pragma once
// The answer of POST /api/route: one JSON object that the page draws (the route's points with course,
// sail and orders, the isochrones, the marks with the times they are reached, a summary, the search's
// counters and the cost of the night rules), written with the streaming writer straight into the
// answer's text: several megabytes for a long route, never a document in between. Also the pieces the
// live answer and the program answer share: the live isochrones, line thinning, manoeuvre names.
//
// Numbers are rounded half away from zero at a fixed number of decimals per quantity (non-finite
// values are null); times are RFC 3339 texts in UTC, rounded to whole milliseconds.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/wind_choice.h"
#include "boat/boat.h"
#include "core/json/writer.h"
#include "route/land.h"
#include "route/result.h"
#include "route/zones.h"

namespace orvane::api::routing {

enum class IsochroneMode : uint8_t { Hourly, All, None };

// A waypoint of the request as the answer lists it.
struct MarkFacts {
    struct GateName {
        uint32_t number = 0;
        std::string name;
        bool operator==(const GateName&) const = default;
    };
    std::optional<GateName> gate{};  // a race gate
    bool passed = false;             // the gate was passed before the start
    bool beyond = false;             // after the destination in the course
    bool operator==(const MarkFacts&) const = default;
};

// Where the search aims a destination on land: the nearest open water off its shore (route/water.h),
// and how far that lies from the destination.
struct StandIn {
    double lat = 0, lon = 0;
    double distance = 0;  // NM
    bool operator==(const StandIn&) const = default;
};

struct NightFacts {
    std::vector<route::NightWindow> windows{};  // those overlapping the route, in request order
    std::optional<uint8_t> orders;              // the request's order count; none for any number
};

// What the route request knows of the request and its choices.
struct RouteFacts {
    std::string id{};
    double to_lat = 0, to_lon = 0;
    std::optional<std::string> race{};
    std::optional<std::string> land{};  // the land index's source text, when one is used
    std::string game_rules{};
    std::vector<std::pair<double, double>> mark_positions{};  // the waypoints (lat, lon), in order
    std::vector<MarkFacts> marks{};                           // the same waypoints described
    IsochroneMode isochrones = IsochroneMode::Hourly;
    double radius = 0.1;
    double dest_radius = 0;  // 0 when the destination is a gate
    std::optional<NightFacts> night{};
    const route::RouteResult* without = nullptr;  // the pass without night windows, when it ran
    double substep = 0;                           // minutes
    std::shared_ptr<const boat::Boat> boat{};
    const WindChoice* wind = nullptr;
    uint16_t options = 0;
    bool no_stamina = false;
    bool dest_on_land = false;
    std::optional<StandIn> dest_stand_in{};  // a destination circle on land, aimed at this water
};

// Where the "isochrones" member lies in the answer's text, its leading comma included.
struct IsochronesSpan {
    size_t begin = 0, end = 0;
};

// Appends the answer to `out`. Land and zones (either may be null) only cut the isochrone lines.
IsochronesSpan write_route_json(std::string& out, const route::RouteResult& result, const RouteFacts& facts,
                                const route::LandIndex* land, const std::vector<route::RestrictedZone>* zones);

// The game log's copy of an answer: every top-level member but "isochrones", in order.
std::string route_log_record(std::string_view answer, IsochronesSpan isochrones);

// The pieces.
void write_route_points(core::json::Writer& w, const std::vector<route::RoutePoint>& points, const RouteFacts& facts);
void write_via(core::json::Writer& w, const std::vector<std::pair<double, double>>& positions,
               const std::vector<MarkFacts>& marks, const std::vector<route::MarkPass>& reached);
void write_windows(core::json::Writer& w, const std::vector<route::NightWindow>& windows);
void write_isochrones(core::json::Writer& w, const route::RouteResult& result, IsochroneMode mode,
                      const route::LandIndex* land, const std::vector<route::RestrictedZone>* zones);
// The live state's isochrones (already cut by the router): thinned and rounded, each with its hours
// after `start`.
void write_live_isochrones(core::json::Writer& w, std::span<const route::Isochrone> isochrones, double start);

// Keeps the first point, the last, and each point whose larger coordinate difference to the last kept
// one is at least `threshold` degrees (a difference that is not a number is left out of the larger).
route::Polyline thin_line(const route::Polyline& line, double threshold);

// "tack", "gybe", "sailChange" for the flags 1, 2 and 4, in that order.
std::vector<std::string_view> manoeuvre_kinds(uint8_t flags);
void write_manoeuvre_kinds(core::json::Writer& w, uint8_t flags);

// A time in Unix seconds as its answer text, and a number rounded at k decimals (null when it is not
// finite); each also as a member under a key.
void write_time(core::json::Writer& w, double t);
void write_rounded(core::json::Writer& w, double v, int k);
void write_time(core::json::Writer& w, std::string_view key, double t);
void write_rounded(core::json::Writer& w, std::string_view key, double v, int k);
// [lon, lat], each rounded at k decimals.
void write_lon_lat(core::json::Writer& w, double lon, double lat, int k);

}  // namespace orvane::api::routing
