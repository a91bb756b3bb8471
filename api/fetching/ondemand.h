#pragma once
// The on-demand fetches of the fields for display (clouds, rain, temperature, snow): the display code
// asks for the missing leads of one model's cycle, waiting for them (request_and_wait, at most 60 s)
// or not (request); a worker on its own thread, named "on-demand", with a catalogue connection of its
// own, serves the requests one after another in arrival order and records what it stored before it
// answers. A lead whose request failed is not asked for again for 120 s. The running download is
// shown through status() while one of 3 units or more runs.
//
// request_and_wait blocks its thread: call it on the HTTP server's blocking pool (a route with
// .blocking(), or Server::spawn_blocking) or a thread of one's own, never on an io thread.
// The handle is held by the API state; dropping it closes the queue, cancels the download in flight
// and joins the worker (waiters still queued get the timeout's error at once).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "api/fetching/context.h"
#include "api/fetching/status.h"
#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"

namespace orvane::api::fetching {

// How long a failed lead is not asked for again.
inline constexpr std::chrono::seconds kFailedLeadMemory{120};

struct OnDemandConfig {
    std::filesystem::path data_dir;
    std::filesystem::path catalogue_path;  // data_dir / "catalogue.sqlite3"
    std::vector<fetch::Mirror> gfs_mirrors;
    uint64_t concurrency = 1;  // at least 1
    FetchOptions options;
};

class OnDemand {
public:
    // Starts the thread "on-demand"; fails with "starting the on-demand fetches" when it cannot. A
    // catalogue that the worker cannot open is logged by it ("the on-demand fetches cannot start"),
    // and from then on every wait fails with "the on-demand fetches have stopped".
    static core::Result<std::unique_ptr<OnDemand>> start(OnDemandConfig config);
    ~OnDemand();
    OnDemand(const OnDemand&) = delete;
    OnDemand& operator=(const OnDemand&) = delete;

    // The given leads, in their order, that were in no request that failed within the last 120 s.
    std::vector<uint32_t> missing(const fetch::Model& model, core::Instant cycle, std::span<const uint32_t> leads);
    // Queues the missing leads without waiting; a request to a stopped worker is dropped silently.
    void request(const fetch::Model& model, core::Instant cycle, std::span<const uint32_t> leads);
    // Queues the missing leads and waits for the worker's answer (ok when none is missing); the
    // answer's error text, "the on-demand fetches have stopped", or "the fields for display of {} were
    // not fetched within {} s". A request that timed out stays queued and is still served.
    core::Status request_and_wait(const fetch::Model& model, core::Instant cycle, std::span<const uint32_t> leads);
    // A copy of the running download's record.
    std::optional<Download> status() const;

    struct Shared;

private:
    explicit OnDemand(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

// GET /api/fetch's "passes": the fetch status's running downloads in name order, then the on-demand
// fetch's when one runs (asked after "fetch status" is let go).
std::vector<Download> fetch_status_downloads(const FetchStatus& status, const OnDemand* on_demand);
// GET /api/fetch's "errors": {model, error} of each entry with a last error, in name order.
std::vector<ModelError> fetch_status_models(const FetchStatus& status);

}  // namespace orvane::api::fetching
