/*
 * Checks the calculations behind the game rules, from lookup tables up to the seconds a maneuver
 * costs. The tests build PointTable objects, turn version-1 and version-2 file records into Rules,
 * and then ask those rules for coefficients, penalties and stamina effects. The file records,
 * ready-made rules and a small boat come from the shared fixtures, and a test changes its own copy
 * before use. Most expected numbers can be worked out by hand from the tables asserted in the two
 * shipped-rules tests, so a change to those tables also moves the results further down.
 */
#include <gtest/gtest.h>

#include <functional>

#include "boat/boat.h"
#include "boat/rules.h"
#include "fixtures.h"

namespace orvane::boat {
namespace {

using namespace testing;
using Points = std::vector<std::pair<double, double>>;

// Reduces a result to text, with "ok" for success, so that both outcomes can be compared in one
// line.
std::string fault_of(const core::Result<PointTable>& r) { return r ? "ok" : r.error().to_string(); }

// A table needs a point, finite numbers and distinct abscissas. The messages list the whole table,
// so they also show the state it was in when the check failed.
TEST(PointTable, BuildsAndRefuses) {
    EXPECT_EQ(fault_of(PointTable::from_points({})), "a table needs at least one point");
    EXPECT_EQ(fault_of(PointTable::from_points({{0, 1}, {10, NAN}})),
              "a table point is not a finite number: [(0.0, 1.0), (10.0, NaN)]");
    // The points appear in sorted order, which means that duplicates are looked for after sorting,
    // when equal abscissas are neighbours.
    EXPECT_EQ(fault_of(PointTable::from_points({{20, 1.5}, {10, 1.2}, {20, 2}})),
              "two points of a table share an abscissa: [(10.0, 1.2), (20.0, 1.5), (20.0, 2.0)]");
    // These keys differ as text but are the same number, so they clash once parsed.
    EXPECT_EQ(fault_of(PointTable::from_object({{"10", 1}, {"10.0", 2}})),
              "two points of a table share an abscissa: [(10.0, 1.0), (10.0, 2.0)]");
    // "inf" does parse as a number and is stopped by the finite check, while "ten" below fails at
    // parsing. Hence the two different messages.
    EXPECT_EQ(fault_of(PointTable::from_object({{"inf", 1}})), "a table point is not a finite number: [(inf, 1.0)]");
    EXPECT_EQ(fault_of(PointTable::from_object({{"ten", 1}})), "table key \"ten\" is not a number: invalid float literal");
    EXPECT_EQ(fault_of(PointTable::from_object({})), "a table needs at least one point");
    // Keys may have spaces around them, a sign, an exponent or no digit before the point. "+2.5e1"
    // is 25, and the result is ordered by number.
    auto spaced = PointTable::from_object({{" 10 ", 1}, {"+2.5e1", 3}, {"-.5", 0}});
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->points(), (Points{{-0.5, 0}, {10, 1}, {25, 3}}));
    // Keys are visited in text order: "100" before "20", sorted afterwards.
    auto t = PointTable::from_object({{"100", 0.5}, {"20", 1}});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->points(), (Points{{20, 1}, {100, 0.5}}));
}

// Between two points the value follows a straight line: 5 is halfway from (0, 1) to (10, 1.2),
// which gives 1.1. Outside the table the nearest end value holds.
TEST(PointTable, InterpolatesAndHoldsItsEnds) {
    auto t = *PointTable::from_points({{0, 1}, {10, 1.2}, {20, 1.5}, {30, 2}});
    EXPECT_DOUBLE_EQ(t.at(5), 1.1);
    EXPECT_DOUBLE_EQ(t.at(-5), 1);
    EXPECT_DOUBLE_EQ(t.at(40), 2);
    // NaN lies neither inside nor below the table and gets the last value, 2, so it doesn't spread
    // into later sums.
    EXPECT_DOUBLE_EQ(t.at(NAN), 2);
    EXPECT_DOUBLE_EQ(t.at(25), 1.75);
    auto one = *PointTable::from_points({{3, 7}});
    // With a single point there is no segment to interpolate on, and its value holds everywhere.
    for (double x : {-1e9, 3.0, 1e9}) EXPECT_EQ(one.at(x), 7);
}

TEST(RulesModel, ShippedVersionTwo) {
    auto r = Rules::from_v2(shipped_v2_file());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->version, "vr-v2");
    EXPECT_EQ(r->penalty_shape.kind, CurveShape::Kind::Smootherstep);
    EXPECT_EQ(r->recovery_shape, RecoveryShape::Smootherstep);
    EXPECT_EQ(r->impact_table.points(), (Points{{0, 2}, {100, 0.5}}));
    EXPECT_EQ(r->wind_table.points(), (Points{{0, 1}, {10, 1.2}, {20, 1.5}, {30, 2}}));
    ASSERT_TRUE(r->weight_table);
    EXPECT_EQ(r->weight_table->points(), (Points{{0, 1}, {5, 1.2}, {15, 1.5}, {50, 2}}));
    EXPECT_EQ(r->coefficient_by_polar_id.size(), 16u);
    EXPECT_EQ(r->furler_time, 0.8);
    EXPECT_EQ(r->furler_cost, 0.8);
    EXPECT_EQ(r->lounge_recovery, 0.8);
    EXPECT_EQ(r->recovery_points, 1);
    EXPECT_EQ(r->recovery_lo_time, 5);
    EXPECT_EQ(r->recovery_hi_time, 15);
    // Recovery in version 2 starts from no wind at all, while version 1 starts at 10.
    EXPECT_EQ(r->recovery_lo_wind, 0);
    EXPECT_EQ(r->recovery_hi_wind, 30);
    EXPECT_EQ(r->tiredness, (std::pair{20.0, 50.0}));
    EXPECT_EQ(r->default_coefficient, 1);
    // Version 2 has tables by polar id and weight but none by class. Version 1 is the other way
    // round, and this decides which sources a coefficient can come from.
    EXPECT_TRUE(r->coefficient_by_class.empty());
}

TEST(RulesModel, ShippedVersionOne) {
    auto r = Rules::from_v1(shipped_v1_file());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->penalty_shape.kind, CurveShape::Kind::Polynomial);
    EXPECT_EQ(r->penalty_shape.coefficients.size(), 7u);
    EXPECT_EQ(r->penalty_shape.lws, 10);
    EXPECT_EQ(r->penalty_shape.hws, 30);
    // Recovery has no curve of its own here and reuses the penalty polynomial.
    EXPECT_EQ(r->recovery_shape, RecoveryShape::PenaltyCurve);
    EXPECT_EQ(r->default_coefficient, 1);
    EXPECT_EQ(r->coefficient_by_class.size(), 10u);
    EXPECT_FALSE(r->weight_table);
    EXPECT_TRUE(r->coefficient_by_polar_id.empty());
    // The file holds a straight line, which becomes a table with its values at stamina 0 and 100.
    EXPECT_EQ(r->impact_table.points(), (Points{{0, 2}, {100, 0.5}}));
    EXPECT_EQ(r->recovery_lo_wind, 10);
    EXPECT_EQ(r->recovery_hi_wind, 30);
    EXPECT_EQ(r->recovery_lo_time, 5);
    EXPECT_EQ(r->recovery_hi_time, 15);
}

TEST(RulesModel, VersionTwoChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(V2File&)> change;
        std::string want;
    };
    // The wind limits must differ, and NaN fails as well because it is not below anything. Shape
    // names are matched with regard to case, and penaltyCurve is valid for recovery but not for
    // the penalty itself. Quotes inside a bad name are escaped in the message. In the weight case
    // the points come in the text order of their keys, with 15 before 5, so the finite check runs
    // before the sort.
    const Case cases[] = {
        {"equal winds", [](V2File& f) { f.stamina.recovery.lo_wind = f.stamina.recovery.hi_wind = 30; },
         "stamina.recovery.loWind must be below hiWind"},
        {"NaN wind", [](V2File& f) { f.stamina.recovery.lo_wind = NAN; }, "stamina.recovery.loWind must be below hiWind"},
        {"no points", [](V2File& f) { f.stamina.recovery.points = 0; }, "stamina.recovery needs positive points and times"},
        {"capital S", [](V2File& f) { f.curves.penalty.shape = "smootherStep"; },
         "curves.penalty.shape \"smootherStep\": smootherstep or raisedCosine"},
        {"penalty as recovery shape", [](V2File& f) { f.curves.penalty.shape = "penaltyCurve"; },
         "curves.penalty.shape \"penaltyCurve\": smootherstep or raisedCosine"},
        {"recovery shape", [](V2File& f) { f.curves.recovery.shape = "linear\""; },
         "curves.recovery.shape \"linear\\\"\": smootherstep, raisedCosine or penaltyCurve"},
        {"negative polar id", [](V2File& f) { f.boat_coefficient_by_polar_id->values["-3"] = 1; },
         "boatCoefficientByPolarId key \"-3\" is not a polar id: invalid digit found in string"},
        {"too large polar id", [](V2File& f) { f.boat_coefficient_by_polar_id->values["4294967296"] = 1; },
         "boatCoefficientByPolarId key \"4294967296\" is not a polar id: number too large to fit in target type"},
        {"empty polar id", [](V2File& f) { f.boat_coefficient_by_polar_id->values[" "] = 1; },
         "boatCoefficientByPolarId key \" \" is not a polar id: cannot parse integer from empty string"},
        {"empty impact", [](V2File& f) { f.stamina.impact.clear(); },
         "stamina.impact: a table needs at least one point"},
        {"wind key", [](V2File& f) { f.stamina.consumption.winds["x"] = 1; },
         "stamina.consumption.winds: table key \"x\" is not a number: invalid float literal"},
        {"weight key", [](V2File& f) { (*f.stamina.consumption.boats)["nan"] = 1; },
         "stamina.consumption.boats: a table point is not a finite number: [(0.0, 1.0), (15.0, 1.5), (5.0, 1.2), "
         "(50.0, 2.0), (NaN, 1.0)]"},
        {"jacket", [](V2File& f) { f.options->vrtex_jacket->winds.clear(); },
         "options.vrtexJacket.winds: a table needs at least one point"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one fault can't hide the next. The changes
        // dereference optional parts, so the fixture has to contain the options, the jacket and
        // both coefficient tables.
        V2File f = shipped_v2_file();
        c.change(f);
        auto r = Rules::from_v2(f);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().to_string(), c.want) << c.name;
    }
}

TEST(RulesModel, VersionTwoOptionalPartsAndPolarIds) {
    V2File f = shipped_v2_file();
    f.options.reset();
    // "+7" and "07" are different keys in the map but parse to the same id, and spaces around " 8
    // " are dropped.
    f.boat_coefficient_by_polar_id = V2Values{{{"+7", 1.1}, {"07", 1.3}, {" 8 ", 2}}};
    f.stamina.consumption.boats.reset();
    auto r = Rules::from_v2(f);
    ASSERT_TRUE(r) << r.error().to_string();
    // Without options the factors are 1, so multiplying by them changes nothing.
    EXPECT_EQ(r->furler_time, 1);
    EXPECT_EQ(r->lounge_recovery, 1);
    EXPECT_FALSE(r->jacket_wind_table);
    EXPECT_FALSE(r->weight_table);
    // "+7" sorts before "07": the later text wins.
    EXPECT_EQ(r->coefficient_by_polar_id, (std::map<uint32_t, double>{{7, 1.3}, {8, 2}}));
}

TEST(RulesModel, VersionOneChecksInOrder) {
    struct Case {
        std::function<void(V1File&)> change;
        std::string want;
    };
    // A lower wind equal to the upper one is refused, as with lws and hws both at 10. The slope of
    // 1e308 is itself finite, but multiplied by 100 it overflows to infinity in the derived point.
    // The added point (10, 3) is pushed last and shows up sorted behind (10, 1.2).
    const Case cases[] = {
        {[](V1File& f) { f.penalty_curve.coefficients.clear(); }, "the penalty curve has no coefficients"},
        {[](V1File& f) { f.penalty_curve.hws = 10; }, "penaltyCurve.lws must be below hws"},
        {[](V1File& f) { f.recovery.lws = 40; }, "recovery.lws must be below hws"},
        {[](V1File& f) { f.stamina_multiplier.slope = 1e308; }, "a table point is not a finite number: [(0.0, 2.0), (100.0, inf)]"},
        {[](V1File& f) { f.wind_factor.points.push_back({10, 3}); },
         "windFactor: two points of a table share an abscissa: [(0.0, 1.0), (10.0, 1.2), (10.0, 3.0), (20.0, 1.5), (30.0, 2.0)]"},
    };
    for (const auto& c : cases) {
        V1File f = shipped_v1_file();
        c.change(f);
        auto r = Rules::from_v1(f);
        ASSERT_FALSE(r) << c.want;
        EXPECT_EQ(r.error().to_string(), c.want);
    }
}

TEST(StaminaCoefficient, FirstRuleThatApplies) {
    BoatEntry e = entry_for(small_payload());
    // No table has polar id 99, so the lookup has to move on to another source.
    e.polar_id = 99;
    e.class_name = "Caravelle";
    auto v2 = v2_rules();
    auto v1 = v1_rules();
    auto check = [](const Rules& r, const BoatEntry& e, double value, std::string_view source) {
        StaminaCoefficient c = Rules::stamina_coefficient(r, e);
        EXPECT_EQ(c.value, value) << source;
        EXPECT_EQ(c.source, source);
    };
    // With no weight either, version 2 falls back to its default of 1 and says that it is assumed.
    // Version 1 finds the class.
    check(*v2, e, 1, "assumed");
    check(*v1, e, 2, "class");
    e.weight = 12;
    // Weight works in steps, not by interpolation: 12 gets the 1.2 of the step that starts at 5,
    // where a straight line to 15 would give 1.41. Version 1 ignores the weight.
    check(*v2, e, 1.2, "weight");
    check(*v1, e, 2, "class");
    e.weight = 4.9;
    // Just under the step at 5 the first value still holds, and a step counts from its own weight
    // on, as 50 shows. A weight below the table gets the first value.
    check(*v2, e, 1, "weight");
    e.weight = 50;
    check(*v2, e, 2, "weight");
    e.weight = -1;
    check(*v2, e, 1, "weight");
    e.weight.reset();
    e.polar_id = 4;
    check(*v2, e, 1.2, "polarId");
    // A coefficient in the entry itself wins over the polar id in version 2 and over the class in
    // version 1.
    e.stamina_coefficient = 1.3;
    check(*v2, e, 1.3, "override");
    check(*v1, e, 1.3, "override");
}

// The arguments are the value, the low end, the high end and the shape. Results run from 0 to 1.
TEST(Ramp, Shapes) {
    CurveShape smooth{CurveShape::Kind::Smootherstep, {}, 0, 0};
    CurveShape cosine{CurveShape::Kind::RaisedCosine, {}, 0, 0};
    // A quarter of the way along, 6t^5 - 15t^4 + 10t^3 gives 0.1035. The curve is symmetric, so
    // three quarters gives 1 minus that.
    EXPECT_DOUBLE_EQ(ramp(2.5, 0, 10, smooth), 0.103515625);
    EXPECT_DOUBLE_EQ(ramp(7.5, 0, 10, smooth), 0.896484375);
    // The raised cosine is (1 - cos(pi t)) / 2, which is 0.1464 at a quarter.
    EXPECT_NEAR(ramp(2.5, 0, 10, cosine), 0.1464, 1e-4);
    EXPECT_NEAR(ramp(7.5, 0, 10, cosine), 0.8536, 1e-4);
    EXPECT_EQ(ramp(10, 10, 30, smooth), 0);
    EXPECT_EQ(ramp(30, 10, 30, smooth), 1);
    // With the ends reversed the result is 0 rather than a division by a negative span.
    EXPECT_EQ(ramp(20, 30, 10, smooth), 0);
    const CurveShape& poly = v1_rules()->penalty_shape;
    EXPECT_NEAR(ramp(15, 10, 30, poly), 0.105, 1e-3);
    EXPECT_NEAR(ramp(20, 10, 30, poly), 0.5, 1e-3);
    EXPECT_NEAR(ramp(25, 10, 30, poly), 0.895, 1e-3);
    // The inner values are approximate, but the ends must be exactly 0 and 1 so that a penalty
    // meets its low and high timers.
    EXPECT_EQ(ramp(10, 10, 30, poly), 0);
    EXPECT_EQ(ramp(30, 10, 30, poly), 1);
    // The polynomial runs over its own domain whatever the ends: the middle of 0..30 is its 20 kn.
    EXPECT_NEAR(ramp(15, 0, 30, poly), 0.5, 1e-3);
}

TEST(Penalty, ShippedVersionTwoValues) {
    auto boat = make_boat(small_payload());  // tack 300 to 660 s, sail change 420 to 600 s, range 10-30
    auto tack = [&](float tws, float stamina) { return Rules::penalty(*boat, ManeuverKind::Tack, 0, tws, stamina); };
    PenaltyRecord p = tack(20, 100);
    // Wind 20 is the middle of 10 to 30, so the timer is 300 + 0.5 * 360 = 480 s. Full stamina
    // halves that to 240. The low and high seconds in the record are the curve ends before stamina
    // is applied.
    EXPECT_FLOAT_EQ(p.seconds, 240);
    EXPECT_FLOAT_EQ(p.blend, 0.5f);
    EXPECT_FLOAT_EQ(p.impact, 0.5f);
    EXPECT_EQ(p.speed, 0.5f);
    EXPECT_EQ(p.low_seconds, 300);
    EXPECT_EQ(p.high_seconds, 660);
    EXPECT_FALSE(p.flat);
    // The same 480 s doubles at no stamina.
    EXPECT_FLOAT_EQ(tack(20, 0).seconds, 960);
    p = tack(8, 50);
    // Wind below the range keeps the low timer: 300 s times 1.25 for half stamina gives 375.
    EXPECT_FLOAT_EQ(p.seconds, 375);
    EXPECT_EQ(p.blend, 0);
    EXPECT_FLOAT_EQ(p.impact, 1.25f);
    // Stamina outside 0 to 100 counts as the nearer limit.
    EXPECT_EQ(tack(20, -10).seconds, tack(20, 0).seconds);
    EXPECT_EQ(tack(20, 150).seconds, tack(20, 100).seconds);
    EXPECT_EQ(tack(10, 100).blend, 0);
    EXPECT_EQ(tack(30, 100).blend, 1);
    p = Rules::penalty(*boat, ManeuverKind::SailChange, kFurler, 20, 100);
    // The middle of 420 and 600 is 510 s, halved by stamina to 255 and then cut by the furler
    // factor 0.8 to 204.
    EXPECT_FLOAT_EQ(p.seconds, 204);
    // The furler shortens the sail change only.
    for (ManeuverKind k : {ManeuverKind::Tack, ManeuverKind::Gybe})
        EXPECT_EQ(Rules::penalty(*boat, k, kFurler, 20, 100).seconds, Rules::penalty(*boat, k, 0, 20, 100).seconds)
            << static_cast<int>(k);
    p = Rules::penalty(*boat, ManeuverKind::Tack, kWinch, 30, 100);
    // The winch switches to the pro curve, which ends at 528 s, halved here by full stamina. Its
    // speed ratio of 0.7 replaces the 0.5.
    EXPECT_FLOAT_EQ(p.seconds, 264);
    EXPECT_EQ(p.speed, 0.7f);
}

TEST(Penalty, LegacyBoatsUseTheirFlatTimers) {
    PolarPayload p = small_payload();
    // Removing the upper wind limit is what makes this boat a legacy one.
    p.winch.hws.reset();
    p.winch.sail_change.std_timer_sec = 280;
    p.winch.sail_change.std_ratio = 0.6;
    auto boat = make_boat(p);
    PenaltyRecord r = Rules::penalty(*boat, ManeuverKind::SailChange, kFurler, 20, 0);
    // The full 280 s remain although the furler is on and stamina is 0, which would otherwise give
    // factors of 0.8 and 2. The impact is therefore reported as 1.
    EXPECT_EQ(r.seconds, 280);
    EXPECT_EQ(r.low_seconds, 280);
    EXPECT_EQ(r.high_seconds, 280);
    EXPECT_EQ(r.speed, 0.6f);
    EXPECT_EQ(r.blend, 0);
    EXPECT_EQ(r.impact, 1);
    EXPECT_TRUE(r.flat);
    r = Rules::penalty(*boat, ManeuverKind::Tack, kWinch, 20, 0);
    // The winch still counts for a legacy boat and selects the pro flat timer.
    EXPECT_EQ(r.seconds, 75);
    // The record is marked flat because of the boat, even with no maneuver in the list.
    EXPECT_TRUE(Rules::penalties_for(*boat, {}, 0, 20, 0).flat);
}

TEST(Penalty, CombinedManeuvers) {
    auto boat = make_boat(small_payload());
    const ManeuverKind both[] = {ManeuverKind::Tack, ManeuverKind::SailChange};
    PenaltyRecord tack = Rules::penalty(*boat, ManeuverKind::Tack, kWinch, 20, 100);
    PenaltyRecord sail = Rules::penalty(*boat, ManeuverKind::SailChange, kWinch, 20, 100);
    PenaltyRecord r = Rules::penalties_for(*boat, both, kWinch, 20, 100);
    // Durations add up: 192 s for the tack and 204 s for the sail change make 396 s.
    EXPECT_EQ(r.seconds, tack.seconds + sail.seconds);
    EXPECT_EQ(r.low_seconds, 240 + 336);
    EXPECT_EQ(r.high_seconds, 528 + 480);
    // The ratios are not multiplied, which would give 0.49. The lower one applies, as the 0.4
    // further down confirms.
    EXPECT_EQ(r.speed, 0.7f);
    // Wind and stamina are the same for both maneuvers, so blend and impact are carried over and
    // not summed.
    EXPECT_EQ(r.blend, tack.blend);
    EXPECT_EQ(r.impact, tack.impact);
    PolarPayload p = small_payload();
    p.winch.sail_change.pro = curve(336, 480, 0.4);
    r = Rules::penalties_for(*make_boat(p), both, kWinch, 20, 100);
    EXPECT_EQ(r.speed, 0.4f);
    // An empty list gives a neutral record: no time, full speed and an impact of 1, although full
    // stamina would give 0.5.
    PenaltyRecord none = Rules::penalties_for(*boat, {}, 0, 20, 100);
    EXPECT_EQ(none.seconds, 0);
    EXPECT_EQ(none.speed, 1);
    EXPECT_EQ(none.impact, 1);
    EXPECT_FALSE(none.flat);
}

TEST(Stamina, WindFactorImpactAndRecovery) {
    const Rules& v2 = *v2_rules();
    const Rules& v1 = *v1_rules();
    EXPECT_DOUBLE_EQ(Rules::wind_factor(v2, 0, 5), 1.1);
    EXPECT_DOUBLE_EQ(Rules::wind_factor(v2, 0, 40), 2);
    // The jacket replaces the wind table, so wind 25 costs 1.5 instead of 1.75. Version 1 has no
    // jacket table and ignores the option.
    EXPECT_DOUBLE_EQ(Rules::wind_factor(v2, kJacket, 25), 1.5);
    EXPECT_DOUBLE_EQ(Rules::wind_factor(v1, kJacket, 25), 1.75);
    EXPECT_DOUBLE_EQ(Rules::stamina_impact(v2, 50), 1.25);
    EXPECT_DOUBLE_EQ(Rules::stamina_impact(v2, -5), 2);
    EXPECT_DOUBLE_EQ(Rules::stamina_impact(v1, 100), 0.5);
    // Gives the recovery time for a wind, from 5 at the low limit to 15 at the high one. Wind 15
    // is the middle of 0 to 30, hence 10, and the lounge multiplies that by 0.8. Winds outside the
    // limits keep the end values.
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, 0, 15), 10);
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, kLounge, 15), 8);
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, 0, 0), 5);
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, 0, -3), 5);
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, 0, 30), 15);
    EXPECT_DOUBLE_EQ(Rules::wind_blend(v2, 0, 45), 15);
    // Version 1 blends over 10 to 30, so its middle is 20. The tolerance is there because the
    // polynomial only comes close to one half.
    EXPECT_NEAR(Rules::wind_blend(v1, 0, 20), 10, 0.01);
}

}  // namespace
}  // namespace orvane::boat
