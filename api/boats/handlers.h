#pragma once
// The boat endpoints: the list of the game's boats with the options and sails (GET /api/boats), one boat
// in full with its polar file and what is derived from it (GET /api/boats/{id}), and the computations
// the page draws beside it: the polar at one wind speed, the speed at one point with the maneuver
// penalties, and a speed table. Every answer is built on each request from the loaded boats, which
// never change while the process runs; nothing is cached and no lock is taken.
//
// The computations read their query first (400 "Failed to deserialize query string: ..." when it does
// not read, a repeated key included), then look the boat up (404), then check their values in a fixed
// order, the first failure answering.

#include <memory>
#include <string_view>

#include "api/error.h"
#include "boat/boats.h"
#include "core/json/writer.h"
#include "http/message.h"

namespace orvane::api::boats {

// The boat of exactly that id (case matters), or 404 "no boat {id} in the rules (GET /api/boats lists them)".
ApiResult<std::shared_ptr<const boat::Boat>> find_boat(const boat::Boats& boats, std::string_view id);

// {"id", "name", "key", "short", "label", "requires"} of sail 1 to 7, into an object the caller opened.
void write_sail_members(core::json::Writer& w, boat::Sail sail);
// {"ratio", "twaMin", "twaMax", "twaMerge", "twsMin", "twsMax", "twsMerge"}: the foil's gain and band.
void write_foil_members(core::json::Writer& w, const boat::Boat& boat);
// The 22-key summary of a boat.
void write_boat_summary_members(core::json::Writer& w, const boat::Boat& boat);

// GET /api/boats: {"gameRules", "options", "sails", "boats"}.
Answer get_boats(const boat::Boats& boats);
// GET /api/boats/{id}: the summary, "polar" (the file as read) and "derived".
Answer get_boat(const boat::Boats& boats, std::string_view id);
// GET /api/boats/{id}/polar?tws=&options=&clamp=&sail=
Answer get_boat_polar(const boat::Boats& boats, const http::Request& request);
// GET /api/boats/{id}/speed?tws=&twa=&options=&clamp=&sail=&stamina=
Answer get_boat_speed(const boat::Boats& boats, const http::Request& request);
// GET /api/boats/{id}/table?options=&clamp=&twaStep=&twsStep=&twsMax=
Answer get_boat_table(const boat::Boats& boats, const http::Request& request);

}  // namespace orvane::api::boats
