#pragma once
// The weather display endpoints. Each may read and decode GRIB files or wait for on-demand downloads,
// so the route table runs them on the blocking pool.
//
// GET /api/grid: one variable of one lead of a run over a box, as JSON, "ZELG" f32 or i16, or PNG; the
// entity tag is settled (and a matching If-None-Match answered 304) before any value is copied.
// POST /api/weather: the weather at 1 to 500 points, each a place and a time.
// GET /api/pressure/centres: the lows and highs of one lead, revalidated the same way.

#include <string>
#include <string_view>

#include "api/display/encoding.h"
#include "api/display/state.h"
#include "api/error.h"
#include "http/message.h"

namespace orvane::api::display {

Answer get_grid(const Display& display, const http::Request& request);
Answer post_weather(const Display& display, const http::Request& request);
Answer get_pressure_centres(const Display& display, const http::Request& request);

// The four numbers north, west, south, east of a bbox text, or the 400 message.
ApiResult<std::array<double, 4>> parse_bbox(std::string_view text);
// The area of the grid that covers the box, or the 400 message.
ApiResult<GridArea> check_grid_bbox(const wind::Grid& grid, double north, double west, double south, double east);

// The key in double quotes; 400 "bad characters in the parameters" for a control byte in it.
ApiResult<std::string> grid_etag(std::string_view key);
// Whether the first If-None-Match of the request lists the tag (no weak or "*" matching).
bool etag_matches(const http::Headers& headers, std::string_view tag);
// ETag: the tag; Cache-Control: no-cache.
void no_cache_headers(http::Response& response, std::string_view tag);

}  // namespace orvane::api::display
