#pragma once
// The game as the companion extension last told it: the player's own boat as the game computed it,
// the extension's own status, the own track, the fleet and the game's wind update times; and what is
// derived from them: whether the boat carries the wrong sail (the sail check) and, once the boat is
// gone, why and since when. One GameState lives behind "game lock" for the process's life; nothing of
// it is written to disk (the game log is separate).
//
// The own boat is "on" while it was received at most 150 s ago (to the nanosecond; a time ahead of the
// clock counts as fresh), "quiet" once older, and "left" after a delete. The routing endpoints read
// it through game_view() and write their "route" records through record_route() (api/game/handlers.h).
//
// Thread rules: every operation that takes a GameState& runs with "game lock" held; the JSON writers
// that read it too. No other lock is taken while it is held.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.h"
#include "api/game/log.h"
#include "api/local_peer.h"
#include "api/time_params.h"
#include "api/wire/game_bodies.h"
#include "boat/boat.h"
#include "core/json/writer.h"
#include "core/lock.h"
#include "core/time.h"
#include "http/message.h"

namespace orvane::api::game {

using wire::ExtensionStatus;
using wire::FleetBoat;
using wire::GameBoat;
using wire::GameFleet;
using wire::GameTrack;
using wire::GameWind;
using wire::LeaveReason;
using wire::TrackPoint;

inline constexpr std::string_view kGameLock = "game lock";
inline constexpr int64_t kFreshSeconds = 150;

// now - t <= 150 s, to the nanosecond; a t later than now is fresh.
bool is_fresh(core::Instant t, core::Instant now);

struct StoredBoat {
    GameBoat boat;
    core::Instant received_at;
};

struct StoredStatus {
    ExtensionStatus status;
    core::Instant received_at;
};

struct Leave {
    LeaveReason why = LeaveReason::None;
    core::Instant at;
};

// The game's wind update times, as the post that stored them gave them.
struct StoredWind {
    GameWind wind;
    core::Instant received_at;
};

struct SailCheck {
    bool wrong = false;   // the game's autosail would change sail, and the boat's autosail is not known to be on
    std::string boat;     // the boat (of the rules) whose polar the check used
    uint8_t sail = 1;     // the sail the game's boat carries
    uint8_t best = 1;     // the fastest sail the boat's options allow
    double loss_pct = 0;  // what the carried sail loses against the best, percent to 0.1
    double tolerance_pct = 0;  // the autosail's threshold, percent to 0.1
    bool game_flag = false;    // the game flags the carried sail as a bad one
    double twa = 0;            // the posted angle's magnitude, not folded
    double tws = 0;
    core::Instant calc_time;
    std::optional<core::Instant> since;  // the first calcTime of an unbroken run with this wrong sail

    bool operator==(const SailCheck&) const = default;
};

struct GameState {
    std::optional<StoredBoat> boat;
    std::optional<StoredStatus> extension;
    std::optional<GameTrack> track;
    std::optional<GameFleet> fleet;
    std::optional<SailCheck> sail_check;  // present only while `boat` is, computed from the post that stored it
    std::optional<Leave> left;
    core::Instant started_at;
    std::optional<core::Instant> heard_at;  // the last game post or delete that passed its checks
    std::optional<StoredWind> wind;
};

// The game group's own state: "game lock" over the GameState (its start time set at construction),
// the game log, and the clock both read.
class Game {
public:
    explicit Game(std::optional<std::filesystem::path> log_dir = std::nullopt, UtcClock clock = {});
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    core::Instant now() const { return now_from(clock_); }
    core::NamedMutex<GameState>& state() { return state_; }
    GameLog& log() { return log_; }

private:
    UtcClock clock_;
    core::NamedMutex<GameState> state_;
    GameLog log_;
};

// A place of the game: latitude finite within ±90, longitude finite within ±360.
bool is_game_place(double lat, double lon);
// One step into -180..180: above 180 less 360, below -180 plus 360.
double fold_game_lon(double lon);
// "no boat at latitude {} longitude {}", each number in its shortest form.
std::string no_boat_at(double lat, double lon);
// "{race}_{leg}": exactly two parts split at "_", each of 1 to `max_digits` ASCII digits.
bool is_race_and_leg(std::string_view text, size_t max_digits);

// The checks of a posted boat, in order; the first failure is a 400. Folds the longitude in place.
std::optional<ApiError> validate_game_boat(GameBoat& boat);
// Stores the posted boat when it is new (another player, or a later calcTime); an equal calcTime of
// the same player refreshes the received time only. True when stored.
bool merge_game_boat(GameState& state, GameBoat posted, core::Instant now);
// The stored boat while it is fresh at now.
const StoredBoat* fresh_game_boat(const GameState& state, core::Instant now);
// The boat, its sail check, the own track and the fleet go; the leave record is written.
void clear_game_boat(GameState& state, LeaveReason why, core::Instant now);

// None without a sail, twa, tws and options list, or when the options do not allow the posted sail.
std::optional<SailCheck> compute_sail_check(const GameBoat& posted, std::string_view boat_id, const boat::Boat& boat);
void set_sail_check(GameState& state, std::optional<SailCheck> check);

// The time text with +00:00 in place of Z: the game log's keys.
std::string offset_time_text(core::Instant t);

// GameBoat::serialize: its 16 keys in order, absent ones left out.
void write_json(core::json::Writer& w, const GameBoat& boat);
std::string game_boat_text(const GameBoat& boat);
// The boat's keys, then "on": true and "receivedAt", into an object the caller opened.
void write_game_boat_members(core::json::Writer& w, const GameBoat& boat, core::Instant received_at);
void write_json(core::json::Writer& w, const SailCheck& check);
// {"seen", "heardAt", "state", "upSeconds"}.
void write_extension_status(core::json::Writer& w, const GameState& state, core::Instant now);

}  // namespace orvane::api::game
