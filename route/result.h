#pragma once
// What a route search returns: the route points with their mark passages, every front (isochrone) of
// the search, the end reason and the counters; and the shape of an isochrone drawn as lines
// (route/summary.h draws them).
// Units and conventions as in route/request.h.

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "route/request.h"

namespace orvane::route {

inline constexpr uint32_t kNoParent = 0xFFFFFFFF;

// One point of a front.
struct FrontPoint {
    double lat = 0, lon = 0;
    double twa = 0;              // signed TWA of the leg leading here
    uint32_t parent = kNoParent; // index in the previous front; kNoParent for the start
    float heading = 0;           // of the leg leading here, 0..360
    uint32_t orders = 0;         // orders given since the start
    float speed = 0;             // boat speed of the leg (knots)
    float twd = std::numeric_limits<float>::quiet_NaN();  // wind of the leg (NaN at the start)
    float tws = std::numeric_limits<float>::quiet_NaN();
    float charged = 0;           // penalty seconds added by the leg's manoeuvres
    float penalty = 0;           // penalty seconds left here
    float stamina = 100;
    float extent = 0;            // direction from the target's frame origin (frame angle + bearing), 0..360
    float reach = 0;             // distance from the target's frame origin (NM), negated when reached
    float pass_offset = -1;      // seconds after the previous front at which the leg passed a mark; -1 none
    uint16_t sector = 0;
    uint8_t window_orders = 0;   // orders given inside the current night window
    uint8_t manoeuvres = 0;
    uint8_t target = 0;          // the mark the point heads for, by its index in the course
    uint8_t sail = 1;
    Steer steer = Steer::None;   // what the order in force holds; none before the first
    uint8_t side = 1;

    bool operator==(const FrontPoint&) const = default;
};

// One isochrone: its points and its time. Front 0 is the start (one point); a point's parent indexes
// the front before it.
struct Front {
    std::vector<FrontPoint> points;
    double time = 0;
    bool operator==(const Front&) const = default;
};

// One point of a computed route. The leg values describe the leg leaving the point.
struct RoutePoint {
    double t = 0;
    double lat = 0, lon = 0;
    double heading = 0;
    double twa = 0;
    double speed = 0, twd = 0, tws = 0, charged = 0;
    double penalty = 0, stamina = 0;
    uint8_t manoeuvres = 0;
    uint8_t sail = 1;
    Steer steer = Steer::Twa;  // what the leg holds
    uint8_t side = 1;

    // The value the leg holds: its heading or its TWA.
    double held() const { return steer == Steer::Heading ? heading : twa; }
    bool operator==(const RoutePoint&) const = default;
};

// The route point inserted at a mark passage (or the junction of two legs), and the passage time.
struct MarkPass {
    uint64_t index = 0;
    double time = 0;
    bool operator==(const MarkPass&) const = default;
};

enum class EndReason : uint8_t { Arrived = 0, LengthReached = 1, WindEnded = 2, NoRoute = 3, Stopped = 4 };

// The wire name: "arrived", "lengthReached", "windEnded", "noRoute", "stopped".
std::string_view end_reason_name(EndReason r);

struct RouteResult {
    std::vector<RoutePoint> points;  // start first, a point inserted at each mark passage
    std::vector<Front> fronts;       // every front, the start front first
    std::vector<MarkPass> passes;    // in time order
    BoatState final_state;
    double start = 0;
    double end = 0;
    double to_go = 0;        // from the end point to its target plus its course left; 0 when arrived
    uint64_t steps = 0;
    uint64_t candidates = 0;  // boat steps computed by the expansion
    uint64_t nodes = 0;       // points kept in fronts
    double millis = 0;
    double expand_millis = 0;
    double job_millis = 0;
    double water_millis = 0;  // building the targets' distances over water
    uint64_t best_index = 0;  // of the end point in the last front
    EndReason end_reason = EndReason::NoRoute;
    uint8_t window_orders = 0;
};

// Isochrone lines: (lon, lat) pairs.
using LonLat = std::pair<double, double>;
using Polyline = std::vector<LonLat>;

struct Isochrone {
    double t = 0;
    std::vector<Polyline> lines;
};

}  // namespace orvane::route
