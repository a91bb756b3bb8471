#pragma once
// Routes over marks: a straight search to the destination, one search over all marks at once, or a
// leg-by-leg search that routes mark after mark keeping a few alternatives per mark; and the targets
// of a search with their leg origins, sector frames and the course left after each mark.

#include <utility>
#include <vector>

#include "core/error.h"
#include "route/options.h"
#include "route/search.h"
#include "route/search_records.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

// The point 20 NM behind `mark` as seen from the next mark's point (lat, lon); the longitude unwrapped
// near `reference_lon`.
std::pair<double, double> leg_origin(const Mark& mark, double next_lat, double next_lon, double reference_lon);

// The sector frame of a leg from (lat, lon) on the initial bearing `bearing`.
Frame make_frame(double lat, double lon, double bearing);

// The gates that candidates heading for mark i are checked against.
std::vector<Mark> target_gate_list(const std::vector<Mark>& marks, size_t i, const RouteRequest& request);

core::Result<RouteResult> route_compute(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                        const std::vector<Mark>& marks, const RouteOptions& options);
core::Result<RouteResult> search_to_destination(const BoatContext& boat, const WindSource& wind,
                                                const RouteRequest& request, const RouteOptions& options,
                                                InitialOrder initial_order);
core::Result<RouteResult> search_leg_by_leg(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                            const std::vector<Mark>& marks, const RouteOptions& options, bool refine);

}  // namespace orvane::route
