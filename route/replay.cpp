/*
 * Runs a boat through timed orders by cutting time into steps, each sailed under one steering, one
 * sail order and the wind found at its start. Orders are sorted first; each pass of the loop then
 * applies those due, chooses the step's end, sails it and stores a sample. Errors are returned
 * beside the samples gathered so far, not instead of them. Two helpers measure the distance to a
 * target and find the sample closest to a time.
 */
#include "route/replay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "boat/options.h"
#include "route/geodesy.h"

namespace orvane::route {

ReplayResult replay_orders(const BoatContext& ctx, const WindSource& wind, const BoatState& start, OrderKind initial_kind,
                           double initial_value, std::span<const ReplayOrder> orders, const ReplayGrid& grid, double end) {
    ReplayResult result;

    // Orders by their sort time, equal times in their given order.
    struct Pending {
        double when;
        const ReplayOrder* order;
    };
    std::vector<Pending> pending;
    pending.reserve(orders.size());
    for (const ReplayOrder& o : orders) {
        // On a fixed grid an order at 61 s waits until 120, while one at 120 stays there. With
        // listed times the order keeps its exact time.
        double when = grid.listed ? o.time : std::ceil(o.time / 60 - 1e-9) * 60;
        pending.push_back({when, &o});
    }
    // Stability matters: of several orders due together the last one wins, so equal times must
    // keep their given order.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.when < b.when; });

    // The listed step ends strictly inside the replay.
    std::vector<double> times;
    if (grid.listed) {
        for (double x : grid.times)
            if (x > start.time && x < end) times.push_back(x);
        std::sort(times.begin(), times.end());
    }

    // The start sample.
    result.samples.push_back({std::nullopt, start, 0, 0, 0, 0});
    // Nothing to sail is not an error. The negated test also returns here when either time is NaN,
    // before the step length is checked.
    if (!(start.time < end - 1e-6)) return result;
    if (!grid.listed && !(grid.step > 0 && std::isfinite(grid.step))) {
        result.error = "the replay's step must be a positive number of seconds";
        return result;
    }

    // Steering and sail order.
    OrderKind kind = initial_kind;
    double value = initial_value;
    const uint8_t default_sail = (ctx.options & boat::kAutosail) ? kSailAuto : kSailKeep;
    uint8_t sail_order = default_sail;

    BoatState s = start;
    size_t next_order = 0, next_time = 0;
    double t = s.time;
    while (t < end - 1e-6) {
        // The orders due.
        while (next_order < pending.size() && pending[next_order].when <= t + 1e-6) {
            const ReplayOrder& o = *pending[next_order].order;
            // An order without steering can still carry a sail, and one without a sail leaves the
            // current sail order alone. Orders dated before the start are applied ahead of the
            // first step.
            if (o.kind != OrderKind::None) {
                kind = o.kind;
                value = o.value;
            }
            if (o.sail != 0) sail_order = o.sail;
            ++next_order;
        }
        // The step's end.
        double step_end;
        if (grid.listed) {
            while (next_time < times.size() && !(times[next_time] > t + 1e-6)) ++next_time;
            step_end = next_time < times.size() ? times[next_time] : end;
        } else {
            step_end = std::floor((t + 1e-6) / grid.step) * grid.step + grid.step;
        }
        // A step stops early at the next order so that the order acts on time: from 120 with a
        // step of 600, an order at 180 ends the step at 180 rather than 600.
        if (next_order < pending.size()) step_end = std::min(step_end, pending[next_order].when);
        step_end = std::min(step_end, end);
        double dt = step_end - t;
        // Without this check a step that rounds to no time at all would repeat forever.
        if (!(dt > 0)) {
            result.error = "the replay's clock cannot advance";
            return result;
        }
        // Wind.
        auto w = wind.sample(s.lat, s.lon, t);
        if (!w) {
            result.error = w.error().display();
            return result;
        }
        // Costs and the step.
        StepContext sc = manoeuvre_costs_at(ctx, s, w->twd, w->tws);
        StepOutcome o = boat_step(value, dt, ctx, sc, kind, sail_order);
        // A sail set by an order holds for one step, then the default rule returns.
        if (sail_order >= 1 && sail_order <= 7) sail_order = default_sail;
        // The sample.
        result.samples.push_back({std::pair<double, double>{w->twd, w->tws}, o.end, o.speed, o.distance, o.penalty_added,
                                  o.manoeuvres});
        // The next step starts from this state, so penalty, stamina and sail carry over along with
        // the position.
        s = o.end;
        t = s.time;
    }
    return result;
}

double replay_target_distance(const ReplayTarget& target, double lat, double lon) {
    if (target.gate) {
        // Starting at infinity lets the first line set the minimum.
        double d = std::numeric_limits<double>::infinity();
        for (const auto& line : *target.gate) d = std::min(d, distance_to_gate_nm(line, lat, lon));
        return d;
    }
    return haversine_nm(lat, lon, target.lat, target.lon);
}

// The result refers into the caller's vector, so it is valid only while that vector lives and is
// not resized.
const ReplaySample& nearest_sample(const std::vector<ReplaySample>& samples, double t) {
    size_t best = 0;
    double bd = std::fabs(samples[0].state.time - t);
    for (size_t i = 1; i < samples.size(); ++i) {
        const double d = std::fabs(samples[i].state.time - t);
        if (d < bd) {
            bd = d;
            best = i;
        }
    }
    return samples[best];
}

}  // namespace orvane::route
