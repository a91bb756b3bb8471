#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/state.h"
#include "core/log.h"
#include "core/time.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/land_writer/land_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using api::ApiConfig;
using api::ApiState;
using api::testing::quick_config;
using api::testing::TempDir;
using core::Instant;

std::vector<std::string> ids(const std::vector<const fetch::Model*>& models) {
    std::vector<std::string> out;
    for (const auto* m : models) out.emplace_back(m->id);
    return out;
}

const std::vector<std::string> kAllModels = {"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"};

TEST(ApiStateCreate, ConfigurationTable) {
    struct Case {
        std::string name;
        std::function<void(ApiConfig&)> change;
        std::string error;  // the whole chain; empty when construction succeeds
        std::function<void(const api::ApiStart&)> check = {};
    };
    const std::vector<Case> cases = {
        {"defaults, fetch off", [](ApiConfig&) {}, "",
         [](const api::ApiStart& s) {
             EXPECT_FALSE(s.settings);
             auto plan = s.state->sources.plan();
             EXPECT_TRUE(plan.models.empty());
             EXPECT_EQ(plan.gfs_leads.size(), 209u);
             EXPECT_EQ(plan.keep_days, 3u);
             EXPECT_TRUE(plan.keep_gfs);
             EXPECT_TRUE(plan.retired_models.empty());
             EXPECT_EQ(s.state->sources.plan_leads(), plan.gfs_leads);
             EXPECT_FALSE(s.state->sources.fetch_switch());
             EXPECT_EQ(s.state->sources.run_count(), 2u);
             EXPECT_FALSE(s.state->sources.land());
             EXPECT_FALSE(s.state->sources.land_name());
             EXPECT_FALSE(s.state->sources.land_auto_fetch());
             EXPECT_EQ(s.state->sources.boats().boats.size(), 16u);
             EXPECT_NEAR(static_cast<double>(s.state->sources.started_at()),
                         static_cast<double>(Instant::now().unix_seconds()), 60);
         }},
        {"fetch off with display on demand", [](ApiConfig& c) { c.display_on_demand = true; }, "",
         [](const api::ApiStart& s) {
             EXPECT_FALSE(s.settings);
             EXPECT_TRUE(s.state->sources.plan().models.empty());
         }},
        {"fetch on",
         [](ApiConfig& c) {
             c.fetch = true;
             c.fetch_count = 0;
             c.display_on_demand = true;
         },
         "",
         [](const api::ApiStart& s) {
             ASSERT_TRUE(s.settings);
             EXPECT_EQ(s.settings->gfs_mirrors.size(), 3u);
             EXPECT_EQ(s.settings->gfs_mirrors[0].name, "aws");
             EXPECT_EQ(s.settings->every, std::chrono::seconds(300));
             EXPECT_EQ(s.settings->gfs_every_publishing, std::chrono::seconds(60));
             EXPECT_EQ(s.settings->workers, 1u);
             EXPECT_TRUE(s.settings->display_on_demand);
             EXPECT_EQ(ids(s.state->sources.plan().models), kAllModels);
             EXPECT_EQ(s.state->sources.plan().gfs_mirrors, s.settings->gfs_mirrors);
             EXPECT_TRUE(s.state->sources.fetch_switch());
         }},
        {"GFS three times in any case",
         [](ApiConfig& c) {
             c.fetch = true;
             c.models = {"gfs", "GFS", " Gfs ", "icon-eu", "ICON-EU"};
         },
         "", [](const api::ApiStart& s) { EXPECT_EQ(ids(s.state->sources.plan().models), (std::vector<std::string>{"gfs", "icon-eu"})); }},
        {"run count 0", [](ApiConfig& c) { c.stored_runs = 0; }, "",
         [](const api::ApiStart& s) {
             EXPECT_EQ(s.state->sources.run_count(), 1u);
             EXPECT_TRUE(s.state->sources.runs_snapshot().runs().empty());
         }},
        {"blank files host",
         [](ApiConfig& c) {
             c.files_url = " \t ";
             c.land_resolution = "f";
         },
         "",
         [](const api::ApiStart& s) {
             EXPECT_FALSE(s.state->sources.files_url());
             EXPECT_TRUE(s.state->sources.land_auto_fetch());
         }},
        {"files host kept as written", [](ApiConfig& c) { c.files_url = "http://127.0.0.1:1/x/"; }, "",
         [](const api::ApiStart& s) { EXPECT_EQ(s.state->sources.files_url(), "http://127.0.0.1:1/x/"); }},
        {"lab folder", [](ApiConfig& c) { c.lab_dir = "/somewhere/lab"; }, "",
         [](const api::ApiStart& s) { EXPECT_EQ(s.state->sources.lab_dir(), fs::path("/somewhere/lab")); }},
        {"unknown model", [](ApiConfig& c) { c.models = {"gfs", "ecmwf-xyz"}; }, "unknown model ecmwf-xyz in --models"},
        {"bad every with fetch off", [](ApiConfig& c) { c.every = "soon"; }, ""},
        {"bad every with fetch on",
         [](ApiConfig& c) {
             c.fetch = true;
             c.every = "5 weeks";
         },
         "bad duration unit in \"5 weeks\" (s, m, h)"},
        {"bad wait while publishing",
         [](ApiConfig& c) {
             c.fetch = true;
             c.gfs_every_publishing = "1d";
         },
         "bad duration unit in \"1d\" (s, m, h)"},
        {"bad game delay", [](ApiConfig& c) { c.game_delay = "6 days"; },
         "game delay: bad duration unit in \"6 days\" (s, m, h)"},
        {"game delay too large", [](ApiConfig& c) { c.game_delay = "18446744073709551"; },
         "game delay: \"18446744073709551\" is too large"},
        {"bad leads", [](ApiConfig& c) { c.gfs_leads = "0-x"; }, "*"},
        {"unknown mirror", [](ApiConfig& c) { c.gfs_mirrors = {"aws", "ftp-somewhere"}; }, "*"},
        {"rules folder missing", [](ApiConfig& c) { c.rules_dir = "/nonexistent/rules"; }, "loading the rules from /nonexistent/rules*"},
        {"land of another resolution missing", [](ApiConfig& c) { c.land_resolution = "h"; }, "*"},
        {"land f missing is no error", [](ApiConfig& c) { c.land_resolution = "f"; }, "",
         [](const api::ApiStart& s) { EXPECT_FALSE(s.state->sources.land()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ApiConfig config = quick_config(dir.path());
        c.change(config);
        auto start = ApiState::create(config);
        if (c.error.empty()) {
            ASSERT_TRUE(start) << start.error().to_string();
            if (c.check) c.check(*start);
        } else {
            ASSERT_FALSE(start);
            std::string got = start.error().to_string();
            if (c.error.ends_with('*')) EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 1))) << got;
            else EXPECT_EQ(got, c.error);
        }
    }
}

TEST(ApiStateCreate, LoadsTheNewestRunsAndLogsThem) {
    TempDir dir;
    {
        auto catalogue = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue);
        support::ArchiveOptions options;
        options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
        const std::vector<uint32_t> leads{0, 1, 2};
        for (unsigned hour : {0u, 6u, 12u}) {
            auto s = support::archive_run(dir.path(), *catalogue, fetch::GFS, Instant::from_ymd_hms(2025, 3, 1, hour),
                                          leads, options);
            ASSERT_TRUE(s) << s.error().to_string();
        }
    }
    struct Case {
        uint64_t stored;
        std::string message;
        std::string loaded;
    };
    for (const auto& c : std::vector<Case>{{2, "runs in memory: 2", "2025-03-01T06Z, 2025-03-01T12Z"},
                                           {0, "runs in memory: 0", ""}}) {
        core::log::Capture capture;
        ApiConfig config = quick_config(dir.path());
        config.stored_runs = c.stored;
        config.game_delay = "5h";
        auto start = ApiState::create(config);
        ASSERT_TRUE(start) << start.error().to_string();
        bool logged = false;
        for (const auto& e : capture.events_of("zel_api"))
            if (e.message == c.message) {
                logged = true;
                EXPECT_EQ(e.field("loaded"), c.loaded);
            }
        EXPECT_TRUE(logged) << c.message;
        auto runs = start->state->sources.runs_snapshot();
        EXPECT_EQ(runs.runs().size(), c.stored);
        EXPECT_EQ(runs.delay(), std::chrono::hours(5));
        EXPECT_EQ(start->state->sources.run_count(), std::max<uint64_t>(c.stored, 1));
    }
}

TEST(ApiStateCreate, LogsTheRules) {
    TempDir dir;
    core::log::Capture capture;
    auto start = ApiState::create(quick_config(dir.path()));
    ASSERT_TRUE(start) << start.error().to_string();
    auto rules = api::testing::shipped_rules().string();
    bool logged = false;
    for (const auto& e : capture.events_of("zel_api"))
        if (e.message == "rules vr-v2 (game/vr-v2.json) from " + rules) {
            logged = true;
            EXPECT_EQ(e.field("boats"), "16");
        }
    EXPECT_TRUE(logged);
}

TEST(ApiStateCreate, LandIndexAtStart) {
    support::LandWriter writer;
    writer.source = "start land";
    const std::string good = writer.bytes();
    struct Case {
        std::string name;
        std::string resolution;
        std::string file;  // written to land/land-f.bin (or the .bin path) when not empty
        std::optional<std::string> files_url;
        std::string error;         // prefix of the chain; empty when it starts
        std::string land_name;     // empty for none
        bool moved_aside = false;  // land-f.bin.bad holds the file afterwards
    };
    const std::vector<Case> cases = {
        {"good f", "f", good, std::nullopt, "", "start land"},
        {"good file by path", "PATH", good, std::nullopt, "", "start land"},
        {"none with a file there", "none", good, std::nullopt, "", ""},
        {"bad f without a file host", "f", "ZELLAND1 broken", std::nullopt, "*", ""},
        {"bad f with a file host", "f", "ZELLAND1 broken", "http://127.0.0.1:1/", "", "", true},
        {"bad f with a blank file host", "f", "ZELLAND1 broken", "  ", "*", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "land" / "land-f.bin";
        fs::create_directories(file.parent_path());
        if (!c.file.empty()) {
            FILE* f = std::fopen(file.c_str(), "wb");
            std::fwrite(c.file.data(), 1, c.file.size(), f);
            std::fclose(f);
        }
        ApiConfig config = quick_config(dir.path());
        config.land_resolution = c.resolution == "PATH" ? file.string() : c.resolution;
        config.files_url = c.files_url;
        auto start = ApiState::create(config);
        if (!c.error.empty()) {
            ASSERT_FALSE(start);
            EXPECT_TRUE(fs::exists(file));
            continue;
        }
        ASSERT_TRUE(start) << start.error().to_string();
        EXPECT_EQ(start->state->sources.land_name().value_or(""), c.land_name);
        EXPECT_EQ(fs::exists(dir.path() / "land" / "land-f.bin.bad"), c.moved_aside);
        EXPECT_EQ(fs::exists(file), !c.moved_aside);
    }
}

}  // namespace
