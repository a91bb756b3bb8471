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

        // The program's folders inside another folder are made the same way.
        EXPECT_TRUE(own_folder_in(own.parent_path(), "archive"));
        EXPECT_EQ(mode_of(own.parent_path() / "archive"), 0700);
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

// Whether another account may write in a folder: its group's or others' write bit, through a link
// to it; nothing to tell of what is not a folder or not there.
TEST(Dirs, WritableByOthers) {
    orvane::app::testing::TempDir dir;
    struct Row {
        mode_t mode;
        bool open;
    };
    for (const Row& r : {Row{0700, false}, Row{0755, false}, Row{0555, false}, Row{01755, false}, Row{0770, true},
                         Row{0702, true}, Row{0775, true}, Row{02775, true}, Row{0777, true}, Row{01777, true}}) {
        SCOPED_TRACE(r.mode);
        const fs::path folder = dir.path() / std::to_string(r.mode);
        ASSERT_TRUE(create_private_dir(folder));
        ASSERT_EQ(::chmod(folder.c_str(), r.mode), 0);
        EXPECT_EQ(writable_by_others(folder), r.open ? std::optional<mode_t>(r.mode) : std::nullopt);
        const fs::path link = dir.path() / ("link-" + std::to_string(r.mode));
        fs::create_symlink(folder, link);
        EXPECT_EQ(writable_by_others(link).has_value(), r.open);
    }
    const fs::path file = dir.path() / "file";
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    EXPECT_FALSE(writable_by_others(file));
    EXPECT_FALSE(writable_by_others(dir.path() / "missing"));
}

// The program's folders in a data folder: made or tightened, this account's alone; nothing followed
// through a link, and what is not the program's to change (another account's, a file) left as it is.
TEST(Dirs, OwnFoldersInAFolderOpenToOthers) {
    orvane::app::testing::TempDir dir;
    const fs::path shared = dir.path() / "shared";
    ASSERT_TRUE(create_private_dir(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const auto keeping = [&](const std::string& name) { return "keeping " + (shared / name).string() + " to this account: "; };

    // Missing: made 0700 whatever the umask left.
    EXPECT_TRUE(own_folder_in(shared, "archive"));
    EXPECT_EQ(mode_of(shared / "archive"), 0700);
    EXPECT_TRUE(own_folder_in(shared, "archive"));  // there and the player's alone: nothing to do
    EXPECT_EQ(mode_of(shared / "archive"), 0700);

    // Found wider (made by an older start under the umask, or opened since): tightened.
    for (mode_t found : {mode_t{0755}, mode_t{0777}, mode_t{02775}}) {
        SCOPED_TRACE(found);
        ASSERT_EQ(::chmod((shared / "archive").c_str(), found), 0);
        EXPECT_TRUE(own_folder_in(shared, "archive"));
        EXPECT_EQ(mode_of(shared / "archive"), found & ~mode_t{077});
    }

    // This account's link (the folder moved to another disk): left as it is, its target untouched.
    const fs::path elsewhere = dir.path() / "elsewhere";
    ASSERT_TRUE(create_private_dir(elsewhere));
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0777), 0);
    fs::create_symlink(elsewhere, shared / "land");
    EXPECT_TRUE(own_folder_in(shared, "land"));
    EXPECT_TRUE(fs::is_symlink(shared / "land"));
    EXPECT_EQ(mode_of(elsewhere), 0777);

    // A file at the name: not a folder to make; it stays.
    ::close(::open((shared / "app").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_EQ(own_folder_in(shared, "app").error().to_string(), keeping("app") + "it is not a folder");
    EXPECT_TRUE(fs::is_regular_file(shared / "app"));

    // No folder to make it in.
    const fs::path missing = dir.path() / "missing";
    EXPECT_EQ(own_folder_in(missing, "races").error().to_string(),
              "keeping " + (missing / "races").string() + " to this account: No such file or directory (os error 2)");
    EXPECT_EQ(mode_of(shared), 01777);
}

// Run as root, the program could change any account's folder: what another account put at one of
// the program's names in a shared data folder (a link to its own folder, or a folder) is left as it
// is, its mode too. Only root can give a folder to another account.
TEST(Dirs, AnotherAccountsEntriesAreLeftAsTheyAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another account";
    constexpr uid_t kNobody = 65534;
    orvane::app::testing::TempDir dir;
    const fs::path shared = dir.path() / "shared";
    ASSERT_TRUE(create_private_dir(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path theirs = dir.path() / "theirs";
    ASSERT_TRUE(create_private_dir(theirs));
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    fs::create_symlink(theirs, shared / "archive");
    ASSERT_EQ(::lchown((shared / "archive").c_str(), kNobody, kNobody), 0);
    ASSERT_TRUE(create_private_dir(shared / "land"));
    ASSERT_EQ(::chmod((shared / "land").c_str(), 0775), 0);
    ASSERT_EQ(::chown((shared / "land").c_str(), kNobody, kNobody), 0);

    EXPECT_EQ(own_folder_in(shared, "archive").error().to_string(),
              "keeping " + (shared / "archive").string() + " to this account: a link of another account's stands there");
    EXPECT_EQ(mode_of(theirs), 0777);
    EXPECT_EQ(own_folder_in(shared, "land").error().to_string(),
              "keeping " + (shared / "land").string() + " to this account: the folder is another account's");
    EXPECT_EQ(mode_of(shared / "land"), 0775);
}

}  // namespace
