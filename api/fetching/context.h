#pragma once
// What the fetch loop and the on-demand fetches run against: the API's data (Sources), the fetch
// status, the cache of other models' runs (through the small interface below, which the display
// group's cache implements), and the options that tests change: the clock, how download clients are
// built, and the fixed intervals of the Parts scaled down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/client.h"
#include "fetch/model.h"
#include "wind/loading.h"

namespace orvane::api {
class Sources;
}

namespace orvane::api::fetching {

class FetchStatus;

inline constexpr std::string_view kFetchTarget = "zel_api::fetch";
inline constexpr std::string_view kOnDemandTarget = "zel_api::ondemand";

// The two clocks: UTC for cycles and publication windows, monotonic for elapsed times and the
// on-demand fetches' memory of failures. Waits themselves always run on the real monotonic clock.
struct Clock {
    std::function<core::Instant()> utc;
    std::function<std::chrono::steady_clock::time_point()> steady;

    core::Instant utc_now() const { return utc ? utc() : core::Instant::now(); }
    std::chrono::steady_clock::time_point steady_now() const {
        return steady ? steady() : std::chrono::steady_clock::now();
    }
};

// Builds a model's download client over the given mirrors with the attempts per mirror and the
// request time-out.
using ClientFactory = std::function<core::Result<fetch::Client>(
    const fetch::Model& model, std::vector<fetch::Mirror> mirrors, uint32_t attempts,
    std::chrono::milliseconds request_timeout)>;

struct FetchOptions {
    Clock clock;
    ClientFactory clients;  // Client::create when unset
    // How often a running download looks whether its model is still planned.
    std::chrono::milliseconds watch_interval{std::chrono::seconds(1)};
    // How long OnDemand::request_and_wait waits for its answer.
    std::chrono::milliseconds ondemand_wait{std::chrono::seconds(60)};
    // How the fetch loop decodes the runs it loads.
    wind::LoadOptions load;

    core::Result<fetch::Client> client(const fetch::Model& model, std::vector<fetch::Mirror> mirrors,
                                       uint32_t attempts, std::chrono::milliseconds request_timeout) const;
};

// The cached runs of models other than GFS, behind "others lock" (the implementation takes it).
class OtherRunsCache {
public:
    virtual ~OtherRunsCache() = default;
    // Drops the runs nobody used for 1800 s or more.
    virtual void forget_idle() = 0;
    // Drops a cached run of the model's cycle that holds fewer than `complete_leads` leads, or lacks
    // pressure while `has_pressure` is set.
    virtual void forget_stale(std::string_view model, core::Instant cycle, size_t complete_leads,
                              bool has_pressure) = 0;
    // Drops the model's cached runs of cycles before `cycle`.
    virtual void forget_before(std::string_view model, core::Instant cycle) = 0;
    // Drops every cached run (a run reload: their next use reads them from the catalogue again).
    virtual void clear() = 0;
};

struct FetchContext {
    Sources& sources;
    FetchStatus& status;
    OtherRunsCache* others = nullptr;  // none: no runs of other models are cached
    const FetchOptions& options;
};

}  // namespace orvane::api::fetching
