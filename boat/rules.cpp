/*
 * Builds one Rules model from either rules file version and evaluates maneuver penalties, stamina
 * costs and recovery times with it. read_rules loads and parses the file, Rules::from_json picks
 * the version by its keys, and from_v2 or from_v1 checks the values and fills the model. Features
 * that a version or file lacks stay at neutral factors of 1 or as empty tables, so the evaluations
 * need not know the version. Penalties and recovery share ramp, which turns a wind speed into a
 * blend from 0 to 1; the penalty takes its wind range from the boat, the recovery from the rules.
 */
#include "boat/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <fmt/format.h>

#include "boat/boat.h"
#include "boat/io.h"
#include "core/number.h"
#include "core/text.h"

namespace orvane::boat {

// The two early returns pin the ends for each shape, even a polynomial that does not reach 0 or
// 100 there. They also keep the division from meeting a zero width: if lo equals hi, one of them
// has already returned.
double ramp(double x, double lo, double hi, const CurveShape& shape) {
    if (x <= lo) return 0;
    if (x >= hi) return 1;
    double u = (x - lo) / (hi - lo);
    switch (shape.kind) {
        case CurveShape::Kind::Smootherstep: {
            u = std::clamp(u, 0.0, 1.0);
            // This is 6u^5 - 15u^4 + 10u^3 in factored form: u = 0.25 gives 6.625 × 0.015625,
            // about 0.104, and u = 0.5 gives 0.5.
            return ((6 * u - 15) * u + 10) * (u * u * u);
        }
        case CurveShape::Kind::RaisedCosine: {
            u = std::clamp(u, 0.0, 1.0);
            return 0.5 - 0.5 * std::cos(std::numbers::pi * u);
        }
        case CurveShape::Kind::Polynomial: {
            // The position between lo and hi is mapped onto the polynomial's own domain, so a
            // curve fitted over one wind range can serve a boat with another. With lws 10, hws 30
            // and coefficients 2, 10, u = 0.5 becomes 20, the loop gives 2 × 20 + 10 = 50, and the
            // result is 0.5.
            double big_x = u * (shape.hws - shape.lws) + shape.lws;
            double s = 0;
            for (double c : shape.coefficients) s = s * big_x + c;
            return std::min(100.0, std::max(0.0, s)) / 100;
        }
    }
    return 0;
}

core::Result<Rules> Rules::from_v2(const V2File& f) {
    const V2Recovery& rec = f.stamina.recovery;
    // The negated comparisons here and below also refuse NaN. Positive points matter because
    // wind_blend divides by them.
    if (!(rec.lo_wind < rec.hi_wind)) return core::fail("stamina.recovery.loWind must be below hiWind");
    if (!(rec.points > 0 && rec.lo_time > 0 && rec.hi_time > 0))
        return core::fail("stamina.recovery needs positive points and times");
    Rules r;
    const std::string& penalty = f.curves.penalty.shape;
    if (penalty == "smootherstep")
        r.penalty_shape.kind = CurveShape::Kind::Smootherstep;
    else if (penalty == "raisedCosine")
        r.penalty_shape.kind = CurveShape::Kind::RaisedCosine;
    else
        return core::failf("curves.penalty.shape {}: smootherstep or raisedCosine", core::quote(penalty));
    // The recovery has a third choice, penaltyCurve, which makes wind_blend reuse whatever shape
    // the penalty has.
    const std::string& recovery = f.curves.recovery.shape;
    if (recovery == "smootherstep")
        r.recovery_shape = RecoveryShape::Smootherstep;
    else if (recovery == "raisedCosine")
        r.recovery_shape = RecoveryShape::RaisedCosine;
    else if (recovery == "penaltyCurve")
        r.recovery_shape = RecoveryShape::PenaltyCurve;
    else
        return core::failf("curves.recovery.shape {}: smootherstep, raisedCosine or penaltyCurve",
                           core::quote(recovery));
    if (f.boat_coefficient_by_polar_id) {
        // Different texts can name one id: "+7" and "7" both give 7, and since "+" sorts before
        // the digits, the value under "7" stays.
        for (const auto& [key, value] : f.boat_coefficient_by_polar_id->values) {
            // A polar id: an optional "+", then decimal digits, at most 4294967295.
            auto id = core::parse_unsigned_text(core::trim_unicode(key), UINT32_MAX);
            if (!id)
                return core::fail(std::move(id.error())
                                      .context(fmt::format("boatCoefficientByPolarId key {} is not a polar id",
                                                           core::quote(key))));
            // Keys come in ascending text order: the later text of one id wins.
            r.coefficient_by_polar_id[static_cast<uint32_t>(*id)] = value;
        }
    }
    ORVANE_TRY(r.impact_table, core::with_context(PointTable::from_object(f.stamina.impact), "stamina.impact"));
    ORVANE_TRY(r.wind_table,
               core::with_context(PointTable::from_object(f.stamina.consumption.winds), "stamina.consumption.winds"));
    // Without this table stamina_coefficient skips the weight and goes on to the polar id.
    if (f.stamina.consumption.boats) {
        ORVANE_TRY(auto t, core::with_context(PointTable::from_object(*f.stamina.consumption.boats),
                                              "stamina.consumption.boats"));
        r.weight_table = std::move(t);
    }
    // Without this table the jacket option has no effect, as wind_factor falls back to the general
    // wind table.
    if (f.options && f.options->vrtex_jacket) {
        ORVANE_TRY(auto t, core::with_context(PointTable::from_object(f.options->vrtex_jacket->winds),
                                              "options.vrtexJacket.winds"));
        r.jacket_wind_table = std::move(t);
    }
    r.version = f.version;
    r.description = f.description;
    if (f.stamina.tiredness) r.tiredness = std::pair{(*f.stamina.tiredness)[0], (*f.stamina.tiredness)[1]};
    r.tack_cost = f.stamina.consumption.points.tack;
    r.gybe_cost = f.stamina.consumption.points.gybe;
    r.sail_change_cost = f.stamina.consumption.points.sail;
    r.default_coefficient = 1;
    // When the furler or the lounge is absent, its factors keep their default of 1, so the option
    // changes nothing.
    if (f.options && f.options->magic_furler) {
        r.furler_time = f.options->magic_furler->sail_change_time;
        r.furler_cost = f.options->magic_furler->sail_change_cost;
    }
    if (f.options && f.options->comfort_lounge) r.lounge_recovery = f.options->comfort_lounge->recovery_time;
    r.recovery_points = rec.points;
    r.recovery_lo_wind = rec.lo_wind;
    r.recovery_hi_wind = rec.hi_wind;
    r.recovery_lo_time = rec.lo_time;
    r.recovery_hi_time = rec.hi_time;
    return r;
}

// The weight table, the polar id coefficients and the option factors are left at their defaults,
// so for a v1 file a boat's coefficient comes from its own override, its class or the file's
// default.
core::Result<Rules> Rules::from_v1(const V1File& f) {
    // An empty list would make the polynomial 0 everywhere between the ends of the ramp.
    if (f.penalty_curve.coefficients.empty()) return core::fail("the penalty curve has no coefficients");
    if (!(f.penalty_curve.hws > f.penalty_curve.lws)) return core::fail("penaltyCurve.lws must be below hws");
    if (!(f.recovery.hws > f.recovery.lws)) return core::fail("recovery.lws must be below hws");
    Rules r;
    std::vector<std::pair<double, double>> wind_points;
    for (const auto& pt : f.wind_factor.points) wind_points.emplace_back(pt[0], pt[1]);
    // The line slope × stamina + intercept is kept as its values at 0 and 100, the range to which
    // the evaluations clamp stamina. Slope -0.005 and intercept 1.5 give the points (0, 1.5) and
    // (100, 1).
    ORVANE_TRY(r.impact_table, PointTable::from_points({{0.0, f.stamina_multiplier.intercept},
                                                        {100.0, 100 * f.stamina_multiplier.slope +
                                                                    f.stamina_multiplier.intercept}}));
    ORVANE_TRY(r.wind_table, core::with_context(PointTable::from_points(std::move(wind_points)), "windFactor"));
    r.version = f.version;
    r.description = f.description;
    r.penalty_shape.kind = CurveShape::Kind::Polynomial;
    r.penalty_shape.coefficients = f.penalty_curve.coefficients;
    r.penalty_shape.lws = f.penalty_curve.lws;
    r.penalty_shape.hws = f.penalty_curve.hws;
    r.tack_cost = f.stamina_costs.tack;
    r.gybe_cost = f.stamina_costs.gybe;
    r.sail_change_cost = f.stamina_costs.sail_change;
    r.coefficient_by_class.insert(f.boat_coefficients.classes.begin(), f.boat_coefficients.classes.end());
    r.default_coefficient = f.boat_coefficients.default_;
    // The times of this version are already minutes per point, so the division in wind_blend must
    // leave them as they are.
    r.recovery_points = 1;
    r.recovery_lo_wind = f.recovery.lws;
    r.recovery_hi_wind = f.recovery.hws;
    r.recovery_lo_time = f.recovery.min_minutes_per_point;
    r.recovery_hi_time = f.recovery.max_minutes_per_point;
    r.recovery_shape = RecoveryShape::PenaltyCurve;
    return r;
}

core::Result<Rules> Rules::from_json(core::json::Value document) {
    constexpr std::string_view neither = "neither a `stamina` object (vr-v2) nor a `penaltyCurve` (vr-v1)";
    if (!document.is_object()) return core::fail(std::string(neither));
    core::Result<Rules> r;
    // A document with both keys is read as vr-v2, since stamina is tested first.
    if (document.find("stamina")) {
        ORVANE_TRY(V2File file,
                   core::with_context(v2_rules_file_from_map(document), "reading the vr-v2 format (a `stamina` object)"));
        r = from_v2(file);
    } else if (document.find("penaltyCurve")) {
        ORVANE_TRY(V1File file, core::with_context(v1_rules_file_from_map(document),
                                                   "reading the vr-v1 format (a `penaltyCurve` object)"));
        r = from_v1(file);
    } else {
        return core::fail(std::string(neither));
    }
    // The move comes last because the readers above still need the document; when the build fails,
    // the error is returned without it.
    if (r) r->document = std::move(document);
    return r;
}

// The path is put into parse and build errors here because from_json sees only the document and
// cannot name its source.
core::Result<Rules> read_rules(const std::filesystem::path& path) {
    ORVANE_TRY(std::string text, read_text_file(path));
    ORVANE_TRY(core::json::Value doc, core::with_context(json_result(core::json::parse_document(text)),
                                                         fmt::format("parsing {}", path.string())));
    return core::with_context(Rules::from_json(std::move(doc)), fmt::format("game rules {}", path.string()));
}

// The first source that applies wins: the entry's override, its weight, its polar id, its class,
// then the default. The label returned beside the value tells which one it was.
StaminaCoefficient Rules::stamina_coefficient(const Rules& rules, const BoatEntry& entry) {
    if (entry.stamina_coefficient) return {*entry.stamina_coefficient, "override"};
    if (entry.weight && rules.weight_table) {
        const auto& pts = rules.weight_table->points();
        // The weight is looked up in steps, without interpolation: the last point at or below it
        // counts, and below the first point the first value holds. With points (5, 1), (10, 1.2),
        // (20, 1.5), a weight of 12 gives 1.2 and 3 gives 1. This relies on at least one point and
        // on ascending order.
        double y = pts.front().second;
        for (const auto& [x, v] : pts)
            if (x <= *entry.weight) y = v;
        return {y, "weight"};
    }
    if (auto it = rules.coefficient_by_polar_id.find(entry.polar_id); it != rules.coefficient_by_polar_id.end())
        return {it->second, "polarId"};
    if (auto it = rules.coefficient_by_class.find(entry.class_name); it != rules.coefficient_by_class.end())
        return {it->second, "class"};
    return {rules.default_coefficient, "assumed"};
}

// The winch option selects the pro curve and timer together. The result is either a flat time,
// untouched by wind, stamina and furler, or a time blended from the curve and then scaled.
PenaltyRecord Rules::penalty(const Boat& boat, ManeuverKind kind, Options options, float tws, float stamina) {
    const ManeuverPenalty& block = boat.penalties[static_cast<size_t>(kind)];
    bool pro = options & kWinch;
    const PenaltyCurve& curve = pro ? block.pro : block.standard;
    const FlatTimer& flat = pro ? block.pro_flat : block.standard_flat;
    PenaltyRecord r;
    // This branch must come before boat.rules is read, so a boat that takes it needs no rules. The
    // low and high seconds equal the flat time, so the range has no width.
    if (boat.legacy || !curve.present) {
        r.seconds = r.low_seconds = r.high_seconds = flat.seconds;
        r.speed = flat.ratio;
        r.blend = 0;
        r.impact = 1;
        r.flat = true;
        return r;
    }
    const Rules& rules = *boat.rules;
    // The wind range is the boat's own; the rules supply just the shape.
    double blend = ramp(tws, boat.wind_low, boat.wind_high, rules.penalty_shape);
    double impact = rules.impact_table.at(std::clamp(stamina, 0.0f, 100.0f));
    double furler = (kind == ManeuverKind::SailChange && (options & kFurler)) ? rules.furler_time : 1.0;
    float b = static_cast<float>(blend), i = static_cast<float>(impact), fu = static_cast<float>(furler);
    float lo = curve.low_seconds, hi = curve.high_seconds;
    // For example, lo 60, hi 120 and blend 0.5 give 90 s; impact 1.2 makes it 108, and a furler
    // factor of 0.5 makes it 54. low_seconds and high_seconds below stay unscaled, so seconds can
    // lie outside them.
    r.seconds = ((hi - lo) * b + lo) * i * fu;
    r.speed = curve.ratio;
    r.low_seconds = lo;
    r.high_seconds = hi;
    r.blend = b;
    r.impact = i;
    r.flat = false;
    return r;
}

// Maneuvers made together add their times and keep the lowest speed ratio: 30 s at 0.5 with 60 s
// at 0.7 give 90 s at 0.5. The same stamina is used for all of them, without taking off the cost
// of the earlier ones. blend, impact and flat come from the first kind.
PenaltyRecord Rules::penalties_for(const Boat& boat, std::span<const ManeuverKind> kinds, Options options, float tws,
                                   float stamina) {
    PenaltyRecord total;
    // No maneuver means no time lost and a speed ratio of 1, the record's defaults.
    if (kinds.empty()) {
        total.flat = boat.legacy;
        return total;
    }
    bool have_speed = false;
    for (size_t k = 0; k < kinds.size(); ++k) {
        PenaltyRecord p = penalty(boat, kinds[k], options, tws, stamina);
        if (k == 0) {
            total = p;
            have_speed = !std::isnan(p.speed);
            continue;
        }
        total.seconds += p.seconds;
        total.low_seconds += p.low_seconds;
        total.high_seconds += p.high_seconds;
        // A NaN speed is skipped, since comparing with it is false and it would block later values
        // if it came first. If no kind has a speed, the total stays NaN.
        if (!std::isnan(p.speed) && (!have_speed || p.speed < total.speed)) total.speed = p.speed, have_speed = true;
    }
    return total;
}

double Rules::stamina_impact(const Rules& rules, double stamina) {
    return rules.impact_table.at(std::clamp(stamina, 0.0, 100.0));
}

double Rules::wind_factor(const Rules& rules, Options options, double tws) {
    if ((options & kJacket) && rules.jacket_wind_table) return rules.jacket_wind_table->at(tws);
    return rules.wind_table.at(tws);
}

// boat.rules must be set here, for a legacy boat too: unlike penalty, this has no flat branch that
// returns before reading it.
float Rules::stamina_cost(const Boat& boat, ManeuverKind kind, Options options, float tws) {
    const Rules& rules = *boat.rules;
    double points = kind == ManeuverKind::Tack   ? rules.tack_cost
                    : kind == ManeuverKind::Gybe ? rules.gybe_cost
                                                 : rules.sail_change_cost;
    double furler = (kind == ManeuverKind::SailChange && (options & kFurler)) ? rules.furler_cost : 1.0;
    // The product is formed in double and narrowed once at the end, so rounding to float does not
    // build up between the factors.
    return static_cast<float>(points * wind_factor(rules, options, static_cast<double>(tws)) *
                              static_cast<double>(boat.stamina_coefficient) * furler);
}

// The result is minutes per point, not the blend itself. With times 5 and 15, 2 points and a blend
// of 0.5, it is 10 / 2 = 5 minutes, and a lounge factor of 0.8 makes it 4. At or below the low
// wind the blend is 0, so the low time applies.
double Rules::wind_blend(const Rules& rules, Options options, double tws) {
    static const CurveShape kSmootherstep{CurveShape::Kind::Smootherstep, {}, 0, 0};
    static const CurveShape kRaisedCosine{CurveShape::Kind::RaisedCosine, {}, 0, 0};
    // The penalty shape is the starting choice, which is how a v1 polynomial reaches the recovery;
    // the two fixed shapes replace it when the rules name them.
    const CurveShape* shape = &rules.penalty_shape;
    if (rules.recovery_shape == RecoveryShape::Smootherstep) shape = &kSmootherstep;
    if (rules.recovery_shape == RecoveryShape::RaisedCosine) shape = &kRaisedCosine;
    double b = ramp(tws, rules.recovery_lo_wind, rules.recovery_hi_wind, *shape);
    double minutes = (b * (rules.recovery_hi_time - rules.recovery_lo_time) + rules.recovery_lo_time) /
                     rules.recovery_points;
    if (options & kLounge) minutes *= rules.lounge_recovery;
    return minutes;
}

}  // namespace orvane::boat
