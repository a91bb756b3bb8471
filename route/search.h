#pragma once
// The isochrone search: fronts of reachable points grown step by step through time toward an ordered
// list of targets, each front expanded in parallel jobs of 16 points and pruned by sectors, progress
// published to the calling thread's live route, and the best point traced back to the start.

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "route/options.h"
#include "route/search_records.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

// The order held at the start of a search.
struct InitialOrder {
    OrderKind kind = OrderKind::None;
    double value = 0;
    uint8_t window_orders = 0;  // orders already used in the current night window
};

// Distance from a point to a target's mark: to a circle's centre, or to the nearest line of a gate.
double target_distance(const Target& target, double lat, double lon);

// One search from request.start toward `targets` (the last is the destination). It never fails but
// for a poisoned "live lock"; every other problem is an end reason.
core::Result<RouteResult> isochrone_search(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                           const std::vector<Target>& targets, const RouteOptions& options,
                                           InitialOrder initial_order);

}  // namespace orvane::route
