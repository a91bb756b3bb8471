/*
 * Finds a route through a list of marks, choosing between one search over the whole course and a
 * chain of searches from mark to mark. route_compute makes the choice: it builds one target per
 * mark, each with a frame seen from behind the previous mark, and falls back to search_leg_by_leg
 * when the geometry does not suit or the single search gets nowhere. The leg-by-leg search starts
 * each leg from the end states of the routes kept so far and joins the pieces. Both read the
 * cancel flag and the live route from the calling thread's slots, so these must be installed
 * before the call.
 */
#include "route/marks.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "route/geodesy.h"
#include "route/land.h"
#include "route/live.h"
#include "route/zones.h"

namespace orvane::route {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kLegBack = 20;  // NM behind the previous mark

bool is_gate(const Mark& m) { return std::holds_alternative<Gate>(m); }

// Sums the work of several searches. join() carries none of these fields over, so the totals must
// be put into the final result at the end; the result's wall time is set separately.
struct Counters {
    uint64_t steps = 0, candidates = 0, nodes = 0;
    double expand_millis = 0, job_millis = 0, water_millis = 0;
    void add(const RouteResult& r) {
        steps += r.steps;
        candidates += r.candidates;
        nodes += r.nodes;
        expand_millis += r.expand_millis;
        job_millis += r.job_millis;
        water_millis += r.water_millis;
    }
    void put(RouteResult& r) const {
        r.steps = steps;
        r.candidates = candidates;
        r.nodes = nodes;
        r.expand_millis = expand_millis;
        r.job_millis = job_millis;
        r.water_millis = water_millis;
    }
};

// Fills in the geometry only; gates, radius, distance, course left and index are the caller's. The
// longitude is unwrapped near the boat, not near the leg origin, so all targets of one search
// share the same longitude range.
Target make_target(const BoatState& origin_state, double origin_lat, double origin_lon, double lat, double lon) {
    Target tg;
    tg.lat = lat;
    tg.lon = unwrap_near(lon, origin_state.lon);
    tg.bearing = initial_bearing(origin_lat, origin_lon, lat, lon);
    tg.frame = make_frame(origin_lat, origin_lon, tg.bearing);
    return tg;
}

// The target of a single-target search from request.start toward request.destination.
Target destination_target(const RouteRequest& request, const RouteOptions& options) {
    const BoatState& s = request.start;
    Target tg = make_target(s, s.lat, s.lon, request.dest_lat, request.dest_lon);
    tg.gates = request.extra_gates;
    if (request.dest_gate)
        if (const Gate* g = std::get_if<Gate>(&*request.dest_gate)) tg.gate = *g;
    tg.radius = request.dest_radius;
    // The distance stays 0 when the destination is a gate or when the option is off.
    tg.distance = !request.dest_gate && options.dest_distance
                      ? haversine_nm(s.lat, s.lon, request.dest_lat, request.dest_lon)
                      : 0;
    tg.course_left = 0;
    tg.index = 0;
    return tg;
}

// Whether every open point near mark i − 1 lies within the fan seen from mark i's leg origin.
bool fan_test(const std::vector<Mark>& marks, size_t i, const RouteRequest& request, const RouteOptions& options) {
    // The bearing from the leg origin to mark i is the fan's middle. Points around mark i − 1 are
    // measured against it, since a boat rounding that mark may continue from any side of it.
    const auto [plat, plon] = mark_point(marks[i]);
    const auto [olat, olon] = leg_origin(marks[i - 1], plat, plon, request.start.lon);
    const double h = initial_bearing(olat, olon, plat, plon);
    const Obstacles obstacles{request.land.get(), request.zones.get()};
    auto within = [&](double lat, double lon) {
        // A point on land or in a zone cannot be sailed from, so it never fails the test.
        if (obstacles.blocked(lat, lon)) return true;
        return std::fabs(norm180(initial_bearing(olat, olon, lat, lon) - h)) <= options.fan;
    };
    if (const auto* c = std::get_if<CircleMark>(&marks[i - 1])) {
        // Samples the circle every 15 degrees, 24 points in all; one open point outside the fan is
        // enough to fail.
        for (int k = 0; k < 24; ++k) {
            const auto [lat, lon] = destination_point(c->lat, c->lon, 15.0 * k, c->radius);
            if (!within(lat, lon)) return false;
        }
        return true;
    }
    for (const auto& line : std::get<Gate>(marks[i - 1]).lines)
        for (const auto& p : gate_clear_points(line, obstacles, 0.5, 30))
            if (!within(p.first, p.second)) return false;
    return true;
}

// The order in force at the end of a route, as the next leg's initial order.
InitialOrder last_order(const RouteResult& r) {
    InitialOrder o;
    if (r.points.empty()) return o;
    const RoutePoint& p = r.points.back();
    o.kind = order_kind_of(p.steer);
    o.value = p.held();
    o.window_orders = r.window_orders;
    return o;
}

// A route so far, followed by the next leg.
RouteResult join(const RouteResult& s, RouteResult r) {
    RouteResult j;
    j.points = s.points;
    // The last point of s and the first of r are the same place and time. The later one stays
    // because it carries the order that the new leg starts with.
    if (!j.points.empty()) j.points.pop_back();
    const uint64_t junction = j.points.size();
    j.points.insert(j.points.end(), r.points.begin(), r.points.end());
    j.fronts = s.fronts;
    // The new leg's first front has no parents of its own in the joined list, so its points are
    // linked to the best point of s; otherwise a walk back along the parents would stop at the
    // junction.
    const size_t first_new = j.fronts.size();
    j.fronts.insert(j.fronts.end(), std::make_move_iterator(r.fronts.begin()), std::make_move_iterator(r.fronts.end()));
    if (first_new < j.fronts.size())
        for (auto& p : j.fronts[first_new].points) p.parent = static_cast<uint32_t>(s.best_index);
    j.passes = s.passes;
    // Pass indices of r count from its own first point and must be shifted. If s has 10 points,
    // the junction is 9, and a pass at index 2 of r becomes 11.
    j.passes.push_back({junction, s.end});
    for (auto p : r.passes) {
        p.index += junction;
        j.passes.push_back(p);
    }
    j.final_state = r.final_state;
    j.end = r.end;
    j.to_go = r.to_go;
    j.end_reason = r.end_reason;
    j.best_index = r.best_index;
    j.window_orders = r.window_orders;
    j.start = s.start;
    return j;
}

}  // namespace

// A gate is represented by end a of its first line; one without lines yields (0, 0).
std::pair<double, double> mark_point(const Mark& mark) {
    if (const auto* c = std::get_if<CircleMark>(&mark)) return {c->lat, c->lon};
    const Gate& g = std::get<Gate>(mark);
    if (g.lines.empty()) return {0, 0};
    return {g.lines.front().a_lat, g.lines.front().a_lon};
}

std::pair<double, double> leg_origin(const Mark& mark, double next_lat, double next_lon, double reference_lon) {
    std::pair<double, double> p;
    if (const auto* c = std::get_if<CircleMark>(&mark)) {
        // The bearing from the next mark to this one, continued past this one, leads to its far
        // side.
        const double b = initial_bearing(next_lat, next_lon, c->lat, c->lon);
        p = destination_point(c->lat, c->lon, b, kLegBack);
    } else {
        const Gate& g = std::get<Gate>(mark);
        if (g.lines.empty()) return {next_lat, unwrap_near(next_lon, reference_lon)};
        const GateLine& l = g.lines.front();
        const double lb = initial_bearing(l.a_lat, l.a_lon, l.b_lat, l.b_lon);
        const double q = initial_bearing(next_lat, next_lon, l.a_lat, l.a_lon);
        // Of the two perpendiculars to the gate line, the one pointing away from the next mark
        // wins. For a line running east (lb = 90) they are 180 and 0; with the next mark due
        // north, q is 180, so the origin lies 20 NM south of the gate.
        const double plus = norm360(lb + 90), minus = norm360(lb - 90);
        const double b = std::fabs(norm180(plus - q)) <= std::fabs(norm180(minus - q)) ? plus : minus;
        p = destination_point(l.a_lat, l.a_lon, b, kLegBack);
    }
    p.second = unwrap_near(p.second, reference_lon);
    return p;
}

Frame make_frame(double lat, double lon, double bearing) {
    const double phi = lat * kDegToRad, lam = lon * kDegToRad, b = bearing * kDegToRad;
    // Unit vectors to the east and north at the point. Turning them by the bearing makes cross
    // point to the right of forward: on bearing 90, forward is east and cross is south.
    const Vec3 e{-std::sin(lam), std::cos(lam), 0};
    const Vec3 n{-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    Frame f;
    f.origin = unit_vector(lat, lon);
    f.forward = std::cos(b) * n + std::sin(b) * e;
    f.cross = std::cos(b) * e - std::sin(b) * n;
    return f;
}

// Summed from the last mark backwards, straight from mark point to mark point. With legs of 30 and
// 12 NM between three marks the result is 42, 12, 0.
std::vector<double> course_left(const std::vector<Mark>& marks) {
    std::vector<double> left(marks.size(), 0);
    for (size_t i = marks.size(); i-- > 1;) {
        const auto [a_lat, a_lon] = mark_point(marks[i - 1]);
        const auto [b_lat, b_lon] = mark_point(marks[i]);
        left[i - 1] = left[i] + haversine_nm(a_lat, a_lon, b_lat, b_lon);
    }
    return left;
}

// Takes the nearest gate before mark i, or the request's last gate if there is none, then the
// first gate from i on, then the extra gates. For gate, circle, gate and i = 1, both gates are
// listed.
std::vector<Mark> target_gate_list(const std::vector<Mark>& marks, size_t i, const RouteRequest& request) {
    std::vector<Mark> out;
    std::optional<size_t> before;
    for (size_t k = 0; k < i; ++k)
        if (is_gate(marks[k])) before = k;
    if (before) out.push_back(marks[*before]);
    else if (request.last_gate) out.push_back(*request.last_gate);
    for (size_t k = i; k < marks.size(); ++k)
        if (is_gate(marks[k])) {
            out.push_back(marks[k]);
            break;
        }
    out.insert(out.end(), request.extra_gates.begin(), request.extra_gates.end());
    return out;
}

core::Result<RouteResult> search_to_destination(const BoatContext& boat, const WindSource& wind,
                                                const RouteRequest& request, const RouteOptions& options,
                                                InitialOrder initial_order) {
    std::vector<Target> targets{destination_target(request, options)};
    return isochrone_search(boat, wind, request, targets, options, initial_order);
}

core::Result<RouteResult> search_leg_by_leg(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                            const std::vector<Mark>& marks, const RouteOptions& options, bool refine) {
    const auto clock_start = Clock::now();
    const std::vector<double> left = course_left(marks);
    const auto live = live_slots().live;
    Counters counters;

    struct Route {
        bool empty = true;
        RouteResult r;
    };
    // The routes that later legs build on. The single empty entry stands for the boat at its
    // start, so the first leg runs through the same loop as the others.
    std::vector<Route> routes(1);
    std::optional<RouteResult> best_open;
    double best_open_u = 0;

    for (size_t i = 0; i < marks.size(); ++i) {
        // The sub-targets of the mark.
        struct Sub {
            double lat, lon, radius;
            std::optional<Gate> gate;
        };
        std::vector<Sub> subs;
        if (const auto* c = std::get_if<CircleMark>(&marks[i])) {
            subs.push_back({c->lat, c->lon, c->radius, std::nullopt});
        } else {
            const Obstacles obstacles{request.land.get(), request.zones.get()};
            for (auto& g : gate_alternatives(std::get<Gate>(marks[i]), obstacles, 4, 0.5)) {
                // The point is copied out before the gate is moved into the same entry.
                const auto [lat, lon] = mark_point(g);
                subs.push_back({lat, lon, request.dest_radius, std::move(g)});
            }
        }
        const std::vector<Mark> gates = target_gate_list(marks, i, request);

        // One slot per sub-target: the earliest arrival there from any of the routes so far. This
        // bounds the routes carried to the next mark by the number of sub-targets.
        std::vector<std::optional<RouteResult>> kept(subs.size());
        for (size_t si = 0; si < subs.size(); ++si) {
            const Sub& sub = subs[si];
            for (const Route& s : routes) {
                RouteRequest leg = request;
                leg.start = s.empty ? request.start : s.r.final_state;
                // Free manoeuvres belong to the start of the whole route and are not granted again
                // at each mark.
                leg.free_sail = s.empty ? request.free_sail : 0;
                leg.free_tack = s.empty ? request.free_tack : 0;
                leg.dest_lat = sub.lat;
                leg.dest_lon = sub.lon;
                leg.dest_radius = sub.radius;
                if (sub.gate) leg.dest_gate = Mark{*sub.gate};
                else leg.dest_gate.reset();
                leg.extra_gates = gates;
                // Pins the step schedule to the whole route's start; otherwise each leg would
                // begin again with the first tier.
                leg.schedule_origin = request.schedule_origin.value_or(request.start.time);
                // Only a night request carries the order in force over a mark; other legs begin
                // with a default one.
                const InitialOrder initial = (!request.night || s.empty) ? InitialOrder{} : last_order(s.r);
                // Publishes the route up to this leg and the course left after it, so that readers
                // can complete the leg's own progress. The guard ends with this block, before the
                // search runs.
                if (live) {
                    auto g = live->lock_checked();
                    if (!g) return std::unexpected(std::move(g).error());
                    (*g)->base_path.clear();
                    if (!s.empty)
                        for (const auto& p : s.r.points) (*g)->base_path.push_back({p.t, p.lat, p.lon});
                    (*g)->base_to_go = left[i];
                }
                ORVANE_TRY(RouteResult r, search_to_destination(boat, wind, leg, options, initial));
                counters.add(r);
                // A second try for gates with the fan opened to 180 degrees and the target marked
                // as reached. It replaces the first result if it alone arrives, arrives earlier,
                // or, when neither arrives, has less to go. Arrivals at 7200 and 7000 s pick the
                // second; a tie keeps the first.
                if (refine && sub.gate && !is_cancelled()) {
                    Target tg = destination_target(leg, options);
                    tg.gates = gates;
                    tg.distance = 0;
                    tg.course_left = 0;
                    tg.reached = true;
                    RouteOptions wide = options;
                    wide.fan = 180;
                    ORVANE_TRY(RouteResult r2, isochrone_search(boat, wind, leg, {tg}, wide, initial));
                    counters.add(r2);
                    const bool a1 = r.end_reason == EndReason::Arrived, a2 = r2.end_reason == EndReason::Arrived;
                    if ((a2 && (!a1 || r.end > r2.end)) || (!a1 && !a2 && r.to_go > r2.to_go)) r = std::move(r2);
                }
                // Read before r is moved from in the next statement.
                const double leg_to_go = r.to_go;
                RouteResult joined = s.empty ? std::move(r) : join(s.r, std::move(r));
                if (joined.end_reason == EndReason::Arrived) {
                    if (!kept[si] || joined.end < kept[si]->end) kept[si] = std::move(joined);
                } else {
                    // A leg that fell short is ranked by its own distance to go plus the course
                    // after its mark, which makes failures on different legs comparable. With 5 NM
                    // to go and 40 NM left behind the mark, u is 45.
                    const double u = leg_to_go + left[i];
                    if (!best_open || u < best_open_u) {
                        best_open = std::move(joined);
                        best_open_u = u;
                        best_open->to_go = u;
                    }
                }
            }
        }
        std::vector<Route> next;
        for (auto& k : kept)
            if (k) next.push_back({false, std::move(*k)});
        // No route reached this mark, so the later ones are out of reach. The answer is the open
        // route with the least to go, which may have failed at an earlier mark.
        if (next.empty()) {
            RouteResult out = best_open ? std::move(*best_open) : RouteResult{};
            counters.put(out);
            out.millis = std::chrono::duration<double, std::milli>(Clock::now() - clock_start).count();
            return out;
        }
        routes = std::move(next);
    }
    // All routes here have reached the last mark; the earliest arrival wins, the first one on a
    // tie.
    size_t best = 0;
    for (size_t k = 1; k < routes.size(); ++k)
        if (routes[k].r.end < routes[best].r.end) best = k;
    RouteResult out = std::move(routes[best].r);
    counters.put(out);
    out.millis = std::chrono::duration<double, std::milli>(Clock::now() - clock_start).count();
    return out;
}

core::Result<RouteResult> route_compute(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                        const std::vector<Mark>& marks, const RouteOptions& options) {
    if (const auto live = live_slots().live) {
        auto g = live->lock_checked();
        if (!g) return std::unexpected(std::move(g).error());
        (*g)->base_path.clear();
        (*g)->base_to_go = 0;
    }
    if (marks.empty()) return search_to_destination(boat, wind, request, options, InitialOrder{});
    // Front points name their target in a byte: longer courses are routed leg by leg.
    if (marks.size() == 1 || !options.course || marks.size() > 255)
        return search_leg_by_leg(boat, wind, request, marks, options, false);
    // Starts at 1 because the first leg begins at the boat, not at a mark. A single mark that
    // fails the test sends the whole course to the leg-by-leg search.
    for (size_t i = 1; i < marks.size(); ++i)
        if (!fan_test(marks, i, request, options)) return search_leg_by_leg(boat, wind, request, marks, options, true);

    const std::vector<double> left = course_left(marks);
    std::vector<Target> targets;
    targets.reserve(marks.size());
    const BoatState& s = request.start;
    for (size_t i = 0; i < marks.size(); ++i) {
        const auto [plat, plon] = mark_point(marks[i]);
        double olat = s.lat, olon = s.lon;
        // The first target is seen from the boat itself, later ones from behind the previous mark.
        if (i > 0) std::tie(olat, olon) = leg_origin(marks[i - 1], plat, plon, s.lon);
        Target tg = make_target(s, olat, olon, plat, plon);
        tg.gates = target_gate_list(marks, i, request);
        if (const Gate* g = std::get_if<Gate>(&marks[i])) {
            tg.gate = *g;
            tg.radius = request.dest_radius;
        } else {
            tg.radius = std::get<CircleMark>(marks[i]).radius;
        }
        // Only a last mark that is a circle records its distance.
        tg.distance = (i + 1 == marks.size() && !tg.gate && options.dest_distance) ? haversine_nm(olat, olon, plat, plon) : 0;
        tg.course_left = left[i];
        tg.index = static_cast<uint8_t>(i);
        targets.push_back(std::move(tg));
    }
    ORVANE_TRY(RouteResult r1, isochrone_search(boat, wind, request, targets, options, InitialOrder{}));
    // A search that passed at least one mark is returned even if it did not arrive; the fallback
    // is for one that passed none. A cancelled search must not start another.
    if (r1.end_reason == EndReason::Arrived || !r1.passes.empty() || is_cancelled()) return r1;
    ORVANE_TRY(RouteResult r2, search_leg_by_leg(boat, wind, request, marks, options, true));
    Counters sums;
    sums.add(r1);
    sums.add(r2);
    // Added up before either result is moved, as Counters does not hold the wall time.
    const double millis = r1.millis + r2.millis;
    RouteResult out = (r2.end_reason == EndReason::Arrived || r1.to_go > r2.to_go) ? std::move(r2) : std::move(r1);
    sums.put(out);
    out.millis = millis;
    return out;
}

}  // namespace orvane::route
