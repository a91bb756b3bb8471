#include "route/expand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "boat/options.h"
#include "route/gate.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/zones.h"

namespace orvane::route {

namespace {

struct Order {
    OrderKind kind;  // a TWA or a heading
    double value;
    bool operator==(const Order&) const = default;
};

double round_half_away(double v) { return std::round(v); }

// What the expansion needs of a target's frame for one end point.
struct FramePos {
    double angle = 0;  // degrees from the frame's forward direction, positive toward cross
    double dist = 0;   // NM from the frame origin
};

// A leg's end point by the sines and cosines of its latitude and longitude.
struct EndPoint {
    double sin_lat = 0, cos_lat = 1, sin_lon = 0, cos_lon = 1;
};

// The end point's unit vector projected on the frame's three vectors.
struct FrameDots {
    double cross = 0, forward = 0, origin = 0;
};

FrameDots frame_dots(const Target& tg, const EndPoint& e) {
    const Vec3 p{e.cos_lat * e.cos_lon, e.cos_lat * e.sin_lon, e.sin_lat};
    return {dot(p, tg.frame.cross), dot(p, tg.frame.forward), dot(p, tg.frame.origin)};
}
double frame_angle(const FrameDots& d) { return std::atan2(d.cross, d.forward) * kRadToDeg; }
double frame_dist(const FrameDots& d) {
    return std::atan2(std::sqrt(d.cross * d.cross + d.forward * d.forward), d.origin) * kEarthRadiusNm;
}

FramePos frame_position(const Target& tg, const EndPoint& e) {
    const FrameDots d = frame_dots(tg, e);
    return {frame_angle(d), frame_dist(d)};
}

// One leg tried from a point: an order with one sail order, and the step it gives.
struct Leg {
    Order order;
    uint8_t sail_order = kSailKeep;
    bool differs = true;  // from the order in force
    uint64_t klass = 0;
    uint32_t context = 0;  // the order's own context, or kPointContext
    BoatState half;        // where the midpoint's wind is sampled, when it is used
    StepContext mid;       // with that wind
    StepOutcome out;
    EndPoint end_point;  // where the step ends
    FrameDots dots;      // the end in the target's frame
    double angle = 0;    // its frame angle (the distance waits for the fan test)
};
constexpr uint32_t kPointContext = 0xFFFFFFFF;  // the leg starts from the point's own context

double progress_of(const Target& tg, const FramePos& fp) {
    if (tg.reached) return -fp.dist;
    if (tg.distance > 0) {
        const double foot = tg.distance * std::cos(fp.angle * kDegToRad);
        if (foot > 0 && foot < fp.dist) return 2 * foot - fp.dist;
    }
    return fp.dist;
}

// The speed table row of a wind speed, as the TWA bounds use it.
size_t row_of(double tws) {
    const float v = std::round(std::max(static_cast<float>(tws), 0.0f) / 0.1f);
    if (!(v > 0)) return 0;
    return v >= 700 ? 700 : static_cast<size_t>(v);
}

size_t floor_row(double tws, size_t extra) {
    const double v = std::floor(tws / 0.1);
    size_t r = !(v > 0) ? 0 : v >= 700 ? 700 : static_cast<size_t>(v);
    return std::min<size_t>(r + extra, 700);
}

}  // namespace

void twa_list(double upwind, double downwind, double current_twa, const RouteOptions& opt, std::vector<double>& twas) {
    twas.clear();
    double lo = std::max(upwind, opt.fine_step);
    double hi = std::min(downwind, 180.0);
    if (opt.whole_degrees) {
        lo = std::ceil(lo);
        hi = std::floor(hi);
    }
    if (!(lo <= hi)) return;
    if (opt.twa_step > 0)
        for (double k = 0;; ++k) {
            const double x = lo + k * opt.twa_step;
            if (!(x < hi - 1e-9)) break;
            twas.push_back(x);
        }
    twas.push_back(hi);
    auto fine = [&](double from, double to) {
        if (!(opt.fine_step > 0)) return;
        for (double k = 0;; ++k) {
            const double x = from + k * opt.fine_step;
            if (!(x <= to)) break;
            if (x >= lo && x <= hi) twas.push_back(x);
        }
    };
    fine(lo, lo + opt.fine_window + 1e-9);
    fine(hi - opt.fine_window, hi + 1e-9);
    const double a = std::fabs(current_twa);
    fine(a - opt.fine_window, a + opt.fine_window + 1e-9);
    if (opt.whole_degrees)
        for (double& x : twas) x = round_half_away(x);
    // Plain doubles: a stable sort would only cost a buffer per point.
    std::sort(twas.begin(), twas.end());
    size_t kept = 0;
    for (size_t k = 0; k < twas.size(); ++k)
        if (kept == 0 || !(std::fabs(twas[k] - twas[kept - 1]) < 0.05)) twas[kept++] = twas[k];
    twas.resize(kept);
}

double circle_arrival_fraction(double mark_lat, double mark_lon, double radius, double lat1, double lon1, double lat2,
                               double lon2) {
    const double k = std::cos(mark_lat * kDegToRad) * kNmPerDegree;
    const double x0 = (lon1 - mark_lon) * k, y0 = (lat1 - mark_lat) * kNmPerDegree;
    const double x1 = (lon2 - mark_lon) * k, y1 = (lat2 - mark_lat) * kNmPerDegree;
    const double c = x0 * x0 + y0 * y0 - radius * radius;
    if (c <= 0) return 0;
    const double vx = x1 - x0, vy = y1 - y0;
    const double a = vx * vx + vy * vy, b = 2 * (vx * x0 + vy * y0);
    const double disc = b * b - 4 * a * c;
    if (!(a > 0) || disc < 0) return -1;
    const double u = (-b - std::sqrt(disc)) / (2 * a);
    return u >= 0 && u <= 1 ? u : -1;
}

void expand_front_group(const GroupJob& job, const BoatState* states, size_t count, size_t offset, SectorTable& table,
                        GroupResult& result) {
    const auto clock_start = std::chrono::steady_clock::now();
    const RouteOptions& opt = *job.options;
    const BoatContext& ctx = *job.context;
    const Target& tg = *job.target;
    const Target* next = job.next_target;
    const RouteRequest& req = *job.request;
    const LandIndex* land = req.land.get();
    const std::vector<RestrictedZone>* zones = req.zones && !req.zones->empty() ? req.zones.get() : nullptr;
    const bool autosail = (ctx.options & boat::kAutosail) != 0;
    const double t = job.t, dt = job.dt;
    const bool one_part = job.parts <= 1;
    const bool use_midpoint = one_part && dt > 600.000001 && opt.midpoint;
    const auto& optima = job.rows->optima;

    result.arrival = Arrival{};
    result.kept.clear();
    result.passed.clear();
    result.points = 0;
    result.steps = 0;

    // Working lists of the pool thread, reused for every point of every call: once they have grown,
    // the expansion allocates nothing but its results.
    struct Scratch {
        std::vector<double> twas;
        std::vector<Order> orders;
        std::vector<StepPart> parts;
        std::vector<Leg> legs;
        std::vector<StepContext> order_contexts;
    };
    thread_local Scratch scratch;
    std::vector<double>& twas = scratch.twas;
    std::vector<Order>& orders = scratch.orders;
    std::vector<StepPart>& parts = scratch.parts;
    std::vector<Leg>& legs = scratch.legs;
    std::vector<StepContext>& order_contexts = scratch.order_contexts;
    twas.reserve(512);
    orders.reserve(520);
    parts.reserve(job.parts + 1);
    // The wind of the front's time, and of the midpoints' time, which the points of a front share.
    const WindSource::AtTime wind_now = job.wind->at(t);
    std::optional<WindSource::AtTime> wind_mid;

    for (size_t i = 0; i < count; ++i) {
        const BoatState& s = states[i];
        const FrontPoint& f = (*job.front)[offset + i];
        const uint32_t parent_index = static_cast<uint32_t>(offset + i);

        // 1. Wind.
        auto w = wind_now.sample(s.lat, s.lon);
        if (!w) continue;
        ++result.points;
        const double twd = w->twd, tws = w->tws;
        if (!(tws > 0)) continue;

        if (use_midpoint) {
            const double mid_time = s.time + dt / 2;
            if (!wind_mid || wind_mid->time() != mid_time) wind_mid = job.wind->at(mid_time);
        }

        // 2. Costs.
        const StepContext sc = manoeuvre_costs_at(ctx, s, twd, tws);

        // 3. The true wind angles worth trying.
        {
            const auto& row = optima[row_of(tws)];
            twa_list(row.upwind_twa, row.downwind_twa, s.twa, opt, twas);
        }

        // 4. What lies within range of the step.
        double vmax;
        if (one_part) {
            vmax = std::max(optima[floor_row(tws, 0)].top_speed, optima[floor_row(tws, 1)].top_speed);
        } else if (ctx.cap_max_speed && ctx.boat->top_speed) {
            vmax = *ctx.boat->top_speed;
        } else {
            vmax = optima[700].top_speed;
        }
        const double range = vmax * dt / 3600;
        const double d_lat = range / kNmPerDegree;
        const double d_lon = d_lat / std::cos(std::min(std::fabs(s.lat) + d_lat, 89.0) * kDegToRad);
        const bool land_test = land && !land->box_is_clear(s.lat - d_lat, s.lat + d_lat, s.lon - d_lon, s.lon + d_lon);
        bool zones_on = false;
        if (zones) {
            for (const auto& z : *zones) {
                const double c = (z.lon_min + z.lon_max) / 2;
                const double shift = (c + norm180(s.lon - c)) - s.lon;
                if (s.lat - d_lat <= z.lat_max && s.lat + d_lat >= z.lat_min && s.lon - d_lon + shift <= z.lon_max &&
                    s.lon + d_lon + shift >= z.lon_min) {
                    zones_on = true;
                    break;
                }
            }
        }
        bool barriers_on = false;
        for (const auto& m : tg.gates) {
            if (const Gate* g = std::get_if<Gate>(&m)) {
                for (const auto& line : g->lines)
                    if (distance_to_gate_nm(line, s.lat, s.lon) <= range + 1) {
                        barriers_on = true;
                        break;
                    }
            }
            if (barriers_on) break;
        }
        bool gate_test = false;
        if (tg.gate)
            for (const auto& line : tg.gate->lines)
                if (distance_to_gate_nm(line, s.lat, s.lon) <= range + 1) {
                    gate_test = true;
                    break;
                }
        const double mark_d = tg.gate ? 0 : haversine_nm(s.lat, s.lon, tg.lat, tg.lon);
        const bool any_test = barriers_on || zones_on || land_test;

        auto segment_blocked = [&](double lat1, double lon1, double lat2, double lon2) {
            if (barriers_on)
                for (const auto& m : tg.gates)
                    if (const Gate* g = std::get_if<Gate>(&m))
                        for (const auto& line : g->lines)
                            if (barrier_blocks(line, lat1, lon1, lat2, lon2)) return true;
            if (zones_on)
                for (const auto& z : *zones)
                    if (zone_blocks_segment(z, lat1, lon1, lat2, lon2)) return true;
            if (land_test && land->segment_crosses_land(lat1, lon1, lat2, lon2)) return true;
            return false;
        };

        // 5. The orders.
        orders.clear();
        for (double x : twas) {
            if (x < 179.999999999) {
                orders.push_back({OrderKind::Twa, x});
                orders.push_back({OrderKind::Twa, -x});
            } else {
                orders.push_back({OrderKind::Twa, 180});
            }
        }
        orders.push_back({OrderKind::Heading, norm360(round_half_away(norm360(s.heading)))});
        if (!tg.gate && range + tg.radius >= mark_d) {
            const double b = rhumb_line(s.lat, s.lon, tg.lat, tg.lon).bearing;
            double a = norm180(twd - b);
            if (opt.whole_degrees) a = round_half_away(a);
            orders.push_back({OrderKind::Twa, a});
        }

        // 6. The order in force and the night window.
        std::optional<Order> parent;
        if (f.steer == Steer::Twa) parent = Order{OrderKind::Twa, f.twa};
        else if (f.steer == Steer::Heading) parent = Order{OrderKind::Heading, static_cast<double>(f.heading)};
        if (job.in_window && parent) {
            if (job.limit && f.window_orders >= job.max_orders) orders.clear();
            if (std::find(orders.begin(), orders.end(), *parent) == orders.end()) orders.push_back(*parent);
        }

        // Start point of the frame arithmetic.
        const double sin_lon1 = std::sin(s.lon * kDegToRad), cos_lon1 = std::cos(s.lon * kDegToRad);
        // A stepped leg's end point, by angle addition from the start, and its place in the target's frame.
        auto place = [&](Leg& leg) {
            const StepOutcome& out = leg.out;
            const double sdl = small_sin(out.dlat), cdl = small_cos(out.dlat);
            const double sdn = small_sin(out.dlon), cdn = small_cos(out.dlon);
            EndPoint& end = leg.end_point;
            end.sin_lat = sc.sin_lat * cdl + sc.cos_lat * sdl;
            end.cos_lat = sc.cos_lat * cdl - sc.sin_lat * sdl;
            end.sin_lon = sin_lon1 * cdn + cos_lon1 * sdn;
            end.cos_lon = cos_lon1 * cdn - sin_lon1 * sdn;
            leg.dots = frame_dots(tg, end);
            leg.angle = frame_angle(leg.dots);
        };

        // 7-8. The legs to try: every order with every sail order tried for it.
        // The list keeps its legs from point to point: only the fields of the order are set anew, the
        // step's are overwritten by stepping.
        size_t n_legs = 0;
        order_contexts.clear();
        for (const Order& order : orders) {
            const bool differs = !parent || !(*parent == order);
            uint32_t window_count = 0;
            uint64_t klass = 0;
            if (job.in_window) {
                window_count = f.window_orders + (differs ? 1u : 0u);
                if (job.limit && window_count > job.max_orders) continue;
                if (job.ends_in_window) klass = window_count;
            }

            // 7. The angle the order means, and the first step's free sail and tack.
            const double order_twa = order.kind == OrderKind::Twa ? norm180(order.value) : norm180(twd - order.value);
            // Only the first step's free sail and tack need a context of the order's own.
            uint32_t context = kPointContext;
            if (job.free_sail || job.free_tack) {
                StepContext& free_sc = order_contexts.emplace_back(sc);
                if (job.free_sail) free_sc.start.sail = best_sail_at(ctx, order_twa, tws);
                if (job.free_tack && order_twa > 0 && order_twa < 180) {
                    free_sc.start.twa = order_twa;
                    free_sc.start.side = 1;
                } else if (job.free_tack && order_twa < 0 && order_twa > -180) {
                    free_sc.start.twa = order_twa;
                    free_sc.start.side = 0;
                }
                context = static_cast<uint32_t>(order_contexts.size() - 1);
            }
            const StepContext& osc = context == kPointContext ? sc : order_contexts[context];

            // 8. The sail orders tried.
            uint8_t tries[2];
            int n_tries = 0;
            if (autosail) {
                tries[n_tries++] = kSailAuto;
            } else if (job.in_window || !opt.sail_choice) {
                tries[n_tries++] = kSailKeep;
            } else {
                const auto sp = speeds_at(ctx, order_twa, tws, osc.start.sail);
                if (sp.best_sail == osc.start.sail) {
                    tries[n_tries++] = kSailKeep;
                } else if (opt.sail_switch) {
                    tries[n_tries++] = kSailKeep;
                    tries[n_tries++] = sp.best_sail;
                } else if (sp.best_speed > ctx.change_tolerance * sp.current_speed) {
                    tries[n_tries++] = sp.best_sail;
                } else {
                    tries[n_tries++] = kSailKeep;
                    tries[n_tries++] = sp.best_sail;
                }
            }
            for (int ti = 0; ti < n_tries; ++ti) {
                if (n_legs == legs.size()) legs.emplace_back();
                Leg& leg = legs[n_legs++];
                leg.order = order;
                leg.sail_order = tries[ti];
                leg.differs = differs;
                leg.klass = klass;
                leg.context = context;
            }
        }
        const std::span<Leg> tried(legs.data(), n_legs);
        auto order_context = [&](const Leg& leg) -> const StepContext& {
            return leg.context == kPointContext ? sc : order_contexts[leg.context];
        };

        // 9. Step. With one part the legs are stepped before any is tested, stage by stage (the half
        // steps, their winds, the steps): the legs do not depend on one another, so the processor
        // overlaps their long chains of arithmetic and table reads.
        if (one_part) {
            if (use_midpoint) {
                for (Leg& leg : tried)
                    leg.half = midpoint_state(leg.order.value, dt, ctx, order_context(leg), leg.order.kind, leg.sail_order);
                for (Leg& leg : tried) set_midpoint_wind(leg.mid, order_context(leg), midpoint_wind(*wind_mid, leg.half));
            }
            for (Leg& leg : tried)
                leg.out = boat_step(leg.order.value, dt, ctx, use_midpoint ? leg.mid : order_context(leg), leg.order.kind,
                                    leg.sail_order);
            for (Leg& leg : tried) place(leg);
        }

        for (Leg& leg : tried) {
            const Order& order = leg.order;
            const uint8_t sail_order = leg.sail_order;
            const bool differs = leg.differs;
            const uint64_t klass = leg.klass;
            const StepContext& osc = order_context(leg);
            double end_speed;
            const StepContext* used_sc = &osc;
            if (one_part) {
                if (use_midpoint) used_sc = &leg.mid;
                end_speed = leg.out.speed;
            } else {
                auto r = boat_step_parts(order.value, dt, job.part, ctx, *job.wind, osc, order.kind, sail_order,
                                         opt.midpoint, parts);
                if (!r) {
                    ++result.steps;
                    continue;
                }
                leg.out = r->outcome;
                end_speed = r->last_speed;
            }
            const StepOutcome& out = leg.out;
            ++result.steps;
            const BoatState& e = out.end;

            // 10. Arrival at the mark.
            double arrive = -1;  // seconds after t; negative when the leg does not arrive
            size_t arrive_part = 0;
            if (!tg.gate) {
                if (!(mark_d - out.distance > tg.radius)) {
                    if (one_part) {
                        const double u = circle_arrival_fraction(tg.lat, tg.lon, tg.radius, s.lat, s.lon, e.lat, e.lon);
                        if (u >= 0) arrive = u == 0 ? 0 : arrival_offset(u, out.speed, out.distance, out.factor, out.penalized);
                    } else {
                        for (size_t k = 0; k < parts.size(); ++k) {
                            const auto& p = parts[k];
                            const double u = circle_arrival_fraction(tg.lat, tg.lon, tg.radius, p.start.lat, p.start.lon,
                                                                     p.outcome.end.lat, p.outcome.end.lon);
                            if (u >= 0) {
                                arrive = (p.start.time - t) +
                                         (u == 0 ? 0
                                                 : arrival_offset(u, p.outcome.speed, p.outcome.distance,
                                                                  p.outcome.factor, p.outcome.penalized));
                                arrive_part = k;
                                break;
                            }
                        }
                    }
                }
            } else if (gate_test) {
                auto crossing = [&](double la1, double lo1, double la2, double lo2) {
                    double best = -1;
                    for (const auto& line : tg.gate->lines) {
                        const Crossing c = gate_crossing(line, la1, lo1, la2, lo2);
                        if (c.crossed && (best < 0 || c.fraction < best)) best = c.fraction;
                    }
                    return best;
                };
                if (one_part) {
                    const double u = crossing(s.lat, s.lon, e.lat, e.lon);
                    if (u >= 0) arrive = arrival_offset(u, out.speed, out.distance, out.factor, out.penalized);
                } else {
                    for (size_t k = 0; k < parts.size(); ++k) {
                        const auto& p = parts[k];
                        const double u = crossing(p.start.lat, p.start.lon, p.outcome.end.lat, p.outcome.end.lon);
                        if (u >= 0) {
                            arrive = (p.start.time - t) + arrival_offset(u, p.outcome.speed, p.outcome.distance,
                                                                         p.outcome.factor, p.outcome.penalized);
                            arrive_part = k;
                            break;
                        }
                    }
                }
            }
            const bool arrived = arrive >= 0 && std::isfinite(arrive);

            // The path test of the whole leg, made at most once.
            int whole_blocked = -1;
            auto leg_blocked = [&]() {
                if (whole_blocked < 0) {
                    bool b = false;
                    if (any_test) {
                        if (one_part) {
                            b = segment_blocked(s.lat, s.lon, e.lat, e.lon);
                        } else {
                            for (const auto& p : parts)
                                if (segment_blocked(p.start.lat, p.start.lon, p.outcome.end.lat, p.outcome.end.lon)) {
                                    b = true;
                                    break;
                                }
                        }
                    }
                    whole_blocked = b ? 1 : 0;
                }
                return whole_blocked == 1;
            };

            const uint32_t orders_after =
                f.orders + (differs ? 1u : (!autosail && (out.manoeuvres & kSailChange) ? 1u : 0u));
            const double penalty_cost = end_speed * (1 - e.factor) * e.penalty / 3600;

            // The end point in a target's frame.
            if (!one_part) place(leg);
            const EndPoint& end = leg.end_point;

            auto make_point = [&](const Target& in, const FramePos& fp, uint32_t slot) {
                FrontPoint np;
                np.lat = e.lat;
                np.lon = e.lon;
                np.twa = norm180(e.twa);
                np.parent = parent_index;
                np.heading = static_cast<float>(norm360(e.heading));
                np.orders = orders_after;
                np.speed = static_cast<float>(out.speed);
                np.twd = static_cast<float>(twd);
                np.tws = static_cast<float>(tws);
                np.charged = static_cast<float>(out.penalty_added);
                np.penalty = static_cast<float>(e.penalty);
                np.stamina = static_cast<float>(e.stamina);
                np.extent = static_cast<float>(norm360(fp.angle + in.bearing));
                np.reach = static_cast<float>(in.reached ? -fp.dist : fp.dist);
                np.pass_offset = -1;
                np.sector = static_cast<uint16_t>(table.bin_of_slot(slot));
                np.window_orders = static_cast<uint8_t>(std::min<uint64_t>(klass, 255));
                np.manoeuvres = out.manoeuvres;
                np.target = in.index;
                np.sail = e.sail;
                np.steer = steer_of(order.kind);
                np.side = e.side;
                return np;
            };

            // 11. A leg that passed a mark heads for the next one.
            if (arrived && next) {
                if (!job.box.contains(e.lat, e.lon) || leg_blocked()) continue;
                const FramePos fp = frame_position(*next, end);
                if (!(std::fabs(fp.angle) <= opt.fan)) continue;
                const uint32_t slot = table.slot_of(fp.angle, e.side, klass);
                if (slot == kNoSlot) continue;
                Candidate c;
                c.progress = progress_of(*next, fp) - penalty_cost - orders_after * opt.order_cost;
                c.state = e;
                c.point = make_point(*next, fp, slot);
                c.point.pass_offset = static_cast<float>(arrive);
                result.passed.push_back({slot, c});
                continue;
            }

            // 12. The earliest arrival at the last mark, when its path is clear up to there.
            if (arrived && (result.arrival.kind == OrderKind::None || t + arrive < result.arrival.time)) {
                bool clear = !any_test || !leg_blocked();
                if (!clear && arrive > 1e-9) {
                    clear = true;
                    if (one_part) {
                        const StepOutcome part_out = boat_step(order.value, arrive, ctx, *used_sc, order.kind, sail_order);
                        clear = !segment_blocked(s.lat, s.lon, part_out.end.lat, part_out.end.lon);
                    } else {
                        for (size_t k = 0; k < arrive_part && clear; ++k)
                            clear = !segment_blocked(parts[k].start.lat, parts[k].start.lon, parts[k].outcome.end.lat,
                                                     parts[k].outcome.end.lon);
                        const auto& p = parts[arrive_part];
                        const double share = arrive - (p.start.time - t);
                        if (clear && share > 1e-9) {
                            const StepOutcome part_out =
                                boat_step(order.value, share, ctx, p.context, order.kind, p.sail_order);
                            clear = !segment_blocked(p.start.lat, p.start.lon, part_out.end.lat, part_out.end.lon);
                        }
                    }
                } else if (!clear) {
                    clear = true;  // it arrives where it starts
                }
                if (clear) {
                    Arrival& a = result.arrival;
                    a.kind = order.kind;
                    a.value = order.value;
                    a.time = t + arrive;
                    a.parent = parent_index;
                    a.twd = twd;
                    a.tws = tws;
                    a.dt = dt;
                    a.part = job.part;
                    a.sail_order = sail_order;
                    a.context = one_part ? *used_sc : osc;
                }
            }

            // 13. A candidate for the next front.
            if (!job.box.contains(e.lat, e.lon)) continue;
            if (!(std::fabs(leg.angle) <= opt.fan)) continue;
            const FramePos fp{leg.angle, frame_dist(leg.dots)};
            const double criterion = progress_of(tg, fp) - penalty_cost - orders_after * opt.order_cost;
            const uint32_t slot = table.slot_of(fp.angle, e.side, klass);
            if (slot == kNoSlot || !table.admits(slot, criterion, e.stamina)) continue;
            if (leg_blocked()) continue;
            Candidate c;
            c.progress = criterion;
            c.state = e;
            c.point = make_point(tg, fp, slot);
            table.insert(slot, c);
        }
    }

    table.drain(result.kept);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
}

}  // namespace orvane::route
