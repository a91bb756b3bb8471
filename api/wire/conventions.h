#pragma once
// How the endpoints read their requests and answer a request they cannot read.
//
// A body is read by its record's reader (route_body_from_json, game_boat_from_json, ...), which takes
// the request's Content-Type, its whole body and whether the server stopped collecting it at its limit,
// and checks, in order, the media type, the 2 MiB limit and the JSON itself, giving the record or a
// BodyReadFailure. A query string is read with
// core::json::from_query<Record>(query), giving the record or a QueryReadFailure. The handler turns a
// failure into its answer by the convention of its endpoint, with the functions below; none of them
// adds words of its own to the failure's text; api/read_failure.h makes the HTTP answer of it.

#include <string>
#include <string_view>

#include "core/json/body.h"

namespace orvane::api::wire {

using core::json::BodyFailureKind;
using core::json::BodyReadFailure;
using core::json::QueryReadFailure;
using core::json::from_query;
using core::json::kBodyLimit;

// The answer a handler gives to a request it could not read: its status, and its text either as the
// message of the API's JSON error or as a plain-text body ("text/plain; charset=utf-8").
struct ReadFailureAnswer {
    enum class Form { JsonError, PlainText };
    int status = 400;
    Form form = Form::JsonError;
    std::string text;

    bool operator==(const ReadFailureAnswer&) const = default;
};

// The routing and weather bodies (route, projections, sail, program, weather): 400 with the API's
// JSON error carrying the whole failure text, whatever its kind.
ReadFailureAnswer json_error_answer(const BodyReadFailure& failure);
// The game bodies (boat, track, fleet, wind, extension): plain text with the status of its kind,
// 415 (content type), 413 over the limit or 400 (buffer), 400 (syntax), 422 (data).
ReadFailureAnswer plain_text_answer(const BodyReadFailure& failure);
// Most query strings (wind, frames, runs, grid, centres, routing, near, the game boat's delete):
// plain text 400 with the failure text and its detail.
ReadFailureAnswer plain_text_answer(const QueryReadFailure& failure);
// The boat polar, speed and table queries: 400 with the API's JSON error "Failed to deserialize query
// string" alone, without the detail.
ReadFailureAnswer bare_json_error_answer(const QueryReadFailure& failure);

}  // namespace orvane::api::wire
