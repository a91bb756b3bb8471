/*
 * Turns optional query text into checked values for the boat computations and prepares floats for
 * output. The number, clamp and sail readers start from trimmed, which merges absent and blank
 * text, so one emptiness test covers both. parse_tws_param builds on parse_number_param, and
 * parse_sail_param needs options that are already parsed. No state is kept between calls.
 */
#include "api/boats/params.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/number.h"
#include "core/text.h"

namespace orvane::api::boats {

namespace {

// The view points into the text's own string and is valid only while that string lives.
std::string_view trimmed(const Text& text) { return text ? core::trim_unicode(*text) : std::string_view(); }

// A decimal number in single precision: an optional sign, digits with an optional point and fraction,
// an optional exponent. A value too small for single precision reads as zero; too large, not at all.
std::optional<float> read_f32(std::string_view t) {
    std::string_view digits = t;
    // std::from_chars takes a "-" but no "+": one sign, either.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // "+5" reads as 5, but "+-5" has to be refused here, since from_chars would accept the
        // "-5" that is left.
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    float v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
    // The whole text must be consumed: "12kt" stops at the k and is refused.
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports too small and too large alike, so the double value decides: 1e-50 is
        // below 1 and becomes 0, while 1e50 is refused.
        auto d = core::parse_float_text(digits);
        if (!d || !(std::fabs(*d) < 1)) return std::nullopt;
        return static_cast<float>(*d);
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

}  // namespace

ApiResult<std::optional<float>> parse_number_param(std::string_view name, const Text& text) {
    std::string_view t = trimmed(text);
    if (t.empty()) return std::optional<float>();
    auto v = read_f32(t);
    // from_chars also accepts "inf" and "nan"; the finiteness test turns them away.
    if (!v || !std::isfinite(*v)) return std::unexpected(ApiError::bad_request(fmt::format("bad {} {}: a number", name, t)));
    return v;
}

ApiResult<float> parse_tws_param(const Text& text) {
    ORVANE_TRY(std::optional<float> tws, parse_number_param("tws", text));
    if (!tws) return std::unexpected(ApiError::bad_request("tws is required (true wind speed, knots)"));
    if (*tws < 0)
        return std::unexpected(
            ApiError::bad_request(fmt::format("bad tws {}: knots, 0 or more", core::format_number(*tws))));
    return *tws;
}

ApiResult<bool> parse_clamp_param(const Text& text) {
    std::string_view t = trimmed(text);
    if (t.empty()) return true;
    std::string lower = core::ascii_lower(t);
    if (lower == "0" || lower == "off" || lower == "false") return false;
    if (lower == "1" || lower == "on" || lower == "true") return true;
    return std::unexpected(ApiError::bad_request(fmt::format("bad clamp {}: use 0 or 1", lower)));
}

ApiResult<boat::Options> parse_options_param(const Text& text) {
    auto options = boat::parse_options(text ? std::string_view(*text) : std::string_view());
    if (!options) return std::unexpected(ApiError::bad_request(options.error().to_string()));
    return *options;
}

ApiResult<std::optional<boat::Sail>> parse_sail_param(const Text& text, boat::Options options) {
    std::string_view t = trimmed(text);
    if (t.empty() || t == "auto" || t == "best") return std::optional<boat::Sail>();
    auto sail = boat::parse_sail(t);
    if (!sail)
        return std::unexpected(ApiError::bad_request(fmt::format(
            "unknown sail {}: use an id 1 to 7 or a name (Jib, Spi, Staysail, LightJib, Code0, HeavyGnk, LightGnk)", t)));
    // Callers rely on this check: a sail that is returned is one the options allow.
    if (!boat::sail_allowed(boat::allowed_sails(options), *sail)) {
        const boat::SailInfo& info = boat::sail_info(*sail);
        return std::unexpected(ApiError::bad_request(fmt::format("the {} needs the {} option", info.display_name,
                                                                 fmt::join(boat::option_names(info.needs), ","))));
    }
    return sail;
}

std::string options_label(boat::Options options) { return fmt::format("{}", fmt::join(boat::option_names(options), ",")); }

double decimal_f64(float v) {
    if (!std::isfinite(v)) return static_cast<double>(v);
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    // Starts as the plain widening, 0.10000000149011612 for 0.1f; reading the shortest text back
    // replaces it with 0.1.
    double d = static_cast<double>(v);
    if (ec == std::errc()) std::from_chars(buf, end, d);
    return d;
}

double round1(double v) { return core::round_to(v, 1); }
double round3(double v) { return core::round_to(v, 3); }

}  // namespace orvane::api::boats
