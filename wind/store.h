#pragma once
// The wind store: the GFS runs held in memory, ascending by cycle, one run a cycle. It has no lock of
// its own: the API state keeps it behind "runs lock".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/time.h"
#include "wind/run.h"

namespace orvane::wind {

// The cycle that should be in use at a time for a publication delay: the 6-hourly cycle of
// (time − delay).
core::Instant expected_cycle(core::Instant time, std::chrono::seconds delay);

class WindStore {
public:
    explicit WindStore(std::chrono::seconds delay = std::chrono::hours(6)) : delay_(delay) {}

    // Ascending by cycle.
    const std::vector<RunHandle>& runs() const { return runs_; }
    std::chrono::seconds delay() const { return delay_; }
    void set_delay(std::chrono::seconds delay) { delay_ = delay; }

    // The run of exactly that cycle, or none.
    RunHandle get(core::Instant cycle) const;
    // Replaces any run of the same cycle; holders of a replaced run keep their handle.
    RunHandle insert(Run run);
    RunHandle insert(RunHandle run);
    void remove(core::Instant cycle);
    // The newest run whose cycle is at or before the expected cycle of now; the oldest when every run
    // is newer; none when empty.
    RunHandle run_at(core::Instant now) const;
    // The newest run whose last lead is over 47 h, else the newest; none when empty.
    RunHandle latest_long() const;

private:
    std::vector<RunHandle> runs_;
    std::chrono::seconds delay_;
};

}  // namespace orvane::wind
