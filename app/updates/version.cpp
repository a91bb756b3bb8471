/*
 * Reads, prints and ranks semantic versions. Parsing is one pass from left to right: a shared
 * position moves through the three numbers, then the optional identifier lists, and each helper
 * leaves it on the first character it did not take. The first error ends the parse, and text left
 * over at the end is an error too. Ranking compares field by field and stops at the first
 * difference.
 */
#include "app/updates/version.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"

namespace orvane::updates {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// One numeric part at pos; `what` names it in the messages.
core::Result<uint64_t> read_number(std::string_view text, size_t& pos, std::string_view what) {
    size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    // No digit was read: the message tells a text that ended too early ("1.") from a wrong
    // character ("1.x").
    if (pos == start) {
        if (start == text.size()) return core::failf("unexpected end of input while parsing {} version number", what);
        return core::failf("unexpected character {} while parsing {} version number",
                           core::quote(text.substr(start, 1)), what);
    }
    std::string_view digits = text.substr(start, pos - start);
    // A lone "0" is a valid number, while "01" is refused.
    if (digits.size() > 1 && digits[0] == '0')
        return core::failf("invalid leading zero in {} version number", what);
    uint64_t n = 0;
    for (char c : digits) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so n never wraps. For 18446744073709551615 the last step has
        // n = 1844674407370955161 and d = 5, exactly at the limit; with a last digit of 6 the
        // limit is one lower and the number is refused.
        if (n > (UINT64_MAX - d) / 10) return core::failf("value of {} version number exceeds u64::MAX", what);
        n = n * 10 + d;
    }
    return n;
}

// Dot-separated identifiers up to the end or to `stop`; numeric ones without leading zeros when
// `numeric_rule` (pre-releases).
core::Result<std::vector<std::string>> read_identifiers(std::string_view text, size_t& pos, char stop,
                                                         bool numeric_rule, std::string_view what) {
    std::vector<std::string> out;
    for (;;) {
        size_t start = pos;
        while (pos < text.size() && is_ident_char(text[pos])) ++pos;
        std::string_view id = text.substr(start, pos - start);
        // An empty identifier comes from a doubled dot ("a..b"), a dot at the end ("a.") or
        // nothing after the "-" or "+".
        if (id.empty()) {
            if (pos == text.size()) return core::failf("empty identifier segment in {}", what);
            if (text[pos] == '.' || text[pos] == stop) return core::failf("empty identifier segment in {}", what);
            return core::failf("unexpected character {} after {}", core::quote(text.substr(pos, 1)), what);
        }
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
            return core::failf("invalid leading zero in {} identifier", what);
        out.emplace_back(id);
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            continue;
        }
        // The character that ended the identifier is left unread, whether it is `stop` or not. In
        // "1.2.3-beta_1" the list is "beta" and parse then refuses the "_".
        return out;
    }
}

// Identifier lists ranked as pre-releases are: numeric below alphanumeric, numbers by value, others
// byte-wise, a shorter list first when it is a prefix of the other.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = all_digits(a[i]), bn = all_digits(b[i]);
        if (an && bn) {
            // Comparing digit counts first puts beta.2 below beta.10 without converting, so
            // pre-release numbers too long for 64 bits rank correctly as well.
            if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();  // no leading zeros
            if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
        } else if (an != bn) {
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i].compare(b[i]); c != 0) {
            return c <=> 0;
        }
    }
    // All shared positions are equal here, so alpha ranks below alpha.1.
    return a.size() <=> b.size();
}

}  // namespace

core::Result<Version> Version::parse(std::string_view text) {
    if (text.empty()) return core::fail("empty string, expected a semver version");
    Version v;
    size_t pos = 0;
    ORVANE_TRY(v.major, read_number(text, pos, "major"));
    if (pos == text.size()) return core::fail("unexpected end of input while parsing major version number");
    if (text[pos] != '.')
        return core::failf("unexpected character {} after major version number", core::quote(text.substr(pos, 1)));
    ++pos;
    ORVANE_TRY(v.minor, read_number(text, pos, "minor"));
    if (pos == text.size()) return core::fail("unexpected end of input while parsing minor version number");
    if (text[pos] != '.')
        return core::failf("unexpected character {} after minor version number", core::quote(text.substr(pos, 1)));
    ++pos;
    ORVANE_TRY(v.patch, read_number(text, pos, "patch"));
    // The pre-release must be read before the build metadata: a "-" after the "+" is an ordinary
    // identifier character, as in "1.0.0+a-b".
    if (pos < text.size() && text[pos] == '-') {
        ++pos;
        ORVANE_TRY(v.pre, read_identifiers(text, pos, '+', true, "pre-release"));
    }
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        ORVANE_TRY(v.build, read_identifiers(text, pos, '\0', false, "build metadata"));
    }
    if (pos < text.size())
        return core::failf("unexpected character {} after patch version number", core::quote(text.substr(pos, 1)));
    return v;
}

// Gives back exactly the text that parse accepted, since parse refuses spellings such as "01" that
// would print differently.
std::string Version::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += fmt::format("-{}", fmt::join(pre, "."));
    if (!build.empty()) out += fmt::format("+{}", fmt::join(build, "."));
    return out;
}

std::strong_ordering Version::operator<=>(const Version& o) const {
    if (auto c = major <=> o.major; c != 0) return c;
    if (auto c = minor <=> o.minor; c != 0) return c;
    if (auto c = patch <=> o.patch; c != 0) return c;
    // A release ranks above its pre-releases.
    if (pre.empty() != o.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(pre, o.pre); c != 0) return c;
    // 1.4.0 and 1.4.0+7 therefore differ, with 1.4.0 first, and operator== does not call them
    // equal.
    return compare_identifiers(build, o.build);
}

// The result is a view into the caller's text and must not outlive it. "v" alone gives an empty
// view, which parse refuses.
std::string_view strip_v(std::string_view text) {
    while (text.starts_with('v')) text.remove_prefix(1);
    return text;
}

}  // namespace orvane::updates
