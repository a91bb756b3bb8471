#pragma once
// A boat's polar in memory, in the shape in which the game serves it, and the checks that make it fit
// to build a boat from.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace orvane::boat {

struct PayloadSail {
    uint8_t id = 0;
    std::string name;
    std::vector<std::vector<double>> speedTable;
};

struct WinchTimer {
    double ratio = 0;
    double seconds = 0;
};

struct WinchCurve {
    WinchTimer lowWind;
    WinchTimer highWind;
};

struct WinchManeuver {
    std::optional<double> stdTimerSec;
    std::optional<double> stdRatio;
    std::optional<double> proTimerSec;
    std::optional<double> proRatio;
    std::optional<WinchCurve> standard;
    std::optional<WinchCurve> pro;
};

struct Winch {
    std::optional<double> lws;
    std::optional<double> hws;
    WinchManeuver tack;
    WinchManeuver gybe;
    WinchManeuver sailChange;
};

struct FoilGroup {
    double ratio = 1;
    double twaMin = 0;
    double twaMax = 0;
    double twaMerge = 0;
    double twsMin = 0;
    double twsMax = 0;
    double twsMerge = 0;
};

struct HullGroup {
    double ratio = 1;
};

struct PolarPayload {
    std::string boatId;
    uint32_t polarId = 0;
    std::vector<double> twa;
    std::vector<double> tws;
    std::vector<PayloadSail> sails;
    double globalSpeedRatio = 1;
    double iceSpeedRatio = 1;
    std::optional<double> maxSpeed;
    double autoSailChangeTolerance = 1;
    double badSailTolerance = 1;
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
