#pragma once
// The game's wind update times: their check, the 6-hourly model cycle each one names (the latest
// cycle that began at least 3 h 30 min before it), and their JSON forms (write_game_wind in
// handlers.h gives the display group's GET /api/runs its "gameWind").

#include <optional>
#include <string>

#include "api/game/state.h"
#include "core/json/writer.h"

namespace orvane::api::game {

// floor((whole seconds of t - 12600) / 21600) * 21600, toward minus infinity.
core::Instant wind_cycle(core::Instant t);

// Each time within 2020-01-01T00:00:00Z to now + 86400 s, both ends included, lastWindUpdate first;
// else "{key} {YYYY-MM-DD HH:MM:SS[.fff] UTC}: not a time of the game's".
std::optional<std::string> validate_wind(const GameWind& wind, core::Instant now);

// A later lastWindUpdate, or the same with a fine time where the held pair has none or an earlier one.
bool is_newer_wind(const GameWind& posted, const GameWind& held);

// GameWind::serialize: {"lastWindUpdate", "lastFineWindUpdate"}, the second left out when absent.
void write_json(core::json::Writer& w, const GameWind& wind);
// game_wind_json: {"lastWindUpdate", "cycle", "lastFineWindUpdate", "fineCycle", "receivedAt"}, the
// fine pair null without a fine time. The caller holds "game lock".
void write_json(core::json::Writer& w, const StoredWind& stored);

}  // namespace orvane::api::game
