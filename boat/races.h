#pragma once
// Races built from the game's legs, their checks and what the routing and race endpoints ask of them,
// and the zones that the companion extension posts for a race.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json/value.h"
#include "core/time.h"

namespace orvane::boat {

struct LatLon {
    double lat = 0;
    double lon = 0;
    bool operator==(const LatLon&) const = default;
};

enum class GateSide : uint8_t { Port, Starboard, Any };
std::string_view gate_side_name(GateSide side);  // "port", "starboard", "any"

struct RaceGate {
    uint32_t group = 0;
    std::optional<std::string> name;
    LatLon from;
    LatLon to;
    GateSide side = GateSide::Any;
    std::optional<std::string> display;
    bool enforced = true;
    bool rhumb = false;
};

struct RaceZone {
    std::optional<std::string> name;
    std::vector<LatLon> points;
};

struct RaceWaypoint {
    std::string name;
    double lat = 0;
    double lon = 0;
};

struct Race {
    std::string id;
    std::string name;
    std::vector<std::string> boats;
    std::optional<uint32_t> polar_id;
    LatLon start;
    core::Instant start_time;
    LatLon finish;
    std::optional<double> finish_radius_nm;
    std::optional<core::Instant> end_time;
    std::vector<RaceWaypoint> waypoints;
    std::vector<RaceGate> gates;
    std::vector<RaceZone> zones;
    std::vector<LatLon> course;
    std::optional<std::string> wind_grid;

    // Nothing, or the first problem found.
    static core::Status validate(const Race& race);
    static std::vector<uint32_t> groups(const Race& race);
    static std::vector<const RaceGate*> gates_of_group(const Race& race, uint32_t group);
    static std::optional<uint32_t> last_group(const Race& race);
    static std::vector<LatLon> marks(const Race& race);
    static double length_nm(const Race& race);
};

struct RaceFromLeg {
    Race race;
    std::vector<std::string> notes;  // what the race leaves out of the leg
};

core::Result<RaceFromLeg> race_from_game_leg(const core::json::Value& leg, std::string_view id,
                                             std::optional<std::string_view> name, std::vector<std::string> boats);

// Checks a zones body posted for the race and gives its zones, or the message of the refusal.
std::expected<std::vector<RaceZone>, std::string> check_posted_zones(std::string_view body, const Race& race);

}  // namespace orvane::boat
