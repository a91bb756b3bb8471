#pragma once
// What a reader made of a request, as one text for tables of cases: "ok", or the failure's whole
// text, without the position suffix when the case does not care where reading stopped.

#include <expected>
#include <string>
#include <string_view>

#include "core/json/body.h"

namespace orvane::api::wire::testing {

inline constexpr std::string_view kJson = "application/json";
inline constexpr std::string_view kData = "Failed to deserialize the JSON body into the target type: ";
inline constexpr std::string_view kSyntax = "Failed to parse the request body as JSON: ";

// Drops a closing " at line L column C".
inline std::string without_position(std::string text) {
    size_t at = text.rfind(" at line ");
    if (at == std::string::npos) return text;
    std::string_view rest = std::string_view(text).substr(at + 9);
    size_t column = rest.find(" column ");
    auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (column != std::string_view::npos && digits(rest.substr(0, column)) && digits(rest.substr(column + 8))) text.resize(at);
    return text;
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
