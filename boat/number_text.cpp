/*
 * Writes doubles for messages, choosing between plain and exponent notation by magnitude, and
 * joins them into bracketed lists.
 */
#include "boat/number_text.h"

#include <cmath>

#include <fmt/format.h>

#include "core/number.h"

namespace orvane::boat {

std::string debug_number(double v) {
    double a = std::fabs(v);
    if (!std::isfinite(v) || a == 0 || (a >= 1e-4 && a < 1e16)) return core::format_number_with_point(v);
    core::ShortestDigits d = core::shortest_digits(v);
    std::string out;
    if (std::signbit(v)) out += '-';
    out += d.digits[0];
    if (d.length > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<size_t>(d.length - 1));
    }
    // The digits stand for an integer times ten to the power d.exponent; putting the point after
    // the first digit shifts it. 1.5e-5 has digits 15 and exponent -6, giving -6 + 2 - 1 = -5.
    out += fmt::format("e{}", d.exponent + d.length - 1);
    return out;
}

std::string debug_list(std::span<const double> values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += debug_number(values[i]);
    }
    out += ']';
    return out;
}

}  // namespace orvane::boat
