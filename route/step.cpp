/*
 * Moves a boat forward in time under one steering and sail order. BoatContext::make unpacks the
 * rule word once, manoeuvre_costs_at then prices each manoeuvre at a start point and its wind, and
 * step_in turns an order into heading, tack side, sail, penalty, distance and end state. step_in
 * reads its start from the StepContext, so a context must be built before a step and again for
 * each new start point. The midpoint functions replace only the wind of that context with the one
 * found half a step ahead. boat_step_parts chains steps, feeding each end state into the next
 * context.
 */
#include "route/step.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "boat/options.h"
#include "boat/rules.h"
#include "route/geodesy.h"

namespace orvane::route {

namespace {

// In radians, like the lat2 it clamps: about 89.9 degrees north or south. It keeps the end of a
// step off the pole, where the cosine that dlon is divided by goes to zero.
constexpr double kMaxLatRad = 1.5690509975429023;  // degrees

// Sines and cosines for every tenth of a degree from -180.0 to 180.0: entry k is (k - 1800) / 10 degrees.
struct TrigTable {
    std::array<double, 3601> sin{};
    std::array<double, 3601> cos{};
    TrigTable() {
        for (int k = 0; k <= 3600; ++k) {
            double a = (static_cast<double>(k - 1800) / 10.0) * kDegToRad;
            sin[static_cast<size_t>(k)] = std::sin(a);
            cos[static_cast<size_t>(k)] = std::cos(a);
        }
    }
};

// A function-local static is built on the first call, and the language makes concurrent first
// callers wait for it, so later calls only read.
const TrigTable& trig_table() {
    static const TrigTable table;
    return table;
}

// 10 * twa rounded half away from zero, inline: without SSE4.1 std::round is a library call, and
// this runs for every step. Within the table's range the truncation is exact and so is x - t; a
// value outside it (or not a number) gives one the table test below refuses.
double tenths_rounded(double x) {
    // Written as a negated comparison so that a NaN also lands here, before the cast to int, which
    // would be undefined for it. 1801 is just past the 1800 limit that twa_sin_cos tests.
    if (!(std::abs(x) < 1800.5)) return 1801;
    const double t = static_cast<double>(static_cast<int>(x));
    const double d = x - t;
    return d >= 0.5 ? t + 1 : d <= -0.5 ? t - 1 : t;
}

// The sine and cosine of a TWA in degrees: from the table on the tenth-of-a-degree grid.
void twa_sin_cos(double twa, double& s, double& c) {
    // A TWA of -45 gives r = -450 and index 1350, the entry for -45.0 degrees. A TWA of -37.25
    // gives -372.5, which rounds to -373; the 0.5 left over fails the 1e-9 test and the angle goes
    // to std::sin and std::cos instead.
    const double r = tenths_rounded(10 * twa);
    if (std::abs(r) <= 1800 && std::abs(10 * twa - r) < 1e-9) {
        const TrigTable& t = trig_table();
        size_t k = static_cast<size_t>(static_cast<int>(r) + 1800);
        s = t.sin[k];
        c = t.cos[k];
        return;
    }
    s = std::sin(twa * kDegToRad);
    c = std::cos(twa * kDegToRad);
}

// Bit sail - 1 stands for the sail, so sail 3 tests mask value 4. The range test comes first
// because sail 0 would shift by a negative count.
bool allowed(uint8_t mask, uint8_t sail) { return sail >= 1 && sail <= 7 && ((mask >> (sail - 1)) & 1u); }

// The speed of one sail at a point, read as speeds_at reads the current sail's: from the grids with
// tables, else the polar's entry for that sail (0 for a number that is not a sail).
double one_sail_speed(const BoatContext& ctx, double twa, double tws, uint8_t sail) {
    // The same three-way test as in speeds_at: both tables must be present, or both functions use
    // the polar. If they differed, a kept sail and an automatic choice would be compared on
    // different speeds.
    if (ctx.use_tables && ctx.table && ctx.sail_table)
        return sail_grid_speed(*ctx.sail_table, sail, boat::TableCell::make(twa, tws));
    if (sail < 1 || sail > 7) return 0;
    return ctx.boat->speed_at(ctx.options, sail, ctx.cap_max_speed, static_cast<float>(std::abs(twa)),
                              static_cast<float>(tws)).speed;
}

}  // namespace

// Each switch byte counts as on when it is not zero. For example 0x01000101 reads, from the lowest
// byte, as gybe rule 1, cap on, fixed penalties off and stamina on.
BoatContext BoatContext::make(std::shared_ptr<const boat::Boat> boat, uint16_t options, uint32_t rules, bool with_tables) {
    BoatContext c;
    c.options = options;
    c.gybe_rule = static_cast<uint8_t>(rules & 0xFF);
    c.cap_max_speed = ((rules >> 8) & 0xFF) != 0;
    c.fixed_penalties = ((rules >> 16) & 0xFF) != 0;
    c.stamina = ((rules >> 24) & 0xFF) != 0;
    c.change_tolerance = static_cast<double>(boat->change_above);
    c.allowed_sails = boat::allowed_sails(options);
    if (with_tables) {
        c.use_tables = true;
        c.table = boat->table(options, c.cap_max_speed);
        c.sail_table = boat->sail_table(options, c.cap_max_speed);
    }
    // Moved last, since the lines above still read through `boat`, which is null after the move.
    c.boat = std::move(boat);
    return c;
}

double sail_grid_speed(const boat::SailTable& grids, uint8_t sail, const boat::TableCell& cell) {
    if (sail < 1 || sail > 7) return 0;
    return static_cast<double>(grids.speed(sail, cell));
}

// Sail number 0 asks the polar for its best sail rather than for a given one; the answer is taken
// from the sail field of the result.
uint8_t best_sail_at(const BoatContext& ctx, double twa, double tws) {
    if (ctx.use_tables && ctx.table) return ctx.table->sail_at(boat::TableCell::make(twa, tws));
    return ctx.boat->speed_at(ctx.options, 0, ctx.cap_max_speed, static_cast<float>(std::fabs(twa)), static_cast<float>(tws))
        .sail;
}

SpeedsAt speeds_at(const BoatContext& ctx, double twa, double tws, uint8_t current_sail) {
    SpeedsAt out;
    if (ctx.use_tables && ctx.table && ctx.sail_table) {
        boat::TableCell cell = boat::TableCell::make(twa, tws);
        out.best_sail = ctx.table->sail_at(cell);
        out.best_speed = sail_grid_speed(*ctx.sail_table, out.best_sail, cell);
        // When the boat already carries the best sail the two speeds are the same number, which
        // saves a second grid read.
        out.current_speed = out.best_sail == current_sail ? out.best_speed : sail_grid_speed(*ctx.sail_table, current_sail, cell);
        return out;
    }
    boat::SailSpeeds s = ctx.boat->sail_speeds(ctx.options, ctx.cap_max_speed, static_cast<float>(std::abs(twa)),
                                               static_cast<float>(tws));
    float best = 0;
    uint8_t best_sail = 0;
    for (uint8_t k = 1; k <= 7; ++k) {
        if (!allowed(s.allowed, k)) continue;
        float v = s.speeds[k - 1];
        // The strict comparison gives a tie to the lowest sail number, and a sail with zero speed
        // is never picked.
        if (v > best) best = v, best_sail = k;
    }
    // With no allowed sail making way, the answer is sail 1 at speed 0, so callers still get a
    // valid sail number.
    out.best_sail = best_sail == 0 ? 1 : best_sail;
    out.best_speed = best_sail == 0 ? 0 : static_cast<double>(best);
    // Read without the allowed mask: the boat may carry a sail its options do not allow, and
    // step_in makes that check itself.
    out.current_speed = current_sail >= 1 && current_sail <= 7 ? static_cast<double>(s.speeds[current_sail - 1]) : 0;
    return out;
}

StepContext manoeuvre_costs_at(const BoatContext& ctx, const BoatState& state, double twd, double tws) {
    const boat::Boat& b = *ctx.boat;
    const boat::Rules& rules = *b.rules;
    const float tws32 = static_cast<float>(tws);
    const float stamina32 = static_cast<float>(state.stamina);
    StepContext sc;
    sc.twd = twd;
    sc.tws = tws;

    if (ctx.stamina) {
        // The curve gives minutes per stamina point, inverted here to points per second: 5 minutes
        // becomes 1/300, so 600 s regain 2 points.
        float minutes = static_cast<float>(boat::Rules::wind_blend(rules, ctx.options, tws32));
        // A curve that gives no positive time per point cannot be a rate: nothing is regained.
        sc.recovery = minutes > 0 && std::isfinite(minutes) ? 1.0 / (static_cast<double>(minutes) * 60) : 0;
    }

    // The order tack, gybe, sail change must match the ManeuverKind values cast below, the order
    // of b.penalties, StepContext::penalty and the flag bits that step_in tests with 1u << k.
    Penalty* pairs[3] = {&sc.tack, &sc.gybe, &sc.sail_change};
    const bool pro = ctx.options & boat::kWinch;
    for (int k = 0; k < 3; ++k) {
        if (ctx.fixed_penalties) {
            const boat::ManeuverPenalty& m = b.penalties[static_cast<size_t>(k)];
            const boat::FlatTimer& f = pro ? m.pro_flat : m.standard_flat;
            *pairs[k] = {static_cast<double>(f.seconds), static_cast<double>(f.ratio)};
        } else {
            boat::PenaltyRecord p = boat::Rules::penalty(b, static_cast<boat::ManeuverKind>(k), ctx.options, tws32, stamina32);
            *pairs[k] = {static_cast<double>(p.seconds), static_cast<double>(p.speed)};
        }
    }

    // Without the stamina rule these costs and the recovery stay 0, so a step neither spends nor
    // regains points. The penalty curve above still receives the state's stamina.
    if (ctx.stamina) {
        using boat::ManeuverKind;
        sc.stamina_tack = boat::Rules::stamina_cost(b, ManeuverKind::Tack, ctx.options, tws32);
        sc.stamina_gybe = boat::Rules::stamina_cost(b, ManeuverKind::Gybe, ctx.options, tws32);
        sc.stamina_sail = boat::Rules::stamina_cost(b, ManeuverKind::SailChange, ctx.options, tws32);
    }

    // Computed once here because many candidate orders are stepped from the same point and wind.
    sc.sin_twd = std::sin(twd * kDegToRad);
    sc.cos_twd = std::cos(twd * kDegToRad);
    sc.lat_rad = state.lat * kDegToRad;
    sc.sin_lat = std::sin(sc.lat_rad);
    sc.cos_lat = std::cos(sc.lat_rad);
    sc.start = state;
    return sc;
}

namespace {

// The step itself, inlined into each form below so that the one that needs only the position drops
// the rest of the end state.
[[gnu::always_inline]] inline StepOutcome step_in(double value, double dt, const BoatContext& ctx, const StepContext& sc,
                                                  const StepWind& wind, OrderKind kind, uint8_t sail_order) {
    const BoatState& s = sc.start;
    StepOutcome out;

    // Angles.
    double twa, heading, sin_h, cos_h;
    if (kind == OrderKind::Twa) {
        twa = norm180(value);
        heading = norm360(wind.twd - twa);
        double st, ct;
        twa_sin_cos(twa, st, ct);
        // The heading is twd - twa, so its sine and cosine follow from the angle-difference
        // formulas without another trigonometric call. With twd 90 and twa 90 they give 0 and 1,
        // which is due north.
        sin_h = ct * wind.sin_twd - st * wind.cos_twd;
        cos_h = st * wind.sin_twd + ct * wind.cos_twd;
    } else {
        heading = norm360(value);
        sin_h = std::sin(heading * kDegToRad);
        cos_h = std::cos(heading * kDegToRad);
        twa = norm180(wind.twd - heading);
    }

    // Tack side and manoeuvre. Head to wind, dead downwind or not a number: the side stays.
    uint8_t side = s.side;
    if (twa > 0 && twa < 180)
        side = 1;
    else if (twa < 0 && twa > -180)
        side = 0;
    uint8_t flags = 0;
    if (side != s.side) {
        // The rules can disagree: from a TWA of 100 to one of -85, rule 1 adds 185 and calls it a
        // gybe, while the other rule sees 85, under 90, and calls it a tack.
        bool gybe = ctx.gybe_rule == 1 ? std::abs(twa) + std::abs(s.twa) > 180 : std::abs(twa) >= 90;
        flags |= gybe ? kGybe : kTack;
    }

    // Sail. Only the automatic order needs the best sail; the others read one speed.
    uint8_t sail = s.sail;
    double speed;
    if (sail_order == kSailAuto) {
        const SpeedsAt sp = speeds_at(ctx, twa, wind.tws, s.sail);
        speed = sp.current_speed;
        // A sail the options do not allow is replaced whatever the speeds. Otherwise the best sail
        // must win by the ratio: with a tolerance of 1.01 and 10 knots now, 10.05 keeps the sail
        // and 10.2 changes it.
        if (!allowed(ctx.allowed_sails, s.sail) ||
            (s.sail != sp.best_sail && sp.best_speed > ctx.change_tolerance * sp.current_speed)) {
            sail = sp.best_sail;
            speed = sp.best_speed;
        }
    } else if (sail_order >= 1 && sail_order <= 7 && sail_order != s.sail) {
        sail = sail_order;
        speed = one_sail_speed(ctx, twa, wind.tws, sail_order);
    } else {
        speed = one_sail_speed(ctx, twa, wind.tws, s.sail);
    }
    if (sail != s.sail) flags |= kSailChange;

    // Penalties and stamina.
    double remaining = s.penalty;
    // The stored factor counts only while penalty seconds remain; otherwise the comparison below
    // starts from full speed.
    double factor = remaining > 0 ? s.factor : 1;
    double stamina = s.stamina;
    const double costs[3] = {sc.stamina_tack, sc.stamina_gybe, sc.stamina_sail};
    // Seconds add up, but the lowest factor applies to all of them. With 100 s left at 0.7, a tack
    // of 60 s at 0.5 leaves 160 s at 0.5.
    for (int k = 0; k < 3; ++k) {
        if (!(flags & (1u << k))) continue;
        const Penalty& p = sc.penalty(k);
        remaining += p.seconds;
        out.penalty_added += p.seconds;
        if (p.factor < factor) factor = p.factor;
        stamina -= costs[k];
    }
    if (flags && stamina < 0) stamina = 0;

    // Distance.
    double penalized = std::min(dt, remaining);
    if (!(penalized > 0)) penalized = 0;
    // Penalised seconds come first and count at the reduced factor. For dt 600, 160 s at 0.5 and
    // 12 knots: (440 + 80) * 12 / 3600 = 1.733 NM.
    double distance = ((dt - penalized) + factor * penalized) * speed / 3600;

    // Position.
    double a = distance / kEarthRadiusNm;
    double lat1 = sc.lat_rad;
    double lat2 = std::clamp(lat1 + cos_h * a, -kMaxLatRad, kMaxLatRad);
    // Taken from the clamped latitude, so the end position and the longitude term below agree with
    // the limit.
    double dlat = lat2 - lat1;
    double h = dlat / 2;
    double sh = small_sin(h), ch = small_cos(h);
    // Cosine and tangent of the latitude halfway along the step, by the angle-sum formulas from
    // the start's stored sine and cosine.
    double cos_m = sc.cos_lat * ch - sc.sin_lat * sh;
    double tan_m = (sc.cos_lat * sh + sc.sin_lat * ch) / cos_m;
    // The east-west distance is divided by the middle latitude's cosine, with a second-order
    // correction for how 1 / cos varies along the step. Unlike a ratio of latitude differences,
    // this also holds when dlat is 0, on a course due east or west.
    double dlon = sin_h * a * (1 + (1 + 2 * tan_m * tan_m) * dlat * dlat / 24) / cos_m;

    // End state, built in place.
    BoatState& e = out.end;
    e = s;
    e.time = s.time + dt;
    e.lat = s.lat + dlat * kRadToDeg;
    // The longitude is not wrapped here, so a step over the 180 degree meridian gives a value
    // beyond it.
    e.lon = s.lon + dlon * kRadToDeg;
    e.heading = heading;
    e.twa = twa;
    double left = remaining - penalized;
    // A rest below a nanosecond is rounding and is dropped; otherwise it would keep the reduced
    // factor alive for the next step's manoeuvres.
    e.penalty = left > 1e-9 ? left : 0;
    e.factor = e.penalty > 0 ? factor : 1;
    // Recovery runs over the whole dt, after the costs were taken, and stops at 100 points.
    e.stamina = std::min(stamina + sc.recovery * dt, 100.0);
    e.sail = sail;
    e.side = side;

    out.speed = speed;
    out.distance = distance;
    out.penalized = penalized;
    out.factor = factor;
    out.dlat = dlat;
    out.dlon = dlon;
    out.manoeuvres = flags;
    return out;
}

}  // namespace

StepOutcome boat_step(double value, double dt, const BoatContext& ctx, const StepContext& sc, OrderKind kind, uint8_t sail_order) {
    return step_in(value, dt, ctx, sc, wind_of(sc), kind, sail_order);
}

StepOutcome boat_step(double value, double dt, const BoatContext& ctx, const StepContext& sc, const StepWind& wind,
                      OrderKind kind, uint8_t sail_order) {
    return step_in(value, dt, ctx, sc, wind, kind, sail_order);
}

// Inverts the distance formula of step_in: w0 is the distance covered under penalty. With 12
// knots, 1.733 NM, factor 0.5 and 160 s, w0 is 0.267 NM. A tenth of the way is 0.173 NM, reached
// at 104 s; halfway is 0.867 NM, reached at 160 + 180 = 340 s.
double arrival_offset(double u, double speed, double distance, double factor, double penalized) {
    if (!(speed > 0)) return std::numeric_limits<double>::infinity();
    const double w = u * distance;
    const double w0 = factor * speed * penalized / 3600;
    if (w <= w0) return w * 3600 / (factor * speed);
    return penalized + (w - w0) * 3600 / speed;
}

StepWind midpoint_step_wind(const StepContext& sc, const wind::Lookup<WindAt>& w) {
    if (!w || !(w->tws > 0)) return wind_of(sc);
    return {w->twd, w->tws, std::sin(w->twd * kDegToRad), std::cos(w->twd * kDegToRad)};
}

// Only the wind changes. The penalties, stamina costs and recovery in `mid` remain those found at
// the start point's wind.
void set_midpoint_wind(StepContext& mid, const StepContext& sc, const wind::Lookup<WindAt>& w) {
    mid = with_wind(sc, midpoint_step_wind(sc, w));
}

MidPosition midpoint_position(double value, double h, const BoatContext& ctx, const StepContext& sc, OrderKind kind,
                              uint8_t sail_order) {
    const StepOutcome o = step_in(value, h / 2, ctx, sc, wind_of(sc), kind, sail_order);
    return {o.end.lat, o.end.lon, o.end.time};
}

wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const MidPosition& at) {
    // The prepared wind holds for one instant, so it is used only when the times are exactly
    // equal; otherwise the source is sampled at the position's own time.
    return at.time == wind.time() ? wind.sample(at.lat, at.lon) : wind.source().sample(at.lat, at.lon, at.time);
}

wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const MidPosition& at, wind::CornerCache& cache) {
    return at.time == wind.time() ? wind.sample(at.lat, at.lon, cache) : wind.source().sample(at.lat, at.lon, at.time);
}

BoatState midpoint_state(double value, double h, const BoatContext& ctx, const StepContext& sc, OrderKind kind,
                         uint8_t sail_order) {
    return boat_step(value, h / 2, ctx, sc, kind, sail_order).end;
}

wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const BoatState& at) {
    return midpoint_wind(wind, MidPosition{at.lat, at.lon, at.time});
}

StepContext midpoint_context(double value, double h, const BoatContext& ctx, const WindSource& wind, const StepContext& sc,
                             OrderKind kind, uint8_t sail_order, bool midpoint) {
    // The small margin keeps a 600 s stretch, whose length may come out slightly longer from
    // subtracting clock times, from being given a midpoint wind.
    if (!midpoint || !(h > 600.000001)) return sc;
    const BoatState half = midpoint_state(value, h, ctx, sc, kind, sail_order);
    StepContext mid;
    set_midpoint_wind(mid, sc, wind.sample(half.lat, half.lon, sc.start.time + h / 2));
    return mid;
}

wind::Lookup<PartsOutcome> boat_step_parts(double value, double dt, double part, const BoatContext& ctx,
                                           const WindSource& wind, const StepContext& sc, OrderKind kind, uint8_t sail_order,
                                           bool midpoint, std::vector<StepPart>& parts) {
    parts.clear();
    // The negated tests also turn a NaN part into a single part of dt.
    if (!(part > 0) || !(part <= dt)) part = dt;
    // Parts too short to move the clock would never end the step.
    part = std::max(part, 1e-3);
    const double end = sc.start.time + dt;

    double h = std::min(dt, part);
    StepContext first_sc = midpoint_context(value, h, ctx, wind, sc, kind, sail_order, midpoint);
    // Limited by end - start.time because adding dt to a large clock value rounds; the loop below
    // measures against that same `end`.
    StepOutcome first = boat_step(value, std::min(h, end - sc.start.time), ctx, first_sc, kind, sail_order);
    parts.push_back({first, sc.start, first_sc, sail_order});

    PartsOutcome total{first, first.speed};
    const uint8_t later_order = (ctx.options & boat::kAutosail) ? kSailAuto : kSailKeep;
    // The tolerance stops a rounding remainder from becoming one more part. A dt of 1500 with
    // parts of 600 gives 600, 600 and 300.
    while (parts.back().outcome.end.time < end - 1e-6) {
        // This reference points into `parts`, and push_back may move the elements, so nothing may
        // use it after the push below.
        const BoatState& at = parts.back().outcome.end;
        auto w = wind.sample(at.lat, at.lon, at.time);
        // On failure the parts sailed so far stay in `parts`.
        if (!w) return std::unexpected(w.error());
        // Costs are worked out again for each part, as the wind, stamina and latitude have changed
        // since the last one.
        StepContext next = manoeuvre_costs_at(ctx, at, w->twd, w->tws);
        double len = std::min(part, end - at.time);
        next = midpoint_context(value, len, ctx, wind, next, kind, later_order, midpoint);
        StepOutcome o = boat_step(value, len, ctx, next, kind, later_order);
        BoatState from = at;
        parts.push_back({o, from, next, later_order});
        // speed, penalized and factor are not combined and stay the first part's, so
        // arrival_offset suits the entries of `parts`, not this total.
        total.outcome.distance += o.distance;
        total.outcome.penalty_added += o.penalty_added;
        total.outcome.dlat += o.dlat;
        total.outcome.dlon += o.dlon;
        total.outcome.manoeuvres |= o.manoeuvres;
        total.outcome.end = o.end;
        total.last_speed = o.speed;
    }
    return total;
}

}  // namespace orvane::route
