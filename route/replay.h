#pragma once
// Sailing a boat forward under a timed list of steering orders, the way the game executes a programme:
// at each order's time the steering (a heading or a TWA held) and optionally a sail; between orders
// the boat keeps its steering while the wind, penalties and stamina evolve. One sample per step.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "route/gate.h"
#include "route/request.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

// One timed order.
struct ReplayOrder {
    OrderKind kind = OrderKind::None;  // none: no change of steering
    double value = 0;   // the heading or the signed TWA
    double time = 0;    // when it takes effect
    uint8_t sail = 0;   // 0 no sail order; 1..7 set that sail; 8 automatic
};

// Where the steps end: on multiples of a fixed step counted from the epoch, or at listed times.
struct ReplayGrid {
    double step = 60;           // the fixed step (seconds), when `times` is not used
    bool listed = false;
    std::vector<double> times;  // the times at which steps must end

    static ReplayGrid fixed(double step) { return {step, false, {}}; }
    static ReplayGrid at_times(std::vector<double> times) { return {0, true, std::move(times)}; }
};

struct ReplaySample {
    std::optional<std::pair<double, double>> wind;  // (twd, tws) at the start of the step; none for the first
    BoatState state;        // at the end of the step (the start state for the first sample)
    double speed = 0;       // boat speed of the step
    double distance = 0;    // NM sailed in the step
    double charged = 0;     // penalty seconds the step's manoeuvres added
    uint8_t manoeuvres = 0;
};

struct ReplayResult {
    std::vector<ReplaySample> samples;  // the start first
    std::optional<std::string> error;   // why the replay stopped early (the wind lookup's text)
};

// From `start` under the steering (initial_kind, a heading or a TWA, and initial_value) and the orders (in
// any order; equal times keep their given order) until `end`. The sail order starts automatic with the
// autosail option, else keep; after a step made with a sail 1..7 it returns to that default. With a
// fixed grid the orders take effect at their time rounded up to a whole minute.
ReplayResult replay_orders(const BoatContext& context, const WindSource& wind, const BoatState& start,
                           OrderKind initial_kind, double initial_value, std::span<const ReplayOrder> orders,
                           const ReplayGrid& grid, double end);

// The sample nearest in time to t; the earlier of two as near. `samples` must not be empty.
const ReplaySample& nearest_sample(const std::vector<ReplaySample>& samples, double t);

// The destination of a held route: its final gate, else the circle.
struct ReplayTarget {
    const std::vector<GateLine>* gate = nullptr;
    double lat = 0, lon = 0, radius = 0;
};
// The distance (NM) from a point to the target: the least over the gate's lines (+infinity for a
// gate without lines), else to the circle's centre.
double replay_target_distance(const ReplayTarget& target, double lat, double lon);

}  // namespace orvane::route
