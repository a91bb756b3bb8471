#include "route/expand.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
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

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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
    MidPosition half;      // where the midpoint's wind is sampled, when it is used
    StepWind wind;         // the wind the leg is stepped in: the midpoint's, or its context's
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

void twa_list(double upwind, double downwind, double current_twa, const RouteOptions& opt, std::vector<double>& twas,
              TwaReach reach) {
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
    // Past the bounds the coarse angles go on, down to half the upwind angle (or to the smallest
    // angle tried) and out to a dead run.
    double first = lo, last = hi;
    if (reach.tighter != Tighter::No && opt.twa_step > 0) {
        first = std::max(reach.tighter == Tighter::Half ? upwind / 2 : 0.0, opt.fine_step);
        if (opt.whole_degrees) first = std::ceil(first);
        for (double k = 1;; ++k) {
            const double x = lo - k * opt.twa_step;
            if (!(x >= first - 1e-9)) break;
            twas.push_back(x);
        }
        twas.push_back(first);
    }
    if (reach.deeper && opt.twa_step > 0) {
        for (double k = 1;; ++k) {
            const double x = hi + k * opt.twa_step;
            if (!(x < 180 - 1e-9)) break;
            twas.push_back(x);
        }
        last = 180;
        twas.push_back(last);
    }
    auto fine = [&](double from, double to, double lowest, double highest) {
        if (!(opt.fine_step > 0)) return;
        for (double k = 0;; ++k) {
            const double x = from + k * opt.fine_step;
            if (!(x <= to)) break;
            if (x >= lowest && x <= highest) twas.push_back(x);
        }
    };
    fine(lo, lo + opt.fine_window + 1e-9, lo, hi);
    fine(hi - opt.fine_window, hi + 1e-9, lo, hi);
    const double a = std::fabs(current_twa);
    fine(a - opt.fine_window, a + opt.fine_window + 1e-9, first, last);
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

namespace {

// What one expansion call shares across its points.
struct Scope {
    const GroupJob& job;
    const RouteOptions& opt;
    const BoatContext& ctx;
    const Target& tg;
    const Target* next;  // none at the last mark
    const WaterField* water;       // none where land hides the target from no candidate
    const WaterField* next_water;  // the same for the next target
    const LandIndex* land;
    const std::vector<RestrictedZone>* zones;  // none when there are none
    bool autosail;
    double t, dt;
    bool one_part;
    bool use_midpoint;
    const std::vector<boat::Optimum>& optima;
    SectorTable& table;
    GroupResult& result;
};

// What a point's legs are tested against: only what lies within reach of the step.
struct PointTests {
    double range = 0;   // NM the fastest leg could sail
    double mark_d = 0;  // to a circle mark's centre; 0 for a gate
    bool land = false;
    bool zones = false;
    bool barriers = false;  // barrier lines of the target's gate list
    bool gate = false;      // the target's own gate
    bool any() const { return barriers || zones || land; }
};

// The point being expanded, with its wind, costs and the order in force.
struct Point {
    const BoatState& s;
    const FrontPoint& f;
    uint32_t parent_index;
    double twd, tws;
    const StepContext& sc;
    PointTests tests;
    std::optional<Order> parent;
    double sin_lon1, cos_lon1;  // the start of the frame arithmetic
};

PointTests tests_in_range(const Scope& x, const BoatState& s, double tws) {
    const auto& optima = x.optima;
    PointTests pt;
    double vmax;
    if (x.one_part) {
        vmax = std::max(optima[floor_row(tws, 0)].top_speed, optima[floor_row(tws, 1)].top_speed);
    } else if (x.ctx.cap_max_speed && x.ctx.boat->top_speed) {
        vmax = *x.ctx.boat->top_speed;
    } else {
        vmax = optima[700].top_speed;
    }
    const double range = vmax * x.dt / 3600;
    pt.range = range;
    const double d_lat = range / kNmPerDegree;
    const double d_lon = d_lat / std::cos(std::min(std::fabs(s.lat) + d_lat, 89.0) * kDegToRad);
    pt.land = x.land && !x.land->box_is_clear(s.lat - d_lat, s.lat + d_lat, s.lon - d_lon, s.lon + d_lon);
    if (x.zones) {
        for (const auto& z : *x.zones) {
            const double c = (z.lon_min + z.lon_max) / 2;
            const double shift = (c + norm180(s.lon - c)) - s.lon;
            if (s.lat - d_lat <= z.lat_max && s.lat + d_lat >= z.lat_min && s.lon - d_lon + shift <= z.lon_max &&
                s.lon + d_lon + shift >= z.lon_min) {
                pt.zones = true;
                break;
            }
        }
    }
    for (const auto& m : x.tg.gates) {
        if (const Gate* g = std::get_if<Gate>(&m)) {
            for (const auto& line : g->lines)
                if (distance_to_gate_nm(line, s.lat, s.lon) <= range + 1) {
                    pt.barriers = true;
                    break;
                }
        }
        if (pt.barriers) break;
    }
    if (x.tg.gate)
        for (const auto& line : x.tg.gate->lines)
            if (distance_to_gate_nm(line, s.lat, s.lon) <= range + 1) {
                pt.gate = true;
                break;
            }
    pt.mark_d = x.tg.gate ? 0 : haversine_nm(s.lat, s.lon, x.tg.lat, x.tg.lon);
    return pt;
}

bool segment_blocked(const Scope& x, const PointTests& pt, double lat1, double lon1, double lat2, double lon2) {
    if (pt.barriers)
        for (const auto& m : x.tg.gates)
            if (const Gate* g = std::get_if<Gate>(&m))
                for (const auto& line : g->lines)
                    if (barrier_blocks(line, lat1, lon1, lat2, lon2)) return true;
    if (pt.zones)
        for (const auto& z : *x.zones)
            if (zone_blocks_segment(z, lat1, lon1, lat2, lon2)) return true;
    if (pt.land && x.land->segment_crosses_land(lat1, lon1, lat2, lon2)) return true;
    return false;
}

// The orders tried from a point: both tacks of every angle, its own heading, the angle of the
// rhumb line to a circle within reach; in a night window the order in force, and only it once the
// window's orders are spent.
void point_orders(const Scope& x, const Point& p, const std::vector<double>& twas, std::vector<Order>& orders) {
    const BoatState& s = p.s;
    orders.clear();
    for (double a : twas) {
        if (a < 179.999999999) {
            orders.push_back({OrderKind::Twa, a});
            orders.push_back({OrderKind::Twa, -a});
        } else {
            orders.push_back({OrderKind::Twa, 180});
        }
    }
    orders.push_back({OrderKind::Heading, norm360(round_half_away(norm360(s.heading)))});
    if (!x.tg.gate && p.tests.range + x.tg.radius >= p.tests.mark_d) {
        const double b = rhumb_line(s.lat, s.lon, x.tg.lat, x.tg.lon).bearing;
        double a = norm180(p.twd - b);
        if (x.opt.whole_degrees) a = round_half_away(a);
        orders.push_back({OrderKind::Twa, a});
    }
    if (x.job.in_window && p.parent) {
        if (x.job.limit && p.f.window_orders >= x.job.max_orders) orders.clear();
        if (std::find(orders.begin(), orders.end(), *p.parent) == orders.end()) orders.push_back(*p.parent);
    }
}

// The legs to try: every order with every sail order tried for it, in `legs` from the front (the
// list keeps its legs from point to point: only the order's fields are set anew, the step's are
// overwritten by stepping). The first step's free sail and tack give an order a context of its own.
size_t point_legs(const Scope& x, const Point& p, const std::vector<Order>& orders, std::vector<Leg>& legs,
                  std::vector<StepContext>& order_contexts) {
    const GroupJob& job = x.job;
    size_t n_legs = 0;
    order_contexts.clear();
    for (const Order& order : orders) {
        const bool differs = !p.parent || !(*p.parent == order);
        uint32_t window_count = 0;
        uint64_t klass = 0;
        if (job.in_window) {
            window_count = p.f.window_orders + (differs ? 1u : 0u);
            if (job.limit && window_count > job.max_orders) continue;
            if (job.ends_in_window) klass = window_count;
        }

        // The angle the order means.
        const double order_twa = order.kind == OrderKind::Twa ? norm180(order.value) : norm180(p.twd - order.value);
        uint32_t context = kPointContext;
        if (job.free_sail || job.free_tack) {
            StepContext& free_sc = order_contexts.emplace_back(p.sc);
            if (job.free_sail) free_sc.start.sail = best_sail_at(x.ctx, order_twa, p.tws);
            if (job.free_tack && order_twa > 0 && order_twa < 180) {
                free_sc.start.twa = order_twa;
                free_sc.start.side = 1;
            } else if (job.free_tack && order_twa < 0 && order_twa > -180) {
                free_sc.start.twa = order_twa;
                free_sc.start.side = 0;
            }
            context = static_cast<uint32_t>(order_contexts.size() - 1);
        }
        const StepContext& osc = context == kPointContext ? p.sc : order_contexts[context];

        // The sail orders tried.
        uint8_t tries[2];
        int n_tries = 0;
        if (x.autosail) {
            tries[n_tries++] = kSailAuto;
        } else if (job.in_window || !x.opt.sail_choice) {
            tries[n_tries++] = kSailKeep;
        } else {
            const auto sp = speeds_at(x.ctx, order_twa, p.tws, osc.start.sail);
            if (sp.best_sail == osc.start.sail) {
                tries[n_tries++] = kSailKeep;
            } else if (x.opt.sail_switch) {
                tries[n_tries++] = kSailKeep;
                tries[n_tries++] = sp.best_sail;
            } else if (sp.best_speed > x.ctx.change_tolerance * sp.current_speed) {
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
    return n_legs;
}

// A stepped leg's end point, by angle addition from the start, and its place in the target's frame.
void place(const Scope& x, const Point& p, Leg& leg) {
    const StepOutcome& out = leg.out;
    const double sdl = small_sin(out.dlat), cdl = small_cos(out.dlat);
    const double sdn = small_sin(out.dlon), cdn = small_cos(out.dlon);
    EndPoint& end = leg.end_point;
    end.sin_lat = p.sc.sin_lat * cdl + p.sc.cos_lat * sdl;
    end.cos_lat = p.sc.cos_lat * cdl - p.sc.sin_lat * sdl;
    end.sin_lon = p.sin_lon1 * cdn + p.cos_lon1 * sdn;
    end.cos_lon = p.cos_lon1 * cdn - p.sin_lon1 * sdn;
    leg.dots = frame_dots(x.tg, end);
    leg.angle = frame_angle(leg.dots);
}

// With one part every leg is stepped before any is tested, stage by stage (the half steps, their
// winds, the steps): the legs do not depend on one another, so the processor overlaps their long
// chains of arithmetic and table reads.
void step_legs(const Scope& x, const Point& p, std::span<Leg> tried, const std::vector<StepContext>& order_contexts,
               const std::optional<WindSource::AtTime>& wind_mid, wind::CornerCache& mid_cells) {
    auto order_context = [&](const Leg& leg) -> const StepContext& {
        return leg.context == kPointContext ? p.sc : order_contexts[leg.context];
    };
    if (x.use_midpoint) {
        for (Leg& leg : tried)
            leg.half = midpoint_position(leg.order.value, x.dt, x.ctx, order_context(leg), leg.order.kind, leg.sail_order);
        for (Leg& leg : tried) leg.wind = midpoint_step_wind(order_context(leg), midpoint_wind(*wind_mid, leg.half, mid_cells));
    } else {
        for (Leg& leg : tried) leg.wind = wind_of(order_context(leg));
    }
    for (Leg& leg : tried)
        leg.out = boat_step(leg.order.value, x.dt, x.ctx, order_context(leg), leg.wind, leg.order.kind, leg.sail_order);
    for (Leg& leg : tried) place(x, p, leg);
}

// Where a leg reaches the target's mark: seconds after the front's time (negative when it does not)
// and the part in which it does.
struct MarkReach {
    double offset = -1;
    size_t part = 0;
    bool arrived() const { return offset >= 0 && std::isfinite(offset); }
};

MarkReach reach_of_mark(const Scope& x, const Point& p, const Leg& leg, const std::vector<StepPart>& parts) {
    const Target& tg = x.tg;
    const StepOutcome& out = leg.out;
    const BoatState& s = p.s;
    const BoatState& e = out.end;
    MarkReach m;
    if (!tg.gate) {
        if (!(p.tests.mark_d - out.distance > tg.radius)) {
            if (x.one_part) {
                const double u = circle_arrival_fraction(tg.lat, tg.lon, tg.radius, s.lat, s.lon, e.lat, e.lon);
                if (u >= 0) m.offset = u == 0 ? 0 : arrival_offset(u, out.speed, out.distance, out.factor, out.penalized);
            } else {
                for (size_t k = 0; k < parts.size(); ++k) {
                    const auto& q = parts[k];
                    const double u = circle_arrival_fraction(tg.lat, tg.lon, tg.radius, q.start.lat, q.start.lon,
                                                             q.outcome.end.lat, q.outcome.end.lon);
                    if (u >= 0) {
                        m.offset = (q.start.time - x.t) + (u == 0 ? 0
                                                                   : arrival_offset(u, q.outcome.speed, q.outcome.distance,
                                                                                    q.outcome.factor, q.outcome.penalized));
                        m.part = k;
                        break;
                    }
                }
            }
        }
    } else if (p.tests.gate) {
        auto crossing = [&](double la1, double lo1, double la2, double lo2) {
            double best = -1;
            for (const auto& line : tg.gate->lines) {
                const Crossing c = gate_crossing(line, la1, lo1, la2, lo2);
                if (c.crossed && (best < 0 || c.fraction < best)) best = c.fraction;
            }
            return best;
        };
        if (x.one_part) {
            const double u = crossing(s.lat, s.lon, e.lat, e.lon);
            if (u >= 0) m.offset = arrival_offset(u, out.speed, out.distance, out.factor, out.penalized);
        } else {
            for (size_t k = 0; k < parts.size(); ++k) {
                const auto& q = parts[k];
                const double u = crossing(q.start.lat, q.start.lon, q.outcome.end.lat, q.outcome.end.lon);
                if (u >= 0) {
                    m.offset = (q.start.time - x.t) +
                               arrival_offset(u, q.outcome.speed, q.outcome.distance, q.outcome.factor, q.outcome.penalized);
                    m.part = k;
                    break;
                }
            }
        }
    }
    return m;
}

// Whether the arrival leg's path is clear up to the mark: the part sailed before it is stepped
// again when the whole leg is blocked (from the order's context `osc`, in the leg's wind).
bool clear_to_mark(const Scope& x, const Point& p, const Leg& leg, const StepContext& osc, const MarkReach& m,
                   const std::vector<StepPart>& parts) {
    if (!(m.offset > 1e-9)) return true;  // it arrives where it starts
    const Order& order = leg.order;
    if (x.one_part) {
        const StepOutcome part_out = boat_step(order.value, m.offset, x.ctx, osc, leg.wind, order.kind, leg.sail_order);
        return !segment_blocked(x, p.tests, p.s.lat, p.s.lon, part_out.end.lat, part_out.end.lon);
    }
    for (size_t k = 0; k < m.part; ++k)
        if (segment_blocked(x, p.tests, parts[k].start.lat, parts[k].start.lon, parts[k].outcome.end.lat,
                            parts[k].outcome.end.lon))
            return false;
    const auto& q = parts[m.part];
    const double share = m.offset - (q.start.time - x.t);
    if (share > 1e-9) {
        const StepOutcome part_out = boat_step(order.value, share, x.ctx, q.context, order.kind, q.sail_order);
        return !segment_blocked(x, p.tests, q.start.lat, q.start.lon, part_out.end.lat, part_out.end.lon);
    }
    return true;
}

// The front point a leg reaches, heading for `in`.
FrontPoint front_point(const Scope& x, const Point& p, const Leg& leg, uint32_t orders_after, const Target& in,
                       const FramePos& fp, uint32_t slot) {
    const StepOutcome& out = leg.out;
    const BoatState& e = out.end;
    FrontPoint np;
    np.lat = e.lat;
    np.lon = e.lon;
    np.twa = norm180(e.twa);
    np.parent = p.parent_index;
    np.heading = static_cast<float>(norm360(e.heading));
    np.orders = orders_after;
    np.speed = static_cast<float>(out.speed);
    np.twd = static_cast<float>(p.twd);
    np.tws = static_cast<float>(p.tws);
    np.charged = static_cast<float>(out.penalty_added);
    np.penalty = static_cast<float>(e.penalty);
    np.stamina = static_cast<float>(e.stamina);
    np.extent = static_cast<float>(norm360(fp.angle + in.bearing));
    np.reach = static_cast<float>(in.reached ? -fp.dist : fp.dist);
    np.pass_offset = -1;
    np.sector = static_cast<uint16_t>(x.table.bin_of_slot(slot));
    np.window_orders = static_cast<uint8_t>(std::min<uint64_t>(leg.klass, 255));
    np.manoeuvres = out.manoeuvres;
    np.target = in.index;
    np.sail = e.sail;
    np.steer = steer_of(leg.order.kind);
    np.side = e.side;
    return np;
}

// One leg tried from the point: stepped in parts when the step has several, then a leg that passed
// the mark heads for the next one, an arrival at the last mark is kept when it is the earliest, and
// the leg is offered to the sector table as a candidate for the next front.
void offer_leg(const Scope& x, const Point& p, Leg& leg, std::vector<StepPart>& parts,
               const std::vector<StepContext>& order_contexts) {
    const GroupJob& job = x.job;
    const RouteOptions& opt = x.opt;
    GroupResult& result = x.result;
    const Order& order = leg.order;
    const uint8_t sail_order = leg.sail_order;
    const StepContext& osc = leg.context == kPointContext ? p.sc : order_contexts[leg.context];
    double end_speed;
    if (x.one_part) {
        end_speed = leg.out.speed;
    } else {
        auto r = boat_step_parts(order.value, x.dt, job.part, x.ctx, *job.wind, osc, order.kind, sail_order, opt.midpoint,
                                 parts);
        if (!r) {
            ++result.steps;
            return;
        }
        leg.out = r->outcome;
        end_speed = r->last_speed;
    }
    const StepOutcome& out = leg.out;
    ++result.steps;
    const BoatState& e = out.end;

    const MarkReach reach = reach_of_mark(x, p, leg, parts);
    const bool arrived = reach.arrived();

    // The path test of the whole leg, made at most once.
    int whole_blocked = -1;
    auto leg_blocked = [&]() {
        if (whole_blocked < 0) {
            bool b = false;
            if (p.tests.any()) {
                if (x.one_part) {
                    b = segment_blocked(x, p.tests, p.s.lat, p.s.lon, e.lat, e.lon);
                } else {
                    for (const auto& q : parts)
                        if (segment_blocked(x, p.tests, q.start.lat, q.start.lon, q.outcome.end.lat, q.outcome.end.lon)) {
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
        p.f.orders + (leg.differs ? 1u : (!x.autosail && (out.manoeuvres & kSailChange) ? 1u : 0u));
    const double penalty_cost = end_speed * (1 - e.factor) * e.penalty / 3600;

    if (!x.one_part) place(x, p, leg);
    const EndPoint& end = leg.end_point;

    // A leg that passed a mark heads for the next one.
    if (arrived && x.next) {
        if (!job.box.contains(e.lat, e.lon) || leg_blocked()) return;
        const FramePos fp = frame_position(*x.next, end);
        const double water = x.next_water ? x.next_water->shadowed_distance(e.lat, e.lon) : kNaN;
        const bool shadowed = !std::isnan(water);
        if (!shadowed && !(std::fabs(fp.angle) <= opt.fan)) return;
        const uint32_t slot = shadowed ? x.table.shadowed_slot_of(fp.angle, e.side, leg.klass)
                                       : x.table.slot_of(fp.angle, e.side, leg.klass);
        if (slot == kNoSlot) return;
        Candidate c;
        c.progress = (shadowed ? -water : progress_of(*x.next, fp)) - penalty_cost - orders_after * opt.order_cost;
        c.state = e;
        c.point = front_point(x, p, leg, orders_after, *x.next, fp, slot);
        c.point.pass_offset = static_cast<float>(reach.offset);
        result.passed.push_back({slot, c});
        return;
    }

    // The earliest arrival at the last mark, when its path is clear up to there.
    if (arrived && (result.arrival.kind == OrderKind::None || x.t + reach.offset < result.arrival.time)) {
        const bool clear = !p.tests.any() || !leg_blocked() || clear_to_mark(x, p, leg, osc, reach, parts);
        if (clear) {
            Arrival& a = result.arrival;
            a.kind = order.kind;
            a.value = order.value;
            a.time = x.t + reach.offset;
            a.parent = p.parent_index;
            a.twd = p.twd;
            a.tws = p.tws;
            a.dt = x.dt;
            a.part = job.part;
            a.sail_order = sail_order;
            a.context = x.one_part ? with_wind(osc, leg.wind) : osc;
        }
    }

    // A candidate for the next front. One from which land hides the target is ranked by its way
    // round over water, in a slot of its own kind and whatever its angle: measured along the frame, the
    // best place on a ray behind a headland is where the ray meets the shore, and points there would
    // hold their slots against those rounding it, or the way round lie beyond the fan.
    if (!job.box.contains(e.lat, e.lon)) return;
    const double water = x.water ? x.water->shadowed_distance(e.lat, e.lon) : kNaN;
    const bool shadowed = !std::isnan(water);
    if (!shadowed && !(std::fabs(leg.angle) <= opt.fan)) return;
    // Farther over water than the leg origin, a shadowed candidate has only gone back, where the field
    // knows the way. Where the front found none by it (a passage the field takes that legs of this
    // step cannot pass), such a candidate is kept in reserve, ranked by how far it has gone from the
    // leg origin, so that the front spreads out as a plain isochrone until it finds the way round.
    const bool back = shadowed && water > x.water->origin_distance();
    if (back && !job.explore) return;
    const FramePos fp{leg.angle, frame_dist(leg.dots)};
    const double progress = back ? fp.dist : shadowed ? -water : progress_of(x.tg, fp);
    const double criterion = progress - penalty_cost - orders_after * opt.order_cost;
    const uint32_t slot = back       ? x.table.reserve_slot_of(fp.angle, e.side, leg.klass)
                          : shadowed ? x.table.shadowed_slot_of(fp.angle, e.side, leg.klass)
                                     : x.table.slot_of(fp.angle, e.side, leg.klass);
    if (slot == kNoSlot || !x.table.admits(slot, criterion, e.stamina)) return;
    if (leg_blocked()) return;
    Candidate c;
    c.progress = criterion;
    c.state = e;
    c.point = front_point(x, p, leg, orders_after, x.tg, fp, slot);
    x.table.insert(slot, c);
}

}  // namespace

void expand_front_group(const GroupJob& job, const BoatState* states, size_t count, size_t offset, SectorTable& table,
                        GroupResult& result) {
    const auto clock_start = std::chrono::steady_clock::now();
    const RouteOptions& opt = *job.options;
    const BoatContext& ctx = *job.context;
    const RouteRequest& req = *job.request;
    const bool one_part = job.parts <= 1;
    const Scope x{job,
                  opt,
                  ctx,
                  *job.target,
                  job.next_target,
                  job.water,
                  job.next_water,
                  req.land.get(),
                  req.zones && !req.zones->empty() ? req.zones.get() : nullptr,
                  (ctx.options & boat::kAutosail) != 0,
                  job.t,
                  job.dt,
                  one_part,
                  one_part && job.dt > 600.000001 && opt.midpoint,
                  job.rows->optima,
                  table,
                  result};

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
    scratch.twas.reserve(512);
    scratch.orders.reserve(520);
    scratch.parts.reserve(job.parts + 1);
    // The wind of the front's time, and of the midpoints' time, which the points of a front share.
    const WindSource::AtTime wind_now = job.wind->at(x.t);
    std::optional<WindSource::AtTime> wind_mid;
    // The grid cells last read, at the front's time and at the midpoints' (neighbouring points and the
    // legs of one point read the same few cells); new for every call, as the runs may change.
    wind::CornerCache now_cells, mid_cells;

    for (size_t i = 0; i < count; ++i) {
        const BoatState& s = states[i];
        auto w = wind_now.sample(s.lat, s.lon, now_cells);
        if (!w) continue;
        ++result.points;
        const double twd = w->twd, tws = w->tws;
        if (!(tws > 0)) continue;
        if (x.use_midpoint) {
            const double mid_time = s.time + x.dt / 2;
            if (!wind_mid || wind_mid->time() != mid_time) wind_mid = job.wind->at(mid_time);
        }

        const FrontPoint& f = (*job.front)[offset + i];
        const StepContext sc = manoeuvre_costs_at(ctx, s, twd, tws);
        const PointTests tests = tests_in_range(x, s, tws);
        {
            // With land within reach, the legs between the VMG angles may all meet the shore (a strait
            // narrower than a leg is long): tighter and deeper angles keep the way open. A front that
            // explores tries every angle but head to wind there: a leg that makes little way may be
            // what times the next one through a passage.
            const auto& row = x.optima[row_of(tws)];
            const TwaReach reach = !tests.land ? TwaReach{}
                                   : job.explore ? TwaReach{Tighter::Close, true}
                                                 : TwaReach{Tighter::Half, true};
            twa_list(row.upwind_twa, row.downwind_twa, s.twa, opt, scratch.twas, reach);
        }
        std::optional<Order> parent;
        if (f.steer == Steer::Twa) parent = Order{OrderKind::Twa, f.twa};
        else if (f.steer == Steer::Heading) parent = Order{OrderKind::Heading, static_cast<double>(f.heading)};
        const Point p{s,
                      f,
                      static_cast<uint32_t>(offset + i),
                      twd,
                      tws,
                      sc,
                      tests,
                      parent,
                      std::sin(s.lon * kDegToRad),
                      std::cos(s.lon * kDegToRad)};

        point_orders(x, p, scratch.twas, scratch.orders);
        const size_t n_legs = point_legs(x, p, scratch.orders, scratch.legs, scratch.order_contexts);
        const std::span<Leg> tried(scratch.legs.data(), n_legs);
        if (one_part) step_legs(x, p, tried, scratch.order_contexts, wind_mid, mid_cells);
        for (Leg& leg : tried) offer_leg(x, p, leg, scratch.parts, scratch.order_contexts);
    }

    table.drain(result.kept);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock_start).count();
}

}  // namespace orvane::route
