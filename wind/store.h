#pragma once
// The wind store: the GFS runs held in memory, ascending by cycle, one run a cycle. It has no lock of
// its own: the API state keeps it behind "runs lock".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/time.h"
#include "fetch/catalogue.h"
#include "wind/run.h"

namespace orvane::wind {

struct RunFiles;
struct LoadOptions;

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

    // Loads the newest complete GFS cycles from the catalogue, newest first, until `count` places are
    // used: a cycle already held uses its place, and so does one that fails to load (it is logged).
    // Returns how many runs were loaded; fails only with the catalogue's error.
    Result<size_t> load_from_catalogue(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                       size_t count, const LoadOptions& options);
    Result<size_t> load_from_catalogue(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                       size_t count);
    // The held run grown by the leads of `files` after its own, decoding only those; the whole run is
    // loaded again when the files do not begin with its leads or their pressure differs. The caller
    // inserts the result.
    static Result<Run> extend_run(const Run& held, const RunFiles& files, const LoadOptions& options);
    static Result<Run> extend_run(const Run& held, const RunFiles& files);

private:
    std::vector<RunHandle> runs_;
    std::chrono::seconds delay_;
};

}  // namespace orvane::wind
