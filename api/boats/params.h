#pragma once
// The query readers of the boat computation endpoints (polar, speed, table) and the way those
// endpoints write numbers. Every value comes as optional text, trimmed of Unicode white space before
// any check; each reader answers a bad value with 400 and a message that says what is allowed.
//
// Numbers in the answers: a single-precision value goes out as decimal_f64 (the double its shortest
// text denotes, so a stored 0.1 is 0.1); "rounded to 0.1" and "to 0.001" round the widened value half
// away from zero; a value that is not finite is null.

#include <optional>
#include <string>
#include <string_view>

#include "api/error.h"
#include "boat/options.h"

namespace orvane::api::boats {

using Text = std::optional<std::string>;

// Absent or blank: none. Else a finite single-precision decimal, or "bad {name} {text}: a number".
ApiResult<std::optional<float>> parse_number_param(std::string_view name, const Text& text);
// Required, 0 or more: "tws is required (true wind speed, knots)", "bad tws {}: knots, 0 or more".
ApiResult<float> parse_tws_param(const Text& text);
// Absent or blank: on. 0/off/false and 1/on/true in any case; else "bad clamp {lower-cased}: use 0 or 1".
ApiResult<bool> parse_clamp_param(const Text& text);
// boat::parse_options of the text (empty when absent), its message unchanged.
ApiResult<boat::Options> parse_options_param(const Text& text);
// Absent, blank, "auto" or "best": none. Else a sail the options allow, by number, key or name.
ApiResult<std::optional<boat::Sail>> parse_sail_param(const Text& text, boat::Options options);

// The names of the options, joined by "," ("light,foil,hull"); empty for none.
std::string options_label(boat::Options options);

// The double that the value's shortest single-precision text denotes; not finite stays so.
double decimal_f64(float v);
inline std::optional<double> decimal_f64_opt(std::optional<float> v) {
    return v ? std::optional<double>(decimal_f64(*v)) : std::nullopt;
}
// Widened, then rounded half away from zero to 0.1 or 0.001.
double round1(double v);
double round3(double v);

}  // namespace orvane::api::boats
