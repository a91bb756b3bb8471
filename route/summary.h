#pragma once
// Small operations on route results that the routing endpoints use to describe a result: order
// counts inside and before given times, and the isochrone lines.

#include <cstdint>
#include <vector>

#include "route/result.h"

namespace orvane::route {

// ---- orders ---------------------------------------------------------------------------------------

struct OrderCounts {
    uint64_t inside = 0;        // orders given inside a window
    uint64_t sail_changes = 0;  // legs with a sail change that start inside a window
};

// Whether point j gives an order: another steering, another held value, or (without autosail) another sail.
bool order_differs(const RoutePoint& previous, const RoutePoint& point, bool autosail);

OrderCounts count_changes_in_windows(const std::vector<NightWindow>& windows, const std::vector<RoutePoint>& points,
                                     bool autosail);
uint64_t count_changes_before(const std::vector<RoutePoint>& points, bool autosail, double time);

// The order list of a route is orders_from_points (route/program.h).

// ---- isochrone lines ------------------------------------------------------------------------------

// The front's points joined into lines of (lon, lat): of each run of points with one sector and
// target the one with the largest reach; a new line where the target changes or the sector jumps by
// more than 2; lines of fewer than 2 points dropped.
std::vector<Polyline> isochrone_lines(const Front& front);
// The same, cut where a segment crosses land or a zone.
std::vector<Polyline> cut_isochrones(const Front& front, const LandIndex* land,
                                     const std::vector<RestrictedZone>* zones);
void cut_isochrone_line(const Polyline& points, const LandIndex* land, const std::vector<RestrictedZone>* zones,
                        std::vector<Polyline>& out);

}  // namespace orvane::route
