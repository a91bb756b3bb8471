#pragma once
// The fleet and the own track the extension posts: their checks (limits first, then places, texts and
// numbers), the order they are kept in, and their JSON forms. The counts are checked before anything
// else, so the limits bound the work of one post: 5000 boats with 500 000 track points in all, and
// 50 000 points of the own track.

#include <cstddef>
#include <optional>
#include <string>

#include "api/game/state.h"
#include "core/json/writer.h"

namespace orvane::api::game {

inline constexpr size_t kFleetBoats = 5000;
inline constexpr size_t kFleetPoints = 500'000;
inline constexpr size_t kTrackPoints = 50'000;

// The first failing check's message. Folds the boats' longitudes (not their track points') and sorts
// each track by ts, points of equal ts in their posted order.
std::optional<std::string> validate_fleet(GameFleet& fleet);
// Same for the own track; its race is "digits_digits" of any length, its userId is not checked.
std::optional<std::string> validate_track(GameTrack& track);

// The log keys: "{boats}/{newest calcTime, +00:00}" and "{points}/{last ts}"; empty for none.
std::string fleet_key(const GameFleet& fleet);
std::string track_key(const GameTrack& track);

// FleetBoat::serialize, GameFleet::serialize ({"boats": [...]}) and GameTrack::serialize; absent
// optional fields are left out.
void write_json(core::json::Writer& w, const FleetBoat& boat);
void write_json(core::json::Writer& w, const GameFleet& fleet);
void write_json(core::json::Writer& w, const GameTrack& track);
// The track's members, into an object the caller opened.
void write_track_members(core::json::Writer& w, const GameTrack& track);

}  // namespace orvane::api::game
