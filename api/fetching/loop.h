#pragma once
// The fetch loop: on a thread of its own, named "fetch", with a catalogue connection of its own, it
// keeps each planned model's newest published cycle downloaded and the newest GFS run loaded, in
// rounds: each planned model's pass, the models taken out of the plan let go, old cycles retired,
// idle cached runs of other models dropped, then a wait of `every` from the round's end. While GFS
// publishes a cycle, a GFS pass runs every `gfs_every_publishing` inside that wait (the round's
// deadline stays where it is); so it does while a pass could not write messages to the archive (a
// full disk), and the first short pass that writes again ends the wait: a full round follows at once.
// A plan change ends any wait at once. Waits are condition-variable waits with deadlines; nothing
// polls.
//
// The loop's handle is held by the API state; dropping it (or stop()) ends the thread: the download
// in flight is cancelled, the wait woken, the thread joined.

#include <map>
#include <memory>
#include <string_view>
#include <thread>

#include "api/fetching/context.h"
#include "api/fetching/pass.h"
#include "api/fetching/settings.h"
#include "core/cancel.h"
#include "core/error.h"
#include "fetch/client.h"
#include "fetch/model.h"

namespace orvane::api::fetching {

// GFS's publication windows after a cycle's hour.
inline constexpr int64_t kOwnCycleWindow = 23'100;     // 6 h 25 min: last lead's delay + 60 min
inline constexpr int64_t kFreshCycleOpens = 12'240;  // 3 h 24 min: first lead's delay − 10 min

// Whether GFS is publishing a cycle that the loop follows between rounds: GFS is planned (enabled),
// the publishing interval is not zero, and either its entry's cycle is incomplete within its window,
// or a newer cycle than the entry's is due by now. The answer is stored as GFS's `publishing`; the
// whole computation runs under "fetch status".
bool gfs_is_publishing(FetchStatus& status, const FetchLoopSettings& settings, const Clock& clock);

// The entries of the planned models before the loop starts: enabled, with their expected leads.
void enable_planned_models(FetchStatus& status, const fetch::FetchLoopPlan& plan);

class FetchLoop {
public:
    // Starts the thread "fetch"; fails with "starting the fetch loop" when it cannot.
    static core::Result<std::unique_ptr<FetchLoop>> start(FetchContext context, FetchLoopSettings settings);
    ~FetchLoop() { stop(); }
    FetchLoop(const FetchLoop&) = delete;
    FetchLoop& operator=(const FetchLoop&) = delete;

    // Ends the thread and waits for it. Idempotent.
    void stop();

    struct Runner;

private:
    FetchLoop(core::CancelToken cancel, FetchContext context) : cancel_(std::move(cancel)), context_(context) {}
    core::CancelToken cancel_;
    FetchContext context_;
    std::thread thread_;
};

}  // namespace orvane::api::fetching
