/*
 * Turns each game request into a read, a check and one short hold of "game lock". A post is
 * parsed, refused if it comes from another computer, checked and tidied in place, and only then
 * does the lock open to stamp heard_at and store the value, so a refused request leaves no mark.
 * Log records are written outside that hold, because the log has its own lock and does file work.
 * The reads write their JSON while holding the lock, since they work on pointers into the state.
 * The own boat's freshness gates the others: without a fresh boat the fleet and the track read as
 * off, even while they are held.
 */
#include "api/game/handlers.h"

#include <fmt/format.h>

#include "api/game/fleet.h"
#include "api/game/wind.h"
#include "api/read_failure.h"
#include "core/text.h"

namespace orvane::api::game {

namespace json = core::json;
using core::Instant;

namespace {

// The type of the value picks the write_json overload. The text serves as a log member, which goes
// into the line unescaped, so it has to be complete JSON already.
std::string json_text(const auto& value) {
    std::string out;
    json::Writer w(out);
    write_json(w, value);
    return out;
}

// Log members are inserted as raw JSON, so a bare time text would break the line; this adds the
// quotes and escapes.
std::string json_quoted(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

template <class T>
using Read = std::expected<T, json::BodyReadFailure>;

// The read failure's plain-text answer, or the local-peer refusal, or none to go on.
template <class T>
std::optional<Answer> refused(const Read<T>& body, const http::Request& request) {
    // The body's failure comes first: a caller from another computer with an unreadable body gets
    // the read failure, and the refusal only once the body parses.
    if (!body) return read_failure_response(wire::plain_text_answer(body.error()));
    if (auto e = require_local_peer(request)) return std::unexpected(std::move(*e));
    return std::nullopt;
}

Answer json_answer(std::string body) { return http::Response::json(200, std::move(body)); }

}  // namespace

Answer get_game_boat(Game& game) {
    std::string out;
    json::Writer w(out);
    auto state = game.state().lock();
    // One instant serves both the boat's freshness and the extension's, so the two halves of the
    // answer cannot disagree about the time.
    const Instant now = game.now();
    w.begin_object();
    if (const StoredBoat* fresh = fresh_game_boat(*state, now)) {
        write_game_boat_members(w, fresh->boat, fresh->received_at);
        w.key("sailCheck");
        // The key is written either way: null means that no check could be made for this boat, not
        // that its sail is right.
        if (state->sail_check) write_json(w, *state->sail_check);
        else w.null();
    } else {
        w.member("on", false);
        // A boat still held here has outlived its time, so it went quiet at its last fresh moment,
        // received_at plus kFreshSeconds. Held boat and leave reason exclude each other: storing a
        // boat resets left, and clearing sets left after dropping the boat.
        if (state->boat) {
            w.member("why", "quiet").member("since", state->boat->received_at.plus_seconds(kFreshSeconds));
        } else if (state->left) {
            w.member("why", wire::leave_reason_word(state->left->why)).member("since", state->left->at);
        } else {
            w.member("why", "none").key("since").null();
        }
    }
    w.key("extension");
    write_extension_status(w, *state, now);
    w.end_object();
    return json_answer(std::move(out));
}

Answer post_game_boat(Game& game, races::RaceStore& races, const boat::Boats& boats, const http::Request& request) {
    auto body = wire::game_boat_from_json(request.content_type(), request.body, request.body_over_limit);
    if (auto stop = refused(body, request)) return std::move(*stop);
    GameBoat posted = std::move(*body);
    if (auto e = validate_game_boat(posted)) return std::unexpected(std::move(*e));

    // The check is worked out before the lock is taken, as it needs only the posted boat and the
    // boat tables. It stays empty when the post names no race, the race is not found or lists no
    // boats, or its first boat is unknown.
    std::optional<SailCheck> check;
    if (posted.race)
        if (auto race = races.find_race(boats, *posted.race); race && !race->boats.empty())
            if (auto b = boats.get(race->boats.front())) check = compute_sail_check(posted, race->boats.front(), *b);

    // The text and the calc time are taken now because the merge below moves the boat away.
    std::string boat_json = game_boat_text(posted);
    const Instant calc_time = posted.calc_time;
    bool is_new;
    {
        auto state = game.state().lock();
        const Instant now = game.now();
        // Stamped even when the merge then drops the boat as older: the extension was heard all
        // the same.
        state->heard_at = now;
        is_new = merge_game_boat(*state, std::move(posted), now);
        // A repeated or older post leaves the held check alone. A new boat replaces it even with
        // an empty one, so a check never outlasts the boat it was made for.
        if (is_new) set_sail_check(*state, std::move(check));
    }
    // Posts that were not new are offered to the log too; the calc time as key lets it skip a
    // repeat of the last one written.
    if (game.log().enabled()) game.log().write("boat", offset_time_text(calc_time), {{"boat", std::move(boat_json)}});

    std::string out;
    json::Writer w(out);
    w.begin_object().member("new", is_new).member("calcTime", calc_time).end_object();
    return json_answer(std::move(out));
}

Answer delete_game_boat(Game& game, const http::Request& request) {
    auto query = wire::from_query<wire::LeaveQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    if (auto e = require_local_peer(request)) return std::unexpected(std::move(*e));
    LeaveReason why = query->why.value_or(LeaveReason::Closed);
    // None and Quiet are answers get_game_boat works out from the state itself, so a caller may
    // not store them as a reason.
    if (why == LeaveReason::None || why == LeaveReason::Quiet)
        return std::unexpected(ApiError::bad_request("why: closed, left or silent (none and quiet are zel-api's own)"));
    {
        auto state = game.state().lock();
        const Instant now = game.now();
        state->heard_at = now;
        // Deleting twice is allowed: the second call finds nothing to drop but overwrites the
        // reason and its time.
        clear_game_boat(*state, why, now);
    }
    return http::Response::empty(204);
}

Answer post_game_extension(Game& game, const http::Request& request) {
    auto body = wire::extension_status_from_json(request.content_type(), request.body, request.body_over_limit);
    if (auto stop = refused(body, request)) return std::move(*stop);
    const std::string& version = body->version;
    // An empty version passes, as it has no character to fail on.
    bool version_ok = version.size() <= 20;
    for (char c : version) version_ok = version_ok && ((c >= '0' && c <= '9') || c == '.');
    if (!version_ok) return std::unexpected(ApiError::bad_request("version: digits and dots"));
    if (body->player) {
        size_t chars = 0;
        // Counts characters, not bytes: decode_utf8 moves i past one character and the loop adds
        // one. A name of 80 two-byte letters is 160 bytes long and still passes.
        for (size_t i = 0; i < body->player->size(); ++chars) core::decode_utf8(*body->player, i);
        if (chars > 80) return std::unexpected(ApiError::bad_request("player: 80 characters at most"));
    }
    {
        auto state = game.state().lock();
        const Instant now = game.now();
        state->heard_at = now;
        // The whole status is replaced, so a player or reason missing from this post does not
        // linger from the last. The version reference above points into the moved body and must
        // not be read after this.
        state->extension = StoredStatus{std::move(*body), now};
    }
    return http::Response::empty(204);
}

Answer post_game_fleet(Game& game, const http::Request& request) {
    auto body = wire::game_fleet_from_json(request.content_type(), request.body, request.body_over_limit);
    if (auto stop = refused(body, request)) return std::move(*stop);
    GameFleet fleet = std::move(*body);
    if (auto e = validate_fleet(fleet)) return std::unexpected(ApiError::bad_request(std::move(*e)));
    // Runs after the check, so the log gets the folded and sorted fleet, and before the move into
    // the state empties it.
    if (game.log().enabled()) game.log().write("fleet", fleet_key(fleet), {{"fleet", json_text(fleet)}});
    const size_t boats = fleet.boats.size();
    {
        auto state = game.state().lock();
        state->heard_at = game.now();
        // Replaces the fleet rather than merging: a boat missing from this post is gone. It is
        // stored even with no own boat held, and shows once one is fresh.
        state->fleet = std::move(fleet);
    }
    return json_answer(fmt::format("{{\"boats\":{}}}", boats));
}

Answer get_game_fleet(Game& game) {
    std::string out;
    json::Writer w(out);
    auto state = game.state().lock();
    const StoredBoat* own = fresh_game_boat(*state, game.now());
    if (!own || !state->fleet) return json_answer("{\"on\":false}");
    w.begin_object().member("on", true).key("boats").begin_array();
    // The player's own entry is left out by user id. If the own boat has no id, nothing can be
    // matched and the whole list is written.
    for (const auto& b : state->fleet->boats)
        if (!own->boat.user_id || b.user_id != *own->boat.user_id) write_json(w, b);
    w.end_array().end_object();
    return json_answer(std::move(out));
}

Answer post_game_track(Game& game, const http::Request& request) {
    auto body = wire::game_track_from_json(request.content_type(), request.body, request.body_over_limit);
    if (auto stop = refused(body, request)) return std::move(*stop);
    GameTrack track = std::move(*body);
    if (auto e = validate_track(track)) return std::unexpected(ApiError::bad_request(std::move(*e)));
    if (game.log().enabled()) game.log().write("track", track_key(track), {{"track", json_text(track)}});
    // Counted before the move, for the answer.
    const size_t points = track.points.size();
    {
        auto state = game.state().lock();
        state->heard_at = game.now();
        state->track = std::move(track);
    }
    return json_answer(fmt::format("{{\"points\":{}}}", points));
}

Answer get_game_track(Game& game) {
    std::string out;
    json::Writer w(out);
    auto state = game.state().lock();
    const StoredBoat* own = fresh_game_boat(*state, game.now());
    const auto& track = state->track;
    // The track is hidden only when both ids are known and differ: a track of player 7 with a boat
    // of player 9 reads as off, while a track or boat without an id is taken as matching.
    if (!own || !track || (track->user_id && own->boat.user_id && *track->user_id != *own->boat.user_id))
        return json_answer("{\"on\":false}");
    w.begin_object();
    write_track_members(w, *track);
    w.member("on", true).end_object();
    return json_answer(std::move(out));
}

Answer post_game_wind(Game& game, const http::Request& request) {
    auto body = wire::game_wind_from_json(request.content_type(), request.body, request.body_over_limit);
    if (auto stop = refused(body, request)) return std::move(*stop);
    GameWind wind = std::move(*body);
    // Taken before the lock because the check needs it; the same instant then becomes the heard
    // and received times.
    const Instant now = game.now();
    if (auto e = validate_wind(wind, now)) return std::unexpected(ApiError::bad_request(std::move(*e)));
    bool is_new;
    {
        auto state = game.state().lock();
        state->heard_at = now;
        // The first wind is stored as it is; later ones must be newer than the one held, so a late
        // post cannot turn it back.
        is_new = !state->wind || is_newer_wind(wind, state->wind->wind);
        // Copied, not moved, since the cycle and the log record below still read it.
        if (is_new) state->wind = StoredWind{wind, now};
    }
    // The cycle is that of the posted wind, so after an older post the answer may name a cycle
    // behind the held one.
    const Instant cycle = wind_cycle(wind.last_wind_update);
    if (game.log().enabled())
        game.log().write("wind", offset_time_text(wind.last_wind_update),
                         LogPayload{{"wind", json_text(wind)}, {"cycle", json_quoted(core::format_rfc3339(cycle))}});
    std::string out;
    json::Writer w(out);
    w.begin_object().member("new", is_new).member("cycle", cycle).end_object();
    return json_answer(std::move(out));
}

GameView game_view(Game& game) {
    auto state = game.state().lock();
    GameView view;
    // A copy, because the pointer is good only under the lock and the caller goes on without it.
    // The wind below is handed over whatever the boat's state.
    if (const StoredBoat* fresh = fresh_game_boat(*state, game.now())) view.boat = *fresh;
    view.wind = state->wind;
    return view;
}

void record_route(Game& game, std::string_view route_json, const StoredBoat& game_boat) {
    if (!game.log().enabled()) return;
    // The route text is put into the line unchecked, so it must be one valid JSON value without
    // line breaks, or the record would no longer be one line.
    game.log().write("route", "",
                     LogPayload{{"route", std::string(route_json)},
                      {"gameBoat", game_boat_text(game_boat.boat)},
                      {"gameBoatAt", json_quoted(core::format_rfc3339(game_boat.received_at))}});
}

}  // namespace orvane::api::game
