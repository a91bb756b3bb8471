#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/dirs.h"
#include "tests/app/temp_dir.h"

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

// The umask of the test's process for a while; the test's other threads make no file meanwhile.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Whatever umask the program starts under, what it makes cannot be written by another account, and
// its own folders are the player's alone; parents are made as any folder.
TEST(Dirs, PrivateFoldersWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        orvane::app::testing::TempDir dir;
        Umask started(mask);
        EXPECT_EQ(keep_others_from_writing(), mask);
        const mode_t now = ::umask(0);
        ::umask(now);
        EXPECT_EQ(now, mask | 022);

        const fs::path own = dir.path() / "share" / "app";
        ASSERT_TRUE(create_private_dir(own));
        EXPECT_EQ(mode_of(own), 0700);
        EXPECT_EQ(mode_of(own.parent_path()), 0777 & ~(mask | 022));
        ASSERT_TRUE(create_private_dir(own));  // there already: nothing to do
        ASSERT_TRUE(create_private_dir(dir.path() / "trailing" / "app" / ""));
        EXPECT_EQ(mode_of(dir.path() / "trailing" / "app"), 0700);
        EXPECT_EQ(tighten_dir(own), false);
    }
}

TEST(Dirs, WiderFoldersAreTightened) {
    orvane::app::testing::TempDir dir;
    struct Row {
        mode_t found, left;
    };
    for (const Row& r : {Row{0777, 0700}, Row{0755, 0700}, Row{0750, 0700}, Row{0701, 0700}, Row{02770, 02700},
                         Row{0700, 0700}, Row{0500, 0500}}) {
        SCOPED_TRACE(r.found);
        const fs::path folder = dir.path() / std::to_string(r.found);
        ASSERT_TRUE(create_private_dir(folder));
        ASSERT_EQ(::chmod(folder.c_str(), r.found), 0);
        auto tightened = tighten_dir(folder);
        ASSERT_TRUE(tightened) << tightened.error().to_string();
        EXPECT_EQ(*tightened, r.found != r.left);
        EXPECT_EQ(mode_of(folder), r.left);
        ::chmod(folder.c_str(), 0700);
    }
    const fs::path missing = dir.path() / "missing";
    EXPECT_EQ(tighten_dir(missing).error().to_string(),
              "setting the mode of " + missing.string() + ": No such file or directory (os error 2)");
    const fs::path file = dir.path() / "file";
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(create_private_dir(file / "under").error().to_string().rfind("creating " + (file / "under").string(), 0),
              0u);
}

}  // namespace
