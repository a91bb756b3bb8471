/*
 * Checks a boat built from a small polar table: speeds between grid points, the choice of sail,
 * the foil ramp, the speed cap, sail-change advice, best angles and creation. The tests build
 * boats with make_boat, first changing the payload where the default speeds would not show the
 * rule. In speed_at a sail of 0 asks for the fastest allowed sail and 1 to 7 names one, while the
 * flag after it turns on the cap. Indices given to set_speed count from 0, so row 3 is twa 90 and
 * column 4 is tws 40.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "boat/boat.h"
#include "fixtures.h"

namespace orvane::boat {
namespace {

using namespace testing;

TEST(BoatLookup, FoldsAnglesAndTakesTheMagnitudeOfTheWind) {
    auto boat = make_boat(small_payload());
    auto at = [&](float twa, float tws) { return boat->speed_at(0, 0, false, twa, tws).speed; };
    float ref = at(120, 17);
    EXPECT_GT(ref, 0);
    // Port and starboard mirror each other, and full turns drop out: 240 is 360 - 120, 540 - 360
    // is 180, and -190 + 360 is 170. The folded angle stays within 0 to 180, the range of the twa
    // axis.
    EXPECT_EQ(at(-120, 17), ref);
    EXPECT_EQ(at(240, 17), ref);
    EXPECT_EQ(at(540, 17), at(180, 17));
    EXPECT_EQ(at(-190, 17), at(170, 17));
    EXPECT_EQ(at(75, -12), at(75, 12));
    EXPECT_EQ(Boat::fold_twa(-120), 120);
    EXPECT_EQ(Boat::fold_twa(540), 180);
    EXPECT_EQ(Boat::fold_twa(-190), 170);
}

TEST(BoatLookup, HoldsTheEndsOfTheAxes) {
    auto boat = make_boat(small_payload());
    // 40 kn is the last column: the speed at 40 × angle × (1 - 1/20).
    EXPECT_FLOAT_EQ(boat->speed_at(0, 1, false, 90, 55).speed, 38.0f);
    EXPECT_EQ(boat->speed_at(0, 1, false, 90, 55).speed, boat->speed_at(0, 1, false, 90, 40).speed);
    // A cell is named by its upper grid point, so the last of seven twa values gives index 6 with
    // the fraction at 1. The index is at least 1, which keeps index - 1 valid for the lower point.
    AxisCell c = Boat::locate(boat->twa, 180);
    EXPECT_EQ(c.index, 6u);
    EXPECT_EQ(c.frac, 1.0f);
    c = Boat::locate(boat->tws, 55);
    EXPECT_EQ(c.index, 4u);
    EXPECT_EQ(c.frac, 1.0f);
    // NaN lands at the bottom of the first cell, so a lookup still reads inside the table.
    c = Boat::locate(boat->tws, NAN);
    EXPECT_EQ(c.index, 1u);
    EXPECT_EQ(c.frac, 0.0f);
    // 45 lies between axis values 30 (index 1) and 60 (index 2): (45 - 30) / 30 = 0.5.
    c = Boat::locate(boat->twa, 45);
    EXPECT_EQ(c.index, 2u);
    EXPECT_FLOAT_EQ(c.frac, 0.5f);
}

// The cell is the one a scan for the first axis value above x finds, on the axis values themselves,
// next to them, between them and beyond both ends.
TEST(BoatLookup, AxisCellIsTheFirstValueAbove) {
    auto scan = [](const std::vector<float>& axis, float x) -> AxisCell {
        // NaN needs its own answer: each comparison with it is false, so the loop would run
        // through and return the top of the axis instead.
        if (std::isnan(x)) return {1, 0.0f};
        for (uint32_t i = 0; i < axis.size(); ++i)
            if (x < axis[i]) return i == 0 ? AxisCell{1, 0.0f} : AxisCell{i, (x - axis[i - 1]) / (axis[i] - axis[i - 1])};
        return {static_cast<uint32_t>(axis.size() - 1), 1.0f};
    };
    auto boat = make_boat(small_payload());
    // The zero-width cell between the two 1s must not be picked, as its fraction would divide by
    // zero. Below 1 the first value above is index 1; at 1 it is index 3, with fraction (1 - 1) /
    // 1.5 = 0.
    std::vector<float> repeated{0, 1, 1, 2.5f};  // a value twice, as two close doubles may become
    for (const std::vector<float>* axis : {&boat->twa, &boat->tws, &repeated}) {
        std::vector<float> xs{-1e30f, -1, -0.0f, 0, INFINITY, -INFINITY, 1e30f};
        // The nearest floats on both sides of each grid value catch a search that treats equality
        // differently from the scan: a value on the grid belongs to the cell above it.
        for (float a : *axis)
            for (float x : {a, std::nextafter(a, -1e9f), std::nextafter(a, 1e9f), a + 0.37f}) xs.push_back(x);
        for (float x : xs) {
            const AxisCell want = scan(*axis, x);
            const AxisCell got = Boat::locate(*axis, x);
            EXPECT_EQ(want.index, got.index) << x;
            EXPECT_EQ(want.frac, got.frac) << x;
        }
    }
}

TEST(BoatLookup, ZeroRowGivesTheJibAtRest) {
    auto boat = make_boat(small_payload());
    // At twa 0 the angle factor is 0, so all seven sails tie at speed 0 and the choice stays with
    // sail 1.
    SpeedSample s = boat->speed_at(kAllOptions, 0, false, 0, 25);
    EXPECT_EQ(s.sail, 1);
    EXPECT_EQ(s.speed, 0);
    EXPECT_EQ(s.vmg, 0);
}

TEST(BoatLookup, NegativeSpeedsAreNeverChosen) {
    PolarPayload p = small_payload();
    // twa 30 (row 1), tws 40 (column 4): every sail backwards except the Spi slightly less so.
    for (unsigned s = 1; s <= 7; ++s) set_speed(p, s, 1, 4, -0.3);
    // Sail 2 now has the highest value of the seven, yet it must lose: the search starts from sail
    // 1 at speed 0, and -0.1 does not beat that.
    set_speed(p, 2, 1, 4, -0.1);
    auto boat = make_boat(p);
    SpeedSample best = boat->speed_at(kAllOptions, 0, false, 30, 40);
    EXPECT_EQ(best.sail, 1);
    EXPECT_EQ(best.speed, 0);
    // A sail asked for by number skips the choice, so its negative table value comes back as it
    // stands.
    EXPECT_FLOAT_EQ(boat->speed_at(0, 2, false, 30, 40).speed, -0.1f);
    // One positive sail among negatives is chosen.
    set_speed(p, 6, 1, 4, 0.2);
    boat = make_boat(p);
    EXPECT_EQ(boat->speed_at(kHeavy, 0, false, 30, 40).sail, 6);
    EXPECT_EQ(boat->speed_at(0, 0, false, 30, 40).sail, 1);  // sail 6 needs heavy
}

TEST(BoatLookup, EqualSpeedsGoToTheLowerSail) {
    PolarPayload p = small_payload();
    // Both changed sails beat the 19 that sail 1 makes at twa 90 and tws 20, and kLight allows
    // both, so the tie alone decides.
    set_speed(p, 4, 3, 2, 25);
    set_speed(p, 7, 3, 2, 25);
    auto boat = make_boat(p);
    EXPECT_EQ(boat->speed_at(kLight, 0, false, 90, 20).sail, 4);
}

TEST(BoatLookup, ClampsAtTheTopSpeed) {
    PolarPayload p = small_payload();
    // The cap has no exact float form, so the checks against 27.01f also show that the clamped
    // result is the cap rounded to float.
    p.max_speed = 27.01;
    set_speed(p, 1, 3, 4, 30);
    set_speed(p, 1, 4, 4, 27.01);
    auto boat = make_boat(p);
    SpeedSample s = boat->speed_at(0, 1, true, 90, 40);
    EXPECT_EQ(s.speed, 27.01f);
    EXPECT_EQ(s.unclamped, 30.0f);
    EXPECT_TRUE(s.clamped);
    // A speed equal to the cap is not reported as clamped; the flag is set only when the cap
    // lowered the speed.
    s = boat->speed_at(0, 1, true, 120, 40);
    EXPECT_EQ(s.speed, 27.01f);
    EXPECT_FALSE(s.clamped);
    // Without the cap flag the table's 30 comes through, even though the boat has a top speed.
    s = boat->speed_at(0, 1, false, 90, 40);
    EXPECT_EQ(s.speed, 30.0f);
    EXPECT_FALSE(s.clamped);
    // The per-sail arrays count from 0, so sail 1 is at index 0.
    SailSpeeds all = boat->sail_speeds(0, true, 90, 40);
    EXPECT_EQ(all.speeds[0], 27.01f);
    EXPECT_EQ(all.unclamped[0], 30.0f);

    // small_payload sets no max_speed, so even 300 passes with the cap flag on.
    PolarPayload open = small_payload();
    set_speed(open, 1, 3, 4, 300);
    EXPECT_FALSE(make_boat(open)->speed_at(0, 1, true, 90, 40).clamped);
}

TEST(BoatFoils, RampBetweenTheBands) {
    auto boat = make_boat(small_payload());  // 1.084 over 70-140 (ramp 10) and 16-35 (ramp 5)
    EXPECT_FLOAT_EQ(boat->foil_factor(kFoil, 100, 25), 1.084f);
    // 65 is halfway up the ramp from 60 to 70, so half of the 0.084 gain applies: 1 + 0.084 × 0.5
    // = 1.042.
    EXPECT_FLOAT_EQ(boat->foil_factor(kFoil, 65, 25), 1.042f);
    // The angle and wind weights multiply: 13.5 is halfway from 11 to 16, so 1 + 0.084 × 0.5 × 0.5
    // = 1.021.
    EXPECT_FLOAT_EQ(boat->foil_factor(kFoil, 65, 13.5f), 1.021f);
    EXPECT_FLOAT_EQ(boat->foil_factor(kFoil, -100, -25), 1.084f);
    // The outer ends of the ramps already give no gain: 60 is 70 - 10, 150 is 140 + 10 and 40 is
    // 35 + 5.
    EXPECT_EQ(boat->foil_factor(kFoil, 60, 25), 1.0f);
    EXPECT_EQ(boat->foil_factor(kFoil, 100, 40), 1.0f);
    EXPECT_EQ(boat->foil_factor(kFoil, 150, 25), 1.0f);
    EXPECT_EQ(boat->foil_factor(kAllOptions & ~kFoil, 100, 25), 1.0f);
    EXPECT_EQ(boat->foil_factor(kFoil, NAN, 25), 1.0f);
    EXPECT_FLOAT_EQ(boat->speed_at(kFoil, 1, false, 100, 25).foil, 1.084f);
}

TEST(BoatOptions, OnlyHullAndFoilChangeSpeeds) {
    auto boat = make_boat(small_payload());
    float base = boat->speed_at(0, 1, false, 55, 17).speed;
    EXPECT_EQ(boat->speed_at(kHull, 1, false, 55, 17).speed, base * 1.003f);
    // Sail 1 is named in each call, so options that merely allow more sails cannot change the
    // result through the choice.
    for (Options o : {kLight, kHeavy, kReach, kWinch, kAutosail, kFurler, kJacket, kLounge})
        EXPECT_EQ(boat->speed_at(o, 1, false, 55, 17).speed, base) << o;
    SailSpeeds s = boat->sail_speeds(kAllOptions, false, 100, 25);
    EXPECT_EQ(s.allowed, 0x7f);
    EXPECT_FLOAT_EQ(s.foil, 1.084f);
    // Index 4 holds sail 5. The hull and foil factors are already in the unclamped value, as it
    // equals the uncapped speed_at with the same options.
    EXPECT_EQ(s.unclamped[4], boat->speed_at(kAllOptions, 5, false, 100, 25).speed);
}

TEST(BoatBestSail, FollowsTheAutosailTolerances) {
    // twa 90 (row 3), tws 20 (column 2): sail 2 makes 10 and sail 5 a little more.
    auto boat_with = [](double code0) {
        PolarPayload p = small_payload();
        for (unsigned s = 1; s <= 7; ++s) set_speed(p, s, 3, 2, 5);
        set_speed(p, 2, 3, 2, 10);
        set_speed(p, 5, 3, 2, code0);
        return make_boat(p);
    };
    // Changing sail needs a gain beyond the 1.014 tolerance: 10 × 1.014 = 10.14, and 10.15 is
    // above it. The sail counts as bad only beyond 10 × 1.02 = 10.2, so here it changes without
    // being bad.
    SailAdvice a = boat_with(10.15)->best_sail(2, kReach, false, 90, 20);
    EXPECT_EQ(a.best, 5);
    EXPECT_EQ(a.sail, 5);
    EXPECT_TRUE(a.changed);
    EXPECT_FALSE(a.bad);
    EXPECT_FLOAT_EQ(a.current_speed, 10);
    EXPECT_FLOAT_EQ(a.best_speed, 10.15f);

    // 10.1 is below 10.14, so sail 2 stays up while best still names the faster sail 5.
    a = boat_with(10.1)->best_sail(2, kReach, false, 90, 20);
    EXPECT_EQ(a.sail, 2);
    EXPECT_EQ(a.best, 5);
    EXPECT_FALSE(a.changed);
    EXPECT_FALSE(a.bad);

    // 10.3 passes both limits, 10.14 and 10.2.
    a = boat_with(10.3)->best_sail(2, kReach, false, 90, 20);
    EXPECT_EQ(a.sail, 5);
    EXPECT_TRUE(a.changed);
    EXPECT_TRUE(a.bad);

    // With no options sail 5 is not allowed, so its current speed counts as 0 and it is bad
    // whatever the tolerances. The choice falls to sail 2, which makes 10 against 5 for sail 1.
    a = boat_with(10.15)->best_sail(5, 0, false, 90, 20);
    EXPECT_EQ(a.sail, 2);
    EXPECT_TRUE(a.changed);
    EXPECT_TRUE(a.bad);
    EXPECT_EQ(a.current_speed, 0);

    // A current sail of 0 means none is set: the best one is taken, and this does not count as a
    // change.
    a = boat_with(10.15)->best_sail(0, kReach, false, 90, 20);
    EXPECT_EQ(a.sail, 5);
    EXPECT_FALSE(a.changed);
    EXPECT_EQ(a.current_speed, a.best_speed);

    a = boat_with(10.15)->best_sail(5, kReach, false, 90, 20);
    EXPECT_EQ(a.sail, 5);
    EXPECT_FALSE(a.changed || a.bad);

    // At twa 0 no sail moves, so best falls back to sail 1 as in speed_at.
    a = boat_with(10.15)->best_sail(2, kReach, false, 0, 20);
    EXPECT_EQ(a.best, 1);
    EXPECT_EQ(a.best_speed, 0);
}

TEST(BoatPolarCurve, CalmHasNoUpwindOrDownwind) {
    auto boat = make_boat(small_payload());
    // With no wind nothing beats the starting values, so the angles stay at the ends of the range:
    // 0 for top and upwind, 180 for downwind.
    Optimum o = boat->polar_curve(kAllOptions, false, 0);
    EXPECT_EQ(o.top_twa, 0);
    EXPECT_EQ(o.top_speed, 0);
    EXPECT_EQ(o.upwind_twa, 0);
    EXPECT_EQ(o.upwind_vmg, 0);
    EXPECT_EQ(o.downwind_twa, 180);
    EXPECT_EQ(o.downwind_vmg, 0);
    EXPECT_EQ(o.top_sail, 1);
    EXPECT_EQ(o.upwind_sail, 1);
    EXPECT_EQ(o.downwind_sail, 1);
}

TEST(BoatPolarCurve, FindsTopAndVmgAngles) {
    auto boat = make_boat(small_payload());
    Optimum o = boat->polar_curve(0, false, -20);
    // The result keeps the wind as passed, sign included, although the speeds are looked up for
    // 20.
    EXPECT_EQ(o.tws, -20);
    EXPECT_FLOAT_EQ(o.top_twa, 90);  // the angle factor peaks at 90
    // Sail 1 at 20 kn and angle factor 1 makes 20 × 0.95 = 19.
    EXPECT_FLOAT_EQ(o.top_speed, 19);
    EXPECT_EQ(o.top_sail, 1);
    EXPECT_GT(o.upwind_vmg, 0);
    EXPECT_LT(o.upwind_twa, 90);
    EXPECT_GT(o.downwind_twa, 90);
    // Downwind vmg is stored as a positive magnitude, so it can be compared like the upwind one.
    EXPECT_GT(o.downwind_vmg, 0);
    SpeedSample at_up = boat->speed_at(0, 0, false, o.upwind_twa, 20);
    // Exact equality on purpose: the curve must give the same float as a lookup at the angle it
    // reports.
    EXPECT_EQ(at_up.vmg, o.upwind_vmg);
}

TEST(BoatCreate, PenaltyFormsAndDefaults) {
    PolarPayload p = small_payload();
    // Losing one wind limit is enough to make the boat legacy, yet wind_low still reads 10, so a
    // fallback fills it in.
    p.winch.lws.reset();
    p.winch.tack.std_timer_sec = 250;
    p.winch.gybe.pro_timer_sec.reset();
    p.winch.gybe.pro_ratio.reset();
    auto boat = make_boat(p);
    EXPECT_TRUE(boat->legacy);
    EXPECT_EQ(boat->wind_low, 10);
    EXPECT_EQ(boat->wind_high, 30);
    EXPECT_EQ(boat->penalties[0].standard_flat.seconds, 250);
    EXPECT_EQ(boat->penalties[0].standard_flat.ratio, 0.5f);
    // Without its own pro timer the gybe gets 300 and 0.5, the values of its standard timer, not
    // the 75 that the fixture gives as pro timer. Penalties are held in the order tack, gybe, sail
    // change.
    EXPECT_EQ(boat->penalties[1].pro_flat.seconds, 300);
    EXPECT_EQ(boat->penalties[1].pro_flat.ratio, 0.5f);

    PolarPayload q = small_payload();
    // Wind limits and standard curves are still there, so the payload counts as current, and that
    // form needs the pro curves too.
    q.winch.gybe.pro.reset();
    auto r = Boat::create(entry_for(q), q, nullptr, v2_rules());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "current format without std and pro timers");

    PolarPayload bad = small_payload();
    // create refuses what the payload validation refuses and passes on its message.
    bad.global_speed_ratio = -1;
    r = Boat::create(entry_for(bad), bad, nullptr, v2_rules());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "globalSpeedRatio must be positive");
}

TEST(BoatCreate, KeepsTheNumbersOfThePayload) {
    PolarPayload p = small_payload();
    // The unchanged table peaks at 40 × 0.95 = 38, so 41.5 must become the table's maximum.
    set_speed(p, 3, 2, 1, 41.5);
    auto boat = make_boat(p);
    EXPECT_EQ(boat->table_max, 41.5f);
    EXPECT_EQ(boat->polar_id, 4u);
    // The points are 0, min - merge, min, max, max + merge and infinity: 70 - 10 = 60 and 140 + 10
    // = 150 for the angle, 16 - 5 = 11 and 35 + 5 = 40 for the wind.
    EXPECT_EQ(boat->foil_twa_points, (std::array<float, 6>{0, 60, 70, 140, 150, INFINITY}));
    EXPECT_EQ(boat->foil_tws_points, (std::array<float, 6>{0, 11, 16, 35, 40, INFINITY}));
    EXPECT_EQ(boat->penalties[2].pro.low_seconds, 336);
    EXPECT_EQ(boat->penalties[2].pro.ratio, 0.7f);
    EXPECT_FALSE(boat->legacy);
    // Polar id 4 maps to 1.2 in the v2 rules that make_boat uses by default.
    EXPECT_EQ(boat->stamina_coefficient, 1.2f);
    EXPECT_EQ(boat->coefficient_source, "polarId");
    EXPECT_TRUE(boat->coefficient_known);
    // The grids are sorted by sail id whatever the payload's order.
    std::swap(p.sails[0], p.sails[6]);
    auto swapped = make_boat(p);
    EXPECT_EQ(swapped->grids, boat->grids);
}

}  // namespace
}  // namespace orvane::boat
