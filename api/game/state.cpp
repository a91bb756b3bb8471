/*
 * Holds the rules of the game's state: what a valid boat is, which post replaces the held one, how
 * long things stay fresh, whether the sail is wrong, and how it all is written as JSON. A posted
 * boat passes validate_game_boat, then merge_game_boat; only if that reports it as new does its
 * sail check go in through set_sail_check. The functions that take a GameState lock nothing
 * themselves, so the caller holds "game lock" around them and for as long as it uses a pointer
 * they return. They take the time as an argument, which lets one request use a single instant
 * throughout.
 */
#include "api/game/state.h"

#include <cmath>

#include <fmt/format.h>

#include "boat/options.h"
#include "boat/table.h"
#include "core/number.h"

namespace orvane::api::game {

namespace json = core::json;
using core::Instant;

// The limit itself still counts as fresh, and so does a time later than now, as after a clock set
// back.
bool is_fresh(Instant t, Instant now) { return now <= t.plus_seconds(kFreshSeconds); }

// The log copies clock_, not the moved-from parameter, so the class must declare clock_ before
// log_: members are initialised in the order of their declaration. The start time is set in the
// body because now() needs the clock, and upSeconds counts from it.
Game::Game(std::optional<std::filesystem::path> log_dir, UtcClock clock)
    : clock_(std::move(clock)), state_(std::string(kGameLock)), log_(std::move(log_dir), clock_) {
    state_.lock()->started_at = now();
}

// Longitudes may run to 360 either way because fold_game_lon can bring those back with one turn.
bool is_game_place(double lat, double lon) {
    return std::isfinite(lat) && std::fabs(lat) <= 90 && std::isfinite(lon) && std::fabs(lon) <= 360;
}

// Adds or takes off one turn at most: 190 becomes -170, -200 becomes 160, and 180 and -180 stay as
// they are. Beyond 540 either way the result would still be out of range, so is_game_place comes
// first.
double fold_game_lon(double lon) {
    if (lon > 180) return lon - 360;
    if (lon < -180) return lon + 360;
    return lon;
}

std::string no_boat_at(double lat, double lon) {
    return fmt::format("no boat at latitude {} longitude {}", core::format_number(lat), core::format_number(lon));
}

// Cuts at the first underscore and wants 1 to max_digits digits on both sides. "779_1" passes;
// "779_" has an empty part, and "779_1_2" fails because its second part, "1_2", holds an
// underscore.
bool is_race_and_leg(std::string_view text, size_t max_digits) {
    auto digits = [&](std::string_view part) {
        if (part.empty() || part.size() > max_digits) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        return true;
    };
    size_t cut = text.find('_');
    if (cut == std::string_view::npos) return false;
    return digits(text.substr(0, cut)) && digits(text.substr(cut + 1));
}

// Stops at the first failing check. It also changes the boat: the longitude is folded, so a caller
// must store or write the boat after this call, not before.
std::optional<ApiError> validate_game_boat(GameBoat& b) {
    if (!is_game_place(b.lat, b.lon)) return ApiError::bad_request(no_boat_at(b.lat, b.lon));
    b.lon = fold_game_lon(b.lon);
    if (b.sail && (*b.sail < 1 || *b.sail > 7))
        return ApiError::bad_request(fmt::format("no sail {}: 1 to 7, autosail apart", *b.sail));
    // Only the values present are tested; an absent one is no error here and later leaves its
    // member out.
    for (const auto* v : {&b.heading, &b.speed, &b.tws, &b.twa, &b.stamina})
        if (*v && !std::isfinite(**v))
            return ApiError::bad_request("a heading, speed, TWS, TWA or stamina that is not a number");
    if (b.options) {
        bool ok = b.options->size() <= 32;
        // Each name must have 1 to 64 bytes.
        for (const auto& o : *b.options) ok = ok && !o.empty() && o.size() <= 64;
        if (!ok) return ApiError::bad_request("options that are not the game's");
    }
    if (b.gate_group_counters && b.gate_group_counters->size() > 64)
        return ApiError::bad_request("more gate groups than a race has");
    if (b.race && !is_race_and_leg(*b.race, 9))
        return ApiError::bad_request(fmt::format("no race {}: the game's race and leg, like 779_1", *b.race));
    return std::nullopt;
}

// Returns whether the posted boat was stored. With a boat of 12:00 held for the same player, a
// post of 12:05 replaces it, one of 12:00 only renews its received time, and one of 11:55 changes
// nothing. Another player's boat replaces it whatever its time.
bool merge_game_boat(GameState& state, GameBoat posted, Instant now) {
    if (state.boat) {
        const GameBoat& held = state.boat->boat;
        // Two boats without an id count as the same player; an id on one side only makes them
        // different.
        bool same_player = held.user_id.has_value() == posted.user_id.has_value() &&
                           (!held.user_id || *held.user_id == *posted.user_id);
        if (same_player) {
            if (posted.calc_time == held.calc_time) {
                // The game has no newer position but is still there, so the held boat stays fresh.
                // The other fields of the repeated post are dropped.
                state.boat->received_at = now;
                state.left.reset();
                return false;
            }
            // The received time is not renewed either, so a stream of old posts alone lets the
            // boat go quiet.
            if (posted.calc_time < held.calc_time) return false;
        }
    }
    state.boat = StoredBoat{std::move(posted), now};
    state.left.reset();
    return true;
}

// The pointer leads into the state: it ends with the hold of the lock, or as soon as the boat is
// replaced or cleared.
const StoredBoat* fresh_game_boat(const GameState& state, Instant now) {
    if (state.boat && is_fresh(state.boat->received_at, now)) return &*state.boat;
    return nullptr;
}

// Drops all that belongs to the boat's stay in the game, while the wind, the extension's status
// and heard_at remain. The reason and time kept in left are what get_game_boat then reports.
void clear_game_boat(GameState& state, LeaveReason why, Instant now) {
    state.boat.reset();
    state.sail_check.reset();
    state.track.reset();
    state.fleet.reset();
    state.left = Leave{why, now};
}

std::optional<SailCheck> compute_sail_check(const GameBoat& posted, std::string_view boat_id, const boat::Boat& boat) {
    // Without sail, angle, wind speed and options there is nothing to compare. An empty options
    // list is enough; an absent one is not.
    if (!posted.sail || *posted.sail < 1 || *posted.sail > 7 || !posted.twa || !posted.tws || !posted.options)
        return std::nullopt;
    boat::Options mask = 0;
    for (const auto& name : *posted.options) {
        // Autosail is no part of the speed mask; it counts through its own field below.
        if (name == "autosail") continue;
        // The game's names of options that change no speed ("magicFurler" and the like) are skipped.
        if (auto m = boat::parse_options(name)) mask |= *m;
    }
    const float angle = boat::fold_angle(static_cast<float>(*posted.twa));
    const float tws = static_cast<float>(*posted.tws);
    boat::SailAdvice choice = boat.best_sail(*posted.sail, mask, true, angle, tws);
    // Written as a negation so that a speed that is not a number is turned away along with zero;
    // the division below needs a positive one.
    if (!(choice.current_speed > 0)) return std::nullopt;
    const float r = choice.best_speed / choice.current_speed;
    SailCheck c;
    // With autosail on the sail is never called wrong, though the loss is still given. An absent
    // autosail counts as off.
    c.wrong = choice.changed && posted.autosail != true;
    c.boat = std::string(boat_id);
    c.sail = *posted.sail;
    c.best = choice.best;
    // The share of the best speed being lost, in percent with one decimal: 10.5 against 10 knots
    // gives r = 1.05, 1 - 1/1.05 = 0.0476, rounded to 48 thousandths, so 4.8.
    c.loss_pct = std::round(1000 * (1 - 1 / static_cast<double>(r))) / 10;
    // The excess over 1 in the same form: 1.014 gives 1.4.
    c.tolerance_pct = std::round(1000 * (static_cast<double>(boat.change_above) - 1)) / 10;
    c.game_flag = choice.bad;
    c.twa = std::fabs(*posted.twa);
    c.tws = *posted.tws;
    c.calc_time = posted.calc_time;
    return c;
}

// Keeps the moment a wrong sail began. If sail 2 was wrong at 12:00 and still is at 12:10 on the
// same boat, since stays 12:00; another sail or boat, or a right or missing check in between,
// starts it anew. A change of the best sail alone does not.
void set_sail_check(GameState& state, std::optional<SailCheck> check) {
    if (check && check->wrong) {
        const auto& held = state.sail_check;
        if (held && held->wrong && held->sail == check->sail && held->boat == check->boat && held->since)
            check->since = held->since;
        else
            check->since = check->calc_time;
    }
    // Comes last, as held refers to the very check this overwrites.
    state.sail_check = std::move(check);
}

std::string offset_time_text(Instant t) {
    std::string text = core::format_rfc3339(t);
    text.pop_back();  // the Z
    return text + "+00:00";
}

namespace {
// The boat's members, into an object the caller opened.
void write_boat_members(json::Writer& w, const GameBoat& b) {
    // Absent optionals are left out rather than written as null; the place and the calc time are
    // always there.
    if (b.user_id) w.member("userId", *b.user_id);
    if (b.name) w.member("name", *b.name);
    if (b.race) w.member("race", *b.race);
    w.member("lat", b.lat).member("lon", b.lon);
    if (b.heading) w.member("heading", *b.heading);
    if (b.speed) w.member("speed", *b.speed);
    if (b.tws) w.member("tws", *b.tws);
    if (b.twa) w.member("twa", *b.twa);
    if (b.sail) w.member("sail", static_cast<unsigned>(*b.sail));
    if (b.autosail) w.member("autosail", *b.autosail);
    if (b.options) {
        w.key("options").begin_array();
        for (const auto& o : *b.options) w.value(o);
        w.end_array();
    }
    if (b.stamina) w.member("stamina", *b.stamina);
    if (b.gate_group_counters) {
        w.key("gateGroupCounters").begin_array();
        for (int32_t c : *b.gate_group_counters) w.value(c);
        w.end_array();
    }
    w.member("calcTime", b.calc_time);
    if (b.source) w.member("source", *b.source);
}
}  // namespace

void write_json(json::Writer& w, const GameBoat& b) {
    w.begin_object();
    write_boat_members(w, b);
    w.end_object();
}

std::string game_boat_text(const GameBoat& boat) {
    std::string out;
    json::Writer w(out);
    write_json(w, boat);
    return out;
}

// Opens no object, so the caller can add its own members beside these. "on" and "receivedAt"
// belong to this form alone and stay out of the log's boat text.
void write_game_boat_members(json::Writer& w, const GameBoat& boat, Instant received_at) {
    write_boat_members(w, boat);
    w.member("on", true).member("receivedAt", received_at);
}

void write_json(json::Writer& w, const SailCheck& c) {
    w.begin_object()
        .member("wrong", c.wrong)
        .member("boat", c.boat)
        .member("sail", static_cast<unsigned>(c.sail))
        .member("best", static_cast<unsigned>(c.best))
        .member("lossPct", c.loss_pct)
        .member("tolerancePct", c.tolerance_pct)
        .member("gameFlag", c.game_flag)
        .member("twa", c.twa)
        .member("tws", c.tws)
        .member("calcTime", c.calc_time)
        .member("since", c.since)
        .end_object();
}

// "seen" follows any accepted post or delete, "state" only the extension's own status. So "seen"
// can be true with a null state, when boats arrive but no status did in time.
void write_extension_status(json::Writer& w, const GameState& state, Instant now) {
    w.begin_object();
    w.member("seen", state.heard_at && is_fresh(*state.heard_at, now));
    w.member("heardAt", state.heard_at);
    w.key("state");
    if (state.extension && is_fresh(state.extension->received_at, now)) {
        const ExtensionStatus& s = state.extension->status;
        w.begin_object().member("version", s.version).member("gameOpen", s.game_open);
        if (s.why) w.member("why", wire::leave_reason_word(*s.why));
        w.member("account", s.account);
        if (s.player) w.member("player", *s.player);
        w.member("boat", s.boat).end_object();
    } else {
        w.null();
    }
    // Whole seconds from the start, truncated toward zero (a clock set back gives a negative count).
    int64_t ns = (now.unix_seconds() - state.started_at.unix_seconds()) * 1'000'000'000 +
                 (static_cast<int64_t>(now.subsec_nanos()) - static_cast<int64_t>(state.started_at.subsec_nanos()));
    // The nanoseconds are in the difference before it is cut to seconds: from 10.9 to 12.1 is 1.2
    // seconds and gives 1, where whole seconds alone would give 2.
    w.member("upSeconds", ns / 1'000'000'000);
    w.end_object();
}

}  // namespace orvane::api::game
