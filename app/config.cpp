/*
 * Builds the local API's configuration by writing the user's settings over the API's defaults, and
 * removes model ids that name no model from those settings.
 */
#include "app/config.h"

#include "app/dirs.h"
#include "fetch/model.h"

namespace orvane::app {

api::ApiConfig build_api_config(const std::filesystem::path& data_dir, const std::filesystem::path& rules_dir,
                                const Settings& settings, const std::optional<std::filesystem::path>& app_data_dir) {
    api::ApiConfig c = api::api_config_defaults(data_dir, rules_dir);
    c.fetch = settings.fetch;
    c.models = settings.models;
    c.keep_days = settings.keep_days;
    c.gfs_leads = std::string(gfs_leads_of(settings.forecast_days));
    c.display_on_demand = settings.display_on_demand;
    if (!settings.files_url.empty()) c.files_url = settings.files_url;
    // Must follow the line above: the race list is derived from whichever address stands by now,
    // the user's or the default one.
    if (c.files_url) c.race_list_url = api::race_list_of(*c.files_url);
    c.keep_gfs = settings.keep_gfs.value_or(false);
    if (app_data_dir) c.lab_dir = lab_dir(*app_data_dir);
    return c;
}

std::vector<std::string> drop_unknown_models(Settings& settings) {
    std::vector<std::string> dropped;
    // The predicate also records what it removes, so it relies on running once for each id.
    std::erase_if(settings.models, [&](const std::string& id) {
        if (fetch::model_by_name(id)) return false;
        dropped.push_back(id);
        return true;
    });
    return dropped;
}

}  // namespace orvane::app
