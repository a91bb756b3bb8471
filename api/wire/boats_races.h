#pragma once
// The boat endpoints' query strings, the pieces the race list answer is written from, and the zones a
// player's game posted for a race, kept in "races/zones.json". Every record skips a key it does not
// name. The boat queries keep each value as the text sent (the empty text included): the boat
// endpoints parse and check them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json/error.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "core/time.h"

namespace orvane::api::wire {

// GET /api/boats/{id}/polar.
struct PolarQuery {
    std::optional<std::string> tws;
    std::optional<std::string> options;
    std::optional<std::string> sail;
    std::optional<std::string> clamp;
    static const core::json::Record<PolarQuery>& json_record();
    bool operator==(const PolarQuery&) const = default;
};

// GET /api/boats/{id}/table.
struct TableQuery {
    std::optional<std::string> options;
    std::optional<std::string> clamp;
    std::optional<std::string> twa_step;
    std::optional<std::string> tws_step;
    std::optional<std::string> tws_max;
    static const core::json::Record<TableQuery>& json_record();
    bool operator==(const TableQuery&) const = default;
};

// GET /api/boats/{id}/speed.
struct SpeedQuery {
    std::optional<std::string> twa;
    std::optional<std::string> tws;
    std::optional<std::string> options;
    std::optional<std::string> sail;
    std::optional<std::string> stamina;
    std::optional<std::string> clamp;
    static const core::json::Record<SpeedQuery>& json_record();
    bool operator==(const SpeedQuery&) const = default;
};

struct LatLon {
    double lat = 0;
    double lon = 0;
    static const core::json::Record<LatLon>& json_record();
    bool operator==(const LatLon&) const = default;
};

// A restricted zone of a race.
struct RaceZone {
    std::optional<std::string> name;
    std::vector<LatLon> points;
    static const core::json::Record<RaceZone>& json_record();
    bool operator==(const RaceZone&) const = default;
};

// The zones a player's game posted for one race, and when.
struct KeptZones {
    core::Instant updated;
    std::vector<RaceZone> zones;
    static const core::json::Record<KeptZones>& json_record();
    bool operator==(const KeptZones&) const = default;
};

// The content of "races/zones.json": race id -> its kept zones, written in ascending byte order of the ids.
using KeptZonesByRace = std::map<std::string, KeptZones, std::less<>>;

// A named mark of the race list (a waypoint, the start, the finish).
struct NamedPoint {
    std::optional<std::string> name;
    double lat = 0;
    double lon = 0;
};

// One line of a race gate.
struct GateLine {
    uint32_t group = 0;
    std::optional<std::string> name;
    LatLon from;
    LatLon to;
    std::string_view side = "any";  // the side to leave the gate on: "port", "starboard" or "any"
    std::optional<std::string> display;
    bool enforced = true;
    bool rhumb = false;  // a rhumb line rather than a great circle
};

// The race pieces as JSON objects, keys in this order; a number that is not finite is written null.
// {"name" (only when there is one), "lat", "lon"}
void write_json(core::json::Writer& w, const NamedPoint& point);
// {"lat", "lon"}
void write_json(core::json::Writer& w, const LatLon& point);
// {"group", "name" (text or null), "from", "to", "side", "display" (text or null), "enforced", "rhumb"}
void write_json(core::json::Writer& w, const GateLine& line);
// {"name" (text or null), "points"}
void write_json(core::json::Writer& w, const RaceZone& zone);
// {"updated", "zones"}
void write_json(core::json::Writer& w, const KeptZones& kept);

// Reads "races/zones.json": one object mapping a race id to its kept zones.
std::expected<KeptZonesByRace, core::json::ReadError> read_kept_zones(std::string_view text);
// The file's text: the ids sorted, two blanks of indent per level, one key or element per line.
std::string kept_zones_text(const KeptZonesByRace& zones);
// Writes the file under a temporary name and renames it over `path`.
core::Status write_kept_zones(const std::filesystem::path& path, const KeptZonesByRace& zones);

}  // namespace orvane::api::wire
