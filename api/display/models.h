#pragma once
// The page's table of weather models: every model of the registry, fetched or not, with its grid,
// its forecast steps per fetched cycle hour, its publication delays, the layers it can draw and the
// newest complete cycle the archive holds of it. GET /api/runs answers it under "models".

#include <cstdint>
#include <span>
#include <vector>

#include "api/error.h"
#include "api/sources.h"
#include "core/json/writer.h"
#include "fetch/model.h"

namespace orvane::api::display {

struct LeadStep {
    uint32_t to = 0;
    uint32_t every = 0;
    bool operator==(const LeadStep&) const = default;
};

// The sorted leads as runs of equal spacing; the first lead itself is not written.
std::vector<LeadStep> lead_steps(std::span<const uint32_t> leads);

// The "runs" array of one model: per fetched cycle hour its planned leads (the plan's GFS leads for
// gfs) as steps, their count and the delays of that hour.
void models_schedule_json(core::json::Writer& w, const fetch::Model& model, std::span<const uint32_t> gfs_leads);

// The six models in registry order. The plan is copied first; "catalogue lock" is then held across
// all six listings; a catalogue error fails the whole list with 500.
ApiResult<void> models_json(core::json::Writer& w, Sources& sources);

}  // namespace orvane::api::display
