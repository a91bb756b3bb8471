/*
 * Runs a route search with the given cancel flag and live route in the thread's slots and, when
 * asked, repeats it without the night windows; a scope guard puts the earlier slots back on early
 * error returns too.
 */
#include "route/task.h"

#include "route/marks.h"
#include "route/live.h"
#include "route/step.h"

namespace orvane::route {

namespace {

// Puts back the slots a task found, however it leaves.
class SlotRestore {
public:
    explicit SlotRestore(LiveSlots saved) : saved_(std::move(saved)) {}
    ~SlotRestore() { install_live_state(std::move(saved_)); }
    SlotRestore(const SlotRestore&) = delete;
    SlotRestore& operator=(const SlotRestore&) = delete;

private:
    LiveSlots saved_;
};

}  // namespace

core::Result<RouteTaskResult> route_task(std::shared_ptr<CancelFlag> cancel, std::shared_ptr<LiveRoute> live,
                                         RouteJob job) {
    SlotRestore restore(install_live_state({cancel, live}));

    const BoatContext boat = BoatContext::make(job.boat, job.option_mask, job.rules, true);

    const RouteRequest& request = job.request;

    RouteTaskResult out;
    ORVANE_TRY(out.main, route_compute(boat, job.wind, request, job.marks, job.options));

    if (job.compare && request.night && out.main.end_reason != EndReason::Stopped) {
        if (live) ORVANE_TRY_STATUS(set_live_label(*live, "night"));
        // The second pass keeps the cancel flag but has no live route in the slots; the pair is
        // bound again before the error check.
        install_live_state({cancel, nullptr});
        RouteRequest without = request;
        without.night.reset();
        auto night = route_compute(boat, job.wind, without, job.marks, job.options);
        install_live_state({cancel, live});
        if (!night) return std::unexpected(std::move(night).error());
        // A stopped second pass leaves night empty, and the main result still goes back.
        if (night->end_reason != EndReason::Stopped) out.night = std::move(*night);
    }

    // Moved out only now, because request refers into job and the second pass still needs its copy
    // and the marks.
    out.night_rules = std::move(job.request.night);
    out.boat = std::move(job.boat);
    out.marks = std::move(job.marks);
    return out;
}

}  // namespace orvane::route
