#pragma once
// The API's one failure answer: a message written for the user (the page shows it unchanged) and an
// HTTP status. Handlers return `Answer`, their own Response or an ApiError; `handler()` adapts such a
// function to the router and turns what escapes it into a 500 error answer.

#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "http/message.h"
#include "http/router.h"

namespace orvane::api {

struct ApiError {
    std::string message;
    uint16_t status = 500;

    static ApiError bad_request(std::string message) { return {std::move(message), 400}; }
    static ApiError not_found(std::string message) { return {std::move(message), 404}; }
    static ApiError unavailable(std::string message) { return {std::move(message), 503}; }
    // The error with its chain of causes, joined by ": ", outermost first. A poisoned lock's error is
    // its name, so a request that meets one answers 500 naming the lock.
    static ApiError internal(const core::Error& error) { return {error.to_string(), 500}; }

    // Status `status`, Content-Type "application/json", body {"error":"<message>"} written compactly and
    // escaped as JSON requires. Cannot fail.
    http::Response into_response() const;

    bool operator==(const ApiError&) const = default;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;
using Answer = ApiResult<http::Response>;

// A failed core result (an I/O error, a poisoned lock) as ApiError::internal; a value passes through.
template <class T>
ApiResult<T> or_internal(core::Result<T> r) {
    if (!r) return std::unexpected(ApiError::internal(r.error()));
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*r);
}

// The router's handler for a function of (http::Request&) returning Answer: an ApiError becomes its
// answer, an exception escaping the function a 500 error answer with its text.
template <class F>
    requires std::is_invocable_r_v<Answer, F&, http::Request&>
http::Handler handler(F f) {
    return [f = std::move(f)](http::Request& req) mutable -> http::Response {
        try {
            Answer a = f(req);
            if (a) return std::move(*a);
            return a.error().into_response();
        } catch (const std::exception& e) {
            return ApiError{e.what(), 500}.into_response();
        } catch (...) {
            return ApiError{"the request failed", 500}.into_response();
        }
    };
}

}  // namespace orvane::api
