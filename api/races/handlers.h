#pragma once
// The races endpoints: every race the system knows with its state by the clock and the status of the
// race list (GET /api/races), and the zones a player's game posts for a race (POST
// /api/races/{id}/zones), kept per race in races/zones.json and served wherever the list gives none.
// A race's kept zones change at most once per UTC day; the same zones posted again change nothing.

#include <optional>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/races/store.h"
#include "boat/boats.h"
#include "boat/races.h"
#include "core/json/writer.h"
#include "http/message.h"

namespace orvane::api::races {

// The largest zones body the post reads.
inline constexpr size_t kZonesBodyLimit = 2'097'152;

// GET /api/races: {"now", "list": {"source", "saved", "fetched", "error", "leftOut"}, "races": [...]}.
// Never fails.
Answer get_races(RaceStore& store, const boat::Boats& boats);
// One race's object: id, name, boats, missing, polarId, start, finish, waypoints, gates, zones, course,
// zonesFrom, zonesUpdated, end, state, courseNm, windGrid. Takes the store's mutex for zonesFrom.
void write_race(core::json::Writer& w, const boat::Race& race, RaceStore& store, const boat::Boats& boats,
                core::Instant now);
// The race's boat ids that the loaded boats lack, in its order.
std::vector<std::string> missing_boats(const boat::Race& race, const boat::Boats& boats);

// The decision for one post: equality is tested before the day.
struct ZonesChange {
    enum class Kind { Allowed, Same, TooSoon } kind = Kind::Allowed;
    core::Instant again_from;  // TooSoon: 00:00:00 UTC of the day after now
};
ZonesChange zones_change(const wire::KeptZones* kept, const std::vector<boat::RaceZone>& posted, core::Instant now);

// POST /api/races/{id}/zones. The caller must be on this computer (403 otherwise), the content type
// application/json, the body at most 2 MiB; the race one of the store's races and the body its leg.
// Posts are taken one at a time from the race lookup to the swap in memory, the file write included.
Answer post_race_zones(RaceStore& store, const boat::Boats& boats, const http::Request& request);

}  // namespace orvane::api::races
