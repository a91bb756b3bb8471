#pragma once
// Number texts of this library's messages that core does not give.

#include <span>
#include <string>

namespace orvane::boat {

// The debugging form of a 64-bit float: the shortest digits that read back, ".0" on whole values,
// and an exponent (1e16, 1.5e-5) from 1e16 up and below 1e-4.
std::string debug_number(double v);
// "[0.0, 30.0, 30.0]" in the debugging form.
std::string debug_list(std::span<const double> values);

}  // namespace orvane::boat
