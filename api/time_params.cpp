/*
 * Turns request text and looked-up runs into plain values or ready-made HTTP errors, so that a
 * handler can pass a failure straight up. Nothing is kept between calls.
 */
#include "api/time_params.h"

#include <fmt/format.h>

#include "core/text.h"
#include "fetch/plan.h"

namespace orvane::api {

ApiResult<core::Instant> parse_time_param(std::optional<std::string_view> text) {
    if (!text || text->empty() || *text == "now") return core::Instant::now();
    if (auto t = core::parse_rfc3339(*text)) return *t;
    // RFC 3339 is tried first and the cycle form second; the cycle reader's own error is dropped
    // in favour of the one message below.
    if (auto c = fetch::parse_cycle(*text)) return *c;
    return std::unexpected(ApiError::bad_request(fmt::format("bad time {}: use RFC 3339 like 2026-09-10T18:30:00Z", *text)));
}

ApiResult<wind::RunHandle> require_cycle_run(wind::RunHandle run, core::Instant cycle) {
    if (!run) return std::unexpected(ApiError::not_found(fmt::format("cycle {} is not loaded", core::format_cycle(cycle))));
    return run;
}

ApiResult<wind::RunHandle> require_loaded_run(wind::RunHandle run) {
    if (!run) return std::unexpected(ApiError::unavailable("no run is loaded"));
    return run;
}

std::vector<std::string> cycle_texts(std::span<const core::Instant> cycles) {
    std::vector<std::string> out;
    out.reserve(cycles.size());
    for (auto c : cycles) out.push_back(core::format_cycle(c));
    return out;
}

std::optional<std::string> non_blank(std::optional<std::string_view> text) {
    // Trimming only decides: the text is handed back with its outer blanks, so " a " stays " a ".
    if (!text || core::trim_unicode(*text).empty()) return std::nullopt;
    return std::string(*text);
}

}  // namespace orvane::api
