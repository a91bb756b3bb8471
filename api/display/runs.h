#pragma once
// The run a weather display request uses: a model text and a cycle text turned into one loaded run.
// GFS runs come from the wind store the fetch loop fills; runs of the other models are read from the
// catalogue and the archive when asked for, and the two used last stay in OtherRuns ("others lock")
// until they have been idle for 1800 s when another is added.
//
// No two of "runs lock", "others lock" and "catalogue lock" are held at once, and none while a run
// decodes: reading another model's run blocks its thread, so callers run on the blocking pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/fetching/context.h"
#include "api/sources.h"
#include "core/lock.h"
#include "core/time.h"
#include "fetch/model.h"
#include "wind/loading.h"
#include "wind/run.h"

namespace orvane::api::display {

inline constexpr std::string_view kModelsTarget = "zel_api::models";

class OtherRuns final : public fetching::OtherRunsCache {
public:
    static constexpr size_t kKept = 2;
    static constexpr std::chrono::seconds kIdle{1800};
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    explicit OtherRuns(SteadyClock clock = {}) : clock_(std::move(clock)) {}

    // The held run of that model id and cycle, made the most recently used; none when not held.
    wind::RunHandle get(std::string_view model, core::Instant cycle);
    // Replaces a run of the same model and cycle, drops the runs idle for 1800 s or more, then the
    // least recently used beyond two.
    void insert(wind::RunHandle run);
    void forget_idle() override;
    void forget_stale(std::string_view model, core::Instant cycle, size_t complete_leads, bool has_pressure) override;
    void forget_before(std::string_view model, core::Instant cycle) override;
    void clear() override;
    // The held runs, least recently used first.
    std::vector<wind::RunHandle> held();

private:
    struct Entry {
        wind::RunHandle run;
        std::chrono::steady_clock::time_point since;
    };
    std::chrono::steady_clock::time_point now() const {
        return clock_ ? clock_() : std::chrono::steady_clock::now();
    }
    void drop_idle(std::vector<Entry>& entries) const;

    SteadyClock clock_;
    core::NamedMutex<std::vector<Entry>> entries_{"others lock"};
};

// What run selection reads: the sources, the other models' runs and how runs decode.
struct RunSelection {
    Sources& sources;
    OtherRuns& others;
    wind::LoadOptions load;
};

// The cycle a display shows for a model when none is named: the newest catalogued cycle whose highest
// complete lead reaches min(48, the last planned lead of its hour), else the newest; none when the
// catalogue holds no complete cycle. Takes "catalogue lock".
ApiResult<std::optional<core::Instant>> newest_complete_cycle(Sources& sources, const fetch::Model& model);

// A run of a model other than GFS, from OtherRuns or loaded from the catalogue (logged at INFO).
ApiResult<wind::RunHandle> read_other_model_run(const RunSelection& selection, const fetch::Model& model,
                                                std::optional<core::Instant> cycle);

// The run of a display request.
ApiResult<wind::RunHandle> select_model_run(const RunSelection& selection, std::optional<std::string_view> model,
                                            std::optional<std::string_view> cycle);

// The run, or 503 "no run is loaded".
ApiResult<wind::RunHandle> run_or_unavailable(wind::RunHandle run);
// The lead's pressure grid, or 404 "this run has no mean sea level pressure".
ApiResult<std::vector<float>> require_msl_grid(std::optional<std::vector<float>> grid);

// The index of the lead in the run, or 404 "lead {} h is not in the run (leads [0, 3, …])".
ApiResult<size_t> require_lead(const wind::Run& run, uint32_t lead);

}  // namespace orvane::api::display
