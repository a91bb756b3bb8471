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
#include "api/display/state.h"
#include "api/fetching/context.h"
#include "api/fetching/loop.h"
#include "api/fetching/ondemand.h"
#include "api/fetching/settings.h"
#include "api/fetching/status.h"
#include "api/game/state.h"
#include "api/land.h"
#include "api/plan_settings.h"
#include "api/races/refresh.h"
#include "api/races/store.h"
#include "api/routing/state.h"
#include "api/sources.h"
#include "core/error.h"
#include "fetch/model.h"

namespace orvane::api {

struct ApiStart;

class ApiState {
public:
    // The steps, in order; the first that fails ends construction with its error and drops what was
    // built: the game delay, the catalogue, the runs, the boats, the land index, the GFS leads, the
    // models, the mirrors, the fields, the on-demand fetcher, the shared state, the loop's waits.
    // `fetch_options` (the clock, the download clients, the intervals) serve the on-demand fetches
    // and the fetch loop; tests change them.
    static core::Result<ApiStart> create(const ApiConfig& config, fetching::FetchOptions fetch_options = {});

    explicit ApiState(Sources::Parts parts, fetching::FetchOptions options = {})
        : sources(std::move(parts)), fetch_options(reporting_drops(std::move(options), fetch_status)) {}
    ApiState(const ApiState&) = delete;
    ApiState& operator=(const ApiState&) = delete;

    Sources sources;
    const fetching::FetchOptions fetch_options;
    // "fetch status": the downloads of each planned model and of the land index.
    fetching::FetchStatus fetch_status;
    // The display group: the field cache ("fields lock") and the other models' runs ("others lock"),
    // whose idle times run on the fetch options' monotonic clock.
    display::DisplayState display{fetch_options.clock.steady};
    // The cached runs of other models, as the fetch loop prunes them.
    fetching::OtherRunsCache* other_runs = &display.others;
    // The on-demand fetches of display fields: present only when fetch and display_on_demand are both on.
    std::unique_ptr<fetching::OnDemand> on_demand;
    // The held routes ("routes lock") and the searches under way ("routing lock"), empty at start.
    routing::RoutingState routing;

    // What the fetch loop runs against.
    fetching::FetchContext fetch_context() { return {sources, fetch_status, other_runs, fetch_options}; }
    // The game's state ("game lock", its start time set at construction) with the game log (kept in
    // data_dir/game-watch only when game_log is on), and the race store, opened before the fetch loop.
    std::unique_ptr<game::Game> game;
    std::unique_ptr<races::RaceStore> races;
    // The race list's daily download, started with the fetch loop when the list comes from an address;
    // declared after the store, so that it stops before the store it writes to goes.
    std::unique_ptr<races::RaceListRefresh> race_refresh;

    // Handles into a shared state that keep the whole of it alive, for tasks that outlive a call.
    static std::shared_ptr<Sources> sources_of(const std::shared_ptr<ApiState>& state) {
        return {state, &state->sources};
    }

private:
    friend core::Status start_fetch_loop(ApiStart& start);
    // The options with their run loads telling each lead they drop to the fetch status, as an error
    // of the run's model (and to the options' own listener, when they have one).
    static fetching::FetchOptions reporting_drops(fetching::FetchOptions options, fetching::FetchStatus& status);
    // Declared last, so that it stops (its thread joined) before anything it uses goes.
    std::unique_ptr<fetching::FetchLoop> fetch_loop_;
};

struct ApiStart {
    std::shared_ptr<ApiState> state;
    std::optional<FetchLoopSettings> settings;  // present when the configuration's fetch is on
};

// The shell's start of the fetch loop, once the API state is built: the land index check (its download
// left running on its own), the race list's daily refresh when the list comes from an address, then,
// the first time only, the planned models' fetch status entries and the thread "fetch". A second call finds the settings taken and starts nothing. Fails with
// "starting the fetch loop" when the thread cannot start.
core::Status start_fetch_loop(ApiStart& start);

// The land download for this state, reporting to its fetch status (see api/land.h).
LandDownload ensure_land_loaded(const std::shared_ptr<ApiState>& state, LandFetchOptions options = {});

// The plan settings for this state, reporting to its fetch status (see api/plan_settings.h).
core::Result<PlanChange> apply_fetch_settings(ApiState& state, std::span<const std::string> models,
                                              std::string_view leads, uint32_t keep_days);

}  // namespace orvane::api
