#pragma once
// The body of one route request on the blocking pool, and the one entry point of a route search for
// the routing endpoints: the request's cancel flag and live route bound to the thread, the boat
// context built, the route over the marks computed, and optionally a second pass without the night
// windows to measure what the night rules cost.
//
// The endpoint builds a RouteJob, runs route_task on a thread of the blocking pool and gets the
// results back; nothing calls back into it meanwhile. It builds the isochrone index for the
// held-route queries (route/isochrone_index.h) from the main result's fronts and passes and the marks,
// on the same thread after route_task returns, before it drops the fronts.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "boat/boat.h"
#include "core/error.h"
#include "route/live.h"
#include "route/options.h"
#include "route/request.h"
#include "route/result.h"
#include "route/wind.h"

namespace orvane::route {

// What the routing endpoint hands over, built with designated initialisers; the wind is required.
struct RouteJob {
    WindSource wind;  // the game's wind (a RouteWind), or one run
    // The start, destination, end, land, zones, gates and night rules. schedule_origin and dest_gate
    // stay unset: the search sets them for the legs it routes itself, and a gate of the course is a mark.
    RouteRequest request{};
    std::vector<Mark> marks{};  // the course in order, the destination last; empty: straight to the destination
    std::shared_ptr<const boat::Boat> boat{};
    uint16_t option_mask = 0;
    uint32_t rules = 0;       // rules_word (route/step.h)
    RouteOptions options{};
    bool compare = false;     // measure the night rules with a second pass
};

struct RouteTaskResult {
    RouteResult main;
    std::optional<RouteResult> night;  // the pass without night windows, when it ran and was not stopped
    std::optional<NightRules> night_rules;
    std::shared_ptr<const boat::Boat> boat;
    std::vector<Mark> marks;  // the job's, for the isochrone index
};

// Runs on the calling thread and leaves its live slots as it found them. Fails only when "live lock"
// is poisoned.
core::Result<RouteTaskResult> route_task(std::shared_ptr<CancelFlag> cancel, std::shared_ptr<LiveRoute> live,
                                         RouteJob job);

}  // namespace orvane::route
