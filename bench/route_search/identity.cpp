// Fingerprints of the router's results, to show that a change to the hot path changes no result:
//   bench_route_identity            every section below, one line each
//   bench_route_identity quick      without the two transatlantic searches
//   bench_route_identity time [N [H]]  times the first day (or H hours) of the course on N threads (1)
//   bench_route_identity route N    only the two transatlantic searches, on N threads
// Run it before and after a change and compare the output: every line must be the same. Each line
// is a hash of the bit patterns of the values named, over many random and edge-case inputs.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/global_control.h>

// Under callgrind (valgrind --tool=callgrind --instr-atstart=no), `time` counts the searches alone,
// without building the wind; natively the requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "boat/options.h"
#include "route/step.h"
#include "route/task.h"
#include "route/wind.h"
#include "synthetic.h"
#include "wind/build.h"
#include "wind/run.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::bench;

namespace {

// FNV-1a over the bit patterns of the values added.
struct Hash {
    uint64_t h = 1469598103934665603ull;
    // Counts calls to add, not bytes. Two outputs with different counts took in a different number
    // of values, for instance because lookups now fail where they used to succeed; equal counts
    // with different hashes mean that a value itself changed.
    uint64_t count = 0;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        // Each byte is mixed into the running hash, so the order of the calls matters: swapping
        // two add calls changes the output although no result has changed. The multiplication
        // wraps modulo 2^64, which is well defined for an unsigned type.
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the object's raw bytes, so 0.0 and -0.0 differ, and so do NaNs with different bits.
    // The width counts too: the same number added as float and as double gives different hashes.
    // Add structs field by field, as state() does, because padding bytes have no defined value.
    template <class T>
    void add(T v) {
        bytes(&v, sizeof v);
        ++count;
    }
    void state(const BoatState& s) {
        add(s.time), add(s.lat), add(s.lon), add(s.heading), add(s.twa), add(s.penalty), add(s.factor), add(s.stamina);
        add(s.sail), add(s.side), add(s.spare32), add(s.spare16);
    }
    void error(const wind::WindLookupError& e) { add(static_cast<int>(e.kind)), add(e.value), add(e.lead); }
    // The success flag goes in before the value or the error, so a lookup that turns from one into
    // the other always feeds the hash something different. The value callback adds the fields
    // itself, usually to this same hash. A failed lookup counts as four values: the flag, then
    // kind, value and lead.
    template <class T>
    void lookup(const wind::Lookup<T>& r, auto&& value) {
        add(r.has_value());
        if (r) value(*r);
        else error(r.error());
    }
};

// The hash is padded to 16 digits so that the lines stay aligned. The casts match %llu and %llx on
// platforms where uint64_t is unsigned long.
void print(const char* name, const Hash& h) { std::printf("%-24s %016llx  (%llu values)\n", name, (unsigned long long)h.h, (unsigned long long)h.count); }

// Inputs with the edge values every lookup must keep: axis and grid values, their neighbours, the
// ends of the ranges, beyond them, infinities and not-a-number.
std::vector<float> edge_floats(const std::vector<float>& axis, float lo, float hi) {
    std::vector<float> out;
    // Six inputs for each axis value: the value, its mirror image, the closest float on either
    // side, where a lookup moves from one cell to the next, and the value a full turn away in both
    // directions, which tests the folding of angles.
    for (float a : axis)
        for (float x : {a, -a, std::nextafter(a, -1e9f), std::nextafter(a, 1e9f), a + 360, a - 360}) out.push_back(x);
    // The step of 0.1f accumulates rounding, so the inputs drift slightly off exact tenths. The
    // drift is the same in each run. Replacing the loop with a computed k * 0.1f would change the
    // inputs and with them the hashes.
    for (float x = lo; x <= hi; x += 0.1f) out.push_back(x);
    for (int k = 0; k <= 20; ++k) out.push_back(static_cast<float>(k) * 0.05f);
    out.insert(out.end(), {0.0f, -0.0f, 180.0f, -180.0f, 360.0f, 540.0f, -720.5f, 1e30f, -1e30f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
    return out;
}

void boat_lookups() {
    const auto boat_handle = imoca();
    const boat::Boat& b = *boat_handle;
    const std::vector<uint16_t> option_sets = {0, boat::kLight, boat::kFoil, boat::kHull, boat::kFoil | boat::kHull | boat::kReach,
                                               boat::kAllOptions, boat::kAllOptions & ~boat::kFoil};
    // The fixed seed gives the same inputs on each run. How the distributions turn the generator's
    // output into floats is left to the standard library, so compare only outputs of builds that
    // use the same one.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> twa(-400, 400), tws(-5, 80), near_twa(-181, 181), near_tws(0, 45);
    std::vector<std::pair<float, float>> in;
    // The first set goes far outside the usual range, with angles past a full turn and negative
    // winds; the second is dense where the boat actually sails.
    for (int i = 0; i < 200000; ++i) in.emplace_back(twa(rng), tws(rng));
    for (int i = 0; i < 200000; ++i) in.emplace_back(near_twa(rng), near_tws(rng));
    const auto twas = edge_floats(b.twa, -190, 190), twss = edge_floats(b.tws, -1, 75);
    // Edge angles are crossed with six winds, and below edge winds with six angles. That puts each
    // edge value into ordinary surroundings without the cost of crossing the two edge lists with
    // each other.
    for (float a : twas)
        for (float w : {0.0f, 3.0f, 12.34f, 25.0f, 70.0f, 71.0f}) in.emplace_back(a, w);
    for (float w : twss)
        for (float a : {0.0f, 45.0f, 90.0f, 137.3f, 180.0f, -52.0f}) in.emplace_back(a, w);
    in.emplace_back(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());

    Hash speed, best, speeds, foil, locate, table;
    for (uint16_t o : option_sets)
        for (bool clamp : {false, true}) {
            // Both tables depend only on the options and the clamp flag, so they are built once
            // per combination and then read for each input. With seven option sets and two flags
            // that makes 14 pairs of tables.
            auto st = b.table(o, clamp);
            auto sails = b.sail_table(o, clamp);
            for (const auto& [a, w] : in) {
                // Goes from 0 to 7, although the sail table below is asked only for 1 to 7, so
                // that the answer for id 0 is fixed as well.
                for (boat::Sail s = 0; s <= 7; ++s) {
                    const auto r = b.speed_at(o, s, clamp, a, w);
                    speed.add(r.speed), speed.add(r.foil), speed.add(r.vmg), speed.add(r.unclamped), speed.add(r.sail), speed.add(r.clamped);
                }
                for (boat::Sail s = 0; s <= 7; ++s) {
                    const auto r = b.best_sail(s, o, clamp, a, w);
                    best.add(r.best_speed), best.add(r.current_speed), best.add(r.sail), best.add(r.best), best.add(r.changed), best.add(r.bad);
                }
                const auto ss = b.sail_speeds(o, clamp, a, w);
                for (int k = 0; k < 7; ++k) speeds.add(ss.speeds[k]), speeds.add(ss.unclamped[k]);
                speeds.add(ss.foil), speeds.add(ss.allowed);
                foil.add(b.foil_factor(o, a, w)), foil.add(b.speed_factor(o, a, w));
                // One cell serves both tables. Its rows, columns and fractions are hashed along
                // with the speeds read through it, so a cell that moves shows up even if the
                // speeds happen to come out the same.
                const auto tc = boat::TableCell::make(a, w);
                table.add(tc.row_lo), table.add(tc.row_hi), table.add(tc.col_lo), table.add(tc.col_hi), table.add(tc.nearest);
                table.add(tc.twa_frac), table.add(tc.tws_frac), table.add(st->sail_at(tc));
                for (uint8_t s = 1; s <= 7; ++s) table.add(sails->speed(s, tc));
                table.add(st->optimum(w).upwind_twa), table.add(st->top_speed_near(w));
            }
        }
    // Locating on an axis does not depend on options, so it stays outside the loops above. The
    // angle is folded and the wind made positive first, as the two locate calls are given them
    // here.
    for (const auto& [a, w] : in) {
        const auto tc = b.locate_twa(boat::Boat::fold_twa(a)), wc = b.locate_tws(std::fabs(w));
        locate.add(tc.index), locate.add(tc.frac), locate.add(wc.index), locate.add(wc.frac);
        // Deliberately feeds an unfolded angle to the wind axis: values such as -400 or NaN show
        // what locate does far off both ends.
        const auto raw = boat::Boat::locate(b.tws, a);
        locate.add(raw.index), locate.add(raw.frac);
    }
    Hash curve;
    for (float w : twss) {
        const auto c = b.polar_curve(boat::kAllOptions, true, w);
        curve.add(c.top_twa), curve.add(c.top_speed), curve.add(c.upwind_twa), curve.add(c.upwind_vmg), curve.add(c.downwind_twa);
        curve.add(c.downwind_vmg), curve.add(c.upwind_sail), curve.add(c.downwind_sail), curve.add(c.top_clamped);
    }
    print("boat.speed_at", speed);
    print("boat.best_sail", best);
    print("boat.sail_speeds", speeds);
    print("boat.foil_factor", foil);
    print("boat.locate", locate);
    print("boat.polar_curve", curve);
    print("boat.tables", table);
}

// Small runs with quantisers (built from fields), on a global grid and on a regional one.
wind::RunHandle field_run(core::Instant cycle, grib::Grid g, std::vector<uint32_t> leads, double phase) {
    std::vector<wind::LeadFields> records;
    for (uint32_t lead : leads) {
        wind::LeadFields f;
        for (auto* field : {&f.u, &f.v}) {
            field->grid = g;
            field->reference = cycle;
            field->lead = grib::Duration{static_cast<int64_t>(lead) * 3600};
            field->values.resize(g.points());
        }
        f.u.name = "UGRD";
        f.v.name = "VGRD";
        for (uint64_t r = 0; r < g.nj; ++r)
            for (uint64_t c = 0; c < g.ni; ++c) {
                // Row 0 lies at la1 and rows go south; columns go east from lo1. On the 360 x 181
                // grid, row 90 and column 10 are latitude 0, longitude 10, at index 90 * 360 + 10
                // = 32410.
                const double lat = g.la1 - static_cast<double>(r) * g.dj, lon = g.lo1 + static_cast<double>(c) * g.di;
                // The phase gives each run a different wind at the same place and lead, so taking
                // or blending the wrong run changes the values. The pattern does not repeat after
                // 360 degrees of longitude, so a wrong column at the seam of a global grid shows
                // too.
                const double a = 0.05 * lon + 0.07 * lat + 0.1 * lead + phase;
                f.u.values[r * g.ni + c] = static_cast<float>(9 * std::sin(a) + 2 * std::cos(0.3 * lat));
                f.v.values[r * g.ni + c] = static_cast<float>(7 * std::cos(1.3 * a) - 1);
            }
        records.push_back(std::move(f));
    }
    auto run = wind::run_from_fields(cycle, std::move(records));
    if (!run) {
        // Without its run none of the wind fingerprints could be computed, so the program stops
        // here instead of printing a partial set.
        std::fprintf(stderr, "%s\n", run.error().to_string().c_str());
        std::abort();
    }
    return std::make_shared<const wind::Run>(std::move(*run));
}

void wind_lookups() {
    const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0), c06 = core::Instant::from_ymd_hms(2026, 9, 10, 6),
                        c12 = core::Instant::from_ymd_hms(2026, 9, 10, 12);
    std::vector<uint32_t> hourly, mixed;
    for (uint32_t h = 0; h <= 30; ++h) hourly.push_back(h);
    // The leads are spaced 3 hours apart up to 27, 1 hour up to 48, 3 hours up to 54, and then 6
    // hours to 60. Strides and brackets thus meet spacings both finer and coarser than they ask
    // for, with no lead at 57.
    for (uint32_t h = 0; h <= 24; h += 3) mixed.push_back(h);
    for (uint32_t h = 27; h <= 48; h += 1) mixed.push_back(h);
    mixed.push_back(51), mixed.push_back(54), mixed.push_back(60);
    const auto r00 = field_run(c00, {360, 181, 90, 0, 1, 1}, hourly, 0);
    const auto r06 = field_run(c06, {360, 181, 90, 0, 1, 1}, mixed, 1);
    // Covers latitudes 70 to 30 and longitudes -80 to -20.5 (-80 + 119 * 0.5). The longitude -20
    // in the edge list below is therefore half a step past the last column, while -80, 70 and 30
    // lie exactly on the border.
    const auto r12 = field_run(c12, {120, 81, 70, -80, 0.5, 0.5}, hourly, 2);  // regional, another grid
    const auto& big = the_run();

    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> lat(-95, 95), lon(-400, 400), hours(-3, 70), frac(0, 1);
    struct Q {
        double lat, lon, hours;
    };
    std::vector<Q> qs;
    for (int i = 0; i < 300000; ++i) qs.push_back({lat(rng), lon(rng), hours(rng)});
    // Points on grid lines and times on leads, steps and their neighbours.
    for (int i = 0; i < 20000; ++i) {
        // Positions are rounded to quarter degrees, so many fall exactly on grid lines. Times are
        // whole hours, and by turns exact, one representable step later and one earlier, which
        // catches a bracket that picks the wrong side of a lead.
        const double la = std::round(lat(rng) * 4) / 4, lo = std::round(lon(rng) * 4) / 4;
        double h = std::round(hours(rng));
        if (i % 3 == 1) h = std::nextafter(h, 1e9);
        if (i % 3 == 2) h = std::nextafter(h, -1e9);
        qs.push_back({la, lo, h});
    }
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A full cross product of 10 latitudes, 14 longitudes and 13 times, 1,820 points. Hour 59
    // falls in the 54 to 60 gap of the mixed leads. At 1e17 neighbouring doubles are 16 apart, so
    // wrapping such a longitude has no fraction of a degree to work with.
    for (double la : {nan, inf, -inf, 90.0, -90.0, 89.999999999, 0.0, -80.0, 70.0, 30.0})
        for (double lo : {nan, inf, -inf, 0.0, 360.0, -360.0, 359.75, -0.0, 179.99999999, -80.0, -20.0, 1e17, -1e17, 720.25})
            for (double h : {nan, -inf, inf, -1e-9, 0.0, 1.5, 3.0, 29.999999, 30.0, 48.0, 59.0, 60.0, 61.0})
                qs.push_back({la, lo, h});

    Hash locate, bracket, uv, at;
    for (const auto* run : {&r00, &r06, &r12, &big}) {
        const wind::Run& r = **run;
        for (const Q& q : qs) {
            const auto cell = r.locate(q.lat, q.lon);
            locate.lookup(cell, [&](const wind::GridCell& c) {
                locate.add(c.row0), locate.add(c.row1), locate.add(c.col0), locate.add(c.col1), locate.add(c.fx), locate.add(c.fy);
            });
            auto add_bracket = [&](const wind::LeadBracket& b) { bracket.add(b.i0), bracket.add(b.i1), bracket.add(b.frac); };
            bracket.lookup(r.lead_bracket(q.hours), add_bracket);
            for (uint32_t stride : {0u, 1u, 3u, 6u}) bracket.lookup(r.lead_bracket_on_stride(stride, q.hours), add_bracket);
            // sample_uv needs a cell, so points that could not be located are left out here; their
            // error is already in the locate hash.
            if (cell)
                for (uint32_t stride : {1u, 3u})
                    uv.lookup(r.sample_uv(*cell, stride, q.hours), [&](const std::pair<float, float>& p) { uv.add(p.first), uv.add(p.second); });
            // wind_at takes the position itself, so it runs even where locate gave an error, and
            // its own handling of bad positions is hashed. Only a valid time bracket is required.
            auto b = r.lead_bracket(q.hours);
            if (b)
                at.lookup(r.wind_at(*b, q.lat, q.lon), [&](const wind::WindSample& s) {
                    at.add(s.u), at.add(s.v), at.add(s.speed), at.add(s.corner_speed), at.add(s.direction);
                });
        }
    }
    print("wind.locate", locate);
    print("wind.lead_bracket", bracket);
    print("wind.sample_uv", uv);
    print("wind.wind_at", at);

    // Sources: one run, the game's wind over three runs with a blend, an offset, and nested offsets.
    const double t0 = c00.unix_f64();
    // The offset sources below refer to entries 2 and 3 by position, so insert new sources after
    // them or adjust the indices.
    std::vector<std::pair<const char*, WindSource>> sources;
    sources.emplace_back("source.run", WindSource::from_run(r06));
    sources.emplace_back("source.big_run", WindSource::from_run(big));
    for (uint32_t step : {1u, 3u}) {
        auto game = RouteWind::shared({r00, r06, r12}, std::chrono::hours(5), step);
        if (!game) std::abort();
        sources.emplace_back(step == 1 ? "source.game1" : "source.game3", WindSource::from_game(*game));
    }
    sources.emplace_back("source.big_game", game_wind());
    sources.emplace_back("source.offset", WindSource::with_offset(sources[3].second, {true, 7200, 3, -20, t0 + 9 * 3600}));
    sources.emplace_back("source.offset2",
                         WindSource::with_offset(WindSource::with_offset(sources[2].second, {false, 0, -2, 15, 0}),
                                                 {true, 0, 1, 5, t0 + 12 * 3600}));
    const double big_t0 = big->cycle().unix_f64();
    for (const auto& [name, src] : sources) {
        Hash h;
        // The name selects the time origin: a source built on the big run must have "big" in its
        // name, or its hours would be counted from c00. For source.run the origin is c00 although
        // its run starts at 06, so hour 6 is lead 0 and hour 66 its last lead.
        const double base = std::string(name).find("big") != std::string::npos ? big_t0 : t0;
        for (const Q& q : qs) {
            const double t = base + q.hours * 3600;
            h.lookup(src.sample(q.lat, q.lon, t), [&](const WindAt& w) { h.add(w.twd), h.add(w.tws); });
        }
        // Many points at one time, as the expansion samples a front.
        for (int k = 0; k < 200; ++k) {
            // Draws a quarter-hour mark between 0 and 69.75 h. Each fourth time stays exactly on
            // the mark; the others move up to 15 minutes past it.
            const double t = base + std::floor(frac(rng) * 70 * 4) * 900 + (k % 4 == 0 ? 0.0 : frac(rng) * 900);
            for (int i = 0; i < 500; ++i) {
                // Reuses the first 100,000 random points (200 times 500) for their positions only;
                // their own hours are ignored in favour of the shared time.
                const Q& q = qs[static_cast<size_t>(k * 500 + i)];
                h.lookup(src.sample(q.lat, q.lon, t), [&](const WindAt& w) { h.add(w.twd), h.add(w.tws); });
            }
        }
        print(name, h);
    }
}

void step_lookups() {
    Hash costs, steps, mids;
    const WindSource& wind = game_wind();
    const double t0 = kCycle.unix_f64();
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> twa(-180, 180), tws(0.5, 40), dir(0, 360), lat(-60, 70), lon(-80, 20),
        hours(0, 230), penalty(-10, 400), stamina(0, 100);
    std::uniform_int_distribution<int> sail(1, 7), order(1, 9), mode(0, 1), side(0, 1);
    for (uint16_t options : {boat::kAllOptions, static_cast<uint16_t>(boat::kLight | boat::kReach | boat::kFoil), uint16_t{0}})
        for (bool tables : {true, false})
            for (uint32_t rules : {rules_word(0, true, false, true), rules_word(1, false, true, false)}) {
                const BoatContext ctx = BoatContext::make(imoca(), options, rules, tables);
                for (int i = 0; i < 30000; ++i) {
                    BoatState s;
                    // All inputs come from one generator in sequence, so one more or one fewer
                    // draw anywhere in this loop shifts everything after it and changes the three
                    // step fingerprints without any change in the router.
                    s.time = t0 + hours(rng) * 3600;
                    s.lat = lat(rng), s.lon = lon(rng), s.heading = dir(rng), s.twa = twa(rng);
                    // Negative draws become 0, so about one state in 41 (10 of the 410 seconds
                    // drawn from) starts without a running penalty.
                    s.penalty = std::max(penalty(rng), 0.0), s.factor = 0.7, s.stamina = stamina(rng);
                    s.sail = static_cast<uint8_t>(sail(rng)), s.side = static_cast<uint8_t>(side(rng));
                    // The costs are worked out once per state and then shared by the four step
                    // lengths and the midpoint below.
                    const StepContext sc = manoeuvre_costs_at(ctx, s, dir(rng), tws(rng));
                    costs.add(sc.tack.seconds), costs.add(sc.tack.factor), costs.add(sc.gybe.seconds), costs.add(sc.sail_change.factor);
                    costs.add(sc.stamina_tack), costs.add(sc.stamina_gybe), costs.add(sc.stamina_sail), costs.add(sc.recovery);
                    costs.add(sc.sin_twd), costs.add(sc.cos_twd), costs.add(sc.sin_lat), costs.add(sc.cos_lat);
                    // Four values in five are whole degrees, the fifth keeps its fraction. The
                    // range of -180 to 180 is used for headings too, so boat_step also receives
                    // negative ones.
                    const double value = i % 5 == 0 ? twa(rng) : std::round(twa(rng));
                    const OrderKind m = mode(rng) == 1 ? OrderKind::Twa : OrderKind::Heading;
                    const uint8_t o = static_cast<uint8_t>(order(rng));
                    // Each length starts again from the same context sc; the steps are not
                    // chained. The range from 5 minutes to 3 hours is meant to include steps
                    // shorter and longer than many of the drawn penalties, which go up to 400 s.
                    for (double dt : {300.0, 600.0, 3600.0, 10800.0}) {
                        const StepOutcome out = boat_step(value, dt, ctx, sc, m, o);
                        steps.add(out.speed), steps.add(out.distance), steps.add(out.penalty_added), steps.add(out.penalized);
                        steps.add(out.factor), steps.add(out.dlat), steps.add(out.dlon), steps.add(out.manoeuvres);
                        steps.state(out.end);
                    }
                    // This hash depends on the wind source as well as on the step code. If
                    // source.big_game changed too, look there first.
                    const StepContext mid = midpoint_context(value, 3600, ctx, wind, sc, m, o, true);
                    mids.add(mid.twd), mids.add(mid.tws), mids.add(mid.sin_twd), mids.add(mid.cos_twd);
                    const auto sp = speeds_at(ctx, value, sc.tws, s.sail);
                    mids.add(sp.best_speed), mids.add(sp.current_speed), mids.add(sp.best_sail);
                }
            }
    print("step.costs", costs);
    print("step.boat_step", steps);
    print("step.midpoint", mids);
}

void route_result(const char* name, const WindSource& wind, int threads) {
    // The limit holds for as long as this object lives, so it must stay in scope until the search
    // is done.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    const auto clock = std::chrono::steady_clock::now();
    // The job is built inside the timed span, unlike in time_one_day, so the seconds printed here
    // include it.
    auto r = route_task(nullptr, nullptr, transatlantic(wind));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
    if (!r) {
        std::printf("%s failed: %s\n", name, r.error().to_string().c_str());
        return;
    }
    const RouteResult& res = r->main;
    Hash fronts, points;
    // Points are hashed in the order they are stored, with their parent links, so a search that
    // found the same points in another order would still give another fingerprint. This is what
    // makes the comparison between thread counts strict.
    for (const Front& f : res.fronts) {
        fronts.add(f.time);
        for (const FrontPoint& p : f.points) {
            fronts.add(p.lat), fronts.add(p.lon), fronts.add(p.twa), fronts.add(p.parent), fronts.add(p.heading), fronts.add(p.orders);
            fronts.add(p.speed), fronts.add(p.twd), fronts.add(p.tws), fronts.add(p.charged), fronts.add(p.penalty), fronts.add(p.stamina);
            fronts.add(p.extent), fronts.add(p.reach), fronts.add(p.pass_offset), fronts.add(p.sector), fronts.add(p.window_orders);
            fronts.add(p.manoeuvres), fronts.add(p.target), fronts.add(p.sail), fronts.add(p.steer), fronts.add(p.side);
        }
    }
    for (const RoutePoint& p : res.points) {
        points.add(p.t), points.add(p.lat), points.add(p.lon), points.add(p.heading), points.add(p.twa), points.add(p.speed);
        points.add(p.twd), points.add(p.tws), points.add(p.charged), points.add(p.penalty), points.add(p.stamina);
        points.add(p.manoeuvres), points.add(p.sail), points.add(p.steer), points.add(p.side);
    }
    for (const MarkPass& m : res.passes) points.add(m.index), points.add(m.time);
    points.state(res.final_state);
    points.add(res.start), points.add(res.end), points.add(res.to_go), points.add(res.best_index);
    // %a prints the end time exactly, so a change in its last bit is visible where the hours would
    // round it away. The average divides by the fronts after the first: 2,400 nodes in 25 fronts
    // give 100. The bracketed time and thread count naturally vary between runs.
    std::printf("%s: %s after %.6f h (end %a), %zu fronts, %.3f points per front, %llu nodes, %llu boat steps [%.2f s on %d threads]\n",
                name, std::string(end_reason_name(res.end_reason)).c_str(), (res.end - res.start) / 3600, res.end,
                res.fronts.size(), static_cast<double>(res.nodes) / std::max<double>(1, static_cast<double>(res.fronts.size()) - 1),
                (unsigned long long)res.nodes, (unsigned long long)res.candidates, seconds, threads);
    std::string fn = std::string(name) + ".fronts", pn = std::string(name) + ".points";
    print(fn.c_str(), fronts);
    print(pn.c_str(), points);
}

}  // namespace

// The first day of the course (or its first `hours`), best of three: a steadier figure than the
// whole search on a machine that is not idle, and short enough to profile.
void time_one_day(int threads, int hours) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        RouteJob job = transatlantic(game_wind());
        // Cuts the search off by time: 24 hours set the end 86,400 s after the start.
        job.request.end = job.request.start.time + 3600.0 * hours;
        const auto clock = std::chrono::steady_clock::now();
        // The job and its wind are ready before this point, so neither the clock nor the
        // instrumentation counts them.
        CALLGRIND_START_INSTRUMENTATION;
        auto r = route_task(nullptr, nullptr, job);
        CALLGRIND_STOP_INSTRUMENTATION;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
        if (!r) std::abort();
        // Keeps the shortest time, because other load on the machine can slow a search but not
        // speed it up.
        best = std::min(best, seconds);
        // The cost per step is elapsed time over boat steps: 2 s for 20 million steps is 100 ns.
        // With several threads it is still elapsed time, so it falls as threads are added and is
        // comparable only at the same count.
        std::printf("%d hours on %d threads: %.3f s, %llu boat steps (%.1f ns each)\n", hours, threads, seconds,
                    (unsigned long long)r->main.candidates, seconds * 1e9 / static_cast<double>(r->main.candidates));
    }
    std::printf("best %.3f s\n", best);
}

constexpr const char* kUsage =
    "usage: bench_route_identity [quick | time [N [H]] | route [N]]\n"
    "  (nothing)      every fingerprint, one line each\n"
    "  quick          without the two transatlantic searches\n"
    "  time [N [H]]   times the first day (or H hours) of the course on N threads (1)\n"
    "  route N        only the two transatlantic searches, on N threads (the thread count must not\n"
    "                 change their fingerprints)\n";

int usage_error(const char* arg) {
    std::fprintf(stderr, "bench_route_identity: unknown argument %s\n%s", arg, kUsage);
    return 2;
}

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Line buffering makes each fingerprint appear as soon as it is ready, even through a pipe.
    // setvbuf has to come before any other use of the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool threaded = mode == "time" || mode == "route";
    // Without a mode the two searches run on one thread; `route` uses 8 unless told otherwise.
    // Comparing the two outputs therefore checks that the thread count does not alter the route.
    int threads = mode == "route" ? 8 : 1;
    if (threaded && argc > 2) {
        const std::string_view n = argv[2];
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), threads);
        // The whole argument must be a number: "8x" stops before its end and is refused, as are
        // "0" and a value too large for an int.
        if (ec != std::errc() || end != n.data() + n.size() || threads < 1) return usage_error(argv[2]);
    }
    int hours = 24;
    if (mode == "time" && argc > 3) {
        const std::string_view h = argv[3];
        auto [end, ec] = std::from_chars(h.data(), h.data() + h.size(), hours);
        if (ec != std::errc() || end != h.data() + h.size() || hours < 1) return usage_error(argv[3]);
    }
    // The limits include the program name, so argv[max_args] is the first argument too many:
    // `quick 3` has argc 3 against a limit of 2, and the message names "3".
    const int max_args = mode == "time" ? 4 : threaded ? 3 : 2;
    if (argc > max_args) return usage_error(argv[max_args]);
    if (mode == "time") {
        time_one_day(threads, hours);
        return 0;
    }
    // Checked before any work starts, so a mistyped mode fails at once instead of after minutes of
    // hashing.
    if (!threaded && !mode.empty() && mode != "quick") return usage_error(argv[1]);
    if (!threaded) {
        // Goes from the lookups up to the steps and then the whole searches, so the first line
        // that differs is usually the best place to start looking.
        boat_lookups();
        wind_lookups();
        step_lookups();
        if (mode == "quick") return 0;
    }
    route_result("route.game", game_wind(), threads);
    // Repeats the course on the single run through from_run, which separates a change in the
    // search itself from one in the game's wind.
    static const WindSource one_run = WindSource::from_run(the_run());
    route_result("route.one_run", one_run, threads);
    return 0;
}
