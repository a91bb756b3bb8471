/*
 * Declares plain structs that own everything read from a rules file, so a result does not depend
 * on the JSON value it came from. V1File and V2File are the roots and hold the smaller records by
 * value; each struct's static json_record() tells the reader how to fill it. Optional members keep
 * an absent key apart from a present one, while plain numbers start at 0 until a read sets them.
 * Callers pick the function for the format they have and get either a whole file or an error.
 */
#pragma once
// The two game rules file formats, record by record, as read from a rules file's top-level object.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boat/table.h"
#include "core/error.h"
#include "core/json/record.h"

namespace orvane::boat {

struct V1PenaltyCurve {
    static const core::json::Record<V1PenaltyCurve>& json_record();
    // The type fixes no length, so code that indexes the coefficients has to check the size first.
    std::vector<double> coefficients;
    double lws = 0;
    double hws = 0;
};
struct V1Line {
    static const core::json::Record<V1Line>& json_record();
    double slope = 0;
    double intercept = 0;
};
struct V1Costs {
    static const core::json::Record<V1Costs>& json_record();
    double tack = 0;
    double gybe = 0;
    double sail_change = 0;
};
struct V1Points {
    static const core::json::Record<V1Points>& json_record();
    // Each entry holds exactly two numbers. PointTable::from_points takes pairs instead, so the
    // entries need converting before a table is built from them.
    std::vector<std::array<double, 2>> points;
};
struct V1BoatCoefficients {
    static const core::json::Record<V1BoatCoefficients>& json_record();
    double default_ = 0;  // the key "default"
    NumberMap classes;
};
struct V1Recovery {
    static const core::json::Record<V1Recovery>& json_record();
    double min_minutes_per_point = 0;
    double max_minutes_per_point = 0;
    double lws = 0;
    double hws = 0;
};
struct V1File {
    static const core::json::Record<V1File>& json_record();
    // Text rather than a number, so comparing two versions compares strings.
    std::string version;
    std::optional<std::string> description;
    V1PenaltyCurve penalty_curve;
    V1Line stamina_multiplier;
    V1Costs stamina_costs;
    V1Points wind_factor;
    V1BoatCoefficients boat_coefficients;
    V1Recovery recovery;
};

struct V2Recovery {
    static const core::json::Record<V2Recovery>& json_record();
    double points = 0;
    double lo_wind = 0;
    double hi_wind = 0;
    double lo_time = 0;
    double hi_time = 0;
};
struct V2Points {
    static const core::json::Record<V2Points>& json_record();
    double tack = 0;
    double gybe = 0;
    double sail = 0;
};
struct V2Consumption {
    static const core::json::Record<V2Consumption>& json_record();
    V2Points points;
    NumberMap winds;
    // An empty optional means the key was absent; an engaged but empty map means the file gave an
    // object with no entries.
    std::optional<NumberMap> boats;
};
struct V2Stamina {
    static const core::json::Record<V2Stamina>& json_record();
    V2Recovery recovery;
    // Either both numbers are there or the whole member is empty; one number alone cannot be
    // represented.
    std::optional<std::array<double, 2>> tiredness;
    V2Consumption consumption;
    NumberMap impact;
};
struct V2Curve {
    static const core::json::Record<V2Curve>& json_record();
    std::string shape;
};
struct V2Curves {
    static const core::json::Record<V2Curves>& json_record();
    V2Curve penalty;
    V2Curve recovery;
};
struct V2Values {
    static const core::json::Record<V2Values>& json_record();
    // This wrapper mirrors one extra level in the JSON: the numbers sit under "values" and not
    // directly under the outer key.
    NumberMap values;
};
struct V2Furler {
    static const core::json::Record<V2Furler>& json_record();
    double sail_change_time = 0;
    double sail_change_cost = 0;
};
struct V2Jacket {
    static const core::json::Record<V2Jacket>& json_record();
    NumberMap winds;
};
struct V2Lounge {
    static const core::json::Record<V2Lounge>& json_record();
    double recovery_time = 0;
};
struct V2Options {
    static const core::json::Record<V2Options>& json_record();
    // The three options are independent, so test each one before dereferencing it.
    std::optional<V2Furler> magic_furler;
    std::optional<V2Jacket> vrtex_jacket;
    std::optional<V2Lounge> comfort_lounge;
};
struct V2File {
    static const core::json::Record<V2File>& json_record();
    std::string version;
    std::optional<std::string> description;
    V2Stamina stamina;
    V2Curves curves;
    // The map inside is keyed by text, so a numeric id has to be written as text before a lookup.
    std::optional<V2Values> boat_coefficient_by_polar_id;
    // Empty after a successful read means the key was absent, since a null in the value form is
    // refused.
    std::optional<V2Options> options;
};

// The two entry points, from a rules file's top-level object; a fault is the record reader's message.
core::Result<V1File> v1_rules_file_from_map(const core::json::Value& object);
core::Result<V2File> v2_rules_file_from_map(const core::json::Value& object);
// An object of numbers; a fault when it is no object or one of its values is no number.
core::Result<NumberMap> number_map_from_value(const core::json::Value& value);

}  // namespace orvane::boat
