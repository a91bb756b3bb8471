#pragma once
// What the status endpoints read of other endpoint groups, bound by the route table: the weather
// display group's other-model runs, display fields and model list, and the game group's wind times.
// A group never includes another, so each part is a function here; a part left empty answers as that
// group would with nothing held: another model has no run in the archive (503 from
// read_other_model_run, none newest), no display value is known (null), no field kind is catalogued
// (0), none is offered on demand, the model list is empty and the game has posted no wind.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/wind_choice.h"
#include "core/json/writer.h"
#include "core/time.h"
#include "fetch/model.h"
#include "route/wind.h"
#include "wind/loading.h"
#include "wind/run.h"

namespace orvane::api::status {

// The display values at one point of a run: cloud cover (%), rain (mm/h), air temperature (°C) and
// the snow field, each none when its field is not available there.
struct ReadoutValues {
    std::optional<float> clouds;
    std::optional<float> rain;
    std::optional<float> temp;
    std::optional<float> snow;
};

struct Links {
    // The run of a model other than GFS, from the display group's cache or the archive; none given
    // reads the newest complete cycle.
    OtherRunReader other_run;
    // The newest catalogued cycle of a model that is complete enough to show, none when nothing is
    // catalogued; its failures answer as they are.
    std::function<ApiResult<std::optional<core::Instant>>(const fetch::Model& model)> newest_complete_cycle;
    // The display values of a run at one point, `hours` after its cycle; may wait for on-demand
    // downloads, so it is called on the blocking pool. A kind that fails is left empty.
    std::function<ReadoutValues(const wind::RunHandle& run, double hours, double lat, double lon)> readout_fields;
    // Writes {"clouds", "rain", "temp", "snow"}: per kind, how many of the leads have its variables in
    // the cycle's catalogue entries.
    std::function<void(core::json::Writer& w, const fetch::Model& model, std::span<const wind::LeadVariables> entries,
                       std::span<const uint32_t> leads)>
        field_kinds;
    // The names among "clouds", "rain", "temp" and "snow" that the model has a variable for.
    std::function<std::vector<std::string_view>(const fetch::Model& model)> offered_field_kinds;
    // Writes the weather-model catalogue (a JSON list); its failure answers as it is.
    std::function<ApiResult<void>(core::json::Writer& w)> models_json;
    // The game group: writes the game's wind update times as an object, or null when none was posted.
    std::function<void(core::json::Writer& w)> game_wind;
};

}  // namespace orvane::api::status
