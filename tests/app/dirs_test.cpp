#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dirs.h"

namespace {

using namespace orvane::app;
namespace fs = std::filesystem;

TEST(Dirs, XdgVariablesCountOnlyWhenAbsolute) {
    auto env = [](std::optional<std::string> home, std::optional<std::string> config, std::optional<std::string> data) {
        Environment e;
        e.home = std::move(home);
        e.xdg_config_home = std::move(config);
        e.xdg_data_home = std::move(data);
        return e;
    };
    struct Case {
        std::string name;
        Environment env;
        std::string config, data;
    };
    const std::vector<Case> cases = {
        {"both set", env("/home/u", "/cfg", "/dat"), "/cfg/app.orvane.desktop", "/dat/app.orvane.desktop"},
        {"none set", env("/home/u", std::nullopt, std::nullopt), "/home/u/.config/app.orvane.desktop",
         "/home/u/.local/share/app.orvane.desktop"},
        {"relative ones", env("/home/u", "cfg", "./dat"), "/home/u/.config/app.orvane.desktop",
         "/home/u/.local/share/app.orvane.desktop"},
        {"empty ones", env("/home/u", "", ""), "/home/u/.config/app.orvane.desktop",
         "/home/u/.local/share/app.orvane.desktop"},
        {"no home but XDG", env(std::nullopt, "/cfg", "/dat"), "/cfg/app.orvane.desktop", "/dat/app.orvane.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = config_dir(c.env);
        auto data = app_data_dir(c.env);
        ASSERT_TRUE(config);
        ASSERT_TRUE(data);
        EXPECT_EQ(config->string(), c.config);
        EXPECT_EQ(data->string(), c.data);
        EXPECT_EQ(log_dir(c.env)->string(), c.data + "/logs");
    }
}

TEST(Dirs, NoHomeAndNoXdgFails) {
    Environment env;
    EXPECT_EQ(config_dir(env).error().to_string(), "no home directory");
    EXPECT_EQ(app_data_dir(env).error().to_string(), "the data directory: no home directory");
    EXPECT_EQ(log_dir(env).error().to_string(), "the data directory: no home directory");
    EXPECT_EQ(lab_dir("/apps/x"), fs::path("/apps/x/lab"));
}

}  // namespace
