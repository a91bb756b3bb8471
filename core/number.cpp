/*
 * Writes numbers as text and reads them back. The message and JSON layouts both start from the
 * shortest digits that read back plus a power of ten, and differ in where they put the point and
 * when they turn to an exponent. Templates serve float and double alike, so a float is not widened
 * before its digits are chosen. The parsers check the grammar by hand before converting and return
 * a fixed message on failure. Integers are tested against their bound before each digit is added,
 * so the running value cannot overflow.
 */
#include "core/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace orvane::core {

namespace {

// Needs a finite value other than zero and drops its sign, which callers write themselves. 1250
// becomes "1.25e+03": digits 125, exp10 3, exponent 3 - 2 = 1, that is 125 × 10^1.
template <class F>
ShortestDigits shortest_of(F v) {
    // Scientific form gives every significant digit once: d.ddde±x.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    ShortestDigits out;
    const char* p = buf;
    // Infinity and NaN have no 'e', so memchr would return null; both layouts rule them out before
    // calling.
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
    for (; p < e; ++p)
        if (*p != '.') out.digits[out.length++] = *p;
    int exp10 = 0;
    // from_chars accepts a '-' but not a '+', so the plus is stepped over.
    std::from_chars(e + 1 + (e[1] == '+'), r.ptr, exp10);
    // Drop trailing zeros of the mantissa ("1.0e5" does not occur, but "10e5" digits may).
    while (out.length > 1 && out.digits[out.length - 1] == '0') --out.length;
    out.exponent = exp10 - (out.length - 1);
    return out;
}

// Plain decimal layout of digits × 10^exponent, never an exponent.
void append_plain(std::string& out, const ShortestDigits& d) {
    // 400 is digit 4 with exponent 2 and gets two zeros. 12.5 is 125 with exponent -1, so point is
    // 2 and splits "12" from "5". 0.003 is 3 with exponent -3, so point is -2 and two zeros follow
    // "0.".
    int point = d.length + d.exponent;  // digits before the decimal point
    if (d.exponent >= 0) {
        out.append(d.digits, static_cast<size_t>(d.length));
        out.append(static_cast<size_t>(d.exponent), '0');
    } else if (point > 0) {
        out.append(d.digits, static_cast<size_t>(point));
        out += '.';
        out.append(d.digits + point, static_cast<size_t>(d.length - point));
    } else {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(d.digits, static_cast<size_t>(d.length));
    }
}

template <class F>
std::string format_number_of(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string out;
    // signbit, unlike v < 0, also sees negative zero, which gives "-0".
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += '0';
        return out;
    }
    append_plain(out, shortest_of(v));
    return out;
}

// The JSON layout: plain up to `max_int_digits` digits before the point, "0.000ddd" down to
// `min_point`, else d.ddde±x.
template <class F>
void append_json_of(std::string& out, F v, int max_int_digits, int min_point) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += "0.0";
        return;
    }
    ShortestDigits d = shortest_of(v);
    int k = d.exponent;
    // kk counts the digits before the point. For doubles 1e15 has kk 16 and is written out in
    // full, while 1e16 has 17 and gets an exponent. At the small end 0.00001 has kk -4 and stays
    // plain, while 1e-6 has -5 and does not.
    int kk = d.length + k;
    if (k >= 0 && kk <= max_int_digits) {
        out.append(d.digits, static_cast<size_t>(d.length));
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_int_digits) {
        out.append(d.digits, static_cast<size_t>(kk));
        out += '.';
        out.append(d.digits + kk, static_cast<size_t>(d.length - kk));
    } else if (kk > min_point && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out.append(d.digits, static_cast<size_t>(d.length));
    } else {
        out += d.digits[0];
        if (d.length > 1) {
            out += '.';
            out.append(d.digits + 1, static_cast<size_t>(d.length - 1));
        }
        out += 'e';
        char buf[8];
        // One digit stands before the point, so the exponent is kk - 1: 1.25e20 has digits 125 and
        // kk 21. to_chars writes no '+'.
        auto r = std::to_chars(buf, buf + sizeof buf, kk - 1);
        out.append(buf, r.ptr);
    }
}

}  // namespace

ShortestDigits shortest_digits(double v) { return shortest_of(v); }
// Kept apart from the double form: 0.1f gives the single digit 1, but widened first it would give
// 0.10000000149011612.
ShortestDigits shortest_digits(float v) { return shortest_of(v); }

std::string format_number(double v) { return format_number_of(v); }
std::string format_number(float v) { return format_number_of(v); }

std::string format_number_with_point(double v) {
    std::string s = format_number_of(v);
    // Searching for a point is enough because this layout never has an exponent; -0 becomes
    // "-0.0".
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

// The limits differ by type: 1e-6 as a double is written "1e-6", as a float "0.000001".
void append_json_number(std::string& out, double v) { append_json_of(out, v, 16, -5); }
void append_json_number(std::string& out, float v) { append_json_of(out, v, 13, -6); }

std::string format_json_number(double v) {
    std::string s;
    append_json_number(s, v);
    return s;
}
std::string format_json_number(float v) {
    std::string s;
    append_json_number(s, v);
    return s;
}

std::string format_fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[400];
    // snprintf returns the length the whole text needs even when it is cut short: 1e308 with 100
    // decimals needs 309 + 1 + 100 = 410 characters.
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    // 1e308 with many decimals does not fit the buffer: written again at its full length.
    std::string out(static_cast<size_t>(n), '\0');
    // The extra one is for the terminating null, which lands on the string's own.
    std::snprintf(out.data(), out.size() + 1, "%.*f", decimals, v);
    return out;
}

Result<uint64_t> parse_unsigned_text(std::string_view text, uint64_t max) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return fail("invalid digit found in string");
    // All characters are checked before any arithmetic, so a long text with a stray letter reports
    // the bad digit, not the size. A '-' is refused here too.
    for (char c : digits)
        if (c < '0' || c > '9') return fail("invalid digit found in string");
    uint64_t v = 0;
    for (char c : digits) {
        auto d = static_cast<uint64_t>(c - '0');
        // d > max first: max - d would wrap for a bound below nine.
        if (d > max || v > (max - d) / 10) return fail("number too large to fit in target type");
        // With max 255, "255" arrives with v 25 and (255 - 5) / 10 = 25, so it passes; for "256"
        // the limit is 24 and it fails.
        v = v * 10 + d;
    }
    return v;
}

Result<int64_t> parse_signed_text(std::string_view text, int64_t min, int64_t max) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return fail("invalid digit found in string");
    for (char c : digits)
        if (c < '0' || c > '9') return fail("invalid digit found in string");
    // Negative numbers are built downward from zero, so INT64_MIN can be read although its
    // positive counterpart does not fit. With min -128, "-128" arrives with v -12 and the limit
    // (-128 + 8) / 10 = -12 and passes; for "-129" the limit is -11 and it fails.
    int64_t v = 0;
    for (char c : digits) {
        int64_t d = c - '0';
        // The division truncates toward zero, which is only right while max - d and min + d keep
        // the bound's sign: bounds within nine of zero are checked against the digit first.
        if (!negative) {
            if (d > max || v > (max - d) / 10) return fail("number too large to fit in target type");
            v = v * 10 + d;
        } else {
            if (-d < min || v < (min + d) / 10) return fail("number too small to fit in target type");
            v = v * 10 - d;
        }
    }
    return v;
}

namespace {

// The power of ten just above the number's first significant digit: 1.5 → 1, 0.03 → -1, 2e5 → 6.
int64_t decimal_magnitude(std::string_view s) {
    // first_significant is the index of the first nonzero digit, counted without the point. For
    // 0.03 that is 2 with one integer digit, so 1 - 2 = -1.
    int64_t integer_digits = 0, digits = 0, first_significant = -1;
    bool in_fraction = false;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (!in_fraction) ++integer_digits;
        if (first_significant < 0 && s[i] != '0') first_significant = digits;
        ++digits;
    }
    int64_t exp = 0;
    if (i < s.size()) {
        ++i;
        bool neg = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // The cap keeps a very long exponent from overflowing.
        for (; i < s.size(); ++i) exp = std::min<int64_t>(exp * 10 + (s[i] - '0'), 1'000'000'000);
        if (neg) exp = -exp;
    }
    // All digits are zero: a hugely negative magnitude counts as too small.
    if (first_significant < 0) return INT64_MIN / 2;
    return integer_digits - first_significant + exp;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double decimal_to_double(std::string_view digits) {
    double v = 0;
    // On a range error from_chars leaves v unchanged and gives one code for both ends. "1e400" has
    // magnitude 401 and becomes infinity; "1e-400" has -399 and becomes zero.
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Out of range either way: the magnitude of the digits tells an overflow from an underflow.
    if (r.ec == std::errc::result_out_of_range) v = decimal_magnitude(digits) > 0 ? HUGE_VAL : 0.0;
    return v;
}

Result<double> parse_float_text(std::string_view text) {
    if (text.empty()) return fail("cannot parse float from empty string");
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) return negative ? -HUGE_VAL : HUGE_VAL;
    // The sign of a nan is dropped.
    if (ascii_iequals(body, "nan")) return std::nan("");
    // The grammar is checked here: from_chars would also take forms this text format does not.
    auto invalid = [] { return fail("invalid float literal"); };
    size_t i = 0, mantissa_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_ascii_digit(body[i])) ++i, ++mantissa_digits;
    }
    // "5." and ".5" pass, while "." and "e5" have no mantissa digit and fail.
    if (mantissa_digits == 0) return invalid();
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return invalid();
    }
    // Trailing text, even a space, is refused.
    if (i != body.size()) return invalid();
    double v = decimal_to_double(body);
    // Negating last turns "-0" into negative zero and "-1e400" into negative infinity.
    return negative ? -v : v;
}

double round_to(double v, int k) {
    // The powers that answers use, without a call to pow for each of their numbers.
    static constexpr double kPowers[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // A negative k rounds to the left of the point: -2 takes 1234 to 1200.
    const double p = k >= 0 && k <= 9 ? kPowers[k] : std::pow(10.0, k);
    // The product is itself rounded to a double, so 1.005 at two decimals gives 1, because 1.005 *
    // 100 falls just below 100.5.
    return std::round(v * p) / p;
}

}  // namespace orvane::core
