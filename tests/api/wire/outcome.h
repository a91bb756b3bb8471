#pragma once
// What a reader made of a request, as one text for tables of cases: "ok", or the failure's whole
// text, without the position suffix when the case does not care where reading stopped.

#include <expected>
#include <regex>
#include <string>
#include <string_view>

#include "core/json/body.h"

namespace orvane::api::wire::testing {

inline constexpr std::string_view kJson = "application/json";
inline constexpr std::string_view kData = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kSyntax = "Failed to parse the request body as JSON: ";

inline std::string without_position(std::string text) {
    static const std::regex at(" at line [0-9]+ column [0-9]+$");
    return std::regex_replace(text, at, "");
}

template <class T>
std::string outcome(const std::expected<T, core::json::BodyReadFailure>& r) {
    return r ? std::string("ok") : without_position(r.error().text);
}

template <class T>
std::string outcome(const std::expected<T, core::json::QueryReadFailure>& r) {
    return r ? std::string("ok") : r.error().text();
}

inline std::string bad_data(std::string_view detail) { return std::string(kData) + std::string(detail); }
inline std::string bad_syntax(std::string_view detail) { return std::string(kSyntax) + std::string(detail); }

}  // namespace orvane::api::wire::testing
