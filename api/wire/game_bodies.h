#pragma once
// What the companion extension posts from the game in the player's browser: the player's boat, a
// track, the fleet, the game's wind update times and the extension's own state; and the query of
// DELETE /api/game/boat. The sender may be newer than this program, so every record skips the keys it
// does not name. Date-times must come as RFC 3339 texts (a millisecond count is refused); a track
// point's time is the game's own millisecond count.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/body.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/time.h"

namespace orvane::api::wire {

// Why the game's boat is gone. None and Quiet are the system's own words: the delete refuses them.
enum class LeaveReason : uint8_t { None, Closed, Left, Silent, Quiet };

// "none", "closed", "left", "silent", "quiet".
std::string_view leave_reason_word(LeaveReason reason);

}  // namespace orvane::api::wire

template <>
struct orvane::core::json::Words<orvane::api::wire::LeaveReason> {
    static std::span<const std::pair<std::string_view, orvane::api::wire::LeaveReason>> list();
};

namespace orvane::api::wire {

struct GameBoat {
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<std::string> race;
    double lat = 0;
    double lon = 0;
    std::optional<double> heading;
    std::optional<double> speed;
    std::optional<double> tws;
    std::optional<double> twa;
    std::optional<uint8_t> sail;
    std::optional<bool> autosail;
    std::optional<std::vector<std::string>> options;
    std::optional<double> stamina;
    // One counter per gate group, group 1 first; above 0 marks that group's gate as passed.
    std::optional<std::vector<int32_t>> gate_group_counters;
    core::Instant calc_time;
    std::optional<std::string> source;
    static const core::json::Record<GameBoat>& json_record();
    bool operator==(const GameBoat&) const = default;
};

struct TrackPoint {
    int64_t ts = 0;  // milliseconds since 1970-01-01 UTC
    double lat = 0;
    double lon = 0;
    std::optional<std::string> tag;
    static const core::json::Record<TrackPoint>& json_record();
    bool operator==(const TrackPoint&) const = default;
};

struct GameTrack {
    std::optional<std::string> user_id;
    std::string race;
    std::vector<TrackPoint> points;
    static const core::json::Record<GameTrack>& json_record();
    bool operator==(const GameTrack&) const = default;
};

// Unlike GameBoat, twa comes before tws.
struct FleetBoat {
    std::string user_id;
    std::optional<std::string> name;
    double lat = 0;
    double lon = 0;
    std::optional<double> heading;
    std::optional<double> speed;
    std::optional<double> twa;
    std::optional<double> tws;
    std::optional<uint8_t> sail;
    std::optional<std::string> kind;
    std::optional<std::string> state;
    std::optional<uint32_t> rank;
    std::optional<bool> team;
    std::optional<bool> followed;
    core::Instant calc_time;
    std::optional<std::vector<TrackPoint>> track;
    static const core::json::Record<FleetBoat>& json_record();
    bool operator==(const FleetBoat&) const = default;
};

struct GameFleet {
    std::vector<FleetBoat> boats;
    static const core::json::Record<GameFleet>& json_record();
    bool operator==(const GameFleet&) const = default;
};

struct GameWind {
    core::Instant last_wind_update;
    std::optional<core::Instant> last_fine_wind_update;
    static const core::json::Record<GameWind>& json_record();
    bool operator==(const GameWind&) const = default;
};

struct ExtensionStatus {
    std::string version;
    bool game_open = false;
    std::optional<LeaveReason> why;
    bool account = false;
    std::optional<std::string> player;
    bool boat = false;
    static const core::json::Record<ExtensionStatus>& json_record();
    bool operator==(const ExtensionStatus&) const = default;
};

// DELETE /api/game/boat.
struct LeaveQuery {
    std::optional<LeaveReason> why;
    static const core::json::Record<LeaveQuery>& json_record();
    bool operator==(const LeaveQuery&) const = default;
};

std::expected<GameBoat, core::json::BodyReadFailure> game_boat_from_json(std::optional<std::string_view> content_type,
                                                                        std::string_view body, bool over_limit = false);
std::expected<GameTrack, core::json::BodyReadFailure> game_track_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);
std::expected<GameFleet, core::json::BodyReadFailure> game_fleet_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);
std::expected<GameWind, core::json::BodyReadFailure> game_wind_from_json(std::optional<std::string_view> content_type,
                                                                        std::string_view body, bool over_limit = false);
std::expected<ExtensionStatus, core::json::BodyReadFailure> extension_status_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);

// A stored point written back: {"ts", "lat", "lon", "tag"}, `ts` an integer, `tag` left out when the
// point has none, a coordinate that is not finite written null.
void write_json(core::json::Writer& w, const TrackPoint& point);

}  // namespace orvane::api::wire
