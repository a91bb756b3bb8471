#pragma once
// The one shared state of the local API. ApiState::create builds it once at start from the
// ApiConfig, in a fixed order of steps, and decides whether this process runs the fetch loop. The
// data that every endpoint reads sits in `sources` (the facade the endpoint groups take); each
// group's own state sits beside it. Only the shell, the route table and the fetch loop's start see
// this type; no endpoint group includes it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/config.h"
#include "api/land.h"
#include "api/plan_settings.h"
#include "api/sources.h"
#include "core/error.h"
#include "fetch/model.h"

namespace orvane::api {

// The fetch loop's start settings, given only when this process fetches.
struct FetchLoopSettings {
    std::vector<fetch::Mirror> gfs_mirrors;
    std::chrono::seconds every{0};                 // the normal wait between passes
    std::chrono::seconds gfs_every_publishing{0};  // the wait while GFS is publishing
    uint64_t workers = 1;                          // at least 1
    bool display_on_demand = false;
};

// Where the land download and the plan settings report. The fetch status ("fetch status" mutex,
// built with the fetch loop) implements both sinks and takes this member's place; until then the
// reports go nowhere.
class FetchStatusSeam final : public LandStatusSink, public PlanStatusSink {
public:
    void land_load_started(core::Instant) override {}
    void land_download_started(core::Instant) override {}
    void land_progress(uint64_t, std::optional<uint64_t>, core::Instant) override {}
    void land_loading() override {}
    void land_finished() override {}
    void land_failed(const core::Error&) override {}
    core::Status model_enabled(std::string_view, uint32_t) override { return {}; }
    core::Status model_disabled(std::string_view) override { return {}; }
};

struct ApiStart;

class ApiState {
public:
    // The steps, in order; the first that fails ends construction with its error and drops what was
    // built: the game delay, the catalogue, the runs, the boats, the land index, the GFS leads, the
    // models, the mirrors, the fields, (the on-demand fetcher), the shared state, the loop's waits.
    static core::Result<ApiStart> create(const ApiConfig& config);

    explicit ApiState(Sources::Parts parts) : sources(std::move(parts)) {}
    ApiState(const ApiState&) = delete;
    ApiState& operator=(const ApiState&) = delete;

    Sources sources;
    FetchStatusSeam fetch_status;
    // The groups' own state joins here, each built in create's "fields" step:
    //   held routes ("routes lock") and the searches under way ("routing lock");
    //   display fields ("fields lock", bounds 32 and 256) and the other models' runs ("others lock");
    //   the game's state ("game lock", its time set at construction), the game log (kept in
    //   data_dir/game-watch only when game_log is on) and the race store;
    //   the on-demand fetcher, started only when fetch and display_on_demand are both on.

    // Handles into a shared state that keep the whole of it alive, for tasks that outlive a call.
    static std::shared_ptr<Sources> sources_of(const std::shared_ptr<ApiState>& state) {
        return {state, &state->sources};
    }
};

struct ApiStart {
    std::shared_ptr<ApiState> state;
    std::optional<FetchLoopSettings> settings;  // present when the configuration's fetch is on
};

// The land download for this state, reporting to its fetch status (see api/land.h).
LandDownload ensure_land_loaded(const std::shared_ptr<ApiState>& state, LandFetchOptions options = {});

// The plan settings for this state, reporting to its fetch status (see api/plan_settings.h).
core::Result<PlanChange> apply_fetch_settings(ApiState& state, std::span<const std::string> models,
                                              std::string_view leads, uint32_t keep_days);

}  // namespace orvane::api
