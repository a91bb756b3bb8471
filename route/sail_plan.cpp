/*
 * Sails a boat under given settings and reads a report from the samples of that run. A held route,
 * when given, is first replayed under its own orders in the wind without the offset. The
 * simulation then runs in the wind with the offset, is cut at the first leg that crosses land, and
 * goes with the replay to the report pass, which takes each sample after the first as the end of
 * the step that led to it.
 */
#include "route/sail_plan.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "boat/options.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/program.h"

namespace orvane::route {

namespace {

// The crossover margin of the reported sample, the smaller of the two with a sail; the lower one when
// both are as near.
std::optional<SailMargin> nearer_margin(const SailMargin& lower, const SailMargin& higher) {
    // Sail 0 means no change was found, and the degrees are then just the limit searched, so such
    // a margin is ruled out before degrees are compared.
    if (lower.sail == 0 && higher.sail == 0) return std::nullopt;
    if (lower.sail == 0) return higher;
    if (higher.sail == 0) return lower;
    return higher.deg < lower.deg ? higher : lower;
}

// Compares with the replay sample nearest in time. The first value is positive when the boat is
// farther from the target: 120 NM left against 115 gives 5.
RouteGap route_gap(const RouteReplay& route, const BoatState& at) {
    const BoatState& there = nearest_sample(route.replay.samples, at.time).state;
    return {replay_target_distance(route.target, at.lat, at.lon) - replay_target_distance(route.target, there.lat, there.lon),
            haversine_nm(at.lat, at.lon, there.lat, there.lon)};
}

}  // namespace

// Walks away from |TWA| each way in whole degrees until the best sail differs, then goes over that
// last degree again in tenths.
SailCrossover sail_crossover_twa(const BoatContext& context, double twa, double tws, double range) {
    const double a = std::min(std::fabs(twa), 180.0);
    const uint8_t s = best_sail_at(context, a, tws);
    // One direction: dir −1 toward 0, +1 toward 180.
    auto search = [&](double dir, double limit) -> std::pair<double, uint8_t> {
        if (dir > 0 && !(limit > 0)) return {0, 0};
        auto sail = [&](double o) { return best_sail_at(context, a + dir * o, tws); };
        double p = 0;
        for (int k = 1;; ++k) {
            if (k > 1 && p >= limit) return {limit, 0};
            const double o = std::min(static_cast<double>(k), limit);
            const uint8_t so = sail(o);
            if (so != s) {
                // A change between 6 and 7 degrees gives n = 10 and probes at 6.1, 6.2 and so on.
                // Near the limit the stretch can be shorter; max keeps one probe.
                const long n = std::max(std::lround((o - p) / 0.1), 1L);
                for (long i = 1; i <= n; ++i) {
                    const double u = std::min(p + 0.1 * static_cast<double>(i), o);
                    const uint8_t su = sail(u);
                    if (su != s) return {std::round(10 * u) / 10, su};
                }
                // Reached when rounding n leaves the probes short of o: from 10 to 10.24, n is 2
                // and the last probe is 10.2.
                return {o, so};
            }
            p = o;
        }
    };
    SailCrossover c;
    // The limits keep the search within 0 to 180: at TWA 30 with range 45 it looks 30 degrees down
    // and 45 up.
    std::tie(c.below, c.sail_below) = search(-1, std::min(range, a));
    std::tie(c.above, c.sail_above) = search(1, std::min(range, 180 - a));
    return c;
}

std::string_view sail_end_name(SailEnd end) {
    switch (end) {
        case SailEnd::Length: return "length";
        case SailEnd::Land: return "land";
        case SailEnd::Wind: return "wind";
    }
    return "length";
}

SailSimulation step_fixed_course(double value, double end, const BoatContext& context, const WindSource& wind,
                                 const LandIndex* land, BoatState start, bool pick_start_sail, bool tack_from_setting,
                                 OrderKind steering, std::span<const ReplayOrder> orders) {
    // The start adjusted to the first setting, at the wind where it begins. Without wind there the
    // replay stops at its first step with the same failure.
    if (auto w = wind.sample(start.lat, start.lon, start.time)) {
        const bool fixed_twa = steering == OrderKind::Twa;
        const double twa = fixed_twa ? norm180(value) : norm180(w->twd - value);
        if (pick_start_sail) start.sail = best_sail_at(context, std::fabs(twa), w->tws);
        // At exactly 0 or 180 the angle names no tack, so the start keeps its side, TWA and
        // heading.
        if (tack_from_setting && ((twa > 0 && twa < 180) || (twa < 0 && twa > -180))) {
            start.side = twa > 0 ? 1 : 0;
            start.twa = twa;
            start.heading = fixed_twa ? norm360(w->twd - value) : norm360(value);
        }
    }

    ReplayResult replay = replay_orders(context, wind, start, steering, value, orders, ReplayGrid::fixed(60), end);
    SailSimulation sim;
    sim.samples = std::move(replay.samples);
    sim.stop_text = std::move(replay.error);
    sim.end = sim.stop_text ? SailEnd::Wind : SailEnd::Length;
    if (land)
        for (size_t i = 1; i < sim.samples.size(); ++i) {
            const BoatState& a = sim.samples[i - 1].state;
            const BoatState& b = sim.samples[i].state;
            if (land->segment_crosses_land(a.lat, a.lon, b.lat, b.lon)) {
                // Keeps samples 0 to i − 1, so the run ends before the crossing leg. Land replaces
                // an end by wind, which would have come later.
                sim.samples.resize(i);
                sim.end = SailEnd::Land;
                break;
            }
        }
    return sim;
}

SailReport compute_sail_plan(double every, const BoatContext& context, const SailSimulation& simulation,
                             const RouteReplay* route) {
    const auto& samples = simulation.samples;
    const size_t n = samples.size();
    SailReport report;
    report.end = simulation.end;
    report.stopped = simulation.stop_text;
    if (n == 0) return report;
    report.start = samples.front().state.time;
    report.hours = (samples.back().state.time - report.start) / 3600;

    double slowed = 0;
    for (size_t r = 0; r < n; ++r) {
        const ReplaySample& at = samples[r];
        // The first point shows the first step's setting.
        const ReplaySample& step = (r == 0 && n > 1) ? samples[1] : at;
        const double twd = step.wind ? step.wind->first : 0;
        const double tws = step.wind ? step.wind->second : 0;
        const SailCrossover c = sail_crossover_twa(context, std::min(std::fabs(step.state.twa), 180.0), tws, 45);
        const SailMargin lower{c.below, c.sail_below}, higher{c.above, c.sail_above};

        if (r >= 1) {
            const ReplaySample& before = samples[r - 1];
            const double dt = at.state.time - before.state.time;
            // Distance at the step's speed less distance sailed: 12 knots for 60 s is 0.2 NM, so
            // 0.15 sailed loses 0.05. A losing step counts as slowed for its full length.
            const double loss = at.speed * dt / 3600 - at.distance;
            if (loss > 1e-9) {
                report.lost += loss;
                slowed += dt;
            }
            if (const auto m = nearer_margin(lower, higher); m && (!report.closest || report.closest->deg > m->deg))
                report.closest = SailClosest{m->deg, before.state.time, m->sail};
            // The charge is the whole step's: a sail change and a tack in one step carry the same
            // total, so their seconds must not be added up.
            if (at.manoeuvres & kSailChange)
                report.changes.push_back({before.state.time, before.state.sail, at.state.sail, at.charged});
            if (at.manoeuvres & kTack) report.manoeuvres.push_back({before.state.time, boat::ManeuverKind::Tack, at.charged});
            if (at.manoeuvres & kGybe) report.manoeuvres.push_back({before.state.time, boat::ManeuverKind::Gybe, at.charged});
        }

        // Points fall on multiples of `every`, not on intervals from the start: with 300, a run
        // from 120 reports 120, 300, 600. The 1e-6 catches a time a hair under a multiple.
        if (r == 0 || r + 1 == n || std::fmod(at.state.time + 1e-6, every) < 0.001) {
            SailPoint p;
            p.time = at.state.time;
            p.lat = at.state.lat;
            p.lon = at.state.lon;
            p.heading = step.state.heading;
            p.twa = step.state.twa;
            p.twd = twd;
            p.tws = tws;
            p.sail = step.state.sail;
            p.speed = step.speed;
            p.penalty = at.state.penalty;
            p.stamina = at.state.stamina;
            p.lower = lower;
            p.higher = higher;
            if (route) p.route = route_gap(*route, at.state);
            report.points.push_back(p);
        }
        report.distance += at.distance;
    }
    report.slowed = slowed / 60;
    return report;
}

SailReport sail_task(SailJob job) {
    std::optional<RouteReplay> route;
    if (job.route) {
        const auto& points = job.route->points;
        const bool autosail = (job.context.options & boat::kAutosail) != 0;
        const auto orders = orders_from_points(points, autosail);
        const auto [kind, value] = first_steering(points);
        // The target points at the gate lines inside job.route, so job, held here by value, must
        // not be moved from or changed before the report is done.
        route = RouteReplay{
            replay_orders(job.context, job.wind, job.start, kind, value, orders, ReplayGrid::fixed(60), job.end),
            ReplayTarget{job.route->gate ? &*job.route->gate : nullptr, job.route->dest_lat, job.route->dest_lon, 0}};
    }
    const WindSource wind = job.offset ? WindSource::with_offset(job.wind, *job.offset) : job.wind;
    const SailSimulation sim = step_fixed_course(job.value, job.end, job.context, wind, job.land.get(), job.start,
                                                 job.pick_start_sail, job.tack_from_setting, job.steering, job.orders);
    return compute_sail_plan(job.every, job.context, sim, route ? &*route : nullptr);
}

}  // namespace orvane::route
