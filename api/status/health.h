#pragma once
// GET /api/health: whether the local API is up, its own version and the land index it has.

#include <string_view>

#include "api/error.h"
#include "api/sources.h"

namespace orvane::api::status {

// The API's own version, not the application's.
inline constexpr std::string_view kApiVersion = "0.1.0";

// {"status":"ok","version":"0.1.0","land":<the land index's source text, or null>}. Cannot fail.
Answer get_health(const Sources& sources);

}  // namespace orvane::api::status
