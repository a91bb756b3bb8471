#pragma once
// The small rules the status endpoints and other handlers share: a time given in a query, the answers
// for a run that is not held, a run lookup error as a client error, and blank settings. Times in answers
// are written by core::format_rfc3339 (0, 3, 6 or 9 fraction digits), cycles in messages and logs by
// core::format_cycle ("2026-09-10T18Z").

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.h"
#include "core/time.h"
#include "wind/run.h"

namespace orvane::api {

// The current time as handlers and their tasks read it; tests put a clock of their own in its place.
// An empty clock reads the system's.
using UtcClock = std::function<core::Instant()>;
inline core::Instant now_from(const UtcClock& clock) { return clock ? clock() : core::Instant::now(); }

// Absent, empty or exactly "now": the current time (nanoseconds). Else RFC 3339 (T, t or a blank; Z, z or
// ±HH:MM; second 60 accepted), else a cycle (YYYYMMDDHH or YYYY-MM-DDTHH, a trailing Z or z; hours 00, 06,
// 12, 18). Otherwise 400 "bad time {text}: use RFC 3339 like 2026-09-10T18:30:00Z".
ApiResult<core::Instant> parse_time_param(std::optional<std::string_view> text);

// The run, or 404 "cycle {cycle text} is not loaded" when it is null.
ApiResult<wind::RunHandle> require_cycle_run(wind::RunHandle run, core::Instant cycle);
// The run, or 503 "no run is loaded" when it is null (no run held, or none serves the time asked).
ApiResult<wind::RunHandle> require_loaded_run(wind::RunHandle run);

// A lookup's value, or 400 with the lookup error's text unchanged.
template <class T>
ApiResult<T> lookup_error_to_bad_request(wind::Lookup<T> r) {
    if (!r) return std::unexpected(ApiError::bad_request(r.error().display()));
    return std::move(*r);
}

// The cycles as cycle texts, in the given order.
std::vector<std::string> cycle_texts(std::span<const core::Instant> cycles);

// The text when it holds a character other than Unicode white space, else none.
std::optional<std::string> non_blank(std::optional<std::string_view> text);

}  // namespace orvane::api
