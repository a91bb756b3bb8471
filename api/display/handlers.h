#pragma once
// The weather display endpoints. Each may read and decode GRIB files, load another model's run or
// wait for on-demand downloads, so the route table runs them on the blocking pool.
//
// GET /api/grid: one variable of one lead of a run over a box, as JSON, "ZELG" f32 or i16, or PNG; the
// entity tag is settled (and a matching If-None-Match answered 304) before any value is copied.
// POST /api/weather: the weather at 1 to 500 points, each a place and a time.
// GET /api/pressure/centres: the lows and highs of one lead, revalidated the same way.
// GET /api/wind: the readout of one point at one time (wind_readout.cpp).
// GET /api/runs: a model's held and catalogued runs and how the game switches them (run_table.cpp).
// GET /api/frames: hour by hour, the run and lead of the game's wind (frames.cpp).

#include <string>
#include <string_view>

#include "api/display/encoding.h"
#include "api/display/state.h"
#include "api/error.h"
#include "api/fetching/status.h"
#include "core/time.h"
#include "http/message.h"

namespace orvane::api::display {

Answer get_grid(const Display& display, const http::Request& request);
Answer post_weather(const Display& display, const http::Request& request);
Answer get_pressure_centres(const Display& display, const http::Request& request);

// The answer's keys: "lat", "lon", "time", "model", "cycle", "leadHours", "u", "v", "speedMs",
// "speedKt", "vectorSpeedMs", "direction", "mslHpa", "cloudPct", "rainMmH", "tempC", "snow", "run",
// "blend". The first failing check answers: the query (plain text 400), the time, the model, the
// cycle, the wind mode (400); the run (503 none held or serving the time, 404 the cycle not held, the
// wind choice's answers); a point or time outside the run (400, "outside {label}: …" for a regional
// model); a failing pressure lookup or readout task (500).
Answer get_wind(const Display& display, core::Instant now, const http::Request& request);

// The answer's keys in order: "now", "model", "gameDelayHours", "gameBlendHours", "gameActiveCycle",
// "gameWind", "activeLoadedCycle", "expectedLeads", "loaded", "available", "fetch", "models". For GFS
// the held runs (the one in use: the newest at or before the game's cycle now, else the oldest); for
// another model its newest complete catalogued run. Each lock is taken alone; 400 for an unreadable
// query or model, 500 when the catalogue cannot be listed.
Answer get_runs(const Display& display, const fetching::FetchStatus& status, core::Instant now,
                const http::Request& request);

// {"model", "run", "frames": [{"valid", "cycle", "lead", "blend"?: {"cycle", "lead", "weight"}}]}.
// The checks answer in order: from, to ("to is before from", "from and to are more than 20 days
// apart"), model, step, then the wind choice's own answers. A single run (another model) has no
// frames.
Answer get_frames(const Display& display, core::Instant now, const http::Request& request);

// What the other groups read of the display group: another model's run, from its cache of them,
// else the catalogue and the archive (read_other_model_run).
ApiResult<wind::RunHandle> read_other_run(Sources& sources, DisplayState& state, const wind::LoadOptions& load,
                                          const fetch::Model& model, std::optional<core::Instant> cycle);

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
