/*
 * Declares structs that mirror the JSON tree, from PolarFile down to PolarTimer, and the way from
 * a file to a PolarRead. Each of the mirrored structs brings its own json_record, through which
 * the reader fills it, and to_payload then copies the whole into a PolarPayload.
 */
#pragma once
// The polar file of one boat ("zel-polar/1"): every number of the game's polar under the system's own
// names, its reader, and its conversion into the game's shape.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boat/payload.h"
#include "core/error.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace orvane::boat {

// Compared whole, including the part after the slash, before the record is read and again in
// to_payload; any other text is refused, not converted.
inline constexpr std::string_view POLAR_FORMAT = "zel-polar/1";

using SailRows = std::vector<std::vector<double>>;

struct PolarAutosail {
    // Both limits must be at least 1 to pass validate, so the default 0 would be refused if it
    // were left in place.
    double change_above = 0;
    double bad_above = 0;
    static const core::json::Record<PolarAutosail>& json_record();
};
struct PolarFoils {
    double gain = 0;
    std::array<double, 2> twa{};
    // Width of the ramp below twa[0]; validate requires twa[0] - twa_ramp to be 0 or more, and the
    // same for tws.
    double twa_ramp = 0;
    std::array<double, 2> tws{};
    double tws_ramp = 0;
    static const core::json::Record<PolarFoils>& json_record();
};
struct PolarGain {
    double gain = 0;
    static const core::json::Record<PolarGain>& json_record();
};
struct PolarTimer {
    double seconds = 0;
    // Carried into the payload as a ratio: WinchTimer::ratio from a curve, std_ratio or pro_ratio
    // from a flat block.
    double speed = 0;
    static const core::json::Record<PolarTimer>& json_record();
};
struct PolarCurve {
    PolarTimer low_wind;
    PolarTimer high_wind;
    static const core::json::Record<PolarCurve>& json_record();
};
struct PolarFlat {
    std::optional<PolarTimer> standard;
    std::optional<PolarTimer> pro;
    static const core::json::Record<PolarFlat>& json_record();
};
struct ManeuverPenaltyFile {
    std::optional<PolarCurve> standard;
    std::optional<PolarCurve> pro;
    std::optional<PolarFlat> flat;
    static const core::json::Record<ManeuverPenaltyFile>& json_record();
};
struct PolarPenalties {
    // Low end first; in the current form the second value must be greater than the first.
    std::optional<std::array<double, 2>> wind_range;
    ManeuverPenaltyFile tack;
    ManeuverPenaltyFile gybe;
    ManeuverPenaltyFile sail_change;
    static const core::json::Record<PolarPenalties>& json_record();
};
struct PolarSails {
    // Each table needs one row per twa value and one column per tws value to pass validate.
    SailRows jib, spi, staysail, light_jib, code0, heavy_gnk, light_gnk;
    static const core::json::Record<PolarSails>& json_record();
};

struct PolarFile {
    std::string format;
    uint32_t polar_id = 0;
    std::optional<std::string> updated;
    double speed_ratio = 0;
    double ice_speed_ratio = 0;
    std::optional<double> max_speed;
    PolarAutosail autosail;
    PolarFoils foils;
    PolarGain hull_polish;
    PolarPenalties penalties;
    std::vector<double> twa;
    std::vector<double> tws;
    PolarSails sails;
    static const core::json::Record<PolarFile>& json_record();

    static core::Result<PolarPayload> to_payload(const PolarFile& file, std::string_view boat_id);
};

std::vector<PayloadSail> payload_sails(const PolarSails& sails);

struct PolarRead {
    PolarPayload payload;                               // checked
    std::shared_ptr<const core::json::Value> document;  // the file's object as read, key order kept
};

// The boat_id is copied into the payload and is not compared with anything in the file.
core::Result<PolarRead> read_polar_file(const std::filesystem::path& path, std::string_view boat_id);
// The same from the file's text; `shown` names the file in messages.
core::Result<PolarRead> parse_polar_text(std::string_view text, std::string_view shown, std::string_view boat_id);

}  // namespace orvane::boat
