#pragma once
// The fetch loop's fixed settings, built with the API state from its configuration and taken once by
// the loop's start. What the user can change while the application runs is the plan (FetchLoopPlan,
// under "plan lock"), not these.

#include <chrono>
#include <cstdint>
#include <vector>

#include "fetch/model.h"

namespace orvane::api {

struct FetchLoopSettings {
    std::vector<fetch::Mirror> gfs_mirrors;            // GFS downloads, tried in this order
    std::chrono::milliseconds every{0};                 // from the end of one full round to the next
    std::chrono::milliseconds gfs_every_publishing{0};  // between GFS passes while GFS publishes; 0: never
    uint64_t workers = 1;                               // units one download fetches at once, at least 1
    bool display_on_demand = false;                     // the display fields are left to the on-demand fetches
};

}  // namespace orvane::api
