#pragma once
// The body of one route request on the blocking pool: the request's cancel flag and live route bound
// to the thread, the boat context built, the route over the marks computed, and optionally a second
// pass without the night windows to measure what the night rules cost.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "boat/boat.h"
#include "core/error.h"
#include "route/options.h"
#include "route/search_data.h"
#include "route/wind.h"
#include "route/zones.h"

namespace orvane::route {

// The routing endpoint's index of a result's isochrones for the held-route queries; the endpoint
// defines it and builds it through RouteJob::index_isochrones.
struct IsochroneIndex;

struct RouteJob {
    explicit RouteJob(WindSource w) : wind(std::move(w)) {}

    RouteOptions options;
    WindSource wind;  // the game's wind (a RouteWind), or one run
    BoatState start;
    double dest_lat = 0, dest_lon = 0, dest_radius = 0;
    std::vector<Mark> extra_gates;
    std::optional<Mark> last_gate;
    double end = 0;
    std::shared_ptr<const LandIndex> land;
    std::shared_ptr<const std::vector<RestrictedZone>> zones;
    std::optional<NightRules> night;
    bool compare = false;  // measure the night rules with a second pass
    uint8_t free_sail = 0;
    uint8_t free_tack = 0;
    std::vector<Mark> marks;
    std::shared_ptr<const boat::Boat> boat;
    uint16_t option_mask = 0;
    uint32_t rules = 0;
    std::function<std::shared_ptr<IsochroneIndex>(const RouteResult&, const std::vector<Mark>&)> index_isochrones;
};

struct RouteTaskResult {
    RouteResult main;
    std::optional<RouteResult> night;  // the pass without night windows, when it ran and was not stopped
    std::optional<NightRules> night_rules;
    std::shared_ptr<const boat::Boat> boat;
    std::shared_ptr<IsochroneIndex> index;
};

// Runs on the calling thread and leaves its live slots as it found them. Fails only when "live lock"
// is poisoned.
core::Result<RouteTaskResult> route_task(std::shared_ptr<CancelFlag> cancel, std::shared_ptr<LiveRoute> live,
                                         RouteJob job);

}  // namespace orvane::route
