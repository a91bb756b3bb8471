/*
 * Builds and reads the lookup tables for rules and boat speeds. A PointTable is checked and sorted
 * once, then interpolated. For a boat, the wind columns are located up front and reused for every
 * row of a flat grid indexed t * 701 + w. build_sail_table fills one grid per allowed sail on its
 * own thread, while build_speed_table keeps the fastest allowed sail per point and then scans each
 * wind column for its optima. The workers share one const Boat, so the Boat methods they call must
 * tolerate concurrent use.
 */
#include "boat/table.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "boat/boat.h"
#include "boat/number_text.h"
#include "core/fatal.h"
#include "core/number.h"
#include "core/text.h"

namespace orvane::boat {

namespace {

// Renders the whole list for error messages, so the offending point can be seen among its
// neighbours.
std::string point_list(const std::vector<std::pair<double, double>>& points) {
    std::string out = "[";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("({}, {})", debug_number(points[i].first), debug_number(points[i].second));
    }
    out += ']';
    return out;
}

// Drops the fraction and limits the result to 0..max. With max 700, 12.9 gives 12, -3 and NaN give
// 0, and infinity gives 700.
uint32_t to_index(float v, uint32_t max) {
    // Non-finite and negative values never reach the conversion.
    if (!(v > 0)) return 0;
    if (!(v < static_cast<float>(max))) return max;
    return static_cast<uint32_t>(v);
}

}  // namespace

core::Result<PointTable> PointTable::from_points(std::vector<std::pair<double, double>> points) {
    if (points.empty()) return core::fail("a table needs at least one point");
    // This has to come before the sort: a NaN abscissa would break the ordering std::stable_sort
    // requires.
    for (const auto& [x, y] : points)
        if (!std::isfinite(x) || !std::isfinite(y))
            return core::failf("a table point is not a finite number: {}", point_list(points));
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Once sorted, equal abscissas are neighbours, so one pass finds them. Refusing them also
    // keeps the division in at() away from a zero width.
    for (size_t i = 1; i < points.size(); ++i)
        if (!(points[i].first > points[i - 1].first))
            return core::failf("two points of a table share an abscissa: {}", point_list(points));
    PointTable t;
    t.points_ = std::move(points);
    return t;
}

// The map visits "10" before "5" because it orders by text; from_points restores numeric order.
// Keys that differ as text but parse to the same number, such as "5" and " 5", are refused there
// as a shared abscissa, and an empty object fails for want of a point.
core::Result<PointTable> PointTable::from_object(const NumberMap& object) {
    std::vector<std::pair<double, double>> points;
    for (const auto& [key, value] : object) {
        auto x = core::parse_float_text(core::trim_unicode(key));
        if (!x) return core::fail(std::move(x.error()).context(fmt::format("table key {} is not a number", core::quote(key))));
        points.emplace_back(*x, value);
    }
    return from_points(std::move(points));
}

// Relies on the non-empty, ascending points that from_points ensures. With points (0, 1) and (10,
// 3), x = 5 gives 5 * 2 / 10 + 1 = 2. A NaN x fails every comparison and so returns the last y.
double PointTable::at(double x) const {
    const auto& p = points_;
    if (x <= p[0].first) return p[0].second;
    for (size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].first)
            return (x - p[i - 1].first) * (p[i].second - p[i - 1].second) / (p[i].first - p[i - 1].first) +
                   p[i - 1].second;
    return p.back().second;
}

// Picks the nearest column without interpolating: 12.34 knots becomes 123.4 and reads column 123.
// NaN and negative winds read column 0, winds above 70 read column 700. The optima must already be
// filled.
const Optimum& SpeedTable::optimum(float tws) const {
    float y = (std::isnan(tws) || tws < 0) ? 0.0f : tws / 0.1f;
    return optima[to_index(std::round(y), 700)];
}

// Takes the higher top speed of the two columns around the wind: 12.34 knots compares columns 123
// and 124.
float SpeedTable::top_speed_near(float tws) const {
    float y = (std::isnan(tws) || tws < 0) ? 0.0f : tws / 0.1f;
    uint32_t lo = to_index(std::floor(y), 700);
    // Limiting to 699 before adding 1 keeps `hi` within the 701 columns; at 70 knots both indexes
    // are 700.
    uint32_t hi = std::min(lo, 699u) + 1;
    float a = optima[lo].top_speed, b = optima[hi].top_speed;
    // std::max with a NaN depends on argument order, so a NaN column is stepped over by hand. The
    // result is NaN only when both are.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

namespace {

// The position of a wind on the boat's axis does not depend on twa, so it is found once per column
// instead of once per grid point.
std::vector<AxisCell> located_columns(const Boat& boat) {
    std::vector<AxisCell> cols(kTableCols);
    for (uint32_t w = 0; w < kTableCols; ++w) cols[w] = boat.locate_tws(static_cast<float>(w) * 0.1f);
    return cols;
}

// The cap applies only when it is asked for and the boat has a top speed. A NaN speed fails the
// comparison and passes through unchanged.
float clamped(const Boat& boat, bool clamp, float speed) {
    if (clamp && boat.top_speed && *boat.top_speed < speed) return *boat.top_speed;
    return speed;
}

}  // namespace

std::vector<float> sail_table_worker(const Boat& boat, uint16_t options, bool clamp, uint8_t allowed,
                                     std::span<const AxisCell> columns, uint8_t sail) {
    // SailTable::speed reads an empty list as speed 0, so a sail that is not allowed needs no
    // grid.
    if (!sail_allowed(allowed, sail)) return {};
    std::vector<float> out(kTablePoints, 0.0f);
    float hull = (options & kHull) ? boat.hull_gain : 1.0f;
    for (uint32_t t = 0; t < kTableRows; ++t) {
        float twa = static_cast<float>(t) * 0.1f;
        AxisCell row = boat.locate_twa(twa);
        float* dst = out.data() + static_cast<size_t>(t) * kTableCols;
        for (uint32_t w = 0; w < kTableCols; ++w) {
            float foil = boat.foil_factor(options, twa, static_cast<float>(w) * 0.1f);
            // The factors are grouped as in build_speed_table, so that both tables round alike.
            float speed = boat.sail_grid_at(sail, row, columns[w]) * (foil * hull * boat.speed_ratio);
            dst[w] = clamped(boat, clamp, speed);
        }
    }
    return out;
}

SailTable build_sail_table(const Boat& boat, uint16_t options, bool clamp) {
    SailTable table;
    // Only the speed bits are stored, while the full mask still decides the allowed sails and is
    // passed to the workers.
    table.options = options & kSpeedOptions;
    table.clamp = clamp;
    table.allowed = allowed_sails(options);
    std::vector<AxisCell> columns = located_columns(boat);
    std::vector<float> lists[7];
    // Each worker writes only its own element of `lists` and `failed`, so no lock is needed. That
    // holds for a plain bool array but would not for std::vector<bool>, whose elements share
    // bytes.
    bool failed[7] = {};
    {
        std::vector<std::thread> workers;
        workers.reserve(7);
        for (uint8_t s = 1; s <= 7; ++s) {
            try {
                // `s` is captured by value because the loop goes on changing it; the other
                // captures are references to locals that outlive the join below.
                workers.emplace_back([&, s] {
                    try {
                        lists[s - 1] = sail_table_worker(boat, options, clamp, table.allowed, columns, s);
                    } catch (...) {
                        // An exception leaving a thread function ends the program through
                        // std::terminate, so it is recorded here and reported after the join.
                        failed[s - 1] = true;
                    }
                });
            } catch (const std::system_error&) {
                core::fatal("failed to spawn thread");
            }
        }
        // Joining makes the workers' writes visible here; the lists and flags must not be read
        // earlier.
        for (auto& w : workers) w.join();
    }
    for (int k = 0; k < 7; ++k) {
        if (failed[k]) core::fatal("sail table thread");
        table.sails[k] = std::move(lists[k]);
    }
    return table;
}

SpeedTable build_speed_table(const Boat& boat, uint16_t options, bool clamp) {
    SpeedTable table;
    table.options = options & kSpeedOptions;
    table.clamp = clamp;
    uint8_t allowed = allowed_sails(options);
    std::vector<AxisCell> columns = located_columns(boat);
    table.speeds.assign(kTablePoints, 0.0f);
    table.sails.assign(kTablePoints, 1);
    float hull = (options & kHull) ? boat.hull_gain : 1.0f;
    for (uint32_t t = 0; t < kTableRows; ++t) {
        float twa = static_cast<float>(t) * 0.1f;
        AxisCell row = boat.locate_twa(twa);
        size_t base = static_cast<size_t>(t) * kTableCols;
        for (uint32_t w = 0; w < kTableCols; ++w) {
            float best = 0;
            uint8_t sail = 1;
            for (uint8_t s = 1; s <= 7; ++s) {
                if (!sail_allowed(allowed, s)) continue;
                float v = boat.sail_grid_at(s, row, columns[w]);
                // The strict comparison gives ties to the lower sail number. When no sail is
                // faster than 0, the point keeps speed 0 and sail 1.
                if (v > best) best = v, sail = s;
            }
            // Foil, hull and speed ratio are the same for every sail at this point, so they are
            // applied once, to the winner.
            float foil = boat.foil_factor(options, twa, static_cast<float>(w) * 0.1f);
            table.speeds[base + w] = clamped(boat, clamp, foil * hull * boat.speed_ratio * best);
            table.sails[base + w] = sail;
        }
    }
    auto sail_of = [&](size_t i) -> uint8_t {
        uint8_t s = table.sails[i];
        return (s >= 1 && s <= 7) ? s : 1;
    };
    table.optima.resize(kTableCols);
    for (uint32_t w = 0; w < kTableCols; ++w) {
        // These starting rows are also the fallback: a column with no positive or no negative VMG
        // reports 0 or 180 degrees with a VMG of 0.
        uint32_t top = 0, up = 0, down = kTableRows - 1;
        float top_speed = table.speeds[w];
        float up_vmg = 0, down_vmg = 0;
        bool have_up = false, have_down = false;
        for (uint32_t t = 0; t < kTableRows; ++t) {
            float s = table.speeds[static_cast<size_t>(t) * kTableCols + w];
            // VMG is the speed's component along the wind, with the angle turned from degrees into
            // radians. A speed of 10 gives about 5 at 60 degrees and about -5 at 120. The strict
            // comparisons below leave ties to the smaller angle.
            float v = std::cos(static_cast<float>(t) * 0.1f * 0.017453292f) * s;
            if (s > top_speed) top_speed = s, top = t;
            if (v > 0 && (!have_up || v > up_vmg)) up_vmg = v, up = t, have_up = true;
            if (v < 0 && (!have_down || v < down_vmg)) down_vmg = v, down = t, have_down = true;
        }
        auto at = [&](uint32_t t) { return static_cast<size_t>(t) * kTableCols + w; };
        Optimum& o = table.optima[w];
        o.tws = static_cast<float>(w) * 0.1f;
        o.top_twa = static_cast<float>(top) * 0.1f;
        o.top_speed = top_speed;
        o.top_sail = sail_of(at(top));
        o.upwind_twa = static_cast<float>(up) * 0.1f;
        o.upwind_vmg = have_up ? up_vmg : 0.0f;
        o.upwind_speed = table.speeds[at(up)];
        o.upwind_sail = sail_of(at(up));
        o.downwind_twa = static_cast<float>(down) * 0.1f;
        // The scan looks for the most negative value; the sign is flipped so that -5 is stored as
        // 5.
        o.downwind_vmg = have_down ? -down_vmg : 0.0f;
        o.downwind_speed = table.speeds[at(down)];
        o.downwind_sail = sail_of(at(down));
        // clamped() returns the cap itself, so a capped column compares equal here. A column whose
        // own speed exactly equals the cap is marked too.
        o.top_clamped = clamp && boat.top_speed && top_speed >= *boat.top_speed;
    }
    return table;
}

}  // namespace orvane::boat
