#include "app/updates/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/updates/manager.h"
#include "app/updates/signature.h"
#include "core/log.h"
#include "tests/app/updates/fixtures.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::updates {
namespace {

namespace fs = std::filesystem;
using support::FileHost;
using testing::FakeShell;
using testing::Minisign;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

const Minisign& keys() {
    static const Minisign k;
    return k;
}

std::string big_file(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return s;
}

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

const std::string kSigned140 = "timestamp:1\tfile:Orvane.AppImage\tversion:1.4.0";

// A running "AppImage" in a folder of its own, an https update host, and a manager whose last check found
// version 1.4.0 at the host's /Orvane.AppImage.
struct Rig {
    TempDir dir;
    fs::path appimage = dir.path() / "Orvane.AppImage";
    FileHost host{{}, FileHost::Tls{testing::test_ca().server_cert, testing::test_ca().server_key}};
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<Updates> updates;
    const std::string old_bytes = "#!/bin/sh\necho old\n";

    explicit Rig(const std::string& new_bytes = "the new AppImage", UpdaterConfig c = testing::test_config(),
                 std::string comment = kSigned140, bool running_as_appimage = true) {
        write_file(appimage, old_bytes);
        ::chmod(appimage.c_str(), 0751);
        if (c.public_key.empty()) c.public_key = keys().public_key();
        if (running_as_appimage) c.appimage = appimage;
        serve(new_bytes, keys().sign(new_bytes, comment));
        updates = std::make_shared<Updates>(shell, std::move(c), host.base_url() + "latest.json", "stable");
        check_for_update(updates, false, false);
        EXPECT_TRUE(updates->has_pending()) << updates->status_snapshot().to_json();
    }
    // The file the update host serves, and the manifest naming it with this signature.
    void serve(const std::string& bytes, const std::string& signature) {
        host.put("Orvane.AppImage", bytes);
        host.put("latest.json",
                 R"({"version":"1.4.0","url":")" + host.base_url() + R"(Orvane.AppImage","signature":")" + signature + R"("})",
                 "application/json");
    }
    // Runs one installation to its end.
    void install() {
        ASSERT_TRUE(start_install(updates));
        shell->wait_tasks();
    }
    UpdateStatus status() { return updates->status_snapshot(); }
    // The folder holds nothing but the AppImage: no staging folder is left behind.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST(UpdateInstall, SwapsTheVerifiedFileInKeepingItsModeAndRestarts) {
    core::log::Capture log;
    Rig s;
    s.install();
    EXPECT_EQ(read_file(s.appimage), "the new AppImage");
    EXPECT_EQ(mode_of(s.appimage), 0751u);
    EXPECT_EQ(s.entries(), std::vector<std::string>{"Orvane.AppImage"});
    ASSERT_EQ(s.shell->restarts().size(), 1u);
    EXPECT_EQ(s.shell->restarts()[0], s.appimage);

    std::vector<std::string> messages;
    for (const auto& e : log.events_of(kLogTarget))
        if (e.message.starts_with("install") || e.message.starts_with("the update is")) messages.push_back(e.message);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "installing the update");
    EXPECT_EQ(messages[1], "the update is installed: restarting");
    auto requests = s.host.requests();
    EXPECT_EQ(requests.back().path, "Orvane.AppImage");
    EXPECT_EQ(requests.back().header("Accept"), "application/octet-stream");
    // A quick download reports no progress: started, then (the test shell's) restart failure.
    auto scripts = s.shell->scripts();
    ASSERT_EQ(scripts.size(), 3u + 2u);
    EXPECT_NE(scripts[3].find(R"("installing":{"got":0,"total":null},"error":null)"), std::string::npos) << scripts[3];
    EXPECT_NE(scripts[4].find(R"("installing":null,"error":"the test shell does not restart")"), std::string::npos);
}

TEST(UpdateInstall, AGzipTarIsUnpackedToItsAppImage) {
    TempDir work;
    write_file(work.path() / "Orvane_1.4.0_amd64.AppImage", "the AppImage inside");
    write_file(work.path() / "README", "not this");
    support::run_quietly({"tar", "-czf", (work.path() / "u.tar.gz").string(), "-C", work.path().string(), "README",
                          "Orvane_1.4.0_amd64.AppImage"});
    Rig s(read_file(work.path() / "u.tar.gz"));
    s.install();
    EXPECT_EQ(read_file(s.appimage), "the AppImage inside");
    EXPECT_EQ(mode_of(s.appimage), 0751u);
    EXPECT_EQ(s.entries(), std::vector<std::string>{"Orvane.AppImage"});

    // An archive without one is refused and changes nothing.
    support::run_quietly({"tar", "-czf", (work.path() / "none.tar.gz").string(), "-C", work.path().string(), "README"});
    Rig none(read_file(work.path() / "none.tar.gz"));
    none.install();
    EXPECT_EQ(none.status().error, "binary for the current target not found in the archive");
    EXPECT_EQ(read_file(none.appimage), none.old_bytes);
    EXPECT_EQ(none.entries(), std::vector<std::string>{"Orvane.AppImage"});
}

TEST(UpdateInstall, FailuresLeaveTheOldFileAndTheUpdate) {
    struct Row {
        const char* what;
        std::function<void(Rig&)> arrange;
        std::string error;  // a prefix
    };
    std::vector<Row> rows{
        {"404", [](Rig& s) { s.host.script("Orvane.AppImage", {FileHost::Reply::with_status(404)}); },
         "`Download request failed with status: 404 Not Found`"},
        {"an unknown status", [](Rig& s) { s.host.script("Orvane.AppImage", {FileHost::Reply::with_status(599)}); },
         "`Download request failed with status: 599 <unknown status code>`"},
        {"a file changed on the host", [](Rig& s) { s.host.put("Orvane.AppImage", "the new AppImagE"); },
         std::string(kSignatureFailed)},
        {"a body cut short", [](Rig& s) { s.host.script("Orvane.AppImage", {FileHost::Reply::cut_short(4)}); }, ""},
    };
    for (const Row& r : rows) {
        core::log::Capture log;
        Rig s;
        r.arrange(s);
        s.install();
        UpdateStatus st = s.status();
        ASSERT_TRUE(st.error) << r.what;
        EXPECT_TRUE(st.error->starts_with(r.error)) << r.what << ": " << *st.error;
        EXPECT_EQ(st.installing, std::nullopt) << r.what;
        EXPECT_TRUE(st.available) << r.what;
        EXPECT_TRUE(s.updates->has_pending()) << r.what;
        EXPECT_EQ(read_file(s.appimage), s.old_bytes) << r.what;
        EXPECT_EQ(mode_of(s.appimage), 0751u) << r.what;
        EXPECT_EQ(s.entries(), std::vector<std::string>{"Orvane.AppImage"}) << r.what;
        EXPECT_TRUE(s.shell->restarts().empty()) << r.what;
        auto events = log.events_of(kLogTarget);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().level, core::log::Level::Warn);
        EXPECT_EQ(events.back().message, "installing the update: " + *st.error) << r.what;

        // A second request downloads again and, with the file right, installs.
        size_t downloads = s.host.count("Orvane.AppImage");
        s.host.put("Orvane.AppImage", "the new AppImage");
        s.install();
        EXPECT_EQ(s.host.count("Orvane.AppImage"), downloads + 1) << r.what;
        EXPECT_EQ(read_file(s.appimage), "the new AppImage") << r.what;
    }
}

TEST(UpdateInstall, RefusesWhatTheSignatureDoesNotVouchFor) {
    struct Row {
        const char* what;
        std::string comment;
        std::string error;
    };
    for (const Row& r : std::initializer_list<Row>{
             {"no version", "timestamp:1\tfile:Orvane.AppImage", std::string(kNoSignedVersion)},
             {"another version", "timestamp:1\tversion:1.3.9", signed_version_mismatch("1.3.9", "1.4.0")},
             {"with a v", "timestamp:1\tversion:v1.4.0", ""},
         }) {
        Rig s("the new AppImage", testing::test_config(), r.comment);
        s.install();
        if (r.error.empty()) {
            EXPECT_EQ(read_file(s.appimage), "the new AppImage") << r.what;
        } else {
            EXPECT_EQ(s.status().error, r.error) << r.what;
            EXPECT_EQ(read_file(s.appimage), s.old_bytes) << r.what;
        }
    }
    // Signed by another key.
    Minisign other;
    UpdaterConfig c = testing::test_config(other.public_key());
    Rig s("the new AppImage", c);
    s.install();
    EXPECT_EQ(s.status().error, kOtherKey);
    EXPECT_EQ(read_file(s.appimage), s.old_bytes);
}

// The reports are spaced by download time: on a clock that moves 100 ms at each reading, which the
// download takes once per piece received, a report comes at every third piece, none sooner.
TEST(UpdateInstall, ProgressAtMostEveryQuarterSecond) {
    using namespace std::chrono_literals;
    const std::string bytes = big_file(1 << 20);
    for (bool chunked : {false, true}) {
        auto ticks = std::make_shared<std::atomic<int64_t>>(0);
        auto at = [](int64_t ms) { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms)); };
        UpdaterConfig c = testing::test_config();
        c.progress_clock = [ticks, at] { return at(ticks->fetch_add(100) + 100); };
        Rig s(bytes, c);
        s.shell->set_clock([ticks, at] { return at(ticks->load()); });
        s.host.script("Orvane.AppImage",
                      {chunked ? FileHost::Reply::chunked(64 << 10, 0ms) : FileHost::Reply::slow(64 << 10, 0ms)});
        size_t before = s.shell->scripts().size();
        s.install();
        ASSERT_EQ(read_file(s.appimage), bytes);
        auto scripts = s.shell->scripts();
        auto times = s.shell->script_times();
        // started, the progress reports, the restart's failure
        ASSERT_GE(scripts.size(), before + 3);
        std::vector<size_t> progress;
        for (size_t i = before + 1; i + 1 < scripts.size(); ++i) progress.push_back(i);
        // A megabyte comes in pieces of at most 16 KiB: some 64 readings of the clock.
        ASSERT_GE(progress.size(), 10u);
        for (size_t k = 0; k < progress.size(); ++k) {
            size_t i = progress[k];
            EXPECT_EQ(times[i] - times[k ? progress[k - 1] : before], 300ms) << i;
            EXPECT_NE(scripts[i].find(chunked ? R"("total":null})" : R"("total":1048576})"), std::string::npos)
                << scripts[i];
        }
    }
}

TEST(UpdateInstall, SizeCapAndStallTimeout) {
    struct Row {
        const char* what;
        std::optional<FileHost::Reply> reply;
        std::string error;
    };
    UpdaterConfig c = testing::test_config();
    c.max_download = 1000;
    c.stall_timeout = std::chrono::seconds(1);
    for (const Row& r : std::initializer_list<Row>{
             {"announced", std::nullopt, "the update file is larger than 1000 bytes"},
             {"received", FileHost::Reply::chunked(100, std::chrono::milliseconds(0)),
              "the update file is larger than 1000 bytes"},
             {"stalled", FileHost::Reply::slow(100, std::chrono::milliseconds(2500)), "Timeout was reached"},
         }) {
        std::string bytes = big_file(r.reply && r.reply->kind == FileHost::Reply::Kind::Slow ? 300 : 2000);
        Rig s(bytes, c);
        if (r.reply) s.host.script("Orvane.AppImage", {*r.reply});
        s.install();
        ASSERT_TRUE(s.status().error) << r.what;
        EXPECT_TRUE(s.status().error->starts_with(r.error)) << r.what << ": " << *s.status().error;
        EXPECT_EQ(read_file(s.appimage), s.old_bytes);
        EXPECT_EQ(s.entries(), std::vector<std::string>{"Orvane.AppImage"});
    }
}

TEST(UpdateInstall, OnlyTheAppImageBuildReplacesItself) {
    UpdaterConfig none = testing::test_config();
    none.bundle.reset();
    Rig a("the new AppImage", none);
    a.install();
    EXPECT_EQ(a.status().error, "this build (unknown) cannot install updates: only the AppImage replaces itself");

    Rig b("the new AppImage", testing::test_config(), kSigned140, false);
    b.install();
    EXPECT_EQ(b.status().error, "the AppImage to replace is unknown: APPIMAGE is not set");
    EXPECT_EQ(b.host.count("Orvane.AppImage"), 0u);
}

TEST(UpdateInstall, OneAtATime) {
    Rig s;
    s.shell->hold_restart();
    ASSERT_TRUE(start_install(s.updates));
    ASSERT_TRUE(testing::eventually([&] { return !s.shell->restarts().empty(); }));
    EXPECT_FALSE(start_install(s.updates));
    EXPECT_EQ(s.shell->spawned(), 1u);
    s.shell->release_restart();
    s.shell->wait_tasks();
    EXPECT_EQ(s.host.count("Orvane.AppImage"), 1u);
    // The turn is given back at the end.
    EXPECT_TRUE(start_install(s.updates));
    s.shell->wait_tasks();
}

TEST(UpdateInstall, NothingWhenThePendingUpdateWentMeanwhile) {
    Rig s;
    s.updates->set_pending(std::nullopt);
    size_t before = s.shell->scripts().size();
    ASSERT_TRUE(s.updates->begin_install());
    install_update(s.updates);
    EXPECT_EQ(s.shell->scripts().size(), before);
    EXPECT_EQ(s.host.count("Orvane.AppImage"), 0u);
    EXPECT_TRUE(s.updates->begin_install());  // the turn came back
}

TEST(UpdateSwap, MovesTheOldFileBackWhenTheNewCannotTakeItsPlace) {
    TempDir dir;
    fs::path target = dir.path() / "Orvane.AppImage", fresh = dir.path() / "new", backup = dir.path() / "old";
    struct Row {
        const char* what;
        int fail_call;  // which rename fails (1-based); 0: none
        std::string error;
        std::string left_at_target;
        bool backup_left;
    };
    for (const Row& r : std::initializer_list<Row>{
             {"no failure", 0, "", "new", true},  // the old file waits in the backup for its folder to go
             {"moving the old one aside", 1, "moving " + target.string() + " aside: ", "old", false},
             {"putting the new one in place", 2, "moving the update to " + target.string() + ": ", "old", false},
             {"and moving the old one back", 3,
              "the previous file could not be moved back and stays at " + backup.string() + ": moving the update to ",
              "", true},
         }) {
        fs::remove(backup);
        write_file(target, "old");
        ::chmod(target.c_str(), 0700);
        write_file(fresh, "new");
        ::chmod(fresh.c_str(), 0644);
        int calls = 0;
        auto rename = [&](const char* from, const char* to) {
            if (++calls == r.fail_call || (r.fail_call == 3 && calls == 2)) {
                errno = EXDEV;
                return -1;
            }
            return ::rename(from, to);
        };
        auto s = swap_into(target, fresh, backup, rename);
        if (r.error.empty()) {
            ASSERT_TRUE(s) << s.error().to_string();
            EXPECT_EQ(mode_of(target), 0700u);
        } else {
            ASSERT_FALSE(s) << r.what;
            EXPECT_TRUE(s.error().to_string().starts_with(r.error)) << r.what << ": " << s.error().to_string();
        }
        if (!r.left_at_target.empty()) {
            EXPECT_EQ(read_file(target), r.left_at_target) << r.what;
        }
        EXPECT_EQ(fs::exists(backup), r.backup_left) << r.what;
        if (r.backup_left) {
            EXPECT_EQ(read_file(backup), "old");
        }
    }
}

}  // namespace
}  // namespace orvane::updates
