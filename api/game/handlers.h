#pragma once
// The game routes: the companion extension posts the player's own boat, the extension's status, the
// fleet, the own track and the game's wind update times, and takes the boat away; the page reads the
// boat (with its sail check), the fleet and the track back. Every post and delete refuses callers that
// are not on this computer (403), after its body or query was read and before its own checks; a
// refused request changes nothing. Posts that pass are written to the game log.
//
// Also the two calls of the routing endpoints: game_view() for the game's own boat and wind times,
// and record_route() for the "route" record of the game log; and write_game_wind() for the display
// group's list of runs.

#include <optional>
#include <string_view>

#include "api/error.h"
#include "api/game/state.h"
#include "api/races/store.h"
#include "boat/boats.h"
#include "core/json/writer.h"
#include "http/message.h"

namespace orvane::api::game {

// GET /api/game/boat: while fresh, the boat's keys, "on", "receivedAt", "sailCheck", "extension";
// otherwise {"on": false, "why", "since", "extension"}.
Answer get_game_boat(Game& game);
// POST /api/game/boat: {"new", "calcTime"}. The sail check uses the first boat of the posted race.
Answer post_game_boat(Game& game, races::RaceStore& races, const boat::Boats& boats, const http::Request& request);
// DELETE /api/game/boat?why=closed|left|silent (absent: closed): 204.
Answer delete_game_boat(Game& game, const http::Request& request);
// POST /api/game/extension: 204.
Answer post_game_extension(Game& game, const http::Request& request);
// POST /api/game/fleet: {"boats": n}. GET: {"on": true, "boats": [...]} while the own boat is fresh
// (its own userId left out), else {"on": false}.
Answer post_game_fleet(Game& game, const http::Request& request);
Answer get_game_fleet(Game& game);
// POST /api/game/track: {"points": n}. GET: the track and "on": true while the own boat is fresh and
// the track is its own, else {"on": false}.
Answer post_game_track(Game& game, const http::Request& request);
Answer get_game_track(Game& game);
// POST /api/game/wind: {"new", "cycle"}.
Answer post_game_wind(Game& game, const http::Request& request);

// What a route request reads of the game, copied under one hold of "game lock": the own boat with its
// received time while it is fresh (none otherwise), and the held wind update times.
struct GameView {
    std::optional<StoredBoat> boat;
    std::optional<StoredWind> wind;
};
GameView game_view(Game& game);

// The "route" record of the game log, written by the routing endpoints after a route was computed
// while the own boat was on: {"route": route_json, "gameBoat": the boat, "gameBoatAt": its received
// time}. `route_json` is the routing endpoints' summary of the route as compact JSON text. Never
// skipped as a repeat, never fails; nothing is built when the log is off. Call it without "game lock".
void record_route(Game& game, std::string_view route_json, const StoredBoat& game_boat);

// "gameWind" of GET /api/runs: the held wind's object or null, under one hold of "game lock".
void write_game_wind(core::json::Writer& w, Game& game);

}  // namespace orvane::api::game
