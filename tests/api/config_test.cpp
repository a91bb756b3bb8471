#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/config.h"

namespace {

using orvane::api::ApiConfig;
using orvane::api::ConfigSettings;

TEST(ApiConfig, Defaults) {
    ApiConfig c = orvane::api::api_config_defaults("/d", "/r");
    EXPECT_EQ(c.data_dir, "/d");
    EXPECT_EQ(c.rules_dir, "/r");
    EXPECT_EQ(c.game_delay, "6h");
    EXPECT_EQ(c.stored_runs, 2u);
    EXPECT_EQ(c.land_resolution, "f");
    EXPECT_EQ(c.models, (std::vector<std::string>{"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
    EXPECT_EQ(c.gfs_leads, "0-120/1,123-384/3");
    EXPECT_EQ(c.gfs_mirrors, (std::vector<std::string>{"aws", "gcs", "azure"}));
    EXPECT_EQ(c.every, "5m");
    EXPECT_EQ(c.gfs_every_publishing, "1m");
    EXPECT_EQ(c.fetch_count, 4u);
    EXPECT_EQ(c.keep_days, 3u);
    EXPECT_TRUE(c.keep_gfs);
    EXPECT_FALSE(c.fetch);
    EXPECT_FALSE(c.display_on_demand);
    EXPECT_FALSE(c.game_log);
    EXPECT_FALSE(c.files_url);
    EXPECT_FALSE(c.game_rules);
    EXPECT_FALSE(c.lab_dir);
    EXPECT_EQ(c.race_list_url, "https://files.orvane.app/races/list.json");
}

TEST(ApiConfig, BuiltFromTheSettings) {
    struct Case {
        std::string name;
        std::function<void(ConfigSettings&)> settings;
        std::function<void(const ApiConfig&)> check;
    };
    const std::vector<Case> cases = {
        {"default settings", [](ConfigSettings&) {},
         [](const ApiConfig& c) {
             EXPECT_EQ(c.models, std::vector<std::string>{"gfs"});
             EXPECT_EQ(c.gfs_leads, "0-120/1,123-240/3");
             EXPECT_EQ(c.keep_days, 3u);
             EXPECT_TRUE(c.fetch);
             EXPECT_TRUE(c.display_on_demand);
             EXPECT_EQ(c.race_list_url, "https://files.orvane.app/races/list.json");
             EXPECT_FALSE(c.keep_gfs);  // keepGfs absent
         }},
        {"sixteen days", [](ConfigSettings& s) { s.forecast_days = 16; },
         [](const ApiConfig& c) { EXPECT_EQ(c.gfs_leads, "0-120/1,123-384/3"); }},
        {"eleven days", [](ConfigSettings& s) { s.forecast_days = 11; },
         [](const ApiConfig& c) { EXPECT_EQ(c.gfs_leads, "0-120/1,123-384/3"); }},
        {"files host with several slashes", [](ConfigSettings& s) { s.files_url = "http://127.0.0.1:9/base///"; },
         [](const ApiConfig& c) {
             EXPECT_EQ(c.files_url, "http://127.0.0.1:9/base///");
             EXPECT_EQ(c.race_list_url, "http://127.0.0.1:9/base/races/list.json");
         }},
        {"no files host", [](ConfigSettings& s) { s.files_url = ""; },
         [](const ApiConfig& c) {
             EXPECT_FALSE(c.files_url);
             EXPECT_EQ(c.race_list_url, "https://files.orvane.app/races/list.json");
         }},
        {"fetch off, the rest copied",
         [](ConfigSettings& s) {
             s.fetch = false;
             s.display_on_demand = false;
             s.models = {"gfs", "icon-eu"};
             s.keep_days = 9;
             s.keep_gfs = true;
         },
         [](const ApiConfig& c) {
             EXPECT_FALSE(c.fetch);
             EXPECT_FALSE(c.display_on_demand);
             EXPECT_EQ(c.models, (std::vector<std::string>{"gfs", "icon-eu"}));
             EXPECT_EQ(c.keep_days, 9u);
             EXPECT_TRUE(c.keep_gfs);
         }},
        {"keepGfs false", [](ConfigSettings& s) { s.keep_gfs = false; },
         [](const ApiConfig& c) { EXPECT_FALSE(c.keep_gfs); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigSettings s;
        c.settings(s);
        c.check(orvane::api::build_api_config("/d", "/r", s, std::filesystem::path("/apps/orvane")));
    }
}

TEST(ApiConfig, LabFolderFollowsTheApplicationDataDirectory) {
    ConfigSettings s;
    // A data directory elsewhere leaves the lab under the application data directory.
    auto c = orvane::api::build_api_config("/elsewhere/data", "/r", s, std::filesystem::path("/apps/orvane"));
    EXPECT_EQ(c.lab_dir, std::filesystem::path("/apps/orvane/lab"));
    EXPECT_FALSE(orvane::api::build_api_config("/d", "/r", s, std::nullopt).lab_dir);
}

}  // namespace
