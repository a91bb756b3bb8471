#pragma once
// Small text helpers shared by every library: Unicode white space, quoting of caller input in
// messages, ASCII case, UTF-8 decoding and the HTTP status text.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::core {

bool is_unicode_whitespace(char32_t c);
// Trimming by the Unicode White_Space property (U+0085, U+00A0, U+3000, ... included).
std::string_view trim_unicode(std::string_view s);
std::string_view trim_start_unicode(std::string_view s);
std::string_view trim_end_unicode(std::string_view s);

bool ascii_iequals(std::string_view a, std::string_view b);
// A-Z, a-z, 0-9, whatever the locale.
constexpr bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
std::string ascii_lower(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i. An invalid sequence
// yields U+FFFD and advances by one byte.
char32_t decode_utf8(std::string_view s, size_t& i);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view s);

// Caller input in a message: in double quotes, with double quotes, backslashes and control
// characters escaped by a backslash ("a\"b", "tab\t", "\u{1b}").
std::string quote(std::string_view s);

// "404 Not Found"; a code without a standard reason gives "799 <unknown status code>".
std::string http_status_text(int code);
// The standard reason phrase alone, or empty.
std::string_view http_reason(int code);

}  // namespace orvane::core
