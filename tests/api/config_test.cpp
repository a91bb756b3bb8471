/*
 * Pins the settings that api_config_defaults gives when it is told nothing but a data folder and a
 * rules folder, so a changed default fails here until it is changed on purpose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/config.h"

namespace {

using orvane::api::ApiConfig;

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
    // Among the on and off settings checked here this one starts on; fetching, on-demand display
    // and the game log have to be asked for.
    EXPECT_TRUE(c.keep_gfs);
    EXPECT_FALSE(c.fetch);
    EXPECT_FALSE(c.display_on_demand);
    EXPECT_FALSE(c.game_log);
    EXPECT_FALSE(c.files_url);
    EXPECT_FALSE(c.game_rules);
    EXPECT_FALSE(c.lab_dir);
    EXPECT_EQ(c.race_list_url, "/d/races/list.json") << "no file host: read from the data folder, never downloaded";
}

}  // namespace
