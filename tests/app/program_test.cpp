// The built program as a user starts it from a terminal, with folders of its own: what --help,
// --version and an argument it does not know print and exit with, and a start without a display.
// None of them may set anything up: the settings file stays as it was, no data or log folder
// appears, and the port the settings name is never tried.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/file.h"
#include "http/server.h"
#include "tests/app/environment.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvane::app::testing::TempDir;

struct Outcome {
    std::optional<int> exit;  // none: killed, or did not end by itself
    std::string out, err;
};

// Runs the program to its end with these arguments, the environment's variables replaced by
// `set` and without those named in `unset`; its output goes to files in `dir`.
Outcome run(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& set,
            const std::vector<std::string>& unset) {
    std::vector<std::string> vars = orvane::app::testing::environment_with(set, unset);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_APP_BINARY;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome o;
    if (spawned != 0) {
        o.err = fmt::format("cannot start {}: {}", program, spawned);
        return o;
    }
    // Each of these runs ends at once; the bound only keeps a program that started the whole
    // application from holding the suite until its own time-out.
    int status = 0;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (WIFEXITED(status)) o.exit = WEXITSTATUS(status);
    o.out = orvane::core::read_file(out).value_or("");
    o.err = orvane::core::read_file(err).value_or("");
    return o;
}

// A listening socket on a port the system chose, never accepted from: whether anyone connected.
class Watched {
public:
    uint16_t port() const { return socket_ ? socket_->port() : 0; }
    bool connected() const {
        pollfd p{socket_->fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    orvane::core::Result<orvane::http::ListenSocket> socket_ = orvane::http::listen_tcp("127.0.0.1", 0);
};

class AppProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(port_.port(), 0);
        config_ = home_.path() / "config" / "app.orvane.desktop";
        fs::create_directories(config_);
        // Not in the layout the program writes back: any start would rewrite it.
        settings_ = fmt::format(R"({{"port":{},"fetch":false,"filesUrl":"http://127.0.0.1:9/"}})", port_.port());
        std::ofstream(config_ / "settings.json") << settings_;
        env_ = {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_.path() / "config").string(),
                "XDG_DATA_HOME=" + (home_.path() / "data").string(), "NO_COLOR=1"};
        fs::create_directories(home_.path() / "run");
    }

    Outcome run(const std::vector<std::string>& args, const std::vector<std::string>& unset = {}) {
        return ::run(home_.path() / "run", args, env_, unset);
    }

    // Nothing was set up: the settings as written, no data folder, the port not tried.
    void expect_nothing_started(const std::string& what) {
        EXPECT_EQ(orvane::core::read_file(config_ / "settings.json").value_or(""), settings_) << what;
        std::vector<std::string> config_files;
        for (const auto& e : fs::recursive_directory_iterator(home_.path() / "config"))
            config_files.push_back(e.path().lexically_relative(home_.path() / "config").string());
        EXPECT_EQ(config_files, (std::vector<std::string>{"app.orvane.desktop", "app.orvane.desktop/settings.json"}))
            << what;
        EXPECT_FALSE(fs::exists(home_.path() / "data")) << what;
        EXPECT_FALSE(port_.connected()) << what;
    }

    TempDir home_;
    Watched port_;
    fs::path config_;
    std::string settings_;
    std::vector<std::string> env_;
};

TEST_F(AppProgram, HelpVersionAndUnknownArgumentsPrintAndExit) {
    const std::string usage = "Usage: orvane [--help | --version]\n";
    struct Row {
        std::vector<std::string> args;
        int exit;
        std::string out;  // a prefix
        std::string err;  // a prefix
    };
    for (const Row& r : std::initializer_list<Row>{
             {{"--help"}, 0, usage, ""},
             {{"-h"}, 0, usage, ""},
             {{"--version"}, 0, "orvane 1.3.2\n", ""},
             {{"-V"}, 0, "orvane 1.3.2\n", ""},
             {{"--version", "--help"}, 0, "orvane 1.3.2\n", ""},
             {{"--nope"}, 2, "", "orvane: unknown argument '--nope'\n" + usage},
             {{"route.gpx"}, 2, "", "orvane: unknown argument 'route.gpx'\n" + usage},
             {{"--help", "--nope"}, 2, "", "orvane: unknown argument '--nope'\n" + usage},
         }) {
        std::string what = fmt::format("orvane {}", fmt::join(r.args, " "));
        Outcome o = run(r.args);
        EXPECT_EQ(o.exit, r.exit) << what << "\n" << o.err;
        EXPECT_TRUE(o.out.starts_with(r.out)) << what << ":\n" << o.out;
        EXPECT_TRUE(o.err.starts_with(r.err)) << what << ":\n" << o.err;
        if (r.out.empty()) {
            EXPECT_EQ(o.out, "") << what;
        }
        if (r.err.empty()) {
            EXPECT_EQ(o.err, "") << what;
        }
        expect_nothing_started(what);
    }
}

TEST_F(AppProgram, WithoutADisplayItSaysSoAndSetsNothingUp) {
    Outcome o = run({}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(o.exit, 1) << o.err;
    EXPECT_NE(o.err.find("running orvane: cannot open the display\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("cannot start"), std::string::npos) << o.err;
    expect_nothing_started("no display");
}

}  // namespace
