/*
 * Ties the JSON keys of the game's posts and of the delete query to struct fields, and runs the
 * reads. A reader such as game_boat_from_json names its struct and passes its arguments on to the
 * shared body reader, which works from that struct's json_record(). Nested lists lean on the
 * element's own record: a fleet on FleetBoat, a track on TrackPoint. The leave words sit in one
 * table, used both for the JSON side and for turning a reason back into its word.
 */
#include "api/wire/game_bodies.h"

namespace {
using orvane::api::wire::LeaveReason;
// A new LeaveReason needs a row here: without one it has no word to be read from, and
// leave_reason_word gives "none" for it.
constexpr std::pair<std::string_view, LeaveReason> kLeaveWords[] = {
    {"none", LeaveReason::None},     {"closed", LeaveReason::Closed}, {"left", LeaveReason::Left},
    {"silent", LeaveReason::Silent}, {"quiet", LeaveReason::Quiet},
};
}  // namespace

// Defined outside orvane::api::wire because the specialization belongs to core::json; LeaveReason
// is found through the using-declaration in the unnamed namespace above. The span points at a
// constant array that lives as long as the program, so callers may keep it.
std::span<const std::pair<std::string_view, LeaveReason>> orvane::core::json::Words<LeaveReason>::list() {
    return kLeaveWords;
}

namespace orvane::api::wire {

namespace json = core::json;

// Walks the table and returns the first row that matches: Silent passes "none", "closed" and
// "left" and stops at "silent". The view is of a string literal, so it never dangles.
std::string_view leave_reason_word(LeaveReason reason) {
    for (const auto& [word, r] : kLeaveWords)
        if (r == reason) return word;
    // Reached just for a value with no row, such as a number cast to LeaveReason, so the result is
    // never empty.
    return "none";
}

// A post without lat, lon or calcTime gives no boat; any other key may be missing and leaves its
// field empty, which keeps "not sent" apart from 0 or false. The array form goes by position, so
// the order of these calls is part of the format: a key added in the middle moves those after it.
const json::Record<GameBoat>& GameBoat::json_record() {
    // The static is built on the first call, once even if several threads arrive together, and the
    // returned reference stays valid from then on. The other records here work the same way.
    static const auto r = json::Record<GameBoat>("GameBoat")
                              .optional("userId", &GameBoat::user_id)
                              .optional("name", &GameBoat::name)
                              .optional("race", &GameBoat::race)
                              .required("lat", &GameBoat::lat)
                              .required("lon", &GameBoat::lon)
                              .optional("heading", &GameBoat::heading)
                              .optional("speed", &GameBoat::speed)
                              .optional("tws", &GameBoat::tws)
                              .optional("twa", &GameBoat::twa)
                              .optional("sail", &GameBoat::sail)
                              .optional("autosail", &GameBoat::autosail)
                              .optional("options", &GameBoat::options)
                              .optional("stamina", &GameBoat::stamina)
                              .optional("gateGroupCounters", &GameBoat::gate_group_counters)
                              .required("calcTime", &GameBoat::calc_time)
                              .optional("source", &GameBoat::source)
                              .only_required_in_array();
    return r;
}

// These are the keys write_json below writes, so a change to one has to be made in the other for
// stored points to be read back.
const json::Record<TrackPoint>& TrackPoint::json_record() {
    static const auto r = json::Record<TrackPoint>("TrackPoint")
                              .required("ts", &TrackPoint::ts)
                              .required("lat", &TrackPoint::lat)
                              .required("lon", &TrackPoint::lon)
                              .optional("tag", &TrackPoint::tag)
                              .only_required_in_array();
    return r;
}

// The race is required here, whereas GameBoat may come without one.
const json::Record<GameTrack>& GameTrack::json_record() {
    static const auto r = json::Record<GameTrack>("GameTrack")
                              .optional("userId", &GameTrack::user_id)
                              .required("race", &GameTrack::race)
                              .required("points", &GameTrack::points)
                              .only_required_in_array();
    return r;
}

// userId is required, unlike in GameBoat, where it may be left out. The twa and tws calls follow
// the field order of this struct, not that of GameBoat, and must not be swapped to match it.
const json::Record<FleetBoat>& FleetBoat::json_record() {
    static const auto r = json::Record<FleetBoat>("FleetBoat")
                              .required("userId", &FleetBoat::user_id)
                              .optional("name", &FleetBoat::name)
                              .required("lat", &FleetBoat::lat)
                              .required("lon", &FleetBoat::lon)
                              .optional("heading", &FleetBoat::heading)
                              .optional("speed", &FleetBoat::speed)
                              .optional("twa", &FleetBoat::twa)
                              .optional("tws", &FleetBoat::tws)
                              .optional("sail", &FleetBoat::sail)
                              .optional("kind", &FleetBoat::kind)
                              .optional("state", &FleetBoat::state)
                              .optional("rank", &FleetBoat::rank)
                              .optional("team", &FleetBoat::team)
                              .optional("followed", &FleetBoat::followed)
                              .required("calcTime", &FleetBoat::calc_time)
                              .optional("track", &FleetBoat::track)
                              .only_required_in_array();
    return r;
}

// An object without "boats" is refused rather than read as an empty fleet.
const json::Record<GameFleet>& GameFleet::json_record() {
    static const auto r = json::Record<GameFleet>("GameFleet").required("boats", &GameFleet::boats);
    return r;
}

const json::Record<GameWind>& GameWind::json_record() {
    static const auto r = json::Record<GameWind>("GameWind")
                              .required("lastWindUpdate", &GameWind::last_wind_update)
                              .optional("lastFineWindUpdate", &GameWind::last_fine_wind_update)
                              .only_required_in_array();
    return r;
}

// The three flags are required, so a missing one fails the read instead of passing as the field's
// default false. The least object that reads is {"version": "2", "gameOpen": false, "account":
// false, "boat": false}, which leaves why and player empty.
const json::Record<ExtensionStatus>& ExtensionStatus::json_record() {
    static const auto r = json::Record<ExtensionStatus>("ExtensionStatus")
                              .required("version", &ExtensionStatus::version)
                              .required("gameOpen", &ExtensionStatus::game_open)
                              .optional("why", &ExtensionStatus::why)
                              .required("account", &ExtensionStatus::account)
                              .optional("player", &ExtensionStatus::player)
                              .required("boat", &ExtensionStatus::boat)
                              .only_required_in_array();
    return r;
}

// With no required key, a delete without a query still gives a record, its why empty. The word
// table also holds "none" and "quiet", so refusing those two is not done by this record.
const json::Record<LeaveQuery>& LeaveQuery::json_record() {
    static const auto r = json::Record<LeaveQuery>("LeaveQuery").optional("why", &LeaveQuery::why);
    return r;
}

// Since the media type is checked before the size, a post that fails both is reported for its
// content type: 415 through plain_text_answer, not 413. The same goes for the readers below.
std::expected<GameBoat, json::BodyReadFailure> game_boat_from_json(std::optional<std::string_view> content_type,
                                                                  std::string_view body, bool over_limit) {
    return json::body_from_json<GameBoat>(content_type, body, over_limit);
}

std::expected<GameTrack, json::BodyReadFailure> game_track_from_json(std::optional<std::string_view> content_type,
                                                                    std::string_view body, bool over_limit) {
    return json::body_from_json<GameTrack>(content_type, body, over_limit);
}

std::expected<GameFleet, json::BodyReadFailure> game_fleet_from_json(std::optional<std::string_view> content_type,
                                                                    std::string_view body, bool over_limit) {
    return json::body_from_json<GameFleet>(content_type, body, over_limit);
}

std::expected<GameWind, json::BodyReadFailure> game_wind_from_json(std::optional<std::string_view> content_type,
                                                                  std::string_view body, bool over_limit) {
    return json::body_from_json<GameWind>(content_type, body, over_limit);
}

std::expected<ExtensionStatus, json::BodyReadFailure> extension_status_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit) {
    return json::body_from_json<ExtensionStatus>(content_type, body, over_limit);
}

void write_json(json::Writer& w, const TrackPoint& point) {
    w.begin_object().member("ts", point.ts).member("lat", point.lat).member("lon", point.lon);
    // Tests whether there is a tag, not what it holds: an empty text is still written as "tag":
    // "".
    if (point.tag) w.member("tag", *point.tag);
    w.end_object();
}

}  // namespace orvane::api::wire
