/*
 * Takes over the parts built at start and serves the changing ones as copies, each read under its
 * own lock, so a caller holds no lock once the call returns.
 */
#include "api/sources.h"

#include <algorithm>

namespace orvane::api {

Sources::Sources(Parts parts)
    : data_dir_(std::move(parts.data_dir)),
      catalogue_(std::string(kCatalogueLock), std::move(parts.catalogue)),
      runs_(std::string(kRunsLock), std::move(parts.runs)),
      boats_(std::move(parts.boats)),
      land_(std::string(kLandLock), std::move(parts.land)),
      files_url_(std::move(parts.files_url)),
      plan_(std::string(kPlanLock), std::move(parts.plan)),
      lab_dir_(std::move(parts.lab_dir)),
      run_count_(std::max<uint64_t>(parts.run_count, 1)),
      started_at_(parts.started_at),
      land_auto_fetch_(parts.land_auto_fetch),
      fetch_switch_(parts.fetch_switch) {}

wind::WindStore Sources::runs_snapshot() const { return *runs_.read(); }

route::SharedLand Sources::land() const { return *land_.read(); }

std::optional<std::string> Sources::land_name() const {
    // One lock covers both the test and the reading of the name, so a swap cannot fall between
    // them.
    auto land = land_.read();
    if (!*land) return std::nullopt;
    return (*land)->source();
}

void Sources::replace_land(route::SharedLand land) {
    // The guard is a local and so is destroyed before the parameter, which by then holds the old
    // handle.
    auto slot = land_.write();
    // The old index is let go outside the lock: freeing a large index is no reason to hold readers up.
    std::swap(*slot, land);
}

FetchLoopPlan Sources::plan() const { return *plan_.read(); }

std::vector<uint32_t> Sources::plan_leads() const { return plan_.read()->gfs_leads; }

}  // namespace orvane::api
