#include "route/replay.h"

#include <algorithm>
#include <cmath>

#include "boat/options.h"

namespace orvane::route {

ReplayResult replay_orders(const BoatContext& ctx, const WindSource& wind, const BoatState& start, uint64_t initial_mode,
                           double initial_value, std::span<const ReplayOrder> orders, const ReplayGrid& grid, double end) {
    ReplayResult result;

    // 1. Orders by their sort time, equal times in their given order.
    struct Pending {
        double when;
        const ReplayOrder* order;
    };
    std::vector<Pending> pending;
    pending.reserve(orders.size());
    for (const ReplayOrder& o : orders) {
        double when = grid.listed ? o.time : std::ceil(o.time / 60 - 1e-9) * 60;
        pending.push_back({when, &o});
    }
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.when < b.when; });

    // 2. The listed step ends strictly inside the replay.
    std::vector<double> times;
    if (grid.listed) {
        for (double x : grid.times)
            if (x > start.time && x < end) times.push_back(x);
        std::sort(times.begin(), times.end());
    }

    // 3. The start sample.
    result.samples.push_back({std::nullopt, start, 0, 0, 0, 0});
    if (!(start.time < end - 1e-6)) return result;
    if (!grid.listed && !(grid.step > 0 && std::isfinite(grid.step))) {
        result.error = "the replay's step must be a positive number of seconds";
        return result;
    }

    // 4. Steering and sail order.
    uint64_t mode = initial_mode;
    double value = initial_value;
    const uint8_t default_sail = (ctx.options & boat::kAutosail) ? kSailAuto : kSailKeep;
    uint8_t sail_order = default_sail;

    BoatState s = start;
    size_t next_order = 0, next_time = 0;
    double t = s.time;
    while (t < end - 1e-6) {
        // 5.1 The orders due.
        while (next_order < pending.size() && pending[next_order].when <= t + 1e-6) {
            const ReplayOrder& o = *pending[next_order].order;
            if (o.mode != 2) {
                mode = o.mode;
                value = o.value;
            }
            if (o.sail != 0) sail_order = o.sail;
            ++next_order;
        }
        // 5.2 The step's end.
        double step_end;
        if (grid.listed) {
            while (next_time < times.size() && !(times[next_time] > t + 1e-6)) ++next_time;
            step_end = next_time < times.size() ? times[next_time] : end;
        } else {
            step_end = std::floor((t + 1e-6) / grid.step) * grid.step + grid.step;
        }
        if (next_order < pending.size()) step_end = std::min(step_end, pending[next_order].when);
        step_end = std::min(step_end, end);
        double dt = step_end - t;
        if (!(dt > 0)) {
            result.error = "the replay's clock cannot advance";
            return result;
        }
        // 5.3 Wind.
        auto w = wind.sample(s.lat, s.lon, t);
        if (!w) {
            result.error = w.error().display();
            return result;
        }
        // 5.4, 5.5 Costs and the step.
        StepContext sc = manoeuvre_costs_at(ctx, s, w->twd, w->tws);
        StepOutcome o = boat_step(value, dt, ctx, sc, mode == 1 ? kSteerTwa : kSteerHeading, sail_order);
        // 5.6 A sail set by an order holds for one step, then the default rule returns.
        if (sail_order >= 1 && sail_order <= 7) sail_order = default_sail;
        // 5.7 The sample.
        result.samples.push_back({std::pair<double, double>{w->twd, w->tws}, o.end, o.speed, o.distance, o.penalty_added,
                                  o.manoeuvres});
        s = o.end;
        t = s.time;
    }
    return result;
}

}  // namespace orvane::route
