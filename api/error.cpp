/*
 * Writes an ApiError out as the JSON response a handler sends.
 */
#include "api/error.h"

#include "core/json/writer.h"

namespace orvane::api {

http::Response ApiError::into_response() const {
    std::string body;
    // The 12 is the frame: 9 for {"error":, 2 for the quotes, 1 for the brace.
    body.reserve(message.size() + 12);
    body += "{\"error\":";
    core::json::append_string(body, message);
    body += '}';
    return http::Response::json(status, std::move(body));
}

}  // namespace orvane::api
