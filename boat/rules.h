#pragma once
// The game rules that the polars lack: penalty curve shapes, stamina costs, impact and recovery, boat
// coefficients and the option factors. Both file versions become one model; the evaluations for one
// boat follow.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boat/index.h"
#include "boat/options.h"
#include "boat/rules_file.h"
#include "boat/table.h"
#include "core/error.h"
#include "core/json/value.h"

namespace orvane::boat {

class Boat;

struct CurveShape {
    enum class Kind : uint8_t { Smootherstep, RaisedCosine, Polynomial };
    Kind kind = Kind::Smootherstep;
    // Polynomial only: highest power first, over its own domain lws < hws; gives a percentage.
    std::vector<double> coefficients;
    double lws = 0;
    double hws = 0;
};

enum class RecoveryShape : uint8_t { PenaltyCurve, RaisedCosine, Smootherstep };

enum class ManeuverKind : uint8_t { Tack = 0, Gybe = 1, SailChange = 2 };

struct PenaltyRecord {
    float seconds = 0;
    float speed = 1;
    float low_seconds = 0;
    float high_seconds = 0;
    float blend = 0;
    float impact = 1;
    bool flat = false;
};

struct StaminaCoefficient {
    double value = 1;
    std::string_view source;  // "override", "weight", "polarId", "class" or "assumed"
};

// The ramp from 0 at lo to 1 at hi, in the shape given.
double ramp(double x, double lo, double hi, const CurveShape& shape);

struct Rules {
    std::string version;
    std::optional<std::string> description;
    std::optional<std::pair<double, double>> tiredness;
    CurveShape penalty_shape;
    PointTable impact_table;
    double tack_cost = 0;
    double gybe_cost = 0;
    double sail_change_cost = 0;
    PointTable wind_table;
    std::optional<PointTable> weight_table;
    std::map<uint32_t, double> coefficient_by_polar_id;
    std::map<std::string, double> coefficient_by_class;
    double default_coefficient = 1;
    std::optional<PointTable> jacket_wind_table;
    double furler_time = 1;
    double furler_cost = 1;
    double lounge_recovery = 1;
    double recovery_points = 1;
    double recovery_lo_wind = 0;
    double recovery_hi_wind = 0;
    double recovery_lo_time = 0;
    double recovery_hi_time = 0;
    RecoveryShape recovery_shape = RecoveryShape::PenaltyCurve;
    // The whole file as parsed, for the rest of the system.
    core::json::Value document;

    // Tells the version by its keys and builds the model; the document is kept.
    static core::Result<Rules> from_json(core::json::Value document);

    // The model of a file of either version, checked.
    static core::Result<Rules> from_v1(const V1File& file);
    static core::Result<Rules> from_v2(const V2File& file);

    static StaminaCoefficient stamina_coefficient(const Rules& rules, const BoatEntry& entry);

    // Evaluations for one boat, with the boat's own rules.
    static PenaltyRecord penalty(const Boat& boat, ManeuverKind kind, Options options, float tws, float stamina);
    static PenaltyRecord penalties_for(const Boat& boat, std::span<const ManeuverKind> kinds, Options options,
                                       float tws, float stamina);
    static double stamina_impact(const Rules& rules, double stamina);
    static double wind_factor(const Rules& rules, Options options, double tws);
    // The stamina points a maneuver costs at tws, whatever the stamina: the wind factor × the kind's
    // points × the boat's coefficient (× the furler's cost factor for a sail change), in single precision.
    static float stamina_cost(const Boat& boat, ManeuverKind kind, Options options, float tws);
    // Minutes to regain one stamina point.
    static double wind_blend(const Rules& rules, Options options, double tws);
};

// Reads, parses and builds the rules file at path.
core::Result<Rules> read_rules(const std::filesystem::path& path);

}  // namespace orvane::boat
