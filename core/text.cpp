/*
 * Decodes and encodes UTF-8 and builds trimming, validation and quoting on the decoder, beside
 * ASCII case helpers and HTTP reason phrases. Callers of decode_utf8 loop over an index that it
 * moves by at least one byte, so their loops end on damaged input too. A bad byte comes back as
 * U+FFFD with an advance of one, which is how callers tell it from a real U+FFFD. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "core/text.h"

#include <fmt/format.h>

namespace orvane::core {

bool is_unicode_whitespace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // The range ends at U+200A: the zero width space U+200B is not white here, and quote
            // shows it as a code instead.
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Needs i < s.size(), since the first byte is read without a test. The bytes E2 82 AC give 0x2,
// then 0x82, then 0x20AC, and i moves by 3.
char32_t decode_utf8(std::string_view s, size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t c;
    // The smallest value that needs this length. Anything lower is an overlong form, such as C0 80
    // for U+0000, and is refused below.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
    else { ++i; return 0xFFFD; }
    if (i + len > s.size()) { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is given up, so a good character right after it is still read: C3 41
        // yields U+FFFD and then 'A'.
        if ((b & 0xC0) != 0x80) { ++i; return 0xFFFD; }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++i; return 0xFFFD; }
    i += len;
    return c;
}

// The caller passes a valid code point; surrogates are not filtered out here. U+00E9 becomes C3
// A9: 0xC0 | 3, then 0x80 | 0x29.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t c = decode_utf8(s, i);
        // A real U+FFFD takes three bytes; a replacement for a bad byte takes one.
        if (c == 0xFFFD && i - at != 3) return false;
    }
    return true;
}

std::string_view trim_start_unicode(std::string_view s) {
    size_t i = 0;
    // The index moves on only after a character proves white, so it stops at the start of the
    // first one to keep.
    while (i < s.size()) {
        size_t next = i;
        char32_t c = decode_utf8(s, next);
        if (!is_unicode_whitespace(c)) break;
        i = next;
    }
    return s.substr(i);
}

std::string_view trim_end_unicode(std::string_view s) {
    // Walk forward, remembering where the last non-white character ends.
    size_t end = 0;
    // Text that is all white leaves end at 0 and gives an empty view. A bad byte decodes to
    // U+FFFD, which is not white, so it is kept.
    for (size_t i = 0; i < s.size();) {
        char32_t c = decode_utf8(s, i);
        if (!is_unicode_whitespace(c)) end = i;
    }
    return s.substr(0, end);
}

std::string_view trim_unicode(std::string_view s) { return trim_end_unicode(trim_start_unicode(s)); }

// Bytes from 0x80 up pass through unchanged, so lowering leaves multi-byte UTF-8 characters
// intact.
static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

// Characters shown as \u{..} rather than as themselves: controls and the invisible format characters.
static bool escaped_as_code(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (size_t i = 0; i < s.size();) {
        size_t at = i;
        char32_t c = decode_utf8(s, i);
        // Here continue goes on with the for loop, while break leads to the tests after the
        // switch.
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (escaped_as_code(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else if (c == 0xFFFD && i - at != 3) {
            // The bad byte is replaced by the three bytes of U+FFFD, so the quoted text is valid
            // UTF-8 whatever came in.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(s.substr(at, i - at));
        }
    }
    out += '"';
    return out;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view http_reason(int code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        // An empty view means the code is not listed; http_status_text tests for it and puts its
        // placeholder there.
        default: return {};
    }
}

std::string http_status_text(int code) {
    std::string_view reason = http_reason(code);
    return fmt::format("{} {}", code, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

}  // namespace orvane::core
