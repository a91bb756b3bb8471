#pragma once
// One playable boat, ready for speed lookups: its polar, the option factors on its speed, top speed,
// autosail tolerances, penalty timers, stamina coefficient, and two caches of speed tables.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boat/index.h"
#include "boat/options.h"
#include "boat/payload.h"
#include "boat/rules.h"
#include "boat/table.h"
#include "core/error.h"
#include "core/json/value.h"
#include "core/lock.h"

namespace orvane::boat {

struct SailSpeeds {
    std::array<float, 7> speeds{};     // held at the top speed when asked
    std::array<float, 7> unclamped{};
    float foil = 1;
    uint8_t allowed = 0;
};

struct SpeedSample {
    float speed = 0;
    float foil = 1;
    float vmg = 0;
    float unclamped = 0;
    Sail sail = 1;
    bool clamped = false;
};

struct SailAdvice {
    float best_speed = 0;
    float current_speed = 0;
    Sail sail = 1;
    Sail best = 1;
    bool changed = false;
    bool bad = false;
};

// A maneuver's timers as the penalty rules read them.
struct PenaltyCurve {
    bool present = false;
    float low_seconds = 0;
    float high_seconds = 0;
    float ratio = 0;
};
struct FlatTimer {
    float seconds = 300;
    float ratio = 0.5f;
};
struct ManeuverPenalty {
    PenaltyCurve standard;
    PenaltyCurve pro;
    FlatTimer standard_flat;
    FlatTimer pro_flat;
};

struct FoilSettings {
    float twa_min = 0;
    float twa_max = 0;
    float twa_merge = 0;
    float tws_min = 0;
    float tws_max = 0;
    float tws_merge = 0;
};

// The polar file's JSON object as read; held for the answers that return it.
using PolarDocument = core::json::Value;

class Boat {
public:
    // Validates the payload and builds the boat; the entry is copied, the document and rules shared.
    static core::Result<std::shared_ptr<Boat>> create(BoatEntry entry, const PolarPayload& payload,
                                                      std::shared_ptr<const PolarDocument> document,
                                                      std::shared_ptr<const Rules> rules);

    Boat(const Boat&) = delete;
    Boat& operator=(const Boat&) = delete;

    // Lookups. Angles in degrees of any sign and size, speeds in knots; no allocation, no lock.
    float foil_factor(Options options, float twa, float tws) const;
    SailSpeeds sail_speeds(Options options, bool clamp, float twa, float tws) const;
    SpeedSample speed_at(Options options, Sail sail, bool clamp, float twa, float tws) const;
    SpeedSample speed_at_cell(AxisCell twa_cell, AxisCell tws_cell, Options options, Sail sail, float folded_twa,
                              float tws, bool clamp) const;
    SailAdvice best_sail(Sail current, Options options, bool clamp, float twa, float tws) const;
    Optimum polar_curve(Options options, bool clamp, float tws) const;
    float sail_grid_at(Sail sail, AxisCell twa_cell, AxisCell tws_cell) const {
        const float* g = grids[sail - 1].data();
        const size_t n = tws.size();
        const size_t i = twa_cell.index, j = tws_cell.index;
        const float f = twa_cell.frac, h = tws_cell.frac;
        float a = g[(i - 1) * n + j - 1];
        float b = g[i * n + j - 1];
        float c = g[(i - 1) * n + j];
        float d = g[i * n + j];
        return ((a * (1 - f) * (1 - h) + b * f * (1 - h)) + c * (1 - f) * h) + d * f * h;
    }

    AxisCell locate_twa(float folded_twa) const { return locate(twa, folded_twa); }
    AxisCell locate_tws(float abs_tws) const { return locate(tws, abs_tws); }
    static float fold_twa(float twa) { return fold_angle(twa); }
    // The cell of x on an axis sorted ascending (as a boat's axes are).
    static AxisCell locate(const std::vector<float>& axis, float x) {
        // The first value above x comes after all those not above it: counting them finds it
        // without a branch per value. A value that is not a number compares false with every axis
        // value, counts 0 and takes the first cell, as a value below the axis does.
        const uint32_t n = static_cast<uint32_t>(axis.size());
        uint32_t i = 0;
        for (float a : axis) i += a <= x ? 1u : 0u;
        if (i == 0) return {1, 0.0f};
        if (i == n) return {n - 1, 1.0f};
        return {i, (x - axis[i - 1]) / (axis[i] - axis[i - 1])};
    }

    // The shared tables of (options AND 31, clamp), built on first use.
    std::shared_ptr<const SpeedTable> table(Options options, bool clamp) const;
    std::shared_ptr<const SailTable> sail_table(Options options, bool clamp) const;
    // How many tables the caches hold (for diagnostics and tests).
    size_t cached_tables() const;
    size_t cached_sail_tables() const;

    // The speed factor of the options at a folded twa: hull gain × foil factor × speed ratio.
    float speed_factor(Options options, float folded_twa, float tws) const;

    BoatEntry entry;
    std::string boat_id;
    uint32_t polar_id = 0;
    std::vector<float> twa;
    std::vector<float> tws;
    std::array<std::vector<float>, 7> grids;  // grid k is sail k + 1, flattened row after row
    std::optional<float> top_speed;
    float speed_ratio = 1;
    float ice_speed_ratio = 1;
    float change_above = 1;
    float bad_above = 1;
    float table_max = 0;
    float foil_gain = 1;
    std::array<float, 6> foil_twa_points{};
    std::array<float, 6> foil_tws_points{};
    FoilSettings foil_settings;
    float hull_gain = 1;
    std::array<ManeuverPenalty, 3> penalties;  // tack, gybe, sail change
    float wind_low = 10;
    float wind_high = 30;
    bool legacy = false;
    float stamina_coefficient = 1;
    std::string coefficient_source;
    bool coefficient_known = false;
    std::shared_ptr<const Rules> rules;
    std::shared_ptr<const PolarDocument> document;

private:
    Boat() = default;

    using TableKey = std::pair<uint16_t, bool>;
    mutable core::NamedMutex<std::map<TableKey, std::shared_ptr<const SpeedTable>>> table_cache_{"table cache"};
    mutable core::NamedMutex<std::map<TableKey, std::shared_ptr<const SailTable>>> sail_table_cache_{
        "sail table cache"};
};

}  // namespace orvane::boat
