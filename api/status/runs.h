#pragma once
// GET /api/runs: for one weather model, the runs held in memory and what each can show, the cycles
// the catalogue holds, how far the model's fetch has come, and how the game switches runs (its delay,
// its blend, the cycle it should sail now and the held run in use), with the weather-model catalogue.
// The page builds its run selector, time bar and warnings from it.

#include <cstdint>
#include <span>
#include <vector>

#include "api/error.h"
#include "api/fetching/ondemand.h"
#include "api/fetching/status.h"
#include "api/sources.h"
#include "api/status/links.h"
#include "core/json/writer.h"
#include "http/message.h"
#include "wind/run.h"

namespace orvane::api::status {

// The game blends the previous run into a new one over this many hours.
inline constexpr double kGameBlendHours = 3.0;

// {"model", "cycle", "switchTime" (cycle + delay), "leads", "grid" {"nx", "ny", "lat0", "lon0", "dlat",
// "dlon", "global"}, "hasMsl", "bytes" ((u + v + pressure values) × 2)}, left open for the endpoint's
// own keys.
void begin_run_json(core::json::Writer& w, const wind::Run& run, std::chrono::seconds delay);

// The answer's keys in order: "now", "model", "gameDelayHours", "gameBlendHours", "gameActiveCycle",
// "gameWind", "activeLoadedCycle", "expectedLeads", "loaded", "available", "fetch", "models". For GFS
// the held runs (the one in use: the newest at or before the game's cycle now, else the oldest); for
// another model its newest complete catalogued run. Each lock is taken alone; 400 for an unreadable
// query or model, 500 when the catalogue cannot be listed.
Answer get_runs(Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand,
                const Links& links, core::Instant now, const http::Request& request);

}  // namespace orvane::api::status
