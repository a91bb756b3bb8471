/*
 * Checks how build_api_config turns the player's Settings into an ApiConfig, and how
 * drop_unknown_models trims the model list. Most checks sit in one table: a row edits fresh
 * settings, the loop builds the configuration with the same folders, and the row then inspects the
 * result. Normalising is a separate step that build_api_config is not relied on to do, so the one
 * row that wants it calls it. The lab folder has its own test because it follows the application
 * folder and not the data folder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/config.h"

namespace {

using namespace orvane::app;
using orvane::api::ApiConfig;

TEST(Config, BuiltFromTheSettings) {
    // One row: `settings` edits the record in place before the build, and `check` makes its
    // expectations on the result.
    struct Case {
        std::string name;
        std::function<void(Settings&)> settings;
        std::function<void(const ApiConfig&)> check;
    };
    const std::vector<Case> cases = {
        {"default settings, normalised", [](Settings& s) { normalise_settings(s); },
         [](const ApiConfig& c) {
             EXPECT_EQ(c.models, std::vector<std::string>{"gfs"});
             // Each part reads first-last/step: hourly to 120, then every third hour from 123. The
             // end is 240, or 10 × 24. In the rows below, sixteen days end at 16 × 24 = 384, and
             // eleven days end there too, not at 264.
             EXPECT_EQ(c.gfs_leads, "0-120/1,123-240/3");
             EXPECT_EQ(c.keep_days, 3u);
             EXPECT_TRUE(c.fetch);
             EXPECT_TRUE(c.display_on_demand);
             // No file host: the list is read from the data folder, and nothing downloads it.
             EXPECT_FALSE(c.files_url);
             EXPECT_EQ(c.race_list_url, "/d/races/list.json");
             EXPECT_FALSE(c.keep_gfs);  // keepGfs false without dataDir
         }},
        {"sixteen days", [](Settings& s) { s.forecast_days = 16; },
         [](const ApiConfig& c) { EXPECT_EQ(c.gfs_leads, "0-120/1,123-384/3"); }},
        {"eleven days", [](Settings& s) { s.forecast_days = 11; },
         [](const ApiConfig& c) { EXPECT_EQ(c.gfs_leads, "0-120/1,123-384/3"); }},
        {"files host with several slashes", [](Settings& s) { s.files_url = "http://127.0.0.1:9/base///"; },
         [](const ApiConfig& c) {
             // The address is kept as typed. Only the race list's address drops the trailing
             // slashes, all three of them, before its path is added.
             EXPECT_EQ(c.files_url, "http://127.0.0.1:9/base///");
             EXPECT_EQ(c.race_list_url, "http://127.0.0.1:9/base/races/list.json");
         }},
        {"no files host", [](Settings& s) { s.files_url = ""; },
         [](const ApiConfig& c) {
             // An empty string counts as no host, so the list falls back to the data folder "/d".
             EXPECT_FALSE(c.files_url);
             EXPECT_EQ(c.race_list_url, "/d/races/list.json");
         }},
        {"fetch off, the rest copied",
         [](Settings& s) {
             // These values differ from those the first row expects, so a field that was not
             // copied would show.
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
        {"keepGfs false", [](Settings& s) { s.keep_gfs = false; },
         [](const ApiConfig& c) { EXPECT_FALSE(c.keep_gfs); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New settings for each row, so one row's edits cannot reach the next.
        Settings s;
        c.settings(s);
        c.check(build_api_config("/d", "/r", s, std::filesystem::path("/apps/orvane")));
    }
}

TEST(Config, LabFolderFollowsTheApplicationDataDirectory) {
    Settings s;
    // A data directory elsewhere leaves the lab under the application data directory.
    auto c = build_api_config("/elsewhere/data", "/r", s, std::filesystem::path("/apps/orvane"));
    EXPECT_EQ(c.lab_dir, std::filesystem::path("/apps/orvane/lab"));
    // Without an application folder there is no lab folder, even though a data folder is given.
    EXPECT_FALSE(build_api_config("/d", "/r", s, std::nullopt).lab_dir);
}

TEST(Config, UnknownModelsAreDroppedInOrder) {
    Settings s;
    s.models = {"gfs", "nosuch", "icon-eu", "other"};
    // The dropped names are returned in their order and the kept ones stay in theirs. A second
    // call finds nothing left to drop.
    EXPECT_EQ(drop_unknown_models(s), (std::vector<std::string>{"nosuch", "other"}));
    EXPECT_EQ(s.models, (std::vector<std::string>{"gfs", "icon-eu"}));
    EXPECT_TRUE(drop_unknown_models(s).empty());
}

}  // namespace
