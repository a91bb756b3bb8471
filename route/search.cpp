#include "route/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "route/expand.h"
#include "route/gate.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/live.h"
#include "route/marks.h"
#include "route/summary.h"
#include "route/sectors.h"
#include "route/water.h"
#include "route/zones.h"

namespace orvane::route {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kChunk = 16;
// The merge of a step runs as this many jobs, each over its own stretch of sector bins: a bin's
// candidates meet only those of their own bin, so every stretch keeps a table of its own and the
// stretches, drained in bin order, make the front that one table would.
constexpr size_t kMergeParts = 16;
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

// ---- search box and start front ------------------------------------------------------------------

// The box the search keeps to: around the start and every mark (gate ends included) by the options'
// margin, within their latitude limits.
SearchBox search_box(const BoatState& start, const std::vector<Target>& targets, const RouteOptions& options) {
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
    SearchBox box;
    const double lat_floor = options.lat_min.value_or(-89), lat_ceiling = options.lat_max.value_or(89);
    box.lat_min = std::clamp(la0 - options.box_margin, lat_floor, lat_ceiling);
    box.lat_max = std::clamp(la1 + options.box_margin, lat_floor, lat_ceiling);
    box.lon_min = lo0 - options.box_margin;
    box.lon_max = lo1 + options.box_margin;
    return box;
}

// The leg origin of a target, from its frame.
std::pair<double, double> origin_of(const Target& tg) {
    const Vec3& o = tg.frame.origin;
    return {std::asin(std::clamp(o.z, -1.0, 1.0)) * kRadToDeg, std::atan2(o.y, o.x) * kRadToDeg};
}

// The targets as the search aims at them: a circle on land moves to its stand-in, the nearest water
// off its shore, where a route can reach it (and end "arrived" there); without one it stays, and the
// search ends as close as the water lets it.
std::vector<Target> aimed_targets(const std::vector<Target>& targets, const RouteRequest& request) {
    std::vector<Target> out = targets;
    const LandIndex* land = request.land.get();
    if (!land) return out;
    for (Target& tg : out) {
        if (tg.gate || tg.reached || !land->is_land(tg.lat, tg.lon)) continue;
        const auto in = WaterField::stand_in(*land, tg.lat, tg.lon);
        if (!in) continue;
        const auto [olat, olon] = origin_of(tg);
        tg.lat = in->first;
        tg.lon = unwrap_near(in->second, tg.lon);
        tg.bearing = initial_bearing(olat, olon, tg.lat, tg.lon);
        tg.frame = make_frame(olat, olon, tg.bearing);
        if (tg.distance > 0) tg.distance = haversine_nm(olat, olon, tg.lat, tg.lon);
    }
    return out;
}

// The one point of the start front: the start, holding the initial order.
FrontPoint start_point(const BoatState& start, const InitialOrder& initial_order) {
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
    return sp;
}

// Where each gate target counts as passed: a point of open water on each of its lines.
std::vector<std::vector<std::pair<double, double>>> gate_pass_points(const std::vector<Target>& targets,
                                                                     const RouteRequest& request) {
    std::vector<std::vector<std::pair<double, double>>> out(targets.size());
    const Obstacles obstacles{request.land.get(), request.zones.get()};
    for (size_t k = 0; k < targets.size(); ++k) {
        if (!targets[k].gate) continue;
        for (const auto& line : targets[k].gate->lines) {
            auto pts = gate_clear_points(line, obstacles, 0.5, 0);
            out[k].push_back(pts.empty() ? std::pair{line.a_lat, line.a_lon} : pts.front());
        }
    }
    return out;
}

// ---- step schedule -------------------------------------------------------------------------------

// One step of the search: when it ends, how it is cut into parts, the sector table it prunes into
// and the night window it lies in.
struct StepPlan {
    double next = 0;  // the next front's time
    double dt = 0;
    uint64_t parts = 1;
    double part = 0;  // dt / parts
    uint64_t sectors = 1;
    uint64_t classes = 1;
    bool in_window = false;
    bool limit = false;
    uint8_t max_orders = 0;
    bool ends_in_window = false;
};

// ---- traceback -----------------------------------------------------------------------------------

// The end point's chain of front points, start first.
std::vector<const FrontPoint*> chain_to(const std::vector<Front>& fronts, size_t end_index) {
    std::vector<const FrontPoint*> chain(fronts.size());
    size_t pi = end_index;
    for (size_t fi = fronts.size(); fi-- > 0;) {
        chain[fi] = &fronts[fi].points[pi];
        pi = chain[fi]->parent;
    }
    return chain;
}

// One route point per front: the front point's position, penalty and stamina, and the leg that
// leaves it (the next point's leg values).
std::vector<RoutePoint> route_points(const std::vector<Front>& fronts, const std::vector<const FrontPoint*>& chain) {
    const size_t n = chain.size();
    std::vector<RoutePoint> points(n);
    for (size_t i = 0; i < n; ++i) {
        const FrontPoint& fp = *chain[i];
        const FrontPoint& nx = i + 1 < n ? *chain[i + 1] : fp;
        RoutePoint& rp = points[i];
        rp.t = fronts[i].time;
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
    return points;
}

// The route points with a point inserted where each leg passed its mark; the passages into `passes`,
// in time order.
std::vector<RoutePoint> with_mark_passes(const std::vector<Front>& fronts, const std::vector<const FrontPoint*>& chain,
                                         const std::vector<RoutePoint>& points, const std::vector<Target>& targets,
                                         std::vector<MarkPass>& passes) {
    std::vector<RoutePoint> with_marks;
    with_marks.reserve(points.size() + targets.size());
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i >= 1 && chain[i]->pass_offset >= 0) {
            const FrontPoint& fp = *chain[i];
            const size_t mark = fp.target == 0 ? 0 : fp.target - 1u;
            const double t0 = fronts[i - 1].time, t1 = fronts[i].time;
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
            passes.push_back({with_marks.size(), when});
            with_marks.push_back(ins);
        }
        with_marks.push_back(points[i]);
    }
    std::stable_sort(passes.begin(), passes.end(), [](const MarkPass& a, const MarkPass& b) { return a.time < b.time; });
    return with_marks;
}

// The orders used inside the night window that holds the end, counted from the start's.
uint8_t window_orders_at_end(const NightRules& night, const std::vector<RoutePoint>& points, double end,
                             const InitialOrder& initial_order) {
    for (const auto& w : night.windows) {
        if (!w.contains(end)) continue;
        uint32_t count = w.from < points.front().t ? initial_order.window_orders : 0;
        OrderKey before{initial_order.kind, initial_order.value};
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const RoutePoint& p = points[i];
            const OrderKey k = order_of(p);
            const bool inside = w.contains(p.t) && p.t <= end + 1e-6;
            if (inside && before.kind != OrderKind::None && (k.kind != before.kind || !(k.value == before.value))) ++count;
            before = k;
        }
        return static_cast<uint8_t>(std::min<uint32_t>(count, 255));
    }
    return 0;
}

// ---- the search ----------------------------------------------------------------------------------

// One search: its inputs, its fronts so far and the lists it reuses from step to step.
class Search {
public:
    Search(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
           const std::vector<Target>& targets, const RouteOptions& options, InitialOrder initial_order);

    core::Result<RouteResult> run();

private:
    struct Advance {
        std::optional<Arrival> arrival;  // the earliest arrival at the last mark
        uint64_t sampled = 0;            // points whose wind was sampled
    };

    core::Status open_live();
    void begin();
    bool explore_on_empty();
    StepPlan plan_step() const;
    bool near_a_mark(double s) const;
    Advance advance_groups(const StepPlan& plan);
    std::vector<SectorTable>& tables_for(size_t k, const StepPlan& plan);
    void build_waters();
    const WaterField* water_of(size_t k) const;
    bool next_groups(const StepPlan& plan);
    void print_groups(double next) const;
    core::Status publish_live(double next);
    void keep_pace(double next) const;
    void traceback(EndReason reason, const std::optional<Arrival>& arrival);
    void step_arrival_leg(const Arrival& arrival);

    const Clock::time_point clock_start_ = Clock::now();
    const BoatContext& boat_;
    const WindSource& wind_;
    const RouteRequest& request_;
    const std::vector<Target> targets_;
    const RouteOptions& options_;
    const InitialOrder initial_order_;
    const BoatState& start_;
    const size_t last_target_;
    const std::shared_ptr<LiveRoute> live_;
    const std::shared_ptr<CancelFlag> cancel_;
    const SearchBox box_;
    const double wind_end_;
    const double end_;            // the earlier of the request's end and the wind's
    const EndReason end_of_time_; // the reason for a search that reaches end_
    const double origin_;         // where the step tiers count from
    std::shared_ptr<const boat::SpeedTable> rows_;
    double vmax40_ = 0;           // the boat's top speed at 40 kn, for the steps near marks
    // Per target its distance over water where land hides it; none without land, for a target whose
    // progress is its negated distance, and where land hides it from nowhere near the leg. Built when
    // a group first heads for the target or for the one before it.
    std::vector<std::optional<WaterField>> waters_;
    std::vector<uint8_t> water_built_;
    // Per target whether its groups explore (GroupJob::explore): set when its front emptied, the way
    // the water field leads being one the legs of the step cannot pass, and the search then starts
    // again from the start with it, so that the way round is searched from where it begins. Each
    // target is set at most once.
    std::vector<uint8_t> explore_;

    RouteResult res_;
    std::vector<BoatState> nodes_;  // the states of the newest front's points
    std::vector<Group> groups_;     // the newest front's points by target, in target order
    std::vector<std::optional<double>> reached_, passed_;  // when each mark was first reached, passed
    std::vector<std::vector<std::pair<double, double>>> gate_points_;
    uint64_t steps_done_ = 0;
    double t_ = 0;  // the newest front's time

    // Per target its merge tables, one per stretch of bins.
    std::vector<std::vector<SectorTable>> tables_;
    std::vector<uint8_t> table_ready_;
    std::vector<GroupResult> results_;
    // Per chunk its kept candidates by stretch: their indexes, stretch by stretch in drain order, and
    // where each stretch ends.
    struct ChunkStretches {
        std::vector<uint32_t> index;
        std::vector<uint32_t> ends;
    };
    std::vector<ChunkStretches> stretches_;
    std::vector<size_t> drain_at_;  // per target and stretch, where its drained candidates go
    std::vector<BoatState> new_nodes_;
    std::vector<FrontPoint> new_points_;
    std::vector<Group> new_groups_;
    std::vector<std::vector<BoatState>> group_states_;
    std::vector<std::vector<FrontPoint>> group_points_;

    size_t published_upto_ = 1;
    std::optional<Clock::time_point> last_publication_;
};

Search::Search(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
               const std::vector<Target>& targets, const RouteOptions& options, InitialOrder initial_order)
    : boat_(boat),
      wind_(wind),
      request_(request),
      targets_(aimed_targets(targets, request)),
      options_(options),
      initial_order_(initial_order),
      start_(request.start),
      last_target_(targets.size() - 1),
      live_(live_slots().live),
      cancel_(live_slots().cancel),
      box_(search_box(request.start, targets_, options)),
      wind_end_([&] {
          const auto span = wind.time_span();
          return span ? span->second : kInf;
      }()),
      end_(std::min(request.end, wind_end_)),
      end_of_time_(wind_end_ < request.end ? EndReason::WindEnded : EndReason::LengthReached),
      origin_(request.schedule_origin.value_or(request.start.time)),
      rows_(boat.table),
      reached_(targets.size()),
      passed_(targets.size()),
      t_(request.start.time),
      tables_(targets.size(), std::vector<SectorTable>(kMergeParts)),
      table_ready_(targets.size(), 0),
      group_states_(targets.size()),
      group_points_(targets.size()) {
    if (!rows_) rows_ = boat.boat->table(boat.options, boat.cap_max_speed);
    vmax40_ = std::max(rows_->optima[400].top_speed, rows_->optima[401].top_speed);
    waters_.resize(targets.size());
    water_built_.assign(targets.size(), 0);
    explore_.assign(targets.size(), 0);
}

// The water fields of every group's target and of the next one, those not built yet built together
// on the pool: a course of many marks pays only for the targets its fronts head for, as they come.
void Search::build_waters() {
    const LandIndex* land = request_.land.get();
    if (!land) return;
    std::vector<size_t> wanted;
    for (const Group& g : groups_)
        for (size_t k = g.target; k <= std::min(g.target + 1, last_target_); ++k)
            if (!water_built_[k] && !targets_[k].reached) {
                water_built_[k] = 1;
                wanted.push_back(k);
            }
    if (wanted.empty()) return;
    const auto t0 = Clock::now();
    tbb::parallel_for(size_t{0}, wanted.size(), [&](size_t i) {
        const Target& tg = targets_[wanted[i]];
        const auto [olat, olon] = origin_of(tg);
        waters_[wanted[i]] = WaterField::build(*land, olat, unwrap_near(olon, tg.lon), tg.lat, tg.lon);
    });
    res_.water_millis += millis_since(t0);
}

const WaterField* Search::water_of(size_t k) const { return k < waters_.size() && waters_[k] ? &*waters_[k] : nullptr; }

// A new pass on the live route: its isochrones emptied, its path back to the earlier legs'. A search
// that starts again from the start opens one too, so that the page, which starts a pass's isochrones
// anew when the pass changes, draws none of the abandoned ones beside the new.
core::Status Search::open_live() {
    last_publication_.reset();
    if (!live_) return {};
    auto g = live_->lock_checked();
    if (!g) return std::unexpected(std::move(g).error());
    auto& st = **g;
    st.pass += 1;
    st.isochrones.clear();
    st.path = st.base_path;
    st.t = start_.time;
    st.to_go = std::numeric_limits<double>::quiet_NaN();
    return {};
}

// Whether a group is close to its mark (or left it within the hold): steps of `s` seconds there
// become mark steps.
bool Search::near_a_mark(double s) const {
    const double near = std::max(10.0, 2 * vmax40_ * s / 3600);
    for (const auto& g : groups_) {
        const Target& tg = targets_[g.target];
        if (g.target == last_target_ && !tg.gate) continue;
        if (reached_[g.target]) {
            if (t_ < *reached_[g.target] + options_.mark_step_hold) return true;
            continue;
        }
        const auto& pts = res_.fronts.back().points;
        for (size_t i = g.first; i < g.end; ++i) {
            double d;
            if (!tg.gate) {
                d = haversine_nm(pts[i].lat, pts[i].lon, tg.lat, tg.lon);
            } else {
                d = kInf;
                for (const auto& line : tg.gate->lines)
                    if (approach_side(line, pts[i].lat, pts[i].lon))
                        d = std::min(d, distance_to_gate_nm(line, pts[i].lat, pts[i].lon));
            }
            if (d <= near) return true;
        }
    }
    return false;
}

StepPlan Search::plan_step() const {
    const double t = t_;
    StepPlan plan;
    // The tier's step, the first step's own, aligned on multiples of the step.
    double s = tier_step(options_, t - origin_);
    const double step = (t <= start_.time + 1e-6 && options_.first_step > 0) ? options_.first_step : s;
    double next = std::floor((t + 1e-6) / step) * step + step;
    next = std::min(next, end_);

    // Finer steps near marks.
    if (options_.mark_step > 0 && options_.mark_step < s && near_a_mark(s)) {
        next = std::min(next, std::floor((t + 1e-6) / options_.mark_step) * options_.mark_step + options_.mark_step);
        s = options_.mark_step;
    }

    // Night window edges cut the step.
    if (request_.night) {
        double cut = kInf;
        for (const auto& w : request_.night->windows)
            for (double v : {w.from, w.to})
                if (t + 1e-6 < v && v < next - 1e-6) cut = std::min(cut, v);
        if (cut < kInf) next = cut;
    }
    plan.next = next;

    // Sectors: more as the fronts widen, more again for short steps.
    uint64_t n_sectors = std::min(options_.max_sectors, options_.sectors + steps_done_ * options_.sectors_growth);
    if (options_.short_step > 0 && s > 0 && s < options_.short_step - 1e-6)
        n_sectors = static_cast<uint64_t>(std::round(std::min(options_.short_step / s, 4.0) * static_cast<double>(n_sectors)));
    plan.sectors = n_sectors;

    // Sub-steps.
    plan.dt = next - t;
    if (options_.substep > 0 && plan.dt > options_.substep + 1e-6)
        plan.parts = static_cast<uint64_t>(std::ceil(plan.dt / options_.substep - 1e-9));
    plan.part = plan.dt / static_cast<double>(plan.parts);

    // The night window of the step; none on the first step of a search without an order yet.
    if (request_.night && !(initial_order_.kind == OrderKind::None && steps_done_ == 0)) {
        for (const auto& w : request_.night->windows) {
            if (w.contains(t)) {
                plan.in_window = true;
                plan.limit = request_.night->limit;
                plan.max_orders = request_.night->orders;
                plan.ends_in_window = next < w.to - 1e-6;
                break;
            }
        }
    }
    plan.classes = (plan.in_window && plan.ends_in_window && plan.limit) ? uint64_t(plan.max_orders) + 1 : 1;
    return plan;
}

std::vector<SectorTable>& Search::tables_for(size_t k, const StepPlan& plan) {
    if (!table_ready_[k]) {
        const bool shadowed = water_of(k) != nullptr;
        for (SectorTable& t : tables_[k]) t.configure(plan.sectors, options_, plan.classes, shadowed, shadowed && explore_[k]);
        table_ready_[k] = 1;
    }
    return tables_[k];
}

// Every group expanded in chunks of 16 points on the pool, each chunk into its thread's own table;
// the chunks' survivors merged into the targets' tables in group and chunk order.
Search::Advance Search::advance_groups(const StepPlan& plan) {
    Advance out;
    build_waters();
    std::fill(table_ready_.begin(), table_ready_.end(), 0);
    const auto& front_points = res_.fronts.back().points;
    for (const auto& g : groups_) {
        GroupJob job;
        job.front = &front_points;
        job.next_target = g.target < last_target_ ? &targets_[g.target + 1] : nullptr;
        job.t = t_;
        job.dt = plan.dt;
        job.parts = plan.parts;
        job.part = plan.part;
        job.sectors = plan.sectors;
        job.classes = plan.classes;
        job.context = &boat_;
        job.wind = &wind_;
        job.request = &request_;
        job.options = &options_;
        job.rows = rows_.get();
        job.target = &targets_[g.target];
        job.water = water_of(g.target);
        job.next_water = g.target < last_target_ ? water_of(g.target + 1) : nullptr;
        job.explore = explore_[g.target] != 0;
        job.box = box_;
        job.in_window = plan.in_window;
        job.limit = plan.limit;
        job.max_orders = plan.max_orders;
        job.ends_in_window = plan.ends_in_window;
        job.free_sail = steps_done_ == 0 && request_.free_sail;
        job.free_tack = steps_done_ == 0 && request_.free_tack;

        const size_t count = g.end - g.first;
        const size_t chunks = (count + kChunk - 1) / kChunk;
        if (results_.size() < chunks) results_.resize(chunks);
        if (stretches_.size() < chunks) stretches_.resize(chunks);
        std::vector<SectorTable>& own = tables_for(g.target, plan);
        // The stretch of a slot; every table of a step has the same bins.
        auto part_of = [&](uint32_t slot) { return own.front().stretch_of(slot, kMergeParts); };
        const auto group_clock = Clock::now();
        tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
            SectorTable& table = worker_tables().local();
            for (size_t c = r.begin(); c != r.end(); ++c) {
                table.configure(plan.sectors, options_, plan.classes, job.water != nullptr, job.water && job.explore);
                const size_t first = g.first + c * kChunk;
                GroupResult& result = results_[c];
                expand_front_group(job, nodes_.data() + first, std::min(kChunk, g.end - first), first, table, result);
                // A stable counting sort of the kept candidates by stretch.
                ChunkStretches& st = stretches_[c];
                st.ends.assign(kMergeParts, 0);
                for (const auto& kc : result.kept) ++st.ends[part_of(kc.slot)];
                uint32_t at = 0;
                for (uint32_t& e : st.ends) at = std::exchange(e, at) + at;
                st.index.resize(result.kept.size());
                for (uint32_t i = 0; i < result.kept.size(); ++i) st.index[st.ends[part_of(result.kept[i].slot)]++] = i;
            }
        });
        res_.expand_millis += millis_since(group_clock);

        bool any_passed = false;
        for (size_t c = 0; c < chunks; ++c) any_passed = any_passed || !results_[c].passed.empty();
        std::vector<SectorTable>* following = any_passed ? &tables_for(g.target + 1, plan) : nullptr;
        tbb::parallel_for(tbb::blocked_range<size_t>(0, kMergeParts, 1), [&](const tbb::blocked_range<size_t>& r) {
            for (size_t part = r.begin(); part != r.end(); ++part) {
                SectorTable& table = own[part];
                for (size_t c = 0; c < chunks; ++c) {
                    const GroupResult& result = results_[c];
                    const ChunkStretches& st = stretches_[c];
                    for (uint32_t i = part == 0 ? 0 : st.ends[part - 1]; i < st.ends[part]; ++i) {
                        const SlotCandidate& kc = result.kept[st.index[i]];
                        table.insert(kc.slot, kc.candidate);
                    }
                    if (following)
                        for (const auto& pc : result.passed)
                            if (part_of(pc.slot) == part) (*following)[part].insert(pc.slot, pc.candidate);
                }
            }
        });
        for (size_t c = 0; c < chunks; ++c) {
            const GroupResult& r = results_[c];
            out.sampled += r.points;
            res_.candidates += r.steps;
            res_.job_millis += r.seconds * 1000;
            if (r.arrival.kind != OrderKind::None && (!out.arrival || r.arrival.time < out.arrival->time))
                out.arrival = r.arrival;
        }
    }
    return out;
}

// The next front's groups from the targets' tables: the marks reached and passed noted, groups whose
// mark is well behind them dropped. False when no point is left.
bool Search::next_groups(const StepPlan& plan) {
    const size_t n_targets = targets_.size();
    const double next = plan.next;
    // Every stretch's table drained into its place, the stretches of a target in bin order.
    drain_at_.resize(n_targets * kMergeParts);
    for (size_t k = 0; k < n_targets; ++k) {
        size_t n = 0;
        for (size_t part = 0; part < kMergeParts; ++part) {
            drain_at_[k * kMergeParts + part] = n;
            if (table_ready_[k]) n += tables_[k][part].kept();
        }
        group_states_[k].resize(n);
        group_points_[k].resize(n);
    }
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n_targets * kMergeParts, 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const size_t k = i / kMergeParts;
            if (!table_ready_[k]) continue;
            tables_[k][i % kMergeParts].drain_front(group_states_[k].data() + drain_at_[i], group_points_[k].data() + drain_at_[i]);
        }
    });
    for (size_t k = 0; k + 1 < n_targets; ++k) {
        const auto& pts = group_points_[k + 1];
        if (pts.empty()) continue;
        if (!reached_[k]) reached_[k] = next;
        if (!passed_[k]) {
            // A circle is passed by any point that passed it; a gate by one near one of its lines.
            auto near_gate = [&](const FrontPoint& p) {
                return std::any_of(gate_points_[k].begin(), gate_points_[k].end(), [&](const auto& gp) {
                    return haversine_nm(gp.first, gp.second, p.lat, p.lon) <= p.speed * plan.dt / 3600 + 30;
                });
            };
            for (const auto& p : pts)
                if (p.pass_offset >= 0 && (!targets_[k].gate || near_gate(p))) {
                    passed_[k] = next;
                    break;
                }
        }
    }

    new_nodes_.clear();
    new_points_.clear();
    new_groups_.clear();
    size_t n = 0;
    for (size_t k = 0; k < n_targets; ++k) {
        if (group_points_[k].empty()) continue;
        if (k != last_target_ && reached_[k]) {
            const double after_pass = passed_[k] ? *passed_[k] + options_.keep_after_pass : kInf;
            if (next >= std::min(after_pass, *reached_[k] + options_.keep_after_reach) - 1e-6) continue;
        }
        new_groups_.push_back({k, n, n + group_points_[k].size()});
        n += group_points_[k].size();
    }
    // The points go to the front as they are (the front takes this list, sized to them); the states of
    // a single group are taken whole.
    new_points_.reserve(n);
    for (const Group& g : new_groups_)
        new_points_.insert(new_points_.end(), group_points_[g.target].begin(), group_points_[g.target].end());
    if (new_groups_.size() == 1)
        new_nodes_.swap(group_states_[new_groups_.front().target]);
    else
        for (const Group& g : new_groups_)
            new_nodes_.insert(new_nodes_.end(), group_states_[g.target].begin(), group_states_[g.target].end());
    return !new_points_.empty();
}

// The groups of a search over several marks, on the standard error, when ZEL_DEBUG_STAGES is set.
void Search::print_groups(double next) const {
    if (targets_.size() < 2 || !debug_stages()) return;
    std::string line = fmt::format("{:.2f} h [", (next - start_.time) / 3600);
    for (size_t i = 0; i < new_groups_.size(); ++i)
        line += fmt::format("{}({}, {})", i ? ", " : "", new_groups_[i].target, new_groups_[i].end - new_groups_[i].first);
    line += "]\n";
    std::fputs(line.c_str(), stderr);
}

// The new whole-hour isochrones and the path to the best point, at most every 200 ms.
core::Status Search::publish_live(double next) {
    if (!live_ || (last_publication_ && Clock::now() - *last_publication_ < std::chrono::milliseconds(200))) return {};
    const LandIndex* land = request_.land.get();
    const std::vector<RestrictedZone>* zones = request_.zones.get();
    const bool cut_lines = land || (zones && !zones->empty());
    std::vector<Isochrone> entries;
    for (size_t fi = published_upto_; fi < res_.fronts.size(); ++fi) {
        const Front& f = res_.fronts[fi];
        if (std::fmod(std::round(f.time), 3600.0) != 0) continue;
        entries.push_back({f.time, cut_lines ? cut_isochrones(f, land, zones) : isochrone_lines(f)});
    }
    published_upto_ = res_.fronts.size();
    const Best b = best_point(res_.fronts.back(), targets_);
    auto path = path_to(res_.fronts, b.index);
    auto g = live_->lock_checked();
    if (!g) return std::unexpected(std::move(g).error());
    auto& st = **g;
    for (auto& e : entries) st.isochrones.push_back(std::move(e));
    st.path = st.base_path;
    st.path.insert(st.path.end(), path.begin(), path.end());
    st.t = next;
    st.to_go = b.to_go + st.base_to_go;
    last_publication_ = Clock::now();
    return {};
}

// Waits, while the process's search pace is set, until the wall time since the start allows the
// route time reached; a stop ends the wait at once.
void Search::keep_pace(double next) const {
    const double pace = search_pace();
    if (pace <= 0) return;
    const auto due = clock_start_ + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>((next - start_.time) / 3600.0 / pace));
    while (Clock::now() < due && !(cancel_ && cancel_->load(std::memory_order_relaxed)))
        std::this_thread::sleep_for(std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
}

// The search at its start: the start front and its one group, no mark reached, nothing published.
void Search::begin() {
    res_.fronts.clear();
    res_.fronts.push_back(Front{{start_point(start_, initial_order_)}, start_.time});
    res_.nodes = 0;
    nodes_.assign(1, start_);
    groups_.assign(1, Group{0, 0, 1});
    reached_.assign(targets_.size(), std::nullopt);
    passed_.assign(targets_.size(), std::nullopt);
    steps_done_ = 0;
    t_ = start_.time;
    published_upto_ = 1;
}

// A front that found nowhere to go: its targets that do not explore yet start to, where land may be
// what closed the way. False when none is left to try.
bool Search::explore_on_empty() {
    if (!request_.land) return false;
    bool any = false;
    for (const Group& g : groups_)
        if (!explore_[g.target]) {
            explore_[g.target] = 1;
            any = true;
        }
    return any;
}

core::Result<RouteResult> Search::run() {
    ORVANE_TRY_STATUS(open_live());
    res_.start = start_.time;
    begin();
    gate_points_ = gate_pass_points(targets_, request_);

    EndReason reason = EndReason::NoRoute;
    std::optional<Arrival> arrival;
    bool ended = false;
    if (targets_.size() == 1 && !targets_[0].gate &&
        haversine_nm(start_.lat, start_.lon, targets_[0].lat, targets_[0].lon) <= targets_[0].radius) {
        reason = EndReason::Arrived;
        ended = true;
    } else if (!(start_.time < end_ - 1e-6)) {
        reason = end_of_time_;
        ended = true;
    }

    while (!ended) {
        if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
            reason = EndReason::Stopped;
            break;
        }
        const StepPlan plan = plan_step();
        const Advance step = advance_groups(plan);
        if (step.sampled == 0) {  // no wind anywhere
            reason = EndReason::WindEnded;
            break;
        }
        ++steps_done_;
        if (step.arrival) {
            arrival = step.arrival;
            reason = EndReason::Arrived;
            break;
        }
        if (!next_groups(plan)) {  // nowhere to go
            if (explore_on_empty()) {
                ORVANE_TRY_STATUS(open_live());
                begin();
                continue;
            }
            reason = EndReason::NoRoute;
            break;
        }
        print_groups(plan.next);
        res_.fronts.push_back(Front{std::move(new_points_), plan.next});
        new_points_ = {};
        nodes_.swap(new_nodes_);
        groups_.swap(new_groups_);
        res_.nodes += res_.fronts.back().points.size();
        keep_pace(plan.next);
        ORVANE_TRY_STATUS(publish_live(plan.next));
        if (plan.next >= end_ - 1e-6) {
            reason = end_of_time_;
            break;
        }
        t_ = plan.next;
    }

    traceback(reason, arrival);
    res_.end_reason = reason;
    res_.steps = steps_done_;
    res_.millis = millis_since(clock_start_);
    return std::move(res_);
}

// The leg to the destination stepped again up to the arrival: the last point takes its order and
// the arrival point follows.
void Search::step_arrival_leg(const Arrival& arrival) {
    const Front& newest = res_.fronts.back();
    const BoatState& from = nodes_[arrival.parent];
    const double share = arrival.time - newest.time;
    StepOutcome out;
    bool stepped = true;
    if (arrival.part < arrival.dt - 1e-9) {
        std::vector<StepPart> parts;
        auto r = boat_step_parts(arrival.value, share, arrival.part, boat_, wind_, arrival.context, arrival.kind,
                                 arrival.sail_order, options_.midpoint, parts);
        if (r) out = r->outcome;
        else stepped = false;
    } else {
        out = boat_step(arrival.value, share, boat_, arrival.context, arrival.kind, arrival.sail_order);
    }
    if (!stepped) {
        res_.final_state = from;
        return;
    }
    RoutePoint& last = res_.points.back();
    if (arrival.kind == OrderKind::Twa) {
        last.twa = norm180(arrival.value);
        last.heading = norm360(arrival.twd - arrival.value);
    } else {
        last.heading = norm360(arrival.value);
        last.twa = norm180(arrival.twd - arrival.value);
    }
    last.steer = steer_of(arrival.kind);
    last.speed = out.speed;
    last.twd = arrival.twd;
    last.tws = arrival.tws;
    last.charged = out.penalty_added;
    last.manoeuvres = out.manoeuvres;
    last.sail = out.end.sail;
    last.side = out.end.side;
    RoutePoint fin = last;
    fin.t = arrival.time;
    fin.lat = out.end.lat;
    fin.lon = out.end.lon;
    fin.penalty = out.end.penalty;
    fin.stamina = out.end.stamina;
    fin.charged = 0;
    fin.manoeuvres = 0;
    res_.points.push_back(fin);
    res_.final_state = out.end;
}

// The route from the end point back to the start: the arrival's parent when it arrived (the start
// for a start inside the single circle), else the newest front's best point.
void Search::traceback(EndReason reason, const std::optional<Arrival>& arrival) {
    const Front& newest = res_.fronts.back();
    size_t end_index = 0;
    if (reason == EndReason::Arrived) {
        end_index = arrival ? arrival->parent : 0;
        res_.to_go = 0;
    } else {
        const Best b = best_point(newest, targets_);
        end_index = newest.points.size() < 2 ? 0 : b.index;
        const auto& p = newest.points[end_index];
        res_.to_go = target_distance(targets_[p.target], p.lat, p.lon) + targets_[p.target].course_left;
    }
    res_.best_index = end_index;

    const std::vector<const FrontPoint*> chain = chain_to(res_.fronts, end_index);
    res_.points = with_mark_passes(res_.fronts, chain, route_points(res_.fronts, chain), targets_, res_.passes);

    if (reason == EndReason::Arrived && arrival) {
        step_arrival_leg(*arrival);
    } else if (end_index < nodes_.size()) {
        res_.final_state = nodes_[end_index];
    } else {
        res_.final_state = start_;
    }
    res_.end = res_.points.back().t;
    res_.window_orders = request_.night ? window_orders_at_end(*request_.night, res_.points, res_.end, initial_order_) : 0;
}

}  // namespace

double target_distance(const Target& target, double lat, double lon) {
    if (target.gate) return gate_distance_nm(*target.gate, lat, lon);
    return haversine_nm(lat, lon, target.lat, target.lon);
}

core::Result<RouteResult> isochrone_search(const BoatContext& boat, const WindSource& wind, const RouteRequest& request,
                                           const std::vector<Target>& targets, const RouteOptions& options,
                                           InitialOrder initial_order) {
    return Search(boat, wind, request, targets, options, initial_order).run();
}

}  // namespace orvane::route
