/*
 * Ties the JSON keys of the two rules formats to C++ members. Each json_record() holds a field
 * table that pairs a key with a member pointer and says whether the key must be present; a record
 * whose member is another struct relies on that struct's own table in turn. The functions at the
 * end start a read from an already parsed value and turn the reader's outcome into a core::Result.
 * Only the shape of the data is settled here: ranges, point order and the sense of the numbers are
 * left to whoever uses the structs.
 */
#include "boat/rules_file.h"

#include "boat/io.h"

namespace orvane::boat {

namespace json = core::json;
using json::Record;

namespace {

using Pair = std::array<double, 2>;

// `options` may be absent, but a null there is refused.
struct OptionsKind {
    // Borrows the expectation text of the V2Options record, so the refusal of a null names the
    // same form as that record does.
    static const std::string& expected() { return V2Options::json_record().expected(); }
    // The optional is filled before the read because the V2Options reader writes through a
    // reference into it. A failed read therefore leaves `out` engaged, and the returned bool is
    // what tells success.
    static bool read(json::TextSource& s, std::optional<V2Options>& out) {
        out.emplace();
        return json::Kind<V2Options>::read(s, *out);
    }
    static bool read(const json::Value& v, json::ValueSource& s, std::optional<V2Options>& out) {
        // Tested before emplace(), so a refused null leaves `out` as it was. After emplace() an
        // empty optional could no longer stand for an absent key.
        if (v.is_null()) return s.invalid_type(v, expected());
        out.emplace();
        return json::Kind<V2Options>::read(v, s, *out);
    }
    // Options have no form as query text: the output stays untouched and only `message` is passed
    // on.
    static bool parse(std::string_view, std::optional<V2Options>&, std::string& message) {
        return json::unsupported_in_query(message);
    }
};

}  // namespace

const Record<V1PenaltyCurve>& V1PenaltyCurve::json_record() {
    // A function-local static is built on the first call, under the language's own guard against
    // concurrent initialisation, and the reference stays valid afterwards. The other json_record()
    // functions here follow the same pattern.
    static const auto r = Record<V1PenaltyCurve>("V1PenaltyCurve")
                              .required("coefficients", &V1PenaltyCurve::coefficients)
                              .required("lws", &V1PenaltyCurve::lws)
                              .required("hws", &V1PenaltyCurve::hws);
    return r;
}
const Record<V1Line>& V1Line::json_record() {
    static const auto r =
        Record<V1Line>("V1Line").required("slope", &V1Line::slope).required("intercept", &V1Line::intercept);
    return r;
}
const Record<V1Costs>& V1Costs::json_record() {
    // The quoted keys are the file format and the member names are not: sail_change can be renamed
    // freely, while changing "sailChange" would refuse existing files.
    static const auto r = Record<V1Costs>("V1Costs")
                              .required("tack", &V1Costs::tack)
                              .required("gybe", &V1Costs::gybe)
                              .required("sailChange", &V1Costs::sail_change);
    return r;
}
const Record<V1Points>& V1Points::json_record() {
    // Order and duplicates among the points are not examined at this stage;
    // PointTable::from_points makes such checks when a table is built.
    static const auto r = Record<V1Points>("V1Points").required("points", &V1Points::points);
    return r;
}
const Record<V1BoatCoefficients>& V1BoatCoefficients::json_record() {
    // `default` is a C++ keyword, hence the underscore on the member while the JSON key stays
    // plain.
    static const auto r = Record<V1BoatCoefficients>("V1BoatCoefficients")
                              .required("default", &V1BoatCoefficients::default_)
                              .required("classes", &V1BoatCoefficients::classes);
    return r;
}
const Record<V1Recovery>& V1Recovery::json_record() {
    static const auto r = Record<V1Recovery>("V1Recovery")
                              .required("minMinutesPerPoint", &V1Recovery::min_minutes_per_point)
                              .required("maxMinutesPerPoint", &V1Recovery::max_minutes_per_point)
                              .required("lws", &V1Recovery::lws)
                              .required("hws", &V1Recovery::hws);
    return r;
}
const Record<V1File>& V1File::json_record() {
    // `version` is required but compared with nothing here, so the caller has to decide which
    // format it holds before choosing an entry point.
    static const auto r = Record<V1File>("V1File")
                              .required("version", &V1File::version)
                              .optional("description", &V1File::description)
                              .required("penaltyCurve", &V1File::penalty_curve)
                              .required("staminaMultiplier", &V1File::stamina_multiplier)
                              .required("staminaCosts", &V1File::stamina_costs)
                              .required("windFactor", &V1File::wind_factor)
                              .required("boatCoefficients", &V1File::boat_coefficients)
                              .required("recovery", &V1File::recovery);
    return r;
}

const Record<V2Recovery>& V2Recovery::json_record() {
    static const auto r = Record<V2Recovery>("V2Recovery")
                              .required("points", &V2Recovery::points)
                              .required("loWind", &V2Recovery::lo_wind)
                              .required("hiWind", &V2Recovery::hi_wind)
                              .required("loTime", &V2Recovery::lo_time)
                              .required("hiTime", &V2Recovery::hi_time);
    return r;
}
const Record<V2Points>& V2Points::json_record() {
    // The key here is "sail", where the V1 costs use "sailChange"; the two are not
    // interchangeable.
    static const auto r = Record<V2Points>("V2Points")
                              .required("tack", &V2Points::tack)
                              .required("gybe", &V2Points::gybe)
                              .required("sail", &V2Points::sail);
    return r;
}
const Record<V2Consumption>& V2Consumption::json_record() {
    // The 2 matches the two required fields declared ahead of `boats`. Adding or moving a field
    // means checking that count again, since it depends on declaration order.
    static const auto r = Record<V2Consumption>("V2Consumption")
                              .required("points", &V2Consumption::points)
                              .required("winds", &V2Consumption::winds)
                              .optional("boats", &V2Consumption::boats)
                              .may_end_after(2);
    return r;
}
const Record<V2Stamina>& V2Stamina::json_record() {
    // The optional `tiredness` stands between required fields, so this record has no optional tail
    // to cut short as V2Consumption has.
    static const auto r = Record<V2Stamina>("V2Stamina")
                              .required("recovery", &V2Stamina::recovery)
                              .optional("tiredness", &V2Stamina::tiredness)
                              .required("consumption", &V2Stamina::consumption)
                              .required("impact", &V2Stamina::impact);
    return r;
}
const Record<V2Curve>& V2Curve::json_record() {
    // The shape is taken as free text, so an unknown name passes this stage.
    static const auto r = Record<V2Curve>("V2Curve").required("shape", &V2Curve::shape);
    return r;
}
const Record<V2Curves>& V2Curves::json_record() {
    static const auto r =
        Record<V2Curves>("V2Curves").required("penalty", &V2Curves::penalty).required("recovery", &V2Curves::recovery);
    return r;
}
const Record<V2Values>& V2Values::json_record() {
    static const auto r = Record<V2Values>("V2Values").required("values", &V2Values::values);
    return r;
}
const Record<V2Furler>& V2Furler::json_record() {
    static const auto r = Record<V2Furler>("V2Furler")
                              .required("sailChangeTime", &V2Furler::sail_change_time)
                              .required("sailChangeCost", &V2Furler::sail_change_cost);
    return r;
}
const Record<V2Jacket>& V2Jacket::json_record() {
    static const auto r = Record<V2Jacket>("V2Jacket").required("winds", &V2Jacket::winds);
    return r;
}
const Record<V2Lounge>& V2Lounge::json_record() {
    static const auto r = Record<V2Lounge>("V2Lounge").required("recoveryTime", &V2Lounge::recovery_time);
    return r;
}
const Record<V2Options>& V2Options::json_record() {
    // An options object with none of these keys still yields an engaged V2Options with three empty
    // members, which differs from a file with no options at all.
    static const auto r = Record<V2Options>("V2Options")
                              .optional("magicFurler", &V2Options::magic_furler)
                              .optional("vrtexJacket", &V2Options::vrtex_jacket)
                              .optional("comfortLounge", &V2Options::comfort_lounge)
                              .every_position_optional();
    return r;
}
const Record<V2File>& V2File::json_record() {
    // `options` goes through OptionsKind rather than plain optional(), and that is what brings in
    // the null refusal. Swapping it for optional() would drop that rule.
    static const auto r = Record<V2File>("V2File")
                              .required("version", &V2File::version)
                              .optional("description", &V2File::description)
                              .required("stamina", &V2File::stamina)
                              .required("curves", &V2File::curves)
                              .optional("boatCoefficientByPolarId", &V2File::boat_coefficient_by_polar_id)
                              .with_kind<OptionsKind>("options", &V2File::options, json::Presence::Optional);
    return r;
}

core::Result<V1File> v1_rules_file_from_map(const json::Value& object) {
    return json_result(json::from_value<V1File>(object));
}
core::Result<V2File> v2_rules_file_from_map(const json::Value& object) {
    return json_result(json::from_value<V2File>(object));
}
// For a table that stands alone outside a full rules file. The result is sorted by key text, so
// the order of the entries in the source is not kept.
core::Result<NumberMap> number_map_from_value(const json::Value& value) {
    return json_result(json::from_value<NumberMap>(value));
}

}  // namespace orvane::boat
