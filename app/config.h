#pragma once
// The local API's configuration as the desktop application builds it: the API's defaults with the
// user's settings written over them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/config.h"
#include "app/settings.h"

namespace orvane::app {

// The defaults (api_config_defaults) over the data and rules folders, then from the settings:
// fetch, models, keepDays, the GFS leads of forecastDays, displayOnDemand, filesUrl when not empty
// (and the race list beside it), keepGfs; the game log stays off. `app_data_dir` is the application
// data directory when it resolves: the lab plug-ins live in its folder "lab".
api::ApiConfig build_api_config(const std::filesystem::path& data_dir, const std::filesystem::path& rules_dir,
                                const Settings& settings, const std::optional<std::filesystem::path>& app_data_dir);

// The settings' model ids that name no weather model, taken out of `settings` (in order). A saved id
// that no model answers to would otherwise stop every start.
std::vector<std::string> drop_unknown_models(Settings& settings);

}  // namespace orvane::app
