#pragma once
// The answer to a request whose body or query string could not be read, in the form its endpoint
// gives (wire/conventions.h chooses it): the API's JSON error, or the HTTP layer's plain text.
//
//     auto body = wire::route_body_from_json(req.content_type(), req.body, req.body_over_limit);
//     if (!body) return read_failure_response(wire::json_error_answer(body.error()));
//     auto query = wire::from_query<wire::NearQuery>(req.query);
//     if (!query) return read_failure_response(wire::plain_text_answer(query.error()));

#include "api/wire/conventions.h"
#include "http/message.h"

namespace orvane::api {

http::Response read_failure_response(const wire::ReadFailureAnswer& answer);

}  // namespace orvane::api
