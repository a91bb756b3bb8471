/*
 * Gives body failures their status and text, and reads query strings into records. A query is
 * split into pairs, both halves of a pair are percent-decoded, and the record's field table then
 * finds the field for the key and parses the value into the caller's object. Reading stops at the
 * first fault, which goes back to the caller through the failure argument.
 */
#include "core/json/body.h"

#include "core/text.h"

namespace orvane::core::json {

int BodyReadFailure::plain_status() const {
    switch (kind) {
        case BodyFailureKind::ContentType: return 415;
        case BodyFailureKind::Buffer: return over_limit ? 413 : 400;
        case BodyFailureKind::Syntax: return 400;
        case BodyFailureKind::Data: return 422;
    }
    return 400;
}

bool is_json_content_type(std::optional<std::string_view> content_type) {
    if (!content_type) return false;
    std::string_view media = *content_type;
    size_t semi = media.find(';');
    if (semi != std::string_view::npos) media = media.substr(0, semi);
    media = trim_unicode(media);
    size_t slash = media.find('/');
    if (slash == std::string_view::npos) return false;
    std::string type = ascii_lower(media.substr(0, slash));
    std::string subtype = ascii_lower(media.substr(slash + 1));
    if (type != "application" || subtype.empty()) return false;
    if (subtype == "json") return true;
    // The last "+" decides: in "geo+json" it stands at 3 and the type passes, in "+json" it stands
    // at 0 and the type is refused.
    size_t plus = subtype.rfind('+');
    return plus != std::string::npos && plus > 0 && subtype.substr(plus + 1) == "json";
}

BodyReadFailure content_type_failure() {
    return BodyReadFailure{BodyFailureKind::ContentType, "Expected request with `Content-Type: application/json`", false};
}

BodyReadFailure buffer_failure(std::string_view cause, bool over_limit) {
    return BodyReadFailure{BodyFailureKind::Buffer, fmt::format("Failed to buffer the request body: {}", cause), over_limit};
}

BodyReadFailure over_limit_failure() { return buffer_failure("length limit exceeded", true); }

BodyReadFailure body_failure(const ReadError& e) {
    if (e.is_syntax())
        return BodyReadFailure{BodyFailureKind::Syntax, "Failed to parse the request body as JSON: " + e.detail(), false};
    return BodyReadFailure{BodyFailureKind::Data,
                           "Failed to deserialize the JSON body into the target type: " + e.detail(), false};
}

// ---- query strings ------------------------------------------------------------------------------

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text, bool plus_as_space) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plus_as_space) {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            // "%C3" gives 12 * 16 + 3 = 195. The two digits are skipped here and the "%" by the
            // loop; a "%" without two hex digits after it is kept as it is.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    if (is_valid_utf8(bytes)) return bytes;
    // Bytes that are not UTF-8 become replacement characters.
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t at = i;
        char32_t cp = decode_utf8(bytes, i);
        // A U+FFFD that the text itself held is three bytes long, and that width tells it from the
        // one that marks a bad sequence.
        if (cp == 0xFFFD && i - at != 3) out += "\xEF\xBF\xBD";
        else out.append(bytes, at, i - at);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // The bound takes in the size itself, where a trailing "&" leaves start: "a=1&" goes on at 4,
    // finds an empty piece, skips it and ends.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (!piece.empty()) {
            size_t eq = piece.find('=');
            std::string_view k = piece.substr(0, eq);
            // Only the first "=" splits, so "a=b=c" gives "a" and "b=c"; a piece without one is a
            // key with an empty value.
            std::string_view v = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
            // Decoding comes after the split, so an escaped "%26" or "%3D" stays part of its key
            // or value.
            pairs.emplace_back(percent_decode(k, true), percent_decode(v, true));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return pairs;
}

std::string QueryReadFailure::text() const {
    if (path.empty()) return fmt::format("{}: {}", kQueryFailureText, message);
    return fmt::format("{}: {}: {}", kQueryFailureText, path, message);
}

bool read_query_record(const RecordInfo& record, std::string_view query, void* obj, QueryReadFailure& failure) {
    const auto& fields = record.fields();
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : parse_form_pairs(query)) {
        int index = record.find(key);
        if (index < 0) {
            if (record.refuses_unknown()) {
                failure = QueryReadFailure{key, record.unknown_field_message(key)};
                return false;
            }
            continue;
        }
        size_t i = static_cast<size_t>(index);
        // Checked before the value is parsed, so a repeated key fails even when its second value
        // is bad. Unknown keys that the record tolerates never get here and may repeat.
        if (seen[i]) {
            failure = QueryReadFailure{"", fmt::format("duplicate field `{}`", fields[i].name)};
            return false;
        }
        std::string message;
        // Fields are filled as their pairs come, so a later fault can leave obj partly written;
        // from_query then drops it.
        if (!fields[i].read_query(value, message, obj)) {
            failure = QueryReadFailure{key, std::move(message)};
            return false;
        }
        seen[i] = true;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        // Runs after all the pairs, so a bad value is reported ahead of a missing field. Other
        // absent fields pass and keep what obj held, which from_query sets with T{}.
        if (!seen[i] && fields[i].presence == Presence::Required) {
            failure = QueryReadFailure{"", fmt::format("missing field `{}`", fields[i].name)};
            return false;
        }
    }
    return true;
}

}  // namespace orvane::core::json
