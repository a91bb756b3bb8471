#pragma once
// The weather display group's own state: the field cache ("fields lock": 32 fields, 256 centre lists)
// and the runs of other models ("others lock"), and what its handlers read beside them.

#include <functional>
#include <optional>
#include <string_view>

#include "api/display/fields.h"
#include "api/display/runs.h"
#include "api/error.h"
#include "api/sources.h"
#include "api/wind_choice.h"
#include "core/json/writer.h"
#include "route/wind.h"
#include "wind/loading.h"

namespace orvane::api::display {

struct DisplayState {
    explicit DisplayState(OtherRuns::SteadyClock clock = {}) : others(std::move(clock)) {}
    core::NamedMutex<FieldCache> fields{"fields lock"};
    OtherRuns others;
};

// The game's wind over a readout's points (the routing group's choice of wind), and the "run" object
// that describes it.
struct GameWind {
    route::WindSource source;
    std::function<void(core::json::Writer&)> write_json;
};
// (model, cycle text, start and end in Unix seconds, step 1 or 3): the game's wind, or its refusal.
using GameWindChooser = std::function<ApiResult<GameWind>(const fetch::Model& model,
                                                          std::optional<std::string_view> cycle, double start,
                                                          double end, uint32_t step)>;

// What the display handlers run against.
struct Display {
    Sources& sources;
    DisplayState& state;
    OnDemandHooks on_demand;
    wind::LoadOptions load;
    GameWindChooser game_wind;  // empty: the game's wind answers 503 "no run is loaded"
    // The game group's wind update times written as an object; empty: the game posted none (null).
    std::function<void(core::json::Writer&)> game_wind_times;

    FieldContext fields() const { return {sources.data_dir(), sources.catalogue(), state.fields, on_demand}; }
    RunSelection runs() const { return {sources, state.others, load}; }
    // Another model's run through runs(), as the wind choice reads it.
    OtherRunReader other_runs() const {
        return [selection = runs()](const fetch::Model& model, std::optional<core::Instant> cycle) {
            return read_other_model_run(selection, model, cycle);
        };
    }
};

}  // namespace orvane::api::display
