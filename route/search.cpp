#include "route/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "route/expand.h"
#include "route/gate.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/live.h"
#include "route/summary.h"
#include "route/sectors.h"
#include "route/zones.h"

namespace orvane::route {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 16;
constexpr double kInf = std::numeric_limits<double>::infinity();

double millis_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Each pool thread prunes into a table of its own, kept between jobs (and searches) so that the
// expansion neither locks nor allocates once the table has grown.
tbb::enumerable_thread_specific<SectorTable>& worker_tables() {
    static tbb::enumerable_thread_specific<SectorTable> tables;
    return tables;
}

struct Group {
    size_t target = 0;
    size_t first = 0, end = 0;
};

double tier_step(const RouteOptions& opt, double since_origin) {
    if (opt.tiers.empty()) return 1800;
    for (const auto& tier : opt.tiers)
        if (tier.end > since_origin) return tier.step;
    return opt.tiers.back().step;
}

// The point of the front nearest to its target (course left included); the first wins ties.
struct Best {
    size_t index = 0;
    double to_go = 0;
};

Best best_point(const Front& front, const std::vector<Target>& targets) {
    Best b;
    double best = kInf;
    for (size_t i = 0; i < front.points.size(); ++i) {
        const auto& p = front.points[i];
        const Target& tg = targets[p.target];
        const double d = target_distance(tg, p.lat, p.lon) + tg.course_left;
        if (d < best) {
            best = d;
            b.index = i;
        }
    }
    b.to_go = front.points.empty() ? 0 : best;
    return b;
}

std::vector<PathPoint> path_to(const std::vector<Front>& fronts, size_t index) {
    std::vector<PathPoint> path(fronts.size());
    size_t pi = index;
    for (size_t fi = fronts.size(); fi-- > 0;) {
        const auto& p = fronts[fi].points[pi];
        path[fi] = {fronts[fi].time, p.lat, p.lon};
        pi = p.parent;
    }
    return path;
}

struct OrderKey {
    OrderKind kind = OrderKind::None;
    double value = 0;
};

OrderKey order_of(const RoutePoint& p) {
    return {order_kind_of(p.steer), p.held()};
}

// Whether ZEL_DEBUG_STAGES was set when it was first read (it is read once per process).
bool debug_stages() {
    static const bool on = std::getenv("ZEL_DEBUG_STAGES") != nullptr;
    return on;
}

}  // namespace

double target_distance(const Target& target, double lat, double lon) {
    if (target.gate) return gate_distance_nm(*target.gate, lat, lon);
    return haversine_nm(lat, lon, target.lat, target.lon);
}

core::Result<RouteResult> isochrone_search(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                           const std::vector<Target>& targets, const RouteOptions& options,
                                           InitialOrder initial_order) {
    const auto clock_start = Clock::now();
    const LiveSlots& slots = live_slots();
    const std::shared_ptr<LiveRoute> live = slots.live;
    const std::shared_ptr<CancelFlag> cancel = slots.cancel;
    const BoatState& start = request.start;
    const size_t n_targets = targets.size();
    const size_t last_target = n_targets - 1;

    if (live) {
        auto g = live->lock_checked();
        if (!g) return std::unexpected(std::move(g).error());
        auto& st = **g;
        st.pass += 1;
        st.isochrones.clear();
        st.path = st.base_path;
        st.t = start.time;
        st.to_go = std::numeric_limits<double>::quiet_NaN();
    }

    // The search box around the start and every mark.
    SearchBox box;
    {
        double la0 = start.lat, la1 = start.lat, lo0 = start.lon, lo1 = start.lon;
        auto take = [&](double lat, double lon) {
            lon = unwrap_near(lon, start.lon);
            la0 = std::min(la0, lat);
            la1 = std::max(la1, lat);
            lo0 = std::min(lo0, lon);
            lo1 = std::max(lo1, lon);
        };
        for (const auto& tg : targets) {
            take(tg.lat, tg.lon);
            if (tg.gate)
                for (const auto& line : tg.gate->lines) {
                    take(line.a_lat, line.a_lon);
                    take(line.b_lat, line.b_lon);
                }
        }
        const double lat_floor = options.lat_min.value_or(-89), lat_ceiling = options.lat_max.value_or(89);
        box.lat_min = std::clamp(la0 - options.box_margin, lat_floor, lat_ceiling);
        box.lat_max = std::clamp(la1 + options.box_margin, lat_floor, lat_ceiling);
        box.lon_min = lo0 - options.box_margin;
        box.lon_max = lo1 + options.box_margin;
    }

    const auto span = wind.time_span();
    const double wind_end = span ? span->second : kInf;
    const double end = std::min(request.end, wind_end);
    const EndReason end_of_time = wind_end < request.end ? EndReason::WindEnded : EndReason::LengthReached;

    std::shared_ptr<const boat::SpeedTable> rows = boat.table;
    if (!rows) rows = boat.boat->table(boat.options, boat.cap_max_speed);
    const double vmax40 = std::max(rows->optima[400].top_speed, rows->optima[401].top_speed);

    RouteResult res;
    res.start = start.time;

    // The start front.
    {
        FrontPoint sp;
        sp.lat = start.lat;
        sp.lon = start.lon;
        sp.parent = kNoParent;
        sp.speed = 0;
        sp.charged = 0;
        sp.penalty = static_cast<float>(start.penalty);
        sp.stamina = static_cast<float>(start.stamina);
        sp.pass_offset = -1;
        sp.sector = 0;
        sp.manoeuvres = 0;
        sp.target = 0;
        sp.sail = start.sail;
        sp.side = start.side;
        sp.window_orders = initial_order.kind == OrderKind::None ? 0 : initial_order.window_orders;
        if (initial_order.kind == OrderKind::Heading) {
            sp.heading = static_cast<float>(norm360(initial_order.value));
            sp.twa = norm180(start.heading + start.twa - initial_order.value);
            sp.steer = Steer::Heading;
        } else if (initial_order.kind == OrderKind::Twa) {
            sp.twa = norm180(initial_order.value);
            sp.heading = static_cast<float>(norm360(start.heading + start.twa - initial_order.value));
            sp.steer = Steer::Twa;
        } else {
            sp.heading = static_cast<float>(start.heading);
            sp.twa = start.twa;
            sp.steer = Steer::None;
        }
        res.fronts.push_back(Front{{sp}, start.time});
    }
    std::vector<BoatState> nodes{start};
    std::vector<Group> groups{{0, 0, 1}};
    std::vector<std::optional<double>> reached(n_targets), passed(n_targets);
    std::vector<std::vector<std::pair<double, double>>> gate_points(n_targets);
    const Obstacles obstacles{request.land.get(), request.zones.get()};
    for (size_t k = 0; k < n_targets; ++k) {
        if (!targets[k].gate) continue;
        for (const auto& line : targets[k].gate->lines) {
            auto pts = gate_clear_points(line, obstacles, 0.5, 0);
            gate_points[k].push_back(pts.empty() ? std::pair{line.a_lat, line.a_lon} : pts.front());
        }
    }

    EndReason reason = EndReason::NoRoute;
    std::optional<Arrival> arrival;
    bool ended = false;
    if (n_targets == 1 && !targets[0].gate &&
        haversine_nm(start.lat, start.lon, targets[0].lat, targets[0].lon) <= targets[0].radius) {
        reason = EndReason::Arrived;
        ended = true;
    } else if (!(start.time < end - 1e-6)) {
        reason = end_of_time;
        ended = true;
    }

    const double origin = request.schedule_origin.value_or(start.time);
    const LandIndex* land = request.land.get();
    const std::vector<RestrictedZone>* zones = request.zones.get();
    const bool cut_lines = land || (zones && !zones->empty());

    std::vector<SectorTable> tables(n_targets);
    std::vector<uint8_t> table_ready(n_targets, 0);
    std::vector<GroupResult> results;
    std::vector<BoatState> new_nodes;
    std::vector<FrontPoint> new_points;
    std::vector<std::vector<BoatState>> group_states(n_targets);
    std::vector<std::vector<FrontPoint>> group_points(n_targets);
    uint64_t steps_done = 0;
    size_t published_upto = 1;
    std::optional<Clock::time_point> last_publication;
    double t = start.time;

    while (!ended) {
        // 1. Cancel.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            reason = EndReason::Stopped;
            break;
        }

        // 2-3. Step length and the next front's time, aligned on multiples of the step.
        double s = tier_step(options, t - origin);
        const double step = (t <= start.time + 1e-6 && options.first_step > 0) ? options.first_step : s;
        double next = std::floor((t + 1e-6) / step) * step + step;
        next = std::min(next, end);

        // 4. Finer steps near marks.
        if (options.mark_step > 0 && options.mark_step < s) {
            bool apply = false;
            const double near = std::max(10.0, 2 * vmax40 * s / 3600);
            for (const auto& g : groups) {
                const Target& tg = targets[g.target];
                if (g.target == last_target && !tg.gate) continue;
                if (reached[g.target]) {
                    if (t < *reached[g.target] + options.mark_step_hold) apply = true;
                } else {
                    const auto& pts = res.fronts.back().points;
                    for (size_t i = g.first; i < g.end && !apply; ++i) {
                        double d;
                        if (!tg.gate) {
                            d = haversine_nm(pts[i].lat, pts[i].lon, tg.lat, tg.lon);
                        } else {
                            d = kInf;
                            for (const auto& line : tg.gate->lines)
                                if (approach_side(line, pts[i].lat, pts[i].lon))
                                    d = std::min(d, distance_to_gate_nm(line, pts[i].lat, pts[i].lon));
                        }
                        if (d <= near) apply = true;
                    }
                }
                if (apply) break;
            }
            if (apply) {
                next = std::min(next, std::floor((t + 1e-6) / options.mark_step) * options.mark_step + options.mark_step);
                s = options.mark_step;
            }
        }

        // 5. Night window edges cut the step.
        if (request.night) {
            double cut = kInf;
            for (const auto& w : request.night->windows)
                for (double v : {w.from, w.to})
                    if (t + 1e-6 < v && v < next - 1e-6) cut = std::min(cut, v);
            if (cut < kInf) next = cut;
        }

        // 6. Sectors.
        uint64_t n_sectors = std::min(options.max_sectors, options.sectors + steps_done * options.sectors_growth);
        if (options.short_step > 0 && s > 0 && s < options.short_step - 1e-6)
            n_sectors = static_cast<uint64_t>(std::round(std::min(options.short_step / s, 4.0) * static_cast<double>(n_sectors)));

        // 7. Sub-steps.
        const double dt = next - t;
        uint64_t parts = 1;
        if (options.substep > 0 && dt > options.substep + 1e-6)
            parts = static_cast<uint64_t>(std::ceil(dt / options.substep - 1e-9));
        const double part = dt / static_cast<double>(parts);

        // 8. The night window of the step.
        bool in_window = false, limit = false, ends_in_window = false;
        uint8_t max_orders = 0;
        if (request.night && !(initial_order.kind == OrderKind::None && steps_done == 0)) {
            for (const auto& w : request.night->windows) {
                if (w.contains(t)) {
                    in_window = true;
                    limit = request.night->limit;
                    max_orders = request.night->orders;
                    ends_in_window = next < w.to - 1e-6;
                    break;
                }
            }
        }
        const uint64_t classes = (in_window && ends_in_window && limit) ? uint64_t(max_orders) + 1 : 1;

        // 9-10. Expand every group in chunks of 16 points; merge in group and chunk order.
        std::fill(table_ready.begin(), table_ready.end(), 0);
        auto table_for = [&](size_t k) -> SectorTable& {
            if (!table_ready[k]) {
                tables[k].configure(n_sectors, options, classes);
                table_ready[k] = 1;
            }
            return tables[k];
        };
        std::optional<Arrival> held;
        uint64_t sampled = 0;
        const auto& front_points = res.fronts.back().points;
        for (const auto& g : groups) {
            GroupJob job;
            job.front = &front_points;
            job.next_target = g.target < last_target ? &targets[g.target + 1] : nullptr;
            job.t = t;
            job.dt = dt;
            job.parts = parts;
            job.part = part;
            job.sectors = n_sectors;
            job.classes = classes;
            job.context = &boat;
            job.wind = &wind;
            job.request = &request;
            job.options = &options;
            job.rows = rows.get();
            job.target = &targets[g.target];
            job.box = box;
            job.in_window = in_window;
            job.limit = limit;
            job.max_orders = max_orders;
            job.ends_in_window = ends_in_window;
            job.free_sail = steps_done == 0 && request.free_sail;
            job.free_tack = steps_done == 0 && request.free_tack;

            const size_t count = g.end - g.first;
            const size_t chunks = (count + kChunk - 1) / kChunk;
            if (results.size() < chunks) results.resize(chunks);
            const auto group_clock = Clock::now();
            tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
                SectorTable& table = worker_tables().local();
                for (size_t c = r.begin(); c != r.end(); ++c) {
                    table.configure(n_sectors, options, classes);
                    const size_t first = g.first + c * kChunk;
                    expand_front_group(job, nodes.data() + first, std::min(kChunk, g.end - first), first, table, results[c]);
                }
            });
            res.expand_millis += millis_since(group_clock);

            SectorTable& own = table_for(g.target);
            for (size_t c = 0; c < chunks; ++c) {
                const GroupResult& r = results[c];
                for (const auto& kc : r.kept) own.insert(kc.slot, kc.candidate);
                if (!r.passed.empty()) {
                    SectorTable& following = table_for(g.target + 1);
                    for (const auto& pc : r.passed) following.insert(pc.slot, pc.candidate);
                }
                sampled += r.points;
                res.candidates += r.steps;
                res.job_millis += r.seconds * 1000;
                if (r.arrival.kind != OrderKind::None && (!held || r.arrival.time < held->time)) held = r.arrival;
            }
        }

        // 11. No wind anywhere.
        if (sampled == 0) {
            reason = EndReason::WindEnded;
            break;
        }
        // 12. Arrival.
        ++steps_done;
        if (held) {
            arrival = held;
            reason = EndReason::Arrived;
            break;
        }

        // 13. The new groups, and the marks reached and passed.
        for (size_t k = 0; k < n_targets; ++k) {
            group_states[k].clear();
            group_points[k].clear();
            if (table_ready[k]) tables[k].drain_front(group_states[k], group_points[k]);
        }
        for (size_t k = 0; k + 1 < n_targets; ++k) {
            const auto& pts = group_points[k + 1];
            if (pts.empty()) continue;
            if (!reached[k]) reached[k] = next;
            if (!passed[k]) {
                // A circle is passed by any point that passed it; a gate by one near one of its lines.
                auto near_gate = [&](const FrontPoint& p) {
                    return std::any_of(gate_points[k].begin(), gate_points[k].end(), [&](const auto& gp) {
                        return haversine_nm(gp.first, gp.second, p.lat, p.lon) <= p.speed * dt / 3600 + 30;
                    });
                };
                for (const auto& p : pts)
                    if (p.pass_offset >= 0 && (!targets[k].gate || near_gate(p))) {
                        passed[k] = next;
                        break;
                    }
            }
        }

        // 14. Groups whose mark is well behind them are dropped.
        new_nodes.clear();
        new_points.clear();
        std::vector<Group> new_groups;
        for (size_t k = 0; k < n_targets; ++k) {
            if (group_points[k].empty()) continue;
            if (k != last_target && reached[k]) {
                const double after_pass = passed[k] ? *passed[k] + options.keep_after_pass : kInf;
                if (next >= std::min(after_pass, *reached[k] + options.keep_after_reach) - 1e-6) continue;
            }
            new_groups.push_back({k, new_points.size(), new_points.size() + group_points[k].size()});
            new_nodes.insert(new_nodes.end(), group_states[k].begin(), group_states[k].end());
            new_points.insert(new_points.end(), group_points[k].begin(), group_points[k].end());
        }

        // 15. Nowhere to go.
        if (new_points.empty()) {
            reason = EndReason::NoRoute;
            break;
        }

        // 16. Debug output of the groups of a search over several marks.
        if (n_targets > 1 && debug_stages()) {
            std::string line = fmt::format("{:.2f} h [", (next - start.time) / 3600);
            for (size_t i = 0; i < new_groups.size(); ++i)
                line += fmt::format("{}({}, {})", i ? ", " : "", new_groups[i].target, new_groups[i].end - new_groups[i].first);
            line += "]\n";
            std::fputs(line.c_str(), stderr);
        }

        // 17. The new front.
        res.fronts.push_back(Front{new_points, next});
        nodes.swap(new_nodes);
        groups.swap(new_groups);
        res.nodes += res.fronts.back().points.size();

        // 18. Publication, at most every 200 ms.
        if (live && (!last_publication || Clock::now() - *last_publication >= std::chrono::milliseconds(200))) {
            std::vector<Isochrone> entries;
            for (size_t fi = published_upto; fi < res.fronts.size(); ++fi) {
                const Front& f = res.fronts[fi];
                if (std::fmod(std::round(f.time), 3600.0) != 0) continue;
                entries.push_back({f.time, cut_lines ? cut_isochrones(f, land, zones) : isochrone_lines(f)});
            }
            published_upto = res.fronts.size();
            const Best b = best_point(res.fronts.back(), targets);
            auto path = path_to(res.fronts, b.index);
            auto g = live->lock_checked();
            if (!g) return std::unexpected(std::move(g).error());
            auto& st = **g;
            for (auto& e : entries) st.isochrones.push_back(std::move(e));
            st.path = st.base_path;
            st.path.insert(st.path.end(), path.begin(), path.end());
            st.t = next;
            st.to_go = b.to_go + st.base_to_go;
            last_publication = Clock::now();
        }

        // 19. The end of time.
        if (next >= end - 1e-6) {
            reason = end_of_time;
            break;
        }
        t = next;
    }

    // Traceback from the end point.
    const Front& newest = res.fronts.back();
    size_t end_index = 0;
    if (reason == EndReason::Arrived) {
        // A start inside the single circle arrives without an arrival leg.
        end_index = arrival ? arrival->parent : 0;
        res.to_go = 0;
    } else {
        const Best b = best_point(newest, targets);
        end_index = newest.points.size() < 2 ? 0 : b.index;
        const auto& p = newest.points[end_index];
        res.to_go = target_distance(targets[p.target], p.lat, p.lon) + targets[p.target].course_left;
    }
    res.best_index = end_index;

    // The chain of front points, start first.
    const size_t n_fronts = res.fronts.size();
    std::vector<const FrontPoint*> chain(n_fronts);
    {
        size_t pi = end_index;
        for (size_t fi = n_fronts; fi-- > 0;) {
            chain[fi] = &res.fronts[fi].points[pi];
            pi = chain[fi]->parent;
        }
    }
    std::vector<RoutePoint> points(n_fronts);
    for (size_t i = 0; i < n_fronts; ++i) {
        const FrontPoint& fp = *chain[i];
        const FrontPoint& nx = i + 1 < n_fronts ? *chain[i + 1] : fp;
        RoutePoint& rp = points[i];
        rp.t = res.fronts[i].time;
        rp.lat = fp.lat;
        rp.lon = fp.lon;
        rp.penalty = fp.penalty;
        rp.stamina = fp.stamina;
        rp.heading = nx.heading;
        rp.twa = nx.twa;
        rp.speed = nx.speed;
        rp.twd = nx.twd;
        rp.tws = nx.tws;
        rp.charged = nx.charged;
        rp.manoeuvres = nx.manoeuvres;
        rp.sail = nx.sail;
        rp.steer = nx.steer == Steer::Heading ? Steer::Heading : Steer::Twa;
        rp.side = nx.side;
    }

    // Mark passages: a point inserted where each leg passed its mark.
    std::vector<RoutePoint> with_marks;
    with_marks.reserve(points.size() + n_targets);
    for (size_t i = 0; i < n_fronts; ++i) {
        if (i >= 1 && chain[i]->pass_offset >= 0) {
            const FrontPoint& fp = *chain[i];
            const size_t mark = fp.target == 0 ? 0 : fp.target - 1u;
            const double t0 = res.fronts[i - 1].time, t1 = res.fronts[i].time;
            const double when = t0 + fp.pass_offset;
            const RoutePoint& a = points[i - 1];
            const RoutePoint& b = points[i];
            double f = -1;
            if (targets[mark].gate)
                for (const auto& line : targets[mark].gate->lines) {
                    const Crossing c = gate_crossing(line, a.lat, a.lon, b.lat, b.lon);
                    if (c.crossed && (f < 0 || c.fraction < f)) f = c.fraction;
                }
            if (f < 0) f = t1 == t0 ? 0 : (when - t0) / (t1 - t0);
            RoutePoint ins = a;
            ins.t = when;
            ins.lat = a.lat + f * (b.lat - a.lat);
            ins.lon = a.lon + f * (b.lon - a.lon);
            ins.manoeuvres = 0;
            ins.charged = 0;
            res.passes.push_back({with_marks.size(), when});
            with_marks.push_back(ins);
        }
        with_marks.push_back(points[i]);
    }
    std::stable_sort(res.passes.begin(), res.passes.end(),
                     [](const MarkPass& a, const MarkPass& b) { return a.time < b.time; });
    res.points = std::move(with_marks);

    // The arrival leg, stepped again up to the arrival.
    if (reason == EndReason::Arrived && arrival) {
        const BoatState& from = nodes[arrival->parent];
        const double share = arrival->time - newest.time;
        StepOutcome out;
        bool stepped = true;
        if (arrival->part < arrival->dt - 1e-9) {
            std::vector<StepPart> parts;
            auto r = boat_step_parts(arrival->value, share, arrival->part, boat, wind, arrival->context, arrival->kind,
                                     arrival->sail_order, options.midpoint, parts);
            if (r) out = r->outcome;
            else stepped = false;
        } else {
            out = boat_step(arrival->value, share, boat, arrival->context, arrival->kind, arrival->sail_order);
        }
        if (stepped) {
            RoutePoint& last = res.points.back();
            if (arrival->kind == OrderKind::Twa) {
                last.twa = norm180(arrival->value);
                last.heading = norm360(arrival->twd - arrival->value);
            } else {
                last.heading = norm360(arrival->value);
                last.twa = norm180(arrival->twd - arrival->value);
            }
            last.steer = steer_of(arrival->kind);
            last.speed = out.speed;
            last.twd = arrival->twd;
            last.tws = arrival->tws;
            last.charged = out.penalty_added;
            last.manoeuvres = out.manoeuvres;
            last.sail = out.end.sail;
            last.side = out.end.side;
            RoutePoint fin = last;
            fin.t = arrival->time;
            fin.lat = out.end.lat;
            fin.lon = out.end.lon;
            fin.penalty = out.end.penalty;
            fin.stamina = out.end.stamina;
            fin.charged = 0;
            fin.manoeuvres = 0;
            res.points.push_back(fin);
            res.final_state = out.end;
        } else {
            res.final_state = from;
        }
    } else if (end_index < nodes.size()) {
        res.final_state = nodes[end_index];
    } else {
        res.final_state = start;
    }
    res.end = res.points.back().t;

    // Orders used inside the night window that holds the end.
    res.window_orders = 0;
    if (request.night) {
        for (const auto& w : request.night->windows) {
            if (!w.contains(res.end)) continue;
            uint32_t count = w.from < res.points.front().t ? initial_order.window_orders : 0;
            OrderKey before{initial_order.kind, initial_order.value};
            for (size_t i = 0; i + 1 < res.points.size(); ++i) {
                const RoutePoint& p = res.points[i];
                const OrderKey k = order_of(p);
                const bool inside = w.contains(p.t) && p.t <= res.end + 1e-6;
                if (inside && before.kind != OrderKind::None && (k.kind != before.kind || !(k.value == before.value))) ++count;
                before = k;
            }
            res.window_orders = static_cast<uint8_t>(std::min<uint32_t>(count, 255));
            break;
        }
    }

    res.end_reason = reason;
    res.steps = steps_done;
    res.millis = millis_since(clock_start);
    return res;
}

}  // namespace orvane::route
