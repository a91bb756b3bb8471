#pragma once
// GET /api/wind: the page's readout of one point at one time from one model run: the wind, the
// mean-sea-level pressure and the display values. By default the run in use at that time ("newest");
// with wind=game the wind as the game sails it, blending two GFS runs while it switches from one to
// the next, with which runs and what share.

#include <optional>

#include "api/error.h"
#include "api/sources.h"
#include "api/status/links.h"
#include "core/json/writer.h"
#include "core/time.h"
#include "http/message.h"
#include "route/wind.h"

namespace orvane::api::status {

// The game's blend at the time read: {"from": the older run's cycle, "to": the current run's, "share":
// the current run's share, to three decimals}; nothing unless both runs are there and the older one's
// share is above 0.
bool readout_blend_json(core::json::Writer& w, const wind::RunHandle& current, const wind::RunHandle& older,
                        double older_share);

// Runs on the blocking pool (the display values may wait for downloads). The answer's keys: "lat",
// "lon", "time", "model", "cycle", "leadHours", "u", "v", "speedMs", "speedKt", "vectorSpeedMs",
// "direction", "mslHpa", "cloudPct", "rainMmH", "tempC", "snow", "run", "blend". The first failing
// check answers: the query (plain text 400), the time, the model, the cycle, the wind mode (400);
// the run (503 none held or serving the time, 404 the cycle not held, the wind choice's answers);
// a point or time outside the run (400, "outside {label}: …" for a regional model); a failing
// pressure lookup or readout task (500).
Answer get_wind(Sources& sources, const Links& links, core::Instant now, const http::Request& request);

}  // namespace orvane::api::status
