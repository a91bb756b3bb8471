/*
 * Sends plain text with its status as it stands; any other form becomes an ApiError, its status
 * narrowed to 16 bits.
 */
#include "api/read_failure.h"

#include "api/error.h"

namespace orvane::api {

http::Response read_failure_response(const wire::ReadFailureAnswer& answer) {
    if (answer.form == wire::ReadFailureAnswer::Form::PlainText) return http::Response::text(answer.status, answer.text);
    return ApiError{answer.text, static_cast<uint16_t>(answer.status)}.into_response();
}

}  // namespace orvane::api
