// The real program under Xvfb, with folders of its own: its start lines, its routes, a second
// instance on the next port, the window showing the page, the page in the window changing the
// settings through a desktop route that refuses every other caller. Screenshots go to
// ORVANE_SCREENSHOTS for a person to look at.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "core/file.h"
#include "http/server.h"
#include "tests/app/environment.h"
#include "tests/app/ports.h"
#include "tests/app/screen.h"
#include "tests/app/temp_dir.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/test_ca/test_ca.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane;
using app::testing::command_output;
using app::testing::TempDir;

// One run of the program, its standard error collected.
class Program {
public:
    Program(const fs::path& binary, const std::vector<std::string>& env) {
        int pipefd[2];
        if (::pipe2(pipefd, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> vars = app::testing::environment_with(env);
        std::vector<char*> envp;
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = binary.string();
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipefd[1]);
        fd_ = pipefd[0];
        reader_ = std::thread([this] {
            char buf[4096];
            for (;;) {
                ssize_t n = ::read(fd_, buf, sizeof buf);
                std::lock_guard l(mutex_);
                if (n <= 0) {
                    ended_ = true;
                    read_all_.notify_all();
                    break;
                }
                err_.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~Program() {
        stop();
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    // Waits until the standard error holds the text.
    bool wait_for(const std::string& text, std::chrono::seconds limit = 30s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (stderr_text().find(text) != std::string::npos) return true;
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exited_ = status;
                // What it wrote before it ended may still be in the pipe: read to its end.
                std::unique_lock l(mutex_);
                read_all_.wait_for(l, 10s, [this] { return ended_; });
                return err_.find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string stderr_text() {
        std::lock_guard l(mutex_);
        return err_;
    }
    // The exit status once the program has ended by itself, within the time.
    std::optional<int> exit_status(std::chrono::seconds limit = 10s) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!exited_ && pid_ > 0 && std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exited_ = status;
            } else {
                std::this_thread::sleep_for(50ms);
            }
        }
        if (exited_ && WIFEXITED(*exited_)) return WEXITSTATUS(*exited_);
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> exited_;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable read_all_;
    bool ended_ = false;
    std::string err_;
};

// Whether the condition holds within the time, asked every 100 ms (the machine may be busy).
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(100ms);
    }
}

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app::testing::have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run";
        const char* bin = std::getenv("ORVANE_APP_BINARY");
        if (!bin) GTEST_SKIP() << "ORVANE_APP_BINARY names no program";
        binary_ = bin;
        port_ = app::testing::two_free_ports();
        ASSERT_NE(port_, 0);
        config_ = home_.path() / "config" / "app.orvane.desktop";
        fs::create_directories(config_);
        settings();
        env_ = {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                "XDG_DATA_HOME=" + (home_.path() / "data").string(), "NO_COLOR=1", "NO_AT_BRIDGE=1"};
    }

    // Settings that reach nothing outside this machine: the file host (the land index, the race
    // list) is a closed port here, and the update address is plain http, which the updater refuses
    // before it sends anything, unless a test names its own.
    void settings(const std::string& update_url = "http://127.0.0.1:9/app/latest.json") {
        std::ofstream(config_ / "settings.json") << fmt::format(
            R"({{"port": {}, "fetch": false, "filesUrl": "http://127.0.0.1:9/", "updateUrl": "{}"}})", port_, update_url);
    }

    std::string xprop(const std::string& property) { return command_output("xprop -name Orvane " + property + " 2>&1"); }

    // Callers that are not the window's page: a process that sends no Origin, one that names the
    // page's origin, one that adds a page key of its own making.
    std::vector<std::vector<std::pair<std::string, std::string>>> refused_callers() const {
        const std::string own = fmt::format("http://127.0.0.1:{}", port_);
        return {{}, {{"Origin", own}}, {{"Origin", own}, {"Cookie", "orvane-page=" + std::string(64, '0')}}};
    }

    // The screen once the window's area shows a drawn page (many colours), or the last one seen.
    std::optional<app::testing::Screen> drawn_screen() {
        std::optional<app::testing::Screen> s;
        for (int i = 0; i < 100; ++i) {
            s = app::testing::read_screen();
            if (!s) return s;
            if (s->colours_in(0, 0, 1440, 900) > 50) break;
            std::this_thread::sleep_for(200ms);
        }
        return settled_screen();
    }

    // The screen once two readings in a row show the same picture (the page's first requests and
    // the map's tiles drawn, a dialog's animation ended), or the last one read.
    static std::optional<app::testing::Screen> settled_screen() {
        auto last = app::testing::read_screen();
        eventually([&] {
            auto now = app::testing::read_screen();
            bool same = now && last && now->difference(*last, 0, 0, 1440, 900) == 0.0;
            last = std::move(now);
            return same;
        }, 30s);
        return last;
    }

    TempDir home_;
    fs::path binary_, config_;
    uint16_t port_ = 0;
    std::vector<std::string> env_;
};

TEST_F(RealProgram, StartsServesAndShowsThePage) {
    Program first(binary_, env_);
    const std::string api_line = fmt::format("the API on http://127.0.0.1:{}", port_);
    ASSERT_TRUE(first.wait_for(api_line)) << first.stderr_text();
    std::string err = first.stderr_text();
    EXPECT_NE(err.find("INFO zel_app_lib: Orvane 1.3.2 starting"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO zel_app_lib: the page and the rules of 1.3.2 written to"), std::string::npos);
    EXPECT_NE(err.find("INFO zel_app_lib: directories data=" + (home_.path() / "data" / "app.orvane.desktop").string()),
              std::string::npos);
    EXPECT_EQ(err.find('\x1b'), std::string::npos);  // NO_COLOR
    auto log_dir = home_.path() / "data" / "app.orvane.desktop" / "logs";
    ASSERT_TRUE(fs::is_directory(log_dir));
    std::string log;
    for (const auto& e : fs::directory_iterator(log_dir)) log += core::read_file(e.path()).value_or("");
    EXPECT_NE(log.find(api_line), std::string::npos);

    // No caller but the window's page reaches the desktop routes: not a process on this machine
    // (no Origin), not one that names the page's origin, not one with a key of its own making. Its
    // description answers them as an API without the desktop shell (404).
    const std::string settings_before = core::read_file(config_ / "settings.json").value_or("");
    for (const auto& headers : refused_callers()) {
        SCOPED_TRACE(headers.empty() ? "no headers" : headers.back().second);
        EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/app", headers).status, 404);
        EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/settings", headers).status, 403);
        EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/app/update", headers).status, 403);
        EXPECT_EQ(http::testing::exchange(port_, "POST", "/api/app/menu/help", headers).status, 403);
        auto put = headers;
        put.emplace_back("Content-Type", "application/json");
        auto planted = fmt::format(R"({{"dataDir":"{}"}})", (home_.path() / "planted").string());
        EXPECT_EQ(http::testing::exchange(port_, "PUT", "/api/settings", put, planted).status, 403);
    }
    EXPECT_EQ(core::read_file(config_ / "settings.json").value_or(""), settings_before);
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/").status, 200);

    // A second instance takes the next port and says why; its desktop routes too answer its own
    // window only.
    {
        Program second(binary_, env_);
        ASSERT_TRUE(second.wait_for(fmt::format("the API on http://127.0.0.1:{}", port_ + 1))) << second.stderr_text();
        EXPECT_NE(second.stderr_text().find(fmt::format("WARN zel_app_lib: port {} is taken", port_)), std::string::npos);
        EXPECT_EQ(http::testing::exchange(port_ + 1, "GET", "/api/app").status, 404);
        EXPECT_EQ(http::testing::exchange(port_ + 1, "GET", "/api/settings").status, 403);
    }
    // The window: title, minimum size, and the page drawn in it. Until the second instance's window
    // is gone from the display, xprop may find that one by the name; a busy machine takes a while.
    std::string hints;
    EXPECT_TRUE(eventually(
        [&] {
            hints = xprop("WM_NORMAL_HINTS");
            return hints.find("program specified minimum size: 360 by 480") != std::string::npos;
        },
        30s))
        << hints;
    auto before = drawn_screen();
    if (!before) return;
    before->write_png(app::testing::screenshot_dir() / "app-started.png");
    EXPECT_GT(before->colours_in(0, 0, 1440, 900), 50u);

    // The page in the window reads the application and the settings, so it shows its welcome (the
    // settings have no `welcomed`); its Start button saves `welcomed` through PUT /api/settings.
    std::optional<std::pair<uint32_t, uint32_t>> start;
    std::optional<app::testing::Screen> welcome;
    EXPECT_TRUE(eventually(
        [&] {
            welcome = app::testing::read_screen();
            if (!welcome) return false;
            for (uint32_t accent : {0x4cc9f0u, 0x0a7faeu})  // the button's colour in the page's two themes
                if ((start = welcome->box_of(accent, 30, 4))) return true;
            return false;
        },
        60s))
        << "no welcome with its Start button";
    if (welcome) welcome->write_png(app::testing::screenshot_dir() / "app-welcome.png");
    ASSERT_TRUE(start);
    command_output(fmt::format("xdotool mousemove {} {} click 1", start->first, start->second));
    std::string saved;
    EXPECT_TRUE(eventually(
        [&] {
            saved = core::read_file(config_ / "settings.json").value_or("");
            return saved.find(R"("welcomed": true)") != std::string::npos;
        },
        30s))
        << saved;
    // Saved, the welcome gives way to the next card.
    std::optional<app::testing::Screen> after;
    EXPECT_TRUE(eventually(
        [&] {
            after = app::testing::read_screen();
            return after && !after->box_of(0x4cc9f0u, 30, 4) && !after->box_of(0x0a7faeu, 30, 4);
        },
        30s));
    if ((after = settled_screen())) after->write_png(app::testing::screenshot_dir() / "app-welcomed.png");
}

TEST_F(RealProgram, ACheckFindsTheUpdateOnTheUpdateHost) {
    TempDir certs;
    const support::TestCa ca = support::make_test_ca(certs.path());
    support::FileHost host({}, support::FileHost::Tls{ca.server_cert, ca.server_key});
    host.put("app/stable/latest.json",
             R"({"version":"1.4.0","notes":"Faster","pub_date":"2026-09-10T18:30:00Z","url":"https://127.0.0.1:1/a",)"
             R"("signature":"s"})",
             "application/json");
    settings(host.base_url() + "app/stable/latest.json");
    // The program trusts the test authority as it trusts the system's, through SSL_CERT_FILE.
    env_.push_back("SSL_CERT_FILE=" + ca.ca_cert.string());
    Program p(binary_, env_);
    ASSERT_TRUE(p.wait_for(fmt::format("the API on http://127.0.0.1:{}", port_))) << p.stderr_text();
    EXPECT_NE(p.stderr_text().find("INFO zel_app_lib::update: updates checked at start and every 6 h url=" +
                                   host.base_url() + "app/stable/latest.json"),
              std::string::npos)
        << p.stderr_text();

    // The check at start, a few seconds in: the update routes answer the window's page only.
    EXPECT_TRUE(p.wait_for("INFO zel_app_lib::update: an update is out version=1.4.0", 60s)) << p.stderr_text();
    ASSERT_GE(host.count("app/stable/latest.json"), 1u);
    EXPECT_EQ(host.requests()[0].header("User-Agent"), "orvane-updater/1.0");
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/app/update").status, 403);
    EXPECT_EQ(http::testing::exchange(port_, "POST", "/api/app/update/install").status, 403);
}

// A fresh install: no settings but the port (with no weather downloads and an update address that
// reaches nothing, so that nothing leaves this machine) and an empty data folder. The program puts
// its land index in place, loads it, and asks no file host for anything.
TEST_F(RealProgram, AFreshInstallHasItsLandAndAsksNoFileHost) {
    std::ofstream(config_ / "settings.json")
        << fmt::format(R"({{"port": {}, "fetch": false, "updateUrl": "http://127.0.0.1:9/app/latest.json"}})", port_);
    Program p(binary_, env_);
    ASSERT_TRUE(p.wait_for(fmt::format("the API on http://127.0.0.1:{}", port_))) << p.stderr_text();
    const fs::path land = home_.path() / "data" / "app.orvane.desktop" / "land" / "land-f.bin";
    EXPECT_TRUE(fs::is_regular_file(land));
    auto health = http::testing::exchange(port_, "GET", "/api/health");
    EXPECT_NE(health.body.find(R"("land":"GSHHG 2.3.7)"), std::string::npos) << health.body;
    auto downloads = http::testing::exchange(port_, "GET", "/api/downloads");
    EXPECT_NE(downloads.body.find(R"("storage":null)"), std::string::npos) << downloads.body;
    const std::string err = p.stderr_text();
    EXPECT_NE(err.find("INFO zel_app_lib: the shipped land index put in " + land.string()), std::string::npos) << err;
    EXPECT_EQ(err.find("zel_api::files"), std::string::npos) << err;
    EXPECT_EQ(err.find("race list"), std::string::npos) << err;
}

TEST_F(RealProgram, ASetUpFailureEndsWithItsLineAndNoWindow) {
    std::ofstream(home_.path() / "file") << "x";
    std::ofstream(config_ / "settings.json")
        << fmt::format(R"({{"port": {}, "fetch": false, "dataDir": "{}"}})", port_, (home_.path() / "file" / "d").string());
    Program p(binary_, env_);
    const std::string line =
        "Orvane cannot start: creating " + (home_.path() / "file" / "d").string() + ": Not a directory (os error 20)";
    ASSERT_TRUE(p.wait_for(line + "\n")) << p.stderr_text();
    // The console's error line, then the plain one.
    std::string err = p.stderr_text();
    EXPECT_NE(err.find("ERROR zel_app_lib: " + line), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with(line + "\n"));
    auto status = p.exit_status();
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
}

// A settings file that does not read stops the start (the player's own: mended by the player, never
// replaced), and a player who started the program from the desktop's menu sees why: a dialog with
// the words of the standard error stream, naming the file. The program ends once it is closed.
TEST_F(RealProgram, ASettingsFileThatDoesNotReadIsRefusedInADialogNamingIt) {
    const std::string settings = R"({"port": true})";
    std::ofstream(config_ / "settings.json") << settings;
    Program p(binary_, env_);
    const std::string reason =
        "the settings do not read: mend the file, or delete it to start with the defaults: reading " +
        (config_ / "settings.json").string() + ": invalid type: boolean `true`, expected u16 at line 1 column 13";
    ASSERT_TRUE(p.wait_for("Orvane cannot start: " + reason + "\n")) << p.stderr_text();
    std::string dialog;
    ASSERT_TRUE(eventually([&] {
        dialog = command_output("xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null");
        while (!dialog.empty() && std::isspace(static_cast<unsigned char>(dialog.back()))) dialog.pop_back();
        return !dialog.empty() && dialog.find('\n') == std::string::npos;
    }, 30s)) << "no dialog: " << dialog;
    // The reason shows selected, as the display's primary selection holds it; the heading above it.
    std::optional<std::string> selected;
    EXPECT_TRUE(eventually([&] {
        selected = app::testing::primary_selection();
        return selected == reason;
    })) << selected.value_or("(nothing selected)");
    if (auto screen = settled_screen()) screen->write_png(app::testing::screenshot_dir() / "settings-refused.png");
    // Open until the player closes it.
    EXPECT_FALSE(p.exit_status(0s));
    command_output("xdotool windowfocus --sync " + dialog + " key Escape");
    auto status = p.exit_status(30s);
    ASSERT_TRUE(status) << "still running with its dialog closed";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(core::read_file(config_ / "settings.json").value_or(""), settings);
}

}  // namespace
