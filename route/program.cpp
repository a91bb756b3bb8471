/*
 * Turns a computed route into a short list of timed orders and measures what the shortening costs.
 * program_job optionally cuts the route to a later start, has Program::from_route merge orders
 * until they fit the allowed number, then lets replay_program sail both the route's own orders and
 * the program from the same state through the same wind. The comparison sets replay against
 * replay, so the replay's own deviation from the search does not count as a fault of the program;
 * it is reported separately as the drift.
 */
#include "route/program.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "boat/options.h"
#include "route/geodesy.h"

namespace orvane::route {

namespace {

// Tried in this order and the first that fits is used, so the values must ascend for the program
// to stay as close to the route as possible.
constexpr std::array<double, 13> kTolerances{0, 0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10, 15, 20};

// The route's position at t, linear between the two points around it.
std::pair<double, double> route_position(const std::vector<RoutePoint>& pts, double t) {
    if (pts.empty()) return {0, 0};
    for (size_t k = 0; k + 1 < pts.size(); ++k) {
        if (pts[k].t <= t && t <= pts[k + 1].t) {
            const double span = pts[k + 1].t - pts[k].t;
            // Two points with the same time would divide by zero; the first of them is used.
            const double f = pts[k].t >= pts[k + 1].t ? 0 : (t - pts[k].t) / span;
            return {pts[k].lat + f * (pts[k + 1].lat - pts[k].lat), pts[k].lon + f * (pts[k + 1].lon - pts[k].lon)};
        }
    }
    // Reached for times outside the route; even one before the first point gets the last position.
    return {pts.back().lat, pts.back().lon};
}

}  // namespace

std::pair<OrderKind, double> first_steering(const std::vector<RoutePoint>& points) {
    if (points.empty()) return {OrderKind::Twa, 0};
    return {order_kind_of(points.front().steer), points.front().held()};
}

// Each point holds the order for the stretch that begins there, so the last point yields none:
// five points give four orders.
std::vector<ReplayOrder> orders_from_points(const std::vector<RoutePoint>& points, bool autosail) {
    std::vector<ReplayOrder> out;
    if (points.size() < 2) return out;
    out.reserve(points.size() - 1);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const auto& p = points[i];
        out.push_back({order_kind_of(p.steer), p.held(), p.t, autosail ? kSailAuto : p.sail});
    }
    return out;
}

std::vector<ProgramOrder> program_orders(const std::vector<RoutePoint>& points, bool autosail, double tolerance,
                                         double end) {
    std::vector<ProgramOrder> raw;
    const size_t n = points.size();
    if (n >= 2) {
        const size_t m = n - 1;
        size_t j = 0;
        while (j < m) {
            // The first order is kept even if it begins at or after the end, so a route with two
            // points or more never gives an empty program.
            if (j > 0 && points[j].t >= end) break;
            size_t k = j + 1;
            // Points that repeat the same steering, value and sail are one order. The sail is
            // ignored under autosail, where it is not ordered.
            while (k < m && points[k].t < end && points[k].steer == points[k - 1].steer &&
                   points[k].held() == points[k - 1].held() && (autosail || points[k].sail == points[k - 1].sail))
                ++k;
            const auto& p = points[j];
            ProgramOrder o;
            // Later orders move up to the next whole minute: 125 s becomes 180. The small
            // subtraction keeps a time a hair over 120 s from becoming 180. The first order keeps
            // its exact time.
            o.time = j == 0 ? p.t : std::ceil(p.t / 60 - 1e-9) * 60;
            o.twa = p.twa;
            o.heading = p.heading;
            o.manoeuvres = p.manoeuvres;
            o.sail = p.sail;
            o.steer = p.steer;
            raw.push_back(o);
            j = k;
        }
    }

    // Neighbouring orders within the tolerance of each other become one.
    std::vector<ProgramOrder> out;
    // The tolerance applies to both sides of the group's middle, hence twice its value. With
    // tolerance 1, angles 40 and 42 merge into 41, while a following 43 would span 3 and starts a
    // new group.
    const double spread = 2 * tolerance + 1e-9;
    size_t i = 0;
    while (i < raw.size()) {
        const ProgramOrder& first = raw[i];
        const bool twa_order = first.steer == Steer::Twa;
        double lo = 0, hi = 0;
        size_t k = i + 1;
        for (; k < raw.size(); ++k) {
            const ProgramOrder& o = raw[k];
            if (o.steer != first.steer) break;
            if (!autosail && o.sail != first.sail) break;
            // Angles of opposite sign are opposite tacks and never merge, however close they are.
            if (twa_order && std::signbit(o.twa) != std::signbit(first.twa)) break;
            // Differences are taken from the first order and wrapped, so headings 359 and 1 are 2
            // apart and merge into 0.
            const double d = twa_order ? o.twa - first.twa : norm180(o.heading - first.heading);
            const double nlo = std::min(lo, d), nhi = std::max(hi, d);
            if (!(nhi - nlo <= spread)) break;
            lo = nlo;
            hi = nhi;
        }
        const double mid = (lo + hi) / 2;
        ProgramOrder g = first;
        if (twa_order) {
            // Rounded to whole degrees even for a group of one, so an order can differ from the
            // route's at tolerance 0 too.
            g.twa = std::round(norm180(first.twa + mid));
        } else {
            // The outer norm360 turns a 360 that comes from rounding, as with 359.6, back into 0.
            g.heading = norm360(std::round(norm360(first.heading + mid)));
        }
        out.push_back(g);
        i = k;
    }
    return out;
}

Program Program::from_route(const RouteResult& route, bool autosail, uint64_t n, double hours) {
    Program p;
    p.end = route.start + hours * 3600;
    p.points = n;
    std::vector<ProgramOrder> orders;
    // At most n + 1 orders, counted without forming n + 1, which wraps for the largest count.
    auto fits = [n](const std::vector<ProgramOrder>& o) { return o.empty() || o.size() - 1 <= n; };
    for (double tol : kTolerances) {
        // Built anew from the route's points for each tolerance, so merging errors do not add up.
        orders = program_orders(route.points, autosail, tol, p.end);
        p.tolerance = tol;
        if (fits(orders)) {
            p.orders = std::move(orders);
            p.complete = true;
            return p;
        }
    }
    // Even the widest tolerance leaves too many: the program stops where the first order left out begins.
    p.end = orders[n + 1].time;
    // At least n + 2 orders exist here, so this only cuts. With n = 3 and 7 orders, four stay and
    // the program ends at the fifth one's time.
    orders.resize(n + 1);
    p.orders = std::move(orders);
    p.complete = false;
    return p;
}

std::pair<RouteResult, BoatState> route_from_time(const RouteResult& route, const BoatState& start, double t) {
    const auto& pts = route.points;
    const size_t n = pts.size();
    // Nothing is cut when t is at most a second after the start, when it falls in the route's last
    // minute, or when there are fewer than two points.
    if (t <= route.start + 1 || n < 2 || t >= pts.back().t - 60) return {route, start};
    // Finds the last point at or before t, whose order is in force then. At least one point always
    // follows it.
    size_t e = 0;
    for (size_t k = 0; k + 1 < n; ++k)
        if (pts[k].t <= t) e = k;
    const auto pos = route_position(pts, t);
    RouteResult out = route;
    out.points.clear();
    RoutePoint first = pts[e];
    first.t = t;
    first.lat = pos.first;
    first.lon = pos.second;
    // The order was given before t, so the new first point counts no manoeuvre and no charge.
    first.manoeuvres = 0;
    first.charged = 0;
    out.points.push_back(first);
    out.points.insert(out.points.end(), pts.begin() + static_cast<std::ptrdiff_t>(e + 1), pts.end());
    out.start = t;
    BoatState s;
    s.time = t;
    s.lat = pos.first;
    s.lon = pos.second;
    // Only the position is interpolated; heading, angle, stamina and sail are those of the point
    // before t.
    s.heading = pts[e].heading;
    s.twa = pts[e].twa;
    s.penalty = 0;
    s.factor = 1;
    s.stamina = std::clamp(pts[e].stamina, 0.0, 100.0);
    s.sail = pts[e].sail;
    s.side = pts[e].side;
    return {std::move(out), s};
}

ReplayOutcome replay_outcome(const RouteResult& route, const std::vector<ReplaySample>& samples,
                             const ReplayTarget& target) {
    // The second value is a time when the first is true and a distance to the target otherwise. A
    // route that did not arrive is judged by the distance at its end.
    const double route_end = route.points.empty() ? route.start : route.points.back().t;
    if (route.end_reason != EndReason::Arrived) {
        const auto& s = nearest_sample(samples, route_end);
        return {false, replay_target_distance(target, s.state.lat, s.state.lon)};
    }
    if (target.gate) {
        for (size_t p = 0; p + 1 < samples.size(); ++p) {
            // Several lines may be crossed between two samples; the smallest fraction counts, and
            // −1 means none. Samples at 600 and 660 s with fraction 0.5 give an arrival at 630 s.
            double f = -1;
            const auto& a = samples[p].state;
            const auto& b = samples[p + 1].state;
            for (const auto& line : *target.gate) {
                const Crossing c = gate_crossing(line, a.lat, a.lon, b.lat, b.lon);
                if (c.crossed && (f < 0 || c.fraction < f)) f = c.fraction;
            }
            if (f >= 0) return {true, a.time + (b.time - a.time) * f};
        }
    } else {
        for (const auto& s : samples)
            if (haversine_nm(s.state.lat, s.state.lon, target.lat, target.lon) <= target.radius) return {true, s.state.time};
    }
    // Never arrived: the closest approach over the whole replay.
    double best = std::numeric_limits<double>::infinity();
    for (const auto& s : samples) best = std::min(best, replay_target_distance(target, s.state.lat, s.state.lon));
    return {false, best};
}

core::Result<ReplayComparison> replay_program(const BoatContext& context, const WindSource& wind, const RouteResult& route,
                                              const BoatState& start, const ReplayTarget& target, const Program& program) {
    const bool autosail = (context.options & boat::kAutosail) != 0;
    const auto& pts = route.points;
    const double route_end = pts.empty() ? route.start : pts.back().t;
    const auto span = wind.time_span();
    // Six hours beyond the route's end leave a slower program time to arrive, but never past the
    // end of the wind data.
    const double until = std::min(route_end + 21600, span ? span->second : std::numeric_limits<double>::infinity());

    const auto route_orders = orders_from_points(pts, autosail);
    const auto [first_kind, first_value] = first_steering(pts);
    const ReplayResult a = replay_orders(context, wind, start, first_kind, first_value, route_orders, ReplayGrid::fixed(60), until);

    std::vector<ReplayOrder> program_replay;
    for (const auto& o : program.orders)
        program_replay.push_back({order_kind_of(o.steer), o.held(), o.time, autosail ? kSailAuto : o.sail});
    // From the program's end on, the route's own orders take over. The margin keeps an order that
    // begins exactly at the end.
    for (const auto& o : route_orders)
        if (o.time >= program.end - 1e-6) program_replay.push_back(o);
    OrderKind b_kind = first_kind;
    double b_value = first_value;
    // Merging and rounding may have changed the first order, so the program starts with its own
    // steering.
    if (!program.orders.empty()) {
        b_kind = order_kind_of(program.orders.front().steer);
        b_value = program.orders.front().held();
    }
    const ReplayResult b = replay_orders(context, wind, start, b_kind, b_value, program_replay, ReplayGrid::fixed(60), until);
    if (a.samples.empty() || b.samples.empty()) return core::fail("a replay has its start");

    ReplayComparison c;
    c.compare_time = std::min(program.end, route_end);
    const auto& pa = nearest_sample(a.samples, c.compare_time).state;
    const auto& pb = nearest_sample(b.samples, c.compare_time).state;
    const auto own = route_position(pts, c.compare_time);
    c.route_outcome = replay_outcome(route, a.samples, target);
    c.program_outcome = replay_outcome(route, b.samples, target);
    c.apart = haversine_nm(pa.lat, pa.lon, pb.lat, pb.lon);
    // Positive when the program is farther from the target than the replayed route.
    c.behind = replay_target_distance(target, pb.lat, pb.lon) - replay_target_distance(target, pa.lat, pa.lon);
    c.route_drift = haversine_nm(pa.lat, pa.lon, own.first, own.second);
    return c;
}

core::Result<ProgramAnswer> program_job(const ProgramJob& job) {
    const BoatContext context = BoatContext::make(job.boat, job.options, job.rules, true);
    const bool autosail = (job.options & boat::kAutosail) != 0;
    RouteResult route;
    BoatState start;
    if (job.from) {
        std::tie(route, start) = route_from_time(*job.route, job.start, *job.from);
    } else {
        route = *job.route;
        start = job.start;
    }
    ProgramAnswer answer;
    answer.autosail = autosail;
    answer.program = Program::from_route(route, autosail, job.points, job.hours);
    // Points into the job's gate without copying it; the job outlives this call's use of it.
    ReplayTarget target{job.final_gate ? &*job.final_gate : nullptr, job.dest_lat, job.dest_lon, job.dest_radius};
    ORVANE_TRY(answer.comparison, replay_program(context, job.wind, route, start, target, answer.program));
    return answer;
}

}  // namespace orvane::route
