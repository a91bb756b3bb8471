#pragma once
// Reading request bodies and query strings into records, with the texts the API answers on a fault.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.h"

namespace orvane::core::json {

// The largest body the JSON endpoints collect.
inline constexpr size_t kBodyLimit = 2'097'152;

enum class BodyFailureKind { ContentType, Buffer, Syntax, Data };

struct BodyReadFailure {
    BodyFailureKind kind = BodyFailureKind::Data;
    // The whole text: "Failed to parse the request body as JSON: via[1]: expected value at line 1 column 9".
    std::string text;
    bool over_limit = false;

    // The status of the plain-text answer: 415, 413 over the limit or 400, 400, 422.
    int plain_status() const;
};

// application/json or application/...+json, in any case, parameters allowed.
bool is_json_content_type(std::optional<std::string_view> content_type);

BodyReadFailure content_type_failure();
// "Failed to buffer the request body: <cause>"; over the limit the cause is "length limit exceeded".
BodyReadFailure buffer_failure(std::string_view cause, bool over_limit);
BodyReadFailure over_limit_failure();
// A reader fault as a Syntax or Data failure.
BodyReadFailure body_failure(const ReadError& e);

// Checks the content type and the size, then reads the record straight from the bytes, keeping the
// key path of a fault. `over_limit` says the server stopped collecting the body at its limit.
template <class T>
std::expected<T, BodyReadFailure> body_from_json(std::optional<std::string_view> content_type, std::string_view body,
                                                 bool over_limit = false, size_t limit = kBodyLimit) {
    if (!is_json_content_type(content_type)) return std::unexpected(content_type_failure());
    if (over_limit || body.size() > limit) return std::unexpected(over_limit_failure());
    auto r = from_text<T>(body, true);
    if (!r) return std::unexpected(body_failure(r.error()));
    return std::move(*r);
}

// The pairs of an application/x-www-form-urlencoded text, percent-decoded with "+" as a blank.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);
std::string percent_decode(std::string_view text, bool plus_as_space);

// The opening words of every query failure, and the whole text where an endpoint answers without the detail.
inline constexpr std::string_view kQueryFailureText = "Failed to deserialize query string";

struct QueryReadFailure {
    std::string path;     // the key of a bad value; empty for a missing or repeated key
    std::string message;  // the reader's message
    // "Failed to deserialize query string: lat: invalid float literal"
    std::string text() const;
};

bool read_query_record(const RecordInfo& record, std::string_view query, void* obj, QueryReadFailure& failure);

template <class T>
    requires HasRecord<T>
std::expected<T, QueryReadFailure> from_query(std::string_view query) {
    T out{};
    QueryReadFailure failure;
    if (!read_query_record(T::json_record(), query, &out, failure)) return std::unexpected(std::move(failure));
    return out;
}

}  // namespace orvane::core::json
