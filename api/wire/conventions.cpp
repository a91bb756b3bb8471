/*
 * Turns a failed body or query read into a status, a form and a text; plain_text_answer for a body
 * takes its status from the failure, the others fix it at 400.
 */
#include "api/wire/conventions.h"

namespace orvane::api::wire {

ReadFailureAnswer json_error_answer(const BodyReadFailure& failure) {
    return {400, ReadFailureAnswer::Form::JsonError, failure.text};
}

ReadFailureAnswer plain_text_answer(const BodyReadFailure& failure) {
    return {failure.plain_status(), ReadFailureAnswer::Form::PlainText, failure.text};
}

ReadFailureAnswer plain_text_answer(const QueryReadFailure& failure) {
    return {400, ReadFailureAnswer::Form::PlainText, failure.text()};
}

// The parameter has no name because nothing of the failure is used.
ReadFailureAnswer bare_json_error_answer(const QueryReadFailure&) {
    return {400, ReadFailureAnswer::Form::JsonError, std::string(core::json::kQueryFailureText)};
}

}  // namespace orvane::api::wire
