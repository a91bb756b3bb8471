#include "route/step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "boat/options.h"
#include "boat/rules.h"
#include "fixtures.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::route::testing;

namespace {

constexpr uint16_t kSails = boat::kLight | boat::kHeavy | boat::kReach;
const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
const double t00 = c00.unix_f64();

BoatContext context(uint16_t options = kSails, uint32_t rules = rules_word(0, true, false, true), bool tables = true) {
    return BoatContext::make(imoca(), options, rules, tables);
}

BoatState state(double twa, uint8_t side, uint8_t sail = 1) {
    BoatState s;
    s.time = t00;
    s.lat = 10;
    s.lon = -20;
    s.heading = norm360(-twa);
    s.twa = twa;
    s.sail = sail;
    s.side = side;
    s.stamina = 80;
    return s;
}

// Exactly equal, or within `tol` where a time is rebuilt from the epoch seconds.
void expect_same(const StepOutcome& a, const StepOutcome& b, double tol = 0) {
    EXPECT_NEAR(a.speed, b.speed, tol);
    EXPECT_NEAR(a.distance, b.distance, tol);
    EXPECT_NEAR(a.penalty_added, b.penalty_added, tol);
    EXPECT_NEAR(a.penalized, b.penalized, tol);
    EXPECT_NEAR(a.factor, b.factor, tol);
    EXPECT_NEAR(a.dlat, b.dlat, tol);
    EXPECT_NEAR(a.dlon, b.dlon, tol);
    if (tol == 0) {
        EXPECT_EQ(a.end, b.end);
    }
    EXPECT_NEAR(a.end.lat, b.end.lat, tol);
    EXPECT_NEAR(a.end.stamina, b.end.stamina, tol);
    EXPECT_EQ(a.end.sail, b.end.sail);
    EXPECT_EQ(a.manoeuvres, b.manoeuvres);
}

}  // namespace

TEST(BoatContext, Make) {
    BoatContext c = context(boat::kReach | boat::kAutosail, rules_word(1, true, true, false));
    EXPECT_EQ(c.gybe_rule, 1);
    EXPECT_TRUE(c.cap_max_speed);
    EXPECT_TRUE(c.fixed_penalties);
    EXPECT_EQ(c.stamina, 0);
    EXPECT_EQ(rules_word(1, true, true, false), 0x010101u);
    EXPECT_EQ(c.allowed_sails, 3 + 16);
    EXPECT_EQ(context(boat::kLight).allowed_sails, 3 + 72);
    EXPECT_EQ(context(boat::kHeavy).allowed_sails, 3 + 36);
    EXPECT_EQ(context(kSails).allowed_sails, 127);
    EXPECT_EQ(c.change_tolerance, static_cast<double>(imoca()->change_above));
    EXPECT_TRUE(c.use_tables);
    EXPECT_TRUE(c.table && c.sail_table);
    BoatContext plain = context(kSails, 0, false);
    EXPECT_FALSE(plain.use_tables);
    EXPECT_FALSE(plain.table || plain.sail_table);
}

TEST(BoatStep, TackAndGybeRules) {
    struct Case {
        double from, to;
        uint8_t turn_rule, end_angle_rule;
    };
    for (Case c : std::vector<Case>{{-45, 45, kTack, kTack},
                                    {-150, 150, kGybe, kGybe},
                                    {-60, 100, kTack, kGybe},
                                    {-120, 80, kGybe, kTack},
                                    {-45, -60, 0, 0},
                                    {-45, 0, 0, 0},      // head to wind: the side stays
                                    {-150, 180, 0, 0}})  // dead downwind: the side stays
        for (uint8_t rule : {0, 1}) {
            BoatContext ctx = context(kSails, rules_word(rule, true, false, true));
            StepContext sc = manoeuvre_costs_at(ctx, state(c.from, 0), 0, 15);
            StepOutcome o = boat_step(c.to, 600, ctx, sc, OrderKind::Twa, kSailKeep);
            EXPECT_EQ(o.manoeuvres, rule == 1 ? c.turn_rule : c.end_angle_rule) << c.from << " to " << c.to << " rule " << int(rule);
            uint8_t side = c.to > 0 && c.to < 180 ? 1 : c.to < 0 ? 0 : 0;
            EXPECT_EQ(o.end.side, side);
            EXPECT_EQ(o.end.twa, c.to);
            EXPECT_EQ(o.end.heading, norm360(-c.to));
        }
    // A heading order resolves to the same angle and manoeuvre.
    BoatContext ctx = context();
    StepContext sc = manoeuvre_costs_at(ctx, state(-45, 0), 200, 15);
    StepOutcome o = boat_step(155, 600, ctx, sc, OrderKind::Heading, kSailKeep);
    EXPECT_EQ(o.end.twa, 45);
    EXPECT_EQ(o.manoeuvres, kTack);
    // Not a number: no side, no manoeuvre, nothing turned into an integer.
    StepOutcome n = boat_step(std::numeric_limits<double>::quiet_NaN(), 600, ctx, sc, OrderKind::Twa, kSailKeep);
    EXPECT_EQ(n.manoeuvres, 0);
    EXPECT_EQ(n.end.side, 0);
}

TEST(BoatStep, SailOrders) {
    // Without options only the Jib and the Spi may be set.
    BoatContext ctx = context(0);
    ctx.change_tolerance = 1000;  // no automatic change among allowed sails
    StepContext code0 = manoeuvre_costs_at(ctx, state(60, 1, 5), 0, 15);
    StepOutcome o = boat_step(60, 600, ctx, code0, OrderKind::Twa, kSailAuto);
    SpeedsAt sp = speeds_at(ctx, 60, 15, 5);
    EXPECT_NE(o.end.sail, 5);  // a sail the options do not allow goes at once, whatever the tolerance
    EXPECT_EQ(o.end.sail, sp.best_sail);
    EXPECT_EQ(o.speed, sp.best_speed);
    EXPECT_EQ(o.manoeuvres, kSailChange);

    // The Jib downwind is slower than the Spi: kept under a high tolerance, left under the boat's own.
    StepContext jib = manoeuvre_costs_at(ctx, state(150, 1, 1), 0, 15);
    SpeedsAt down = speeds_at(ctx, 150, 15, 1);
    ASSERT_EQ(down.best_sail, 2);
    ASSERT_GT(down.best_speed, down.current_speed);
    EXPECT_EQ(boat_step(150, 600, ctx, jib, OrderKind::Twa, kSailAuto).end.sail, 1);
    ctx.change_tolerance = 1;
    StepOutcome changed = boat_step(150, 600, ctx, jib, OrderKind::Twa, kSailAuto);
    EXPECT_EQ(changed.end.sail, 2);
    EXPECT_EQ(changed.manoeuvres, kSailChange);
    // Keep: the current sail at its own speed.
    StepOutcome kept = boat_step(150, 600, ctx, jib, OrderKind::Twa, kSailKeep);
    EXPECT_EQ(kept.end.sail, 1);
    EXPECT_EQ(kept.speed, down.current_speed);
    EXPECT_EQ(kept.manoeuvres, 0);
    // A sail order sets that sail at its speed.
    StepOutcome spi = boat_step(150, 600, ctx, jib, OrderKind::Twa, 2);
    EXPECT_EQ(spi.end.sail, 2);
    EXPECT_EQ(spi.speed, down.best_speed);
    EXPECT_EQ(spi.manoeuvres, kSailChange);
    EXPECT_EQ(boat_step(150, 600, ctx, jib, OrderKind::Twa, 1).manoeuvres, 0);
}

TEST(BoatStep, SpeedsFromTablesAndPolarAgree) {
    BoatContext tables = context();
    BoatContext polar = context(kSails, rules_word(0, true, false, true), false);
    for (double twa : {40.0, -90.0, 135.0, 170.0})
        for (double tws : {6.0, 15.0, 28.0}) {
            SpeedsAt a = speeds_at(tables, twa, tws, 1), b = speeds_at(polar, twa, tws, 1);
            EXPECT_EQ(a.best_sail, b.best_sail) << twa << " " << tws;
            EXPECT_NEAR(a.best_speed, b.best_speed, 1e-3) << twa << " " << tws;
            EXPECT_NEAR(a.current_speed, b.current_speed, 1e-3) << twa << " " << tws;
        }
    // Folded angles and odd inputs stay on the table.
    EXPECT_EQ(speeds_at(tables, -200, 15, 1).best_speed, speeds_at(tables, 160, 15, 1).best_speed);
    SpeedsAt nan = speeds_at(tables, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1);
    EXPECT_GE(nan.best_sail, 1);
    EXPECT_EQ(speeds_at(tables, 90, 15, 0).current_speed, 0);
    EXPECT_EQ(speeds_at(polar, 90, 15, 9).current_speed, 0);
}

TEST(BoatStep, CombinedPenaltiesAndStamina) {
    BoatContext ctx = context();
    StepContext sc = manoeuvre_costs_at(ctx, state(-45, 0, 1), 0, 15);
    sc.tack = {100, 0.6};
    sc.sail_change = {50, 0.8};
    sc.stamina_tack = 10;
    sc.stamina_sail = 5;
    sc.recovery = 0.001;
    StepOutcome o = boat_step(45, 600, ctx, sc, OrderKind::Twa, 2);
    EXPECT_EQ(o.manoeuvres, kTack | kSailChange);
    EXPECT_EQ(o.penalty_added, 150);
    EXPECT_EQ(o.factor, 0.6);
    EXPECT_EQ(o.penalized, 150);
    EXPECT_NEAR(o.distance, (450 + 0.6 * 150) * o.speed / 3600, 1e-12);
    EXPECT_EQ(o.end.penalty, 0);
    EXPECT_EQ(o.end.factor, 1);
    EXPECT_NEAR(o.end.stamina, 80 - 15 + 0.6, 1e-12);

    // A penalty still running keeps the smaller factor and adds up.
    sc.start.penalty = 30;
    sc.start.factor = 0.5;
    StepOutcome more = boat_step(45, 60, ctx, sc, OrderKind::Twa, 2);
    EXPECT_EQ(more.factor, 0.5);
    EXPECT_EQ(more.penalized, 60);  // the step is shorter than the penalty left
    EXPECT_EQ(more.end.penalty, 120);
    EXPECT_EQ(more.end.factor, 0.5);
    EXPECT_NEAR(more.distance, 0.5 * 60 * more.speed / 3600, 1e-12);

    // A factor that is not a number keeps the one in force.
    sc.start.penalty = 0;
    sc.tack = {100, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(boat_step(45, 600, ctx, sc, OrderKind::Twa, kSailKeep).factor, 1);
}

TEST(BoatStep, PenaltyRemainderAndStaminaBounds) {
    BoatContext ctx = context();
    StepContext sc = manoeuvre_costs_at(ctx, state(60, 1), 0, 15);
    sc.start.penalty = 600 + 1e-9;
    sc.start.factor = 0.7;
    StepOutcome dropped = boat_step(60, 600, ctx, sc, OrderKind::Twa, kSailKeep);
    EXPECT_EQ(dropped.end.penalty, 0);
    EXPECT_EQ(dropped.end.factor, 1);
    EXPECT_EQ(dropped.factor, 0.7);
    sc.start.penalty = 600 + 3e-9;
    StepOutcome kept = boat_step(60, 600, ctx, sc, OrderKind::Twa, kSailKeep);
    EXPECT_GT(kept.end.penalty, 0);
    EXPECT_EQ(kept.end.factor, 0.7);

    // Recovery never lifts stamina above 100.
    sc.start.penalty = 0;
    sc.start.stamina = 99.99;
    sc.recovery = 1;
    EXPECT_EQ(boat_step(60, 600, ctx, sc, OrderKind::Twa, kSailKeep).end.stamina, 100);
    // A manoeuvre never leaves stamina below 0 before the recovery.
    StepContext tack = manoeuvre_costs_at(ctx, state(-45, 0), 0, 15);
    tack.start.stamina = 3;
    tack.stamina_tack = 10;
    tack.recovery = 0.001;
    EXPECT_NEAR(boat_step(45, 600, ctx, tack, OrderKind::Twa, kSailKeep).end.stamina, 0.6, 1e-12);
}

TEST(BoatStep, Position) {
    BoatContext ctx = context();
    // East along the equator.
    BoatState s = state(-90, 0);
    s.lat = 0;
    s.lon = 179.9;
    StepContext sc = manoeuvre_costs_at(ctx, s, 0, 15);
    StepOutcome east = boat_step(90, 3600, ctx, sc, OrderKind::Heading, kSailKeep);
    EXPECT_NEAR(east.end.lat, 0, 1e-12);
    EXPECT_GT(east.end.lon, 180);  // not wrapped
    EXPECT_NEAR(haversine_nm(s.lat, s.lon, east.end.lat, east.end.lon), east.distance, 1e-9);
    EXPECT_NEAR(east.distance, east.speed, 1e-12);
    EXPECT_EQ(east.end.time, s.time + 3600);

    // The angle form and the heading form of one course meet at one point; on the tenth-degree grid the
    // angle's sine comes from the table, off it from the library.
    for (double twa : {-37.3, 37.35, 122.0}) {
        StepContext w = manoeuvre_costs_at(ctx, state(twa, twa > 0), 200, 15);
        StepOutcome a = boat_step(twa, 1800, ctx, w, OrderKind::Twa, kSailKeep);
        StepOutcome h = boat_step(norm360(200 - twa), 1800, ctx, w, OrderKind::Heading, kSailKeep);
        EXPECT_NEAR(a.end.lat, h.end.lat, 1e-12) << twa;
        EXPECT_NEAR(a.end.lon, h.end.lon, 1e-12) << twa;
        EXPECT_NEAR(haversine_nm(w.start.lat, w.start.lon, a.end.lat, a.end.lon), a.distance, 1e-6) << twa;
    }

    // A long step at a high latitude follows the sphere closely.
    BoatState north = state(60, 1);
    north.lat = 60;
    StepContext nc = manoeuvre_costs_at(ctx, north, 0, 20);
    StepOutcome ne = boat_step(45, 3 * 3600, ctx, nc, OrderKind::Heading, kSailKeep);
    EXPECT_NEAR(haversine_nm(north.lat, north.lon, ne.end.lat, ne.end.lon), ne.distance, 1e-3);
    EXPECT_NEAR(initial_bearing(north.lat, north.lon, ne.end.lat, ne.end.lon), 45, 0.5);

    // Toward the pole the latitude stops at 89.9.
    BoatState pole = state(180, 1);
    pole.lat = 89.85;
    StepContext pc = manoeuvre_costs_at(ctx, pole, 180, 20);
    StepOutcome p = boat_step(0, 3 * 3600, ctx, pc, OrderKind::Heading, kSailKeep);
    EXPECT_NEAR(p.end.lat, 89.9, 1e-9);
}

TEST(ManoeuvreCosts, FromTheRules) {
    const boat::Boat& b = *imoca();
    BoatContext ctx = context(kSails, rules_word(0, true, false, false));
    BoatState s = state(60, 1);
    StepContext sc = manoeuvre_costs_at(ctx, s, 30, 17.3);
    EXPECT_EQ(sc.recovery, 0);
    EXPECT_EQ(sc.stamina_tack, 0);
    EXPECT_EQ(sc.stamina_gybe, 0);
    EXPECT_EQ(sc.stamina_sail, 0);
    for (int k = 0; k < 3; ++k) {
        boat::PenaltyRecord p = boat::Rules::penalty(b, static_cast<boat::ManeuverKind>(k), kSails, 17.3f, 80.0f);
        EXPECT_EQ(sc.penalty(k).seconds, static_cast<double>(p.seconds)) << k;
        EXPECT_EQ(sc.penalty(k).factor, static_cast<double>(p.speed)) << k;
        EXPECT_GT(sc.penalty(k).seconds, 0) << k;
    }
    EXPECT_EQ(sc.twd, 30);
    EXPECT_EQ(sc.tws, 17.3);
    EXPECT_NEAR(sc.sin_twd, 0.5, 1e-15);
    EXPECT_NEAR(sc.cos_lat, std::cos(10 * kDegToRad), 1e-15);
    EXPECT_EQ(sc.start, s);

    // Stamina on: the rules' costs times the wind factor and the boat's coefficient; recovery per second.
    BoatContext on = context();
    StepContext st = manoeuvre_costs_at(on, s, 30, 17.3);
    double wind = boat::Rules::wind_factor(*b.rules, kSails, static_cast<double>(17.3f));
    EXPECT_EQ(st.stamina_tack, static_cast<double>(static_cast<float>(b.rules->tack_cost * wind * b.stamina_coefficient)));
    EXPECT_GT(st.stamina_sail, 0);
    float minutes = static_cast<float>(boat::Rules::wind_blend(*b.rules, kSails, 17.3f));
    EXPECT_EQ(st.recovery, 1 / (static_cast<double>(minutes) * 60));
    // The furler changes only the sail change: its stamina cost and its penalty's seconds.
    StepContext fu = manoeuvre_costs_at(context(kSails | boat::kFurler), s, 30, 17.3);
    EXPECT_EQ(fu.stamina_tack, st.stamina_tack);
    EXPECT_EQ(fu.stamina_gybe, st.stamina_gybe);
    EXPECT_EQ(fu.stamina_sail, static_cast<double>(static_cast<float>(b.rules->sail_change_cost * wind *
                                                                      b.stamina_coefficient * b.rules->furler_cost)));
    ASSERT_NE(b.rules->furler_time, 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(fu.penalty(k).seconds, st.penalty(k).seconds) << k;
        EXPECT_EQ(fu.penalty(k).factor, st.penalty(k).factor) << k;
    }
    EXPECT_EQ(fu.penalty(2).seconds, static_cast<double>(static_cast<float>(st.penalty(2).seconds) *
                                                         static_cast<float>(b.rules->furler_time)));
    EXPECT_EQ(fu.penalty(2).factor, st.penalty(2).factor);
    // A calm is accepted.
    StepContext calm = manoeuvre_costs_at(on, s, 0, 0);
    EXPECT_TRUE(std::isfinite(calm.recovery));
    EXPECT_TRUE(std::isfinite(calm.tack.seconds));
}

TEST(ManoeuvreCosts, FixedPairs) {
    const boat::Boat& b = *imoca();
    BoatState s = state(60, 1);
    StepContext pro = manoeuvre_costs_at(context(kSails | boat::kWinch, rules_word(0, true, true, true)), s, 0, 12);
    StepContext std_ = manoeuvre_costs_at(context(kSails, rules_word(0, true, true, true)), s, 0, 12);
    for (int k = 0; k < 3; ++k) {
        const boat::ManeuverPenalty& m = b.penalties[static_cast<size_t>(k)];
        EXPECT_EQ(pro.penalty(k).seconds, static_cast<double>(m.pro_flat.seconds)) << k;
        EXPECT_EQ(pro.penalty(k).factor, static_cast<double>(m.pro_flat.ratio)) << k;
        EXPECT_EQ(std_.penalty(k).seconds, static_cast<double>(m.standard_flat.seconds)) << k;
        EXPECT_EQ(std_.penalty(k).factor, static_cast<double>(m.standard_flat.ratio)) << k;
    }
}

TEST(BoatStepParts, OnePartIsTheSingleStep) {
    BoatContext ctx = context();
    WindSource wind = WindSource::from_run(rotating_run(c00, 0, 10, 15));
    BoatState s = state(-50, 0);
    auto w = wind.sample(s.lat, s.lon, s.time);
    ASSERT_TRUE(w);
    StepContext sc = manoeuvre_costs_at(ctx, s, w->twd, w->tws);
    std::vector<StepPart> parts;
    struct Case {
        double dt, part;
        bool midpoint;
    };
    for (Case c : std::vector<Case>{{3600, 3600, false}, {600, 3600, true}, {600.000001, 600.000001, true}, {1800, 0, false}}) {
        auto p = boat_step_parts(50, c.dt, c.part, ctx, wind, sc, OrderKind::Twa, kSailAuto, c.midpoint, parts);
        ASSERT_TRUE(p);
        // The part's length is rebuilt from the end time, exact only for whole seconds.
        expect_same(p->outcome, boat_step(50, c.dt, ctx, sc, OrderKind::Twa, kSailAuto), c.dt == std::floor(c.dt) ? 0 : 1e-9);
        EXPECT_EQ(p->last_speed, p->outcome.speed);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].start, s);
        EXPECT_EQ(parts[0].sail_order, kSailAuto);
    }
}

TEST(BoatStepParts, PartsFollowTheWind) {
    BoatContext ctx = context();
    WindSource wind = WindSource::from_run(rotating_run(c00, 0, 10, 15));
    BoatState s = state(-50, 0);
    StepContext sc = manoeuvre_costs_at(ctx, s, wind.sample(s.lat, s.lon, s.time)->twd, 15);
    std::vector<StepPart> parts;
    parts.reserve(8);
    auto p = boat_step_parts(50, 3 * 3600, 3600, ctx, wind, sc, OrderKind::Twa, kSailKeep, false, parts);
    ASSERT_TRUE(p);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(p->outcome.manoeuvres, kTack);  // the first part tacks; the later ones hold the angle
    EXPECT_EQ(parts[1].outcome.manoeuvres, 0);
    EXPECT_EQ(parts[1].sail_order, kSailKeep);
    EXPECT_NEAR(parts[1].context.twd, 10, 0.05);  // sampled again an hour later
    EXPECT_NEAR(parts[2].context.twd, 20, 0.05);
    EXPECT_EQ(parts[2].start, parts[1].outcome.end);
    EXPECT_EQ(p->outcome.end, parts[2].outcome.end);
    EXPECT_NEAR(p->outcome.end.time, s.time + 3 * 3600, 1e-6);
    EXPECT_NEAR(p->outcome.distance, parts[0].outcome.distance + parts[1].outcome.distance + parts[2].outcome.distance, 1e-12);
    EXPECT_NEAR(p->outcome.dlon, parts[0].outcome.dlon + parts[1].outcome.dlon + parts[2].outcome.dlon, 1e-15);
    EXPECT_EQ(p->outcome.speed, parts[0].outcome.speed);
    EXPECT_EQ(p->last_speed, parts[2].outcome.speed);
    EXPECT_EQ(p->outcome.penalty_added, parts[0].outcome.penalty_added);
    // Each part holds the angle in its own wind: the heading turns with it.
    EXPECT_NEAR(parts[2].outcome.end.heading, norm360(20 - 50), 0.05);

    // Later parts sail with the automatic sail under the autosail option.
    BoatContext auto_ctx = context(kSails | boat::kAutosail);
    ASSERT_TRUE(boat_step_parts(50, 7200, 3600, auto_ctx, wind, sc, OrderKind::Twa, 3, false, parts));
    EXPECT_EQ(parts[0].sail_order, 3);
    EXPECT_EQ(parts[1].sail_order, kSailAuto);

    // A last part shorter than the others.
    ASSERT_TRUE(boat_step_parts(50, 5400, 3600, ctx, wind, sc, OrderKind::Twa, kSailKeep, false, parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_NEAR(parts[1].outcome.end.time - parts[1].start.time, 1800, 1e-6);
}

TEST(BoatStepParts, MidpointAndFailures) {
    BoatContext ctx = context();
    WindSource wind = WindSource::from_run(rotating_run(c00, 0, 10, 15, {0, 1}));
    BoatState s = state(-50, 0);
    StepContext sc = manoeuvre_costs_at(ctx, s, 0, 15);
    // The wind at the middle of the first part: 10 minutes on, 1.67 degrees veered.
    StepContext mid = midpoint_context(50, 1200, ctx, wind, sc, OrderKind::Twa, kSailKeep, true);
    EXPECT_NEAR(mid.twd, 10.0 / 6, 0.05);
    EXPECT_EQ(mid.start, sc.start);
    EXPECT_EQ(mid.tack, sc.tack);
    EXPECT_EQ(midpoint_context(50, 600, ctx, wind, sc, OrderKind::Twa, kSailKeep, true), sc);
    EXPECT_EQ(midpoint_context(50, 1200, ctx, wind, sc, OrderKind::Twa, kSailKeep, false), sc);
    // A calm or missing wind at the middle leaves the point's own wind.
    WindSource calm = WindSource::from_run(calm_patch_run(c00, 0, 15, -90, 90, -180, 180));
    EXPECT_EQ(midpoint_context(50, 1200, ctx, calm, sc, OrderKind::Twa, kSailKeep, true), sc);

    // In its three parts, with the wind prepared for the midpoint's time or for another time, it is the
    // same context.
    for (const WindSource* w : {&wind, &calm})
        for (double prepared_for : {s.time + 600, s.time + 601})
            for (double value : {50.0, -135.5, 250.0})
                for (OrderKind mode : {OrderKind::Twa, OrderKind::Heading}) {
                    const BoatState half = midpoint_state(value, 1200, ctx, sc, mode, kSailAuto);
                    EXPECT_EQ(half.time, s.time + 600);
                    StepContext parts_mid;
                    set_midpoint_wind(parts_mid, sc, midpoint_wind(w->at(prepared_for), half));
                    EXPECT_EQ(parts_mid, midpoint_context(value, 1200, ctx, *w, sc, mode, kSailAuto, true));
                    // The search's form: only the half step's end, the wind without the context, and the
                    // step in that wind, with the same bits.
                    const MidPosition at = midpoint_position(value, 1200, ctx, sc, mode, kSailAuto);
                    EXPECT_EQ(at.lat, half.lat);
                    EXPECT_EQ(at.lon, half.lon);
                    EXPECT_EQ(at.time, half.time);
                    wind::CornerCache cells;
                    const StepWind mid_wind = midpoint_step_wind(sc, midpoint_wind(w->at(prepared_for), at, cells));
                    EXPECT_EQ(with_wind(sc, mid_wind), parts_mid);
                    EXPECT_EQ(boat_step(value, 1800, ctx, sc, mid_wind, mode, kSailAuto).end,
                              boat_step(value, 1800, ctx, parts_mid, mode, kSailAuto).end);
                }

    // The run ends after an hour: the third part cannot be sampled.
    std::vector<StepPart> parts;
    auto p = boat_step_parts(50, 3 * 3600, 3600, ctx, wind, sc, OrderKind::Twa, kSailKeep, false, parts);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind, wind::WindLookupError::Kind::AfterLastLead);
    EXPECT_EQ(parts.size(), 2u);
}
