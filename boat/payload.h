#pragma once
// A boat's polar in memory, in the shape in which the game serves it, and the checks that make it fit
// to build a boat from. Members are the game's keys in snake case: `speed_table` is "speedTable".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace orvane::boat {

struct PayloadSail {
    uint8_t id = 0;
    std::string name;
    std::vector<std::vector<double>> speed_table;
};

struct WinchTimer {
    double ratio = 0;
    double seconds = 0;
};

struct WinchCurve {
    WinchTimer low_wind;
    WinchTimer high_wind;
};

struct WinchManeuver {
    std::optional<double> std_timer_sec;
    std::optional<double> std_ratio;
    std::optional<double> pro_timer_sec;
    std::optional<double> pro_ratio;
    std::optional<WinchCurve> standard;
    std::optional<WinchCurve> pro;
};

struct Winch {
    std::optional<double> lws;
    std::optional<double> hws;
    WinchManeuver tack;
    WinchManeuver gybe;
    WinchManeuver sail_change;
};

struct FoilGroup {
    double ratio = 1;
    double twa_min = 0;
    double twa_max = 0;
    double twa_merge = 0;
    double tws_min = 0;
    double tws_max = 0;
    double tws_merge = 0;
};

struct HullGroup {
    double ratio = 1;
};

struct PolarPayload {
    std::string boat_id;
    uint32_t polar_id = 0;
    std::vector<double> twa;
    std::vector<double> tws;
    std::vector<PayloadSail> sails;
    double global_speed_ratio = 1;
    double ice_speed_ratio = 1;
    std::optional<double> max_speed;
    double auto_sail_change_tolerance = 1;
    double bad_sail_tolerance = 1;
    FoilGroup foil;
    HullGroup hull;
    Winch winch;

    // The current penalty form: both wind range ends and the three standard curves.
    bool is_current_form() const;

    // Success, or the first fault found; changes nothing.
    static core::Status validate(const PolarPayload& payload);
};

// "Jib" ... "LightGnk" for ids 1 to 7; empty for any other id.
std::string_view game_sail_name(unsigned id);

}  // namespace orvane::boat
