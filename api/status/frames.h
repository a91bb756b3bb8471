#pragma once
// GET /api/frames: hour by hour over an interval, which run and lead serve each hour of the game's
// wind and which previous run is still blended in, with what weight, so that the page's weather
// layers draw each hour from the right run.

#include <optional>
#include <vector>

#include "api/error.h"
#include "api/sources.h"
#include "api/status/links.h"
#include "core/time.h"
#include "http/message.h"
#include "route/wind.h"

namespace orvane::api::status {

// The interval: 16 days when `to` is not given, at most 20.
inline constexpr int64_t kDefaultFrameSpan = 16 * 86'400;
inline constexpr int64_t kLongestFrameSpan = 20 * 86'400;

struct Frame {
    core::Instant valid;
    core::Instant cycle;
    uint32_t lead = 0;
    struct Blend {
        core::Instant cycle;
        uint32_t lead = 0;
        double weight = 0;  // of the previous run, above 0
    };
    std::optional<Blend> blend;
};

// The frames of the game's wind over the whole hours from `from` rounded down to `to` rounded up
// (whole seconds), both included: an hour gets a frame when a run serves it at a lead that is a whole,
// non-negative number of hours, a multiple of `step` and held by the run; while a previous run is
// blended in with a weight above 0, its lead must pass the same tests or the hour is left out.
std::vector<Frame> game_frames(const route::RouteWind& wind, core::Instant from, core::Instant to, uint32_t step);

// {"model", "run", "frames": [{"valid", "cycle", "lead", "blend"?: {"cycle", "lead", "weight"}}]}.
// The checks answer in order: from, to ("to is before from", "from and to are more than 20 days
// apart"), model, step, then the wind choice's own answers. A single run (another model) has no
// frames.
Answer get_frames(Sources& sources, const Links& links, core::Instant now, const http::Request& request);

}  // namespace orvane::api::status
