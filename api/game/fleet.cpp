/*
 * Checks a fleet or a single track, brings it into a regular form, derives a short key from it and
 * writes it as JSON. Validation takes its argument by reference because it also sorts points by
 * time and folds boat longitudes; it returns nothing on success and the reason as text on refusal.
 * It must run before track_key, which takes the last point as the newest. A refused fleet may
 * already be partly changed, as boats are checked and altered one after the other.
 */
#include "api/game/fleet.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace orvane::api::game {

namespace json = core::json;

namespace {

void sort_by_ts(std::vector<TrackPoint>& points) {
    // The sort is stable, so points with the same time keep the order in which they came.
    std::stable_sort(points.begin(), points.end(), [](const TrackPoint& a, const TrackPoint& b) { return a.ts < b.ts; });
}

bool tags_fit(const std::vector<TrackPoint>& points) {
    // A point without a tag passes; a tag may have up to 16 characters, 16 included.
    return std::all_of(points.begin(), points.end(), [](const TrackPoint& p) { return !p.tag || p.tag->size() <= 16; });
}

bool places(const std::vector<TrackPoint>& points) {
    return std::all_of(points.begin(), points.end(), [](const TrackPoint& p) { return is_game_place(p.lat, p.lon); });
}

void write_points(json::Writer& w, const std::vector<TrackPoint>& points) {
    w.begin_array();
    for (const auto& p : points) wire::write_json(w, p);
    w.end_array();
}

}  // namespace

std::optional<std::string> validate_fleet(GameFleet& fleet) {
    // The limits on counts come before the walk over single points, so an oversized fleet is
    // refused with little work.
    if (fleet.boats.size() > kFleetBoats) return fmt::format("{} boats: {} at most", fleet.boats.size(), kFleetBoats);
    // An empty fleet is valid, and its key below is empty too.
    if (fleet.boats.empty()) return std::nullopt;
    size_t points = 0;
    // The limit holds for the tracks of all boats together, not for each one. A boat without a
    // track adds 0.
    for (const auto& b : fleet.boats) points += b.track ? b.track->size() : 0;
    if (points > kFleetPoints) return fmt::format("{} track points: {} at most", points, kFleetPoints);
    for (auto& b : fleet.boats) {
        if (!is_game_place(b.lat, b.lon)) return no_boat_at(b.lat, b.lon);
        // The id is required, while name, kind and state may be absent and are measured only when
        // present.
        bool texts = !b.user_id.empty() && b.user_id.size() <= 64 && (!b.name || b.name->size() <= 128) &&
                     (!b.kind || b.kind->size() <= 32) && (!b.state || b.state->size() <= 32);
        if (!texts) return "a boat's id, name or kind that is not the game's";
        for (const auto* v : {&b.heading, &b.speed, &b.twa, &b.tws})
            if (*v && !std::isfinite(**v)) return "a heading, speed, TWA or TWS that is not a number";
        // Folded only after the place check above has accepted the longitude as it came. The
        // track's points keep theirs.
        b.lon = fold_game_lon(b.lon);
        if (b.track) {
            // The id goes into the message, which is why its length was checked first.
            if (!places(*b.track)) return fmt::format("a point of {}'s track that is no place", b.user_id);
            if (!tags_fit(*b.track)) return "a tag that is not the game's";
            sort_by_ts(*b.track);
        }
    }
    return std::nullopt;
}

std::optional<std::string> validate_track(GameTrack& track) {
    if (!is_race_and_leg(track.race, std::string_view::npos))
        return fmt::format("no race {}: the game's race and leg, like 779_1", track.race);
    if (track.points.size() > kTrackPoints) return fmt::format("{} points: {} at most", track.points.size(), kTrackPoints);
    if (!places(track.points)) return "a point that is no place";
    if (!tags_fit(track.points)) return "a tag that is not the game's";
    // Sorting waits until all checks have passed, so a refused track keeps its order.
    sort_by_ts(track.points);
    return std::nullopt;
}

std::string fleet_key(const GameFleet& fleet) {
    if (fleet.boats.empty()) return {};
    core::Instant newest = fleet.boats.front().calc_time;
    // Boats are in no order of time, so the newest has to be searched for. The key joins the
    // number of boats with that time, and two fleets that agree in both share a key.
    for (const auto& b : fleet.boats) newest = std::max(newest, b.calc_time);
    return fmt::format("{}/{}", fleet.boats.size(), offset_time_text(newest));
}

std::string track_key(const GameTrack& track) {
    if (track.points.empty()) return {};
    // Relies on sorted points: 2 points with a last time of 500 give "2/500".
    return fmt::format("{}/{}", track.points.size(), track.points.back().ts);
}

void write_json(json::Writer& w, const FleetBoat& b) {
    w.begin_object().member("userId", b.user_id);
    // Optional members are left out when absent and not written as null.
    if (b.name) w.member("name", *b.name);
    w.member("lat", b.lat).member("lon", b.lon);
    if (b.heading) w.member("heading", *b.heading);
    if (b.speed) w.member("speed", *b.speed);
    if (b.twa) w.member("twa", *b.twa);
    if (b.tws) w.member("tws", *b.tws);
    // The cast has the sail written as a plain number.
    if (b.sail) w.member("sail", static_cast<unsigned>(*b.sail));
    if (b.kind) w.member("kind", *b.kind);
    if (b.state) w.member("state", *b.state);
    if (b.rank) w.member("rank", *b.rank);
    if (b.team) w.member("team", *b.team);
    if (b.followed) w.member("followed", *b.followed);
    w.member("calcTime", b.calc_time);
    // An absent track leaves the key out, while a track that is there but has no points is written
    // as an empty array.
    if (b.track) {
        w.key("track");
        write_points(w, *b.track);
    }
    w.end_object();
}

void write_json(json::Writer& w, const GameFleet& fleet) {
    w.begin_object().key("boats").begin_array();
    for (const auto& b : fleet.boats) write_json(w, b);
    w.end_array().end_object();
}

// Opens and closes no object itself: the caller does, and can so put further members next to
// these.
void write_track_members(json::Writer& w, const GameTrack& track) {
    if (track.user_id) w.member("userId", *track.user_id);
    w.member("race", track.race).key("points");
    write_points(w, track.points);
}

void write_json(json::Writer& w, const GameTrack& track) {
    w.begin_object();
    write_track_members(w, track);
    w.end_object();
}

}  // namespace orvane::api::game
