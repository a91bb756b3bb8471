#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "core/file.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane::app;
using orvane::app::testing::TempDir;

std::string read(const fs::path& p) { return orvane::core::read_file(p).value_or("<unreadable>"); }
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

const char* const kDefaultFile = R"({
  "port": 8083,
  "dataDir": null,
  "fetch": true,
  "models": [
    "gfs"
  ],
  "keepDays": 3,
  "keepGfs": false,
  "forecastDays": 10,
  "displayOnDemand": true,
  "filesUrl": "",
  "updateChannel": "stable",
  "updateUrl": "",
  "telemetry": false,
  "welcomed": false
})";

TEST(Settings, FirstLoadWritesTheNormalisedDefaultsAndReloadsToTheSameFile) {
    TempDir dir;
    auto path = dir.path() / "settings.json";
    auto s = load_settings(path);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->keep_gfs, false);
    EXPECT_EQ(read(path), kDefaultFile);
    EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
    auto again = load_settings(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *s);
    EXPECT_EQ(read(path), kDefaultFile);
}

TEST(Settings, FileFormsThatLoad) {
    struct Case {
        std::string name;
        std::string file;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases = {
        {"an empty object", "{}", [](const Settings& s) { EXPECT_EQ(s.port, 8083); }},
        {"unknown keys skipped, Port is one", R"({"Port": 9000, "colour": [1, {"a": null}]})",
         [](const Settings& s) { EXPECT_EQ(s.port, 8083); }},
        {"null dataDir and keepGfs mean absent", R"({"dataDir": null, "keepGfs": null})",
         [](const Settings& s) {
             EXPECT_FALSE(s.data_dir);
             EXPECT_EQ(s.keep_gfs, false);
         }},
        {"white space after the object", "{\"port\": 9000} \t\r\n",
         [](const Settings& s) { EXPECT_EQ(s.port, 9000); }},
        {"non-ASCII text kept", R"({"dataDir": "/d/\u00e9t\u00e9 / x"})",
         [](const Settings& s) { EXPECT_EQ(s.data_dir, "/d/\xc3\xa9t\xc3\xa9 / x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write(dir.path() / "settings.json", c.file);
        auto s = load_settings(dir.path() / "settings.json");
        ASSERT_TRUE(s) << s.error().to_string();
        c.check(*s);
    }
}

TEST(Settings, ReaderRefusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"port": 70000})", "invalid value: integer `70000`, expected u16 at line 1 column 14"},
        {R"({"port": -1})", "invalid value: integer `-1`, expected u16 at line 1 column 11"},
        {R"({"port": 8083.0})", "invalid type: floating point `8083.0`, expected u16 at line 1 column 15"},
        {R"({"port": "8083"})", "invalid type: string \"8083\", expected u16 at line 1 column 15"},
        {R"({"port": 1, "port": 2})", "duplicate field `port` at line 1 column 18"},
        {R"({"fetch": null})", "invalid type: null, expected a boolean at line 1 column 14"},
        {R"({"models": "gfs"})", "invalid type: string \"gfs\", expected a sequence at line 1 column 16"},
        {R"({"keepDays": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {R"({"filesUrl": 3})", "invalid type: integer `3`, expected a string at line 1 column 14"},
        {R"("settings")", "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
        {R"({} x)", "trailing characters at line 1 column 4"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        auto s = settings_from_json_text(text);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().to_string(), message);
    }
}

TEST(Settings, ValueReaderHasNoPositions) {
    auto v = orvane::core::json::parse_document(R"({"port": "x"})");
    ASSERT_TRUE(v);
    auto s = settings_from_json_value(*v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(), "invalid type: string \"x\", expected u16");
}

TEST(Settings, FilesThatDoNotLoadNameThePath) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string cause;
        std::string advice;  // the refusal's outermost message, when it has one
    };
    // A content the reader refuses is the user's to mend or delete: the refusal says so.
    const std::string advice = "the settings do not read: mend the file, or delete it to start with the defaults: ";
    const std::vector<Case> cases = {
        {"empty", [](const fs::path& p) { write(p, ""); }, "EOF while parsing a value at line 1 column 0", advice},
        {"broken", [](const fs::path& p) { write(p, "{\"port\": }"); }, "expected value at line 1 column 10", advice},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory (os error 21)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto path = dir.path() / "settings.json";
        c.make(path);
        auto s = load_settings(path);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().to_string(), c.advice + "reading " + path.string() + ": " + c.cause);
        // Left as it is, for the user to mend.
        EXPECT_TRUE(fs::exists(path));
        EXPECT_FALSE(fs::exists(dir.path() / "settings.json.bad"));
    }
}

TEST(Settings, Normalisation) {
    struct Case {
        std::string name;
        std::function<void(Settings&)> set;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases = {
        {"models trimmed, lower-cased, deduplicated, gfs first",
         [](Settings& s) { s.models = {" ICON-EU ", "gfs", "icon-eu", ""}; },
         [](const Settings& s) { EXPECT_EQ(s.models, (std::vector<std::string>{"gfs", "icon-eu"})); }},
        {"an empty list becomes gfs", [](Settings& s) { s.models = {}; },
         [](const Settings& s) { EXPECT_EQ(s.models, std::vector<std::string>{"gfs"}); }},
        {"an unknown id stays after gfs", [](Settings& s) { s.models = {"nosuch"}; },
         [](const Settings& s) { EXPECT_EQ(s.models, (std::vector<std::string>{"gfs", "nosuch"})); }},
        {"only ASCII capitals lowered", [](Settings& s) { s.models = {"\xc3\x89X"}; },
         [](const Settings& s) { EXPECT_EQ(s.models, (std::vector<std::string>{"gfs", "\xc3\x89x"})); }},
        {"port 80", [](Settings& s) { s.port = 80; }, [](const Settings& s) { EXPECT_EQ(s.port, 8083); }},
        {"port 0", [](Settings& s) { s.port = 0; }, [](const Settings& s) { EXPECT_EQ(s.port, 8083); }},
        {"port 1024", [](Settings& s) { s.port = 1024; }, [](const Settings& s) { EXPECT_EQ(s.port, 1024); }},
        {"port 65535", [](Settings& s) { s.port = 65535; }, [](const Settings& s) { EXPECT_EQ(s.port, 65535); }},
        {"a blank dataDir is absent", [](Settings& s) { s.data_dir = " \t\xe3\x80\x80"; },
         [](const Settings& s) {
             EXPECT_FALSE(s.data_dir);
             EXPECT_EQ(s.keep_gfs, false);
         }},
        {"dataDir trimmed, keepGfs then true", [](Settings& s) { s.data_dir = "  /data/x "; },
         [](const Settings& s) {
             EXPECT_EQ(s.data_dir, "/data/x");
             EXPECT_EQ(s.keep_gfs, true);
         }},
        {"an explicit keepGfs false stays", [](Settings& s) {
             s.data_dir = "/data/x";
             s.keep_gfs = false;
         },
         [](const Settings& s) { EXPECT_EQ(s.keep_gfs, false); }},
        {"forecastDays 0", [](Settings& s) { s.forecast_days = 0; },
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 10u); }},
        {"forecastDays 7", [](Settings& s) { s.forecast_days = 7; },
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 10u); }},
        {"forecastDays 11", [](Settings& s) { s.forecast_days = 11; },
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 16u); }},
        {"forecastDays 14", [](Settings& s) { s.forecast_days = 14; },
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 16u); }},
        {"forecastDays 4294967295", [](Settings& s) { s.forecast_days = 4294967295u; },
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 16u); }},
        {"beta stays", [](Settings& s) { s.update_channel = "beta"; },
         [](const Settings& s) { EXPECT_EQ(s.update_channel, "beta"); }},
        {"BETA is stable", [](Settings& s) { s.update_channel = "BETA"; },
         [](const Settings& s) { EXPECT_EQ(s.update_channel, "stable"); }},
        {"a blank before beta is stable", [](Settings& s) { s.update_channel = " beta"; },
         [](const Settings& s) { EXPECT_EQ(s.update_channel, "stable"); }},
        {"another channel is stable", [](Settings& s) { s.update_channel = "nightly"; },
         [](const Settings& s) { EXPECT_EQ(s.update_channel, "stable"); }},
        {"filesUrl trimmed, its slash kept", [](Settings& s) { s.files_url = "  https://h.example/files/ "; },
         [](const Settings& s) { EXPECT_EQ(s.files_url, "https://h.example/files/"); }},
        {"updateUrl trimmed", [](Settings& s) { s.update_url = " https://u.example/m.json\n"; },
         [](const Settings& s) { EXPECT_EQ(s.update_url, "https://u.example/m.json"); }},
        {"keepDays has no bound", [](Settings& s) { s.keep_days = 0; },
         [](const Settings& s) { EXPECT_EQ(s.keep_days, 0u); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = settings_default();
        c.set(s);
        normalise_settings(s);
        c.check(s);
    }
}

TEST(Settings, NeedsRestartComparesOnlyTheKeysReadAtStart) {
    const std::vector<std::pair<std::string, std::function<void(Settings&)>>> live = {
        {"models", [](Settings& s) { s.models.push_back("icon-eu"); }},
        {"keepDays", [](Settings& s) { s.keep_days = 9; }},
        {"forecastDays", [](Settings& s) { s.forecast_days = 16; }},
        {"telemetry", [](Settings& s) { s.telemetry = true; }},
        {"welcomed", [](Settings& s) { s.welcomed = true; }},
    };
    const std::vector<std::pair<std::string, std::function<void(Settings&)>>> at_start = {
        {"port", [](Settings& s) { s.port = 9000; }},
        {"dataDir", [](Settings& s) { s.data_dir = "/x"; }},
        {"keepGfs absent against present", [](Settings& s) { s.keep_gfs = false; }},
        {"fetch", [](Settings& s) { s.fetch = false; }},
        {"displayOnDemand", [](Settings& s) { s.display_on_demand = false; }},
        {"filesUrl", [](Settings& s) { s.files_url = "https://other/"; }},
        {"updateChannel", [](Settings& s) { s.update_channel = "beta"; }},
        {"updateUrl", [](Settings& s) { s.update_url = "https://u/"; }},
    };
    const Settings base = settings_default();
    for (const auto& [name, change] : live) {
        SCOPED_TRACE(name);
        Settings s = base;
        change(s);
        EXPECT_FALSE(needs_restart(base, s));
    }
    for (const auto& [name, change] : at_start) {
        SCOPED_TRACE(name);
        Settings s = base;
        change(s);
        EXPECT_TRUE(needs_restart(base, s));
    }
}

TEST(Settings, CompactTextAndChange) {
    Settings s = settings_default();
    s.data_dir = "/d/\"q\"";
    normalise_settings(s);
    EXPECT_EQ(settings_to_json_text(s),
              R"({"port":8083,"dataDir":"/d/\"q\"","fetch":true,"models":["gfs"],"keepDays":3,"keepGfs":true,)"
              R"("forecastDays":10,"displayOnDemand":true,"filesUrl":"","updateChannel":"stable",)"
              R"("updateUrl":"","telemetry":false,"welcomed":false})");
    EXPECT_EQ(orvane::core::json::to_json(settings_change_to_json_value({{"icon-eu"}, {}, true, false})),
              R"({"added":["icon-eu"],"removed":[],"steps":true,"keepDays":false})");
}

TEST(Settings, SavesThatFailKeepTheOldFile) {
    TempDir dir;
    auto path = dir.path() / "settings.json";
    ASSERT_TRUE(load_settings(path));
    Settings changed = settings_default();
    changed.port = 9999;

    // The temporary name taken by a folder: the rename cannot replace the file with it.
    fs::create_directory(dir.path() / "settings.json.tmp");
    auto s = save_settings(changed, path);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(),
              "writing " + (dir.path() / "settings.json.tmp").string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read(path), kDefaultFile);

    // A settings path under a regular file.
    auto under = dir.path() / "settings.json" / "settings.json";
    auto t = save_settings(changed, under);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().to_string(), "writing " + under.string() + ".tmp: Not a directory (os error 20)");
}

// The file may hold a file host's user and password: the player's alone whatever the umask, and a
// file left readable by others is replaced by one that is not at the next start.
TEST(Settings, TheFileIsThePlayersAlone) {
    for (mode_t mask : {mode_t{0}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        auto path = dir.path() / "settings.json";
        const mode_t saved = ::umask(mask);
        auto first = load_settings(path);
        auto mode = [&] {
            struct stat st {};
            EXPECT_EQ(::stat(path.c_str(), &st), 0);
            return st.st_mode & 07777;
        };
        const mode_t made = mode();
        ::chmod(path.c_str(), 0666);
        auto again = load_settings(path);
        const mode_t remade = mode();
        Settings changed = settings_default();
        changed.files_url = "https://player:secret@files.example/";
        auto saved_change = save_settings(changed, path);
        const mode_t changed_mode = mode();
        ::umask(saved);
        ASSERT_TRUE(first && again && saved_change);
        EXPECT_EQ(made, 0600);
        EXPECT_EQ(remade, 0600);
        EXPECT_EQ(changed_mode, 0600);
    }
}

TEST(Settings, GfsLeadsOfTheForecastLength) {
    EXPECT_EQ(gfs_leads_of(10), "0-120/1,123-240/3");
    EXPECT_EQ(gfs_leads_of(0), "0-120/1,123-240/3");
    EXPECT_EQ(gfs_leads_of(11), "0-120/1,123-384/3");
    EXPECT_EQ(gfs_leads_of(16), "0-120/1,123-384/3");
}

}  // namespace
