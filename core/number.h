#pragma once
// Number texts. Three layouts are in use:
//  - messages: the shortest decimal that reads back, never an exponent, whole numbers without a point
//    (400, 0.5, 0.0000001, NaN, inf);
//  - JSON answers: the shortest digits in the layout 6.0, 0.1, 1e16, 1e-6 (non-finite is null);
//  - fixed decimals (3 decimals: 1.250).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::core {

// Messages: "400", "0.5", "0.0000001", "-0", "NaN", "inf", "-inf".
std::string format_number(double v);
std::string format_number(float v);
// As format_number, with ".0" added to a finite value that has no point ("3.0").
std::string format_number_with_point(double v);

// JSON answers; appends to out. Non-finite values are written null.
void append_json_number(std::string& out, double v);
void append_json_number(std::string& out, float v);
std::string format_json_number(double v);
std::string format_json_number(float v);

// Fixed decimals, the exact binary value rounded to the nearest (ties to even): format_fixed(1.25, 1) = "1.2".
std::string format_fixed(double v, int decimals);

// Rounded half away from zero at k decimals (round_to(2.345, 2) = 2.35 where the product is exact).
double round_to(double v, int k);

// Whole numbers from text: an optional sign ('-' only for the signed form), then ASCII digits, with the
// texts "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type" and "number too small to fit in target type".
Result<uint64_t> parse_unsigned_text(std::string_view text, uint64_t max);
Result<int64_t> parse_signed_text(std::string_view text, int64_t min, int64_t max);

// A decimal number without its sign, already known to be well formed (digits, an optional point
// and fraction, an optional exponent), to the nearest double; beyond the range of doubles it reads
// as infinity when its magnitude is too large and as zero when too small.
double decimal_to_double(std::string_view digits);

// Floats from text: an optional sign, then digits with an optional point and exponent (a digit
// before or after the point), or inf, infinity and nan in any case; out of range reads as an
// infinity or a zero. The texts "cannot parse float from empty string" and "invalid float literal".
Result<double> parse_float_text(std::string_view text);

// The shortest digits that read back to v (finite, not zero): v = digits × 10^exponent.
struct ShortestDigits {
    char digits[20];
    int length = 0;
    int exponent = 0;
};
ShortestDigits shortest_digits(double v);
ShortestDigits shortest_digits(float v);

}  // namespace orvane::core
