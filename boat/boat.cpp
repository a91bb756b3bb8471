/*
 * Turns a polar payload into a Boat held in floats, then answers speed questions from it. A lookup
 * folds the angle, drops the wind's sign, finds a cell on each axis, interpolates the sail grid
 * there, multiplies by the option factors and may hold the result at the top speed. Best-sail
 * advice and the polar curve are built on those same steps. The lookups only read the fields that
 * create fills in; the two table caches are what the const methods change, each under its own
 * lock.
 */
#include "boat/boat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::boat {

namespace {

// An absent curve comes back with present false and zeros, so present must be read before the
// numbers. The ratio kept is the one of the low-wind end.
PenaltyCurve curve_of(const std::optional<WinchCurve>& c) {
    PenaltyCurve out;
    if (!c) return out;
    out.present = true;
    out.low_seconds = static_cast<float>(c->low_wind.seconds);
    out.high_seconds = static_cast<float>(c->high_wind.seconds);
    out.ratio = static_cast<float>(c->low_wind.ratio);
    return out;
}

// The flat timers are filled in whether or not the curves exist; a missing value becomes 300
// seconds or a ratio of 0.5, the same as FlatTimer's own defaults.
ManeuverPenalty penalty_of(const WinchManeuver& m) {
    ManeuverPenalty p;
    p.standard = curve_of(m.standard);
    p.pro = curve_of(m.pro);
    p.standard_flat.seconds = static_cast<float>(m.std_timer_sec.value_or(300));
    p.standard_flat.ratio = static_cast<float>(m.std_ratio.value_or(0.5));
    p.pro_flat.seconds = static_cast<float>(m.pro_timer_sec.value_or(300));
    p.pro_flat.ratio = static_cast<float>(m.pro_ratio.value_or(0.5));
    return p;
}

// Segment k (0-based, 0 to 4) of the six foil points holding x, and the weight within it.
void foil_segment(const std::array<float, 6>& p, float x, int& k, float& u) {
    // Written as a negated comparison so that a NaN lands here too and takes the first point.
    if (!(x >= p[0])) {
        k = 0, u = 0;
        return;
    }
    if (x >= p[5]) {
        k = 4, u = 1;
        return;
    }
    // The strict upper bound skips segments of zero width, so a merge of 0 never divides by zero.
    // With points 70 and 80, x = 75 gives k = 1, u = 0.5. In the last segment the upper point is
    // infinite, so u is 0 for a finite x.
    for (int i = 0; i < 5; ++i) {
        if (p[i] <= x && x < p[i + 1]) {
            k = i, u = (x - p[i]) / (p[i + 1] - p[i]);
            return;
        }
    }
    // Reached only if a point is NaN: with p[0] <= x < p[5], some neighbouring pair holds x even
    // when the points are out of order.
    k = 4, u = 1;
}

// The speed factor with the foil factor already found: hull gain × foil factor × speed ratio, in that
// order.
float speed_factor_with(const Boat& b, Options options, float foil) {
    float hull = (options & kHull) ? b.hull_gain : 1.0f;
    return hull * foil * b.speed_ratio;
}

}  // namespace

// Validation comes first because the code below indexes seven sails and does not check for fewer.
// The rules pointer is dereferenced, so it must not be null.
core::Result<std::shared_ptr<Boat>> Boat::create(BoatEntry entry, const PolarPayload& payload,
                                                 std::shared_ptr<const PolarDocument> document,
                                                 std::shared_ptr<const Rules> rules) {
    ORVANE_TRY_STATUS(PolarPayload::validate(payload));
    const Winch& w = payload.winch;
    bool legacy = !payload.is_current_form();
    // A legacy payload may lack pro curves, which then stay marked as not present; a payload in
    // the current form needs one for all three maneuvers.
    if (!legacy && !(w.tack.pro && w.gybe.pro && w.sail_change.pro))
        return core::fail("current format without std and pro timers");

    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<Boat> b(new Boat());
    b->legacy = legacy;
    // Sorting pointers leaves the payload untouched and copies no tables. Grid k gets the sail
    // with the k-th smallest id, which is what lets sail_grid_at use sail - 1 as its index.
    std::vector<const PayloadSail*> sorted;
    for (const auto& s : payload.sails) sorted.push_back(&s);
    std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->id < y->id; });
    double table_max = 0;
    for (size_t k = 0; k < 7; ++k) {
        auto& grid = b->grids[k];
        grid.reserve(payload.twa.size() * payload.tws.size());
        // One row per twa, one column per tws, the layout sail_grid_at reads: with 20 wind speeds,
        // row 3 and column 4 land at 3 * 20 + 4 = 64.
        for (const auto& row : sorted[k]->speed_table)
            for (double v : row) {
                grid.push_back(static_cast<float>(v));
                // The maximum is taken over raw table speeds, before any hull, foil or speed
                // ratio.
                if (v > table_max) table_max = v;
            }
    }
    for (double v : payload.twa) b->twa.push_back(static_cast<float>(v));
    for (double v : payload.tws) b->tws.push_back(static_cast<float>(v));
    b->boat_id = payload.boat_id;
    b->polar_id = payload.polar_id;
    // Without a maximum speed this stays empty, and asking a lookup to clamp has no effect.
    if (payload.max_speed) b->top_speed = static_cast<float>(*payload.max_speed);
    b->speed_ratio = static_cast<float>(payload.global_speed_ratio);
    b->ice_speed_ratio = static_cast<float>(payload.ice_speed_ratio);
    b->change_above = static_cast<float>(payload.auto_sail_change_tolerance);
    b->bad_above = static_cast<float>(payload.bad_sail_tolerance);
    b->table_max = static_cast<float>(table_max);
    const FoilGroup& f = payload.foil;
    b->foil_gain = static_cast<float>(f.ratio);
    constexpr float inf = std::numeric_limits<float>::infinity();
    // A band of 80 to 160 with a merge of 10 gives 0, 70, 80, 160, 170, infinity: the gain rises
    // from 70 to 80, holds to 160 and fades out by 170.
    b->foil_twa_points = {0.0f, static_cast<float>(f.twa_min - f.twa_merge), static_cast<float>(f.twa_min),
                          static_cast<float>(f.twa_max), static_cast<float>(f.twa_max + f.twa_merge), inf};
    b->foil_tws_points = {0.0f, static_cast<float>(f.tws_min - f.tws_merge), static_cast<float>(f.tws_min),
                          static_cast<float>(f.tws_max), static_cast<float>(f.tws_max + f.tws_merge), inf};
    b->foil_settings = {static_cast<float>(f.twa_min), static_cast<float>(f.twa_max), static_cast<float>(f.twa_merge),
                        static_cast<float>(f.tws_min), static_cast<float>(f.tws_max), static_cast<float>(f.tws_merge)};
    b->hull_gain = static_cast<float>(payload.hull.ratio);
    b->penalties = {penalty_of(w.tack), penalty_of(w.gybe), penalty_of(w.sail_change)};
    b->wind_low = static_cast<float>(w.lws.value_or(10));
    b->wind_high = static_cast<float>(w.hws.value_or(30));
    // Reads both entry and rules, so it has to run before they are moved into the boat below.
    StaminaCoefficient c = Rules::stamina_coefficient(*rules, entry);
    b->stamina_coefficient = static_cast<float>(c.value);
    b->coefficient_source = std::string(c.source);
    b->coefficient_known = c.source != "assumed";
    b->entry = std::move(entry);
    b->rules = std::move(rules);
    b->document = std::move(document);
    return b;
}

// Bilinear blend over a 6 by 6 lattice whose four inner corners hold the foil gain and whose other
// corners hold 1. With a gain of 1.04, an angle halfway up its ramp and a wind inside the full
// band give 1.02; halfway up both ramps gives 1.01.
float Boat::foil_factor(Options options, float twa, float tws_) const {
    if (!(options & kFoil) || foil_gain == 1.0f) return 1.0f;
    int k, l;
    float u, v;
    foil_segment(foil_twa_points, fold_twa(twa), k, u);
    foil_segment(foil_tws_points, std::fabs(tws_), l, v);
    // Points 2 and 3 (0-based) of each axis bound the full-gain band.
    auto value = [&](int ti, int wi) { return (ti == 2 || ti == 3) && (wi == 2 || wi == 3) ? foil_gain : 1.0f; };
    float a = value(k, l), b = value(k + 1, l), c = value(k, l + 1), d = value(k + 1, l + 1);
    return d * u * v + (c * (1 - u) * v + (b * u * (1 - v) + a * (1 - u) * (1 - v)));
}

float Boat::speed_factor(Options options, float folded_twa, float tws_) const {
    return speed_factor_with(*this, options, foil_factor(options, folded_twa, tws_));
}

// Every sail gets a speed, even one the options do not allow, so callers must consult the allowed
// mask. Unclamped speeds are kept beside the others because sails held at the top speed would
// otherwise tie.
SailSpeeds Boat::sail_speeds(Options options, bool clamp, float twa_, float tws_) const {
    SailSpeeds out;
    float folded = fold_twa(twa_);
    float abs_tws = std::fabs(tws_);
    AxisCell tc = locate(twa, folded), wc = locate(tws, abs_tws);
    out.foil = foil_factor(options, folded, abs_tws);
    out.allowed = allowed_sails(options);
    float r = speed_factor_with(*this, options, out.foil);
    for (Sail s = 1; s <= 7; ++s) {
        float u = sail_grid_at(s, tc, wc) * r;
        out.unclamped[s - 1] = u;
        out.speeds[s - 1] = (clamp && top_speed && u > *top_speed) ? *top_speed : u;
    }
    return out;
}

SpeedSample Boat::speed_at(Options options, Sail sail, bool clamp, float twa_, float tws_) const {
    float folded = fold_twa(twa_);
    float abs_tws = std::fabs(tws_);
    return speed_at_cell(locate(twa, folded), locate(tws, abs_tws), options, sail, folded, abs_tws, clamp);
}

// The cells must have been located from the same folded angle and absolute wind that are passed
// here, since the foil factor and VMG use the values and the grid uses the cells.
SpeedSample Boat::speed_at_cell(AxisCell tc, AxisCell wc, Options options, Sail sail, float folded_twa, float tws_,
                                bool clamp) const {
    SpeedSample out;
    out.foil = foil_factor(options, folded_twa, tws_);
    float r = speed_factor_with(*this, options, out.foil);
    float m = 0;
    Sail chosen = 1;
    // A given sail is used without asking whether the options allow it; 0 asks for the fastest
    // allowed one.
    if (sail != 0) {
        chosen = sail;
        m = sail_grid_at(sail, tc, wc);
    } else {
        uint8_t allowed = allowed_sails(options);
        // Raw grid speeds are compared because the factor r is common to all sails. The strict
        // comparison gives ties to the lower sail number, and if no speed is above 0 the answer is
        // sail 1 at speed 0.
        for (Sail s = 1; s <= 7; ++s) {
            if (!sail_allowed(allowed, s)) continue;
            // Which sail is best varies from call to call: selects, not branches.
            const float v = sail_grid_at(s, tc, wc);
            const bool better = v > m;
            m = better ? v : m;
            chosen = better ? s : chosen;
        }
    }
    out.sail = chosen;
    out.unclamped = r * m;
    if (clamp && top_speed && out.unclamped > *top_speed) {
        out.clamped = true;
        out.speed = *top_speed;
    } else {
        out.speed = out.unclamped;
    }
    // VMG uses the clamped speed and is signed: 10 knots at 60 degrees gives 5, at 120 degrees -5.
    out.vmg = std::cos(folded_twa * 0.017453292f) * out.speed;
    return out;
}

SailAdvice Boat::best_sail(Sail current, Options options, bool clamp, float twa_, float tws_) const {
    SailSpeeds s = sail_speeds(options, clamp, twa_, tws_);
    SailAdvice a;
    bool found = false;
    float best_unclamped = 0;
    for (Sail k = 1; k <= 7; ++k) {
        if (!sail_allowed(s.allowed, k)) continue;
        // Ranked on unclamped speeds, so the best sail stays distinct when several reach the top
        // speed; the speeds reported follow the clamp flag.
        if (s.unclamped[k - 1] > best_unclamped) best_unclamped = s.unclamped[k - 1], a.best = k, found = true;
    }
    a.best_speed = found ? s.speeds[a.best - 1] : 0.0f;
    // With no current sail there is nothing to change from, so changed and bad stay false.
    if (current == 0) {
        a.sail = a.best;
        a.current_speed = a.best_speed;
    } else if (!sail_allowed(s.allowed, current)) {
        a.sail = a.best;
        a.changed = a.bad = true;
        a.current_speed = 0;
    } else {
        a.current_speed = s.speeds[current - 1];
        if (current == a.best) {
            a.sail = current;
        } else {
            // The two tolerances are tested separately. With change_above 1.02, bad_above 1.05 and
            // a current speed of 10, a best speed of 10.3 causes a change but is not marked bad.
            a.bad = a.best_speed > bad_above * a.current_speed;
            if (a.best_speed > change_above * a.current_speed) {
                a.sail = a.best;
                a.changed = true;
            } else {
                a.sail = current;
            }
        }
    }
    return a;
}

// Scans the angles in 0.1 degree steps with the best allowed sail at each. The wind cell does not
// depend on the angle, so it is found once; the returned tws keeps the sign it was given.
Optimum Boat::polar_curve(Options options, bool clamp, float tws_) const {
    float abs_tws = std::fabs(tws_);
    AxisCell wc = locate(tws, abs_tws);
    Optimum o;
    o.tws = tws_;
    bool have_up = false, have_down = false;
    for (uint32_t i = 0; i < kTableRows; ++i) {
        // Multiplied from the index, not summed, so rounding errors do not build up along the
        // scan.
        float t = static_cast<float>(i) * 0.1f;
        SpeedSample s = speed_at_cell(locate(twa, t), wc, options, 0, t, abs_tws, clamp);
        // Row 0 seeds the top speed even when it is 0; after that, ties keep the smaller angle.
        if (i == 0 || s.speed > o.top_speed) {
            o.top_twa = t, o.top_speed = s.speed, o.top_sail = s.sail, o.top_clamped = s.clamped;
        }
        if (s.vmg > 0 && (!have_up || s.vmg > o.upwind_vmg)) {
            o.upwind_twa = t, o.upwind_vmg = s.vmg, o.upwind_speed = s.speed, o.upwind_sail = s.sail;
            have_up = true;
        }
        // Downwind VMG is stored positive, hence the negations: with 6 stored, a sample of -6.5
        // replaces it.
        if (s.vmg < 0 && (!have_down || s.vmg < -o.downwind_vmg)) {
            o.downwind_twa = t, o.downwind_vmg = -s.vmg, o.downwind_speed = s.speed, o.downwind_sail = s.sail;
            have_down = true;
        }
    }
    if (!have_up) o.upwind_twa = 0, o.upwind_vmg = 0, o.upwind_speed = 0, o.upwind_sail = 1;
    if (!have_down) o.downwind_twa = 180, o.downwind_vmg = 0, o.downwind_speed = 0, o.downwind_sail = 1;
    return o;
}

namespace {

// The table of a key, built on a miss with no lock held: of two threads that miss one key at once,
// both build it, the first insert stays and both return its table.
template <class Cache, class Key, class Build>
auto cached_table(Cache& cache, const Key& key, Build&& build) {
    using Table = decltype(build());
    {
        // The braces release this lock before the build; otherwise it would still be held at the
        // second lock() below.
        auto map = cache.lock();
        if (auto it = map->find(key); it != map->end()) return it->second;
    }
    auto built = std::make_shared<const Table>(build());
    auto map = cache.lock();
    return map->emplace(key, std::move(built)).first->second;
}

}  // namespace

// Option sets that differ only outside kSpeedOptions share one table. The builder gets the masked
// options from the key, so a table cannot depend on a bit its key leaves out.
std::shared_ptr<const SpeedTable> Boat::table(Options options, bool clamp) const {
    TableKey key{static_cast<uint16_t>(options & kSpeedOptions), clamp};
    return cached_table(table_cache_, key, [&] { return build_speed_table(*this, key.first, clamp); });
}

std::shared_ptr<const SailTable> Boat::sail_table(Options options, bool clamp) const {
    TableKey key{static_cast<uint16_t>(options & kSpeedOptions), clamp};
    return cached_table(sail_table_cache_, key, [&] { return build_sail_table(*this, key.first, clamp); });
}

size_t Boat::cached_tables() const { return table_cache_.lock()->size(); }
size_t Boat::cached_sail_tables() const { return sail_table_cache_.lock()->size(); }

}  // namespace orvane::boat
