// The GTK window shell under Xvfb: a window on a probe page served over loopback beside the shell's
// action routes, driven through the Desktop as the shell's routes drive it, and looked at from
// outside with xprop and the screen's framebuffer. The probe page reaches the desktop routes with the
// page key the window holds, as the application's page does; a caller without it does not.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/descriptor.h"
#include "app/shell.h"
#include "app/window.h"
#include "client.h"
#include "core/log.h"
#include "http/server.h"
#include "tests/app/screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane;
using namespace orvane::app;
using app::testing::command_output;

// What the probe page tells the test: the flag, the native bridge and whether a script sees the page
// key at every load, each zel:app detail it receives, and the status of each desktop route it calls.
const char* const kProbePage = R"(<!doctype html><html><head><title>probe</title></head>
<body style="background:#1d6fa5;color:white;font:40px sans-serif">
<h1 id="h">probe</h1><a id="dl" href="/file.txt" download>file</a>
<script>
const report = (line) => fetch('/report', {method: 'POST', body: line});
report('flag ' + window.__ZEL_APP__ + ' ' + (window.webkit && window.webkit.messageHandlers ? 'bridge' : 'no bridge') +
       ' ' + (document.cookie.includes('orvane-page') ? 'key seen' : 'key hidden'));
window.callShell = (method, path, body) =>
  fetch(path, body ? {method, body, headers: {'Content-Type': 'application/json'}} : {method})
    .then((r) => report('shell ' + method + ' ' + path + ' ' + r.status));
window.addEventListener('zel:app', (e) => {
  document.getElementById('h').textContent = JSON.stringify(e.detail);
  report('event ' + JSON.stringify(e.detail));
});
</script></body></html>)";

// The window's desktop, passed through, with the urgency requests the shell's routes make of it
// written down: what an alarm asked is then known when its answer comes, not by watching the window.
class AttentionLog final : public Desktop {
public:
    explicit AttentionLog(std::shared_ptr<Desktop> inner) : inner_(std::move(inner)) {}
    // The requests since the last call: true (urgent) or false (withdrawn).
    std::vector<bool> take() {
        std::lock_guard l(mutex_);
        return std::exchange(asked_, {});
    }

    bool has_window() override { return inner_->has_window(); }
    core::Result<bool> is_fullscreen() override { return inner_->is_fullscreen(); }
    core::Result<bool> is_maximized() override { return inner_->is_maximized(); }
    core::Result<bool> has_focus() override { return inner_->has_focus(); }
    core::Status set_maximized(bool m) override { return inner_->set_maximized(m); }
    core::Status start_move_drag() override { return inner_->start_move_drag(); }
    core::Status request_attention(bool urgent) override {
        {
            std::lock_guard l(mutex_);
            asked_.push_back(urgent);
        }
        return inner_->request_attention(urgent);
    }
    core::Status evaluate_script(std::string script) override { return inner_->evaluate_script(std::move(script)); }
    void show_message(DialogKind kind, std::string title, std::string text) override {
        inner_->show_message(kind, std::move(title), std::move(text));
    }
    void show_save_dialog(SaveDialogRequest request, std::function<void(SaveAnswer)> answer) override {
        inner_->show_save_dialog(std::move(request), std::move(answer));
    }
    core::Status notify(std::string title, std::string body) override { return inner_->notify(std::move(title), std::move(body)); }
    core::Status set_clipboard(std::string text) override { return inner_->set_clipboard(std::move(text)); }
    core::Status open_uri(std::string uri) override { return inner_->open_uri(std::move(uri)); }
    std::optional<std::filesystem::path> downloads_dir() override { return inner_->downloads_dir(); }

private:
    std::shared_ptr<Desktop> inner_;
    std::mutex mutex_;
    std::vector<bool> asked_;
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!app::testing::have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run";
        auto router = std::make_shared<http::Router>();
        router->get("/", [](http::Request&) { return http::Response::bytes(200, "text/html", kProbePage); });
        router->post("/report", [this](http::Request& r) {
            std::lock_guard l(mutex_);
            reports_.push_back(r.body);
            return http::Response::empty(204);
        });
        router->get("/file.txt", [](http::Request&) {
            auto r = http::Response::bytes(200, "text/plain", "downloaded bytes\n");
            r.headers.set("Content-Disposition", "attachment; filename=\"file.txt\"");
            return r;
        });
        auto socket = http::listen_tcp("127.0.0.1", 0);
        ASSERT_TRUE(socket) << socket.error().to_string();
        // The shell's action routes over this window's desktop (they need no API state).
        attention_ = std::make_shared<AttentionLog>(shell_.desktop());
        state_ = std::make_shared<ShellState>(attention_, settings_default(), fs::path("/nonexistent/settings.json"),
                                              socket->port(), fs::path("/nonexistent"), fs::path("/nonexistent"),
                                              std::nullopt, nullptr, std::string(kKey));
        router->merge(actions_router(state_));
        auto server = http::Server::start(router, std::move(*socket));
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);

        MainWindowSpec spec;
        spec.url = fmt::format("http://127.0.0.1:{}/", server_->port());
        spec.icon = &descriptor_.window_icon;
        spec.page_key = std::string(kKey);
        auto opened = shell_.open_main_window(spec);
        ASSERT_TRUE(opened) << opened.error().to_string();
        ASSERT_TRUE(wait_for_report("flag true no bridge key hidden")) << joined();
    }

    void TearDown() override {
        shell_.close_window();
        shell_.run_until([] { return false; }, 100ms);
    }

    bool reported(const std::string& line) {
        std::lock_guard l(mutex_);
        return std::count(reports_.begin(), reports_.end(), line) > 0;
    }
    size_t count(const std::string& line) {
        std::lock_guard l(mutex_);
        return static_cast<size_t>(std::count(reports_.begin(), reports_.end(), line));
    }
    // The waits are for things that do happen; their limits only bound a failing run, and are long
    // because a machine under load may take many seconds to start WebKit's processes or draw.
    bool wait_for_report(const std::string& line, size_t times = 1) {
        return shell_.run_until([&] { return count(line) >= times; }, 60s);
    }
    // Runs the loop until the condition holds, asking it every 100 ms (it may run another program,
    // such as xprop); false when the time ran out.
    bool loop_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            shell_.run_until([] { return false; }, 100ms);
        }
    }
    std::string joined() {
        std::lock_guard l(mutex_);
        std::string s;
        for (const auto& r : reports_) s += r + "\n";
        return s;
    }
    // A desktop question asked from another thread, as the routes ask it, while this thread runs
    // the loop.
    template <class F>
    auto from_worker(F f) {
        auto done = std::async(std::launch::async, f);
        auto ready = [&] { return done.wait_for(0ms) == std::future_status::ready; };
        EXPECT_TRUE(shell_.run_until(ready, 30s)) << "the question was not answered on the loop in time";
        // The worker waits on this loop: it keeps running until the answer is in, never left to block.
        while (!ready()) shell_.run_until(ready, 1s);
        return done.get();
    }
    std::string xprop(const std::string& property) {
        return command_output("xprop -name Orvane " + property + " 2>&1");
    }

    // The page calls a desktop route: whether the answer that came back had that status.
    bool page_calls(const std::string& method, const std::string& path, int status, const std::string& body = "") {
        const std::string prefix = fmt::format("shell {} {} ", method, path);
        auto answers = [&] {
            std::lock_guard l(mutex_);
            std::vector<std::string> out;
            for (const auto& r : reports_)
                if (r.starts_with(prefix)) out.push_back(r.substr(prefix.size()));
            return out;
        };
        const size_t before = answers().size();
        std::string call = fmt::format("callShell('{}', '{}'", method, path);
        if (!body.empty()) call += fmt::format(", '{}'", body);
        eval_in_window(*shell_.desktop(), call + ")");
        if (!shell_.run_until([&] { return answers().size() > before; }, 60s)) return false;
        const std::string answered = answers()[before];
        EXPECT_EQ(answered, std::to_string(status)) << method << " " << path;
        return answered == std::to_string(status);
    }

    static constexpr std::string_view kKey = "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae";

    AppDescriptor descriptor_ = app_descriptor();
    GtkShell shell_;
    std::shared_ptr<AttentionLog> attention_;  // what the shell's routes asked of shell_'s desktop
    std::shared_ptr<ShellState> state_;
    std::unique_ptr<http::Server> server_;
    std::mutex mutex_;
    std::vector<std::string> reports_;
};

TEST_F(Window, ThePageHasTheFlagAtEveryLoadAndNoNativeBridge) {
    Desktop& d = *shell_.desktop();
    EXPECT_TRUE(d.has_window());
    eval_in_window(d, "location.reload()");
    EXPECT_TRUE(wait_for_report("flag true no bridge key hidden", 2)) << joined();
}

// The page reaches the desktop routes with the key its window holds, after a reload too, and its
// page events come back; the same request from a caller without the key is refused and does nothing.
TEST_F(Window, ThePageReachesTheDesktopRoutesAndNoOtherCallerDoes) {
    ASSERT_TRUE(page_calls("POST", "/api/app/menu/help", 204)) << joined();
    EXPECT_TRUE(wait_for_report(R"(event {"open":"help"})")) << joined();
    eval_in_window(*shell_.desktop(), "location.reload()");
    ASSERT_TRUE(wait_for_report("flag true no bridge key hidden", 2)) << joined();
    ASSERT_TRUE(page_calls("POST", "/api/app/menu/downloads", 204)) << joined();
    EXPECT_TRUE(wait_for_report(R"(event {"open":"downloads"})")) << joined();

    const uint16_t port = server_->port();
    const std::string own = fmt::format("http://127.0.0.1:{}", port);
    for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {}, {{"Origin", own}}, {{"Origin", own}, {"Cookie", fmt::format("{}={}", kPageCookie, kKey.substr(1))}}}) {
        auto refused = from_worker([&] { return http::testing::exchange(port, "POST", "/api/app/menu/settings", headers); });
        EXPECT_EQ(refused.status, 403);
    }
    // A page event the stranger asked for would have come before the page's own.
    ASSERT_TRUE(page_calls("POST", "/api/app/menu/help", 204)) << joined();
    EXPECT_TRUE(wait_for_report(R"(event {"open":"help"})", 2)) << joined();
    EXPECT_EQ(count(R"(event {"open":"settings"})"), 0u) << joined();
}

// The window's page stays where it is: a navigation to another server on the page's host is not
// made, so that server never sees the page key.
TEST_F(Window, TheWindowFollowsNoLinkToAnotherLocalServer) {
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    auto other = std::make_shared<http::Router>();
    other->get("/", [&](http::Request& r) {
        std::lock_guard l(seen_mutex);
        seen.push_back(std::string(r.header("cookie").value_or("no cookie")));
        return http::Response::bytes(200, "text/html", "<p>elsewhere</p>");
    });
    auto server = http::Server::start(other, "127.0.0.1", 0);
    ASSERT_TRUE(server) << server.error().to_string();

    core::log::Capture capture;
    const std::string away = fmt::format("http://127.0.0.1:{}/", (*server)->port());
    eval_in_window(*shell_.desktop(), fmt::format("location.href = '{}'", away));
    auto refused = [&] {
        for (const auto& e : capture.events_of("zel_app_lib"))
            if (e.message == "the window stays on its page" && e.field("url") == away) return true;
        return false;
    };
    ASSERT_TRUE(shell_.run_until(refused, 60s));
    // Still the probe: it answers, and its desktop routes with it.
    ASSERT_TRUE(page_calls("POST", "/api/app/menu/help", 204)) << joined();
    {
        std::lock_guard l(seen_mutex);
        EXPECT_TRUE(seen.empty()) << seen.front();
    }
    // A frame of another host loads as before, and without the key, which is the page host's only.
    eval_in_window(*shell_.desktop(),
                   fmt::format("document.body.appendChild(Object.assign(document.createElement('iframe'), "
                               "{{src: 'http://localhost:{}/'}}))",
                               (*server)->port()));
    auto framed = [&] {
        std::lock_guard l(seen_mutex);
        return !seen.empty();
    };
    ASSERT_TRUE(shell_.run_until(framed, 60s));
    std::lock_guard l(seen_mutex);
    EXPECT_EQ(seen, std::vector<std::string>{"no cookie"});
}

// An alarm the page rings asks for attention only when the window does not have the focus (which,
// with no window manager, follows the pointer), and deleting it withdraws the request.
TEST_F(Window, AnAlarmFromThePageAsksForAttentionOnlyWithoutTheFocus) {
    auto urgent = [&] { return xprop("WM_HINTS").find("urgency hint bit is set") != std::string::npos; };
    int rung = 0;
    // The focus follows the pointer once the display and then the window have taken the move, which
    // a busy machine does late: until then an alarm sees the focus of before. So ring (each alarm
    // withdrawn) until one answers as the pointer's new place asks. Whether an alarm asked for
    // attention is settled before its answer comes; the window is then looked at only for the hint
    // that must show.
    auto rings_as = [&](bool wanted) {
        return loop_until(
            [&] {
                const std::string alarm = fmt::format(R"({{"title":"Wrong sail {}","body":"Code 0 is up in 25 kn"}})", ++rung);
                (void)attention_->take();
                if (!page_calls("POST", "/api/app/alarm", 204, alarm)) return false;
                const bool asked = attention_->take() == std::vector<bool>{true};
                if (asked == wanted) return !wanted || loop_until(urgent);
                EXPECT_TRUE(page_calls("DELETE", "/api/app/alarm", 204)) << joined();
                EXPECT_TRUE(loop_until([&] { return !urgent(); }));
                return false;
            },
            90s);
    };
    command_output("xdotool mousemove 700 400");
    EXPECT_TRUE(rings_as(false)) << xprop("WM_HINTS");
    EXPECT_FALSE(urgent()) << xprop("WM_HINTS");
    command_output("xdotool mousemove 1590 990");
    EXPECT_TRUE(rings_as(true)) << xprop("WM_HINTS");
    EXPECT_TRUE(page_calls("DELETE", "/api/app/alarm", 204)) << joined();
    EXPECT_TRUE(loop_until([&] { return !urgent(); })) << xprop("WM_HINTS");
}

TEST_F(Window, PageEventsReachThePage) {
    Desktop& d = *shell_.desktop();
    eval_in_window(d, page_event_script("{ open: 'help' }"));
    EXPECT_TRUE(wait_for_report(R"(event {"open":"help"})")) << joined();
    eval_in_window(d, page_event_script(R"({ update: {"current":"1.3.2","available":null} })"));
    EXPECT_TRUE(wait_for_report(R"(event {"update":{"current":"1.3.2","available":null}})")) << joined();

    // The page is drawn once the window's area holds more than a few colours.
    std::optional<app::testing::Screen> screen;
    loop_until([&] {
        screen = app::testing::read_screen();
        return !screen || screen->colours_in(0, 0, 800, 400) > 3;
    });
    if (screen) {
        screen->write_png(app::testing::screenshot_dir() / "window-probe.png");
        EXPECT_GT(screen->colours_in(0, 0, 800, 400), 3u);
    }
}

TEST_F(Window, SizeTitleAndMinimum) {
    std::string hints, size, icon;
    EXPECT_TRUE(loop_until([&] {
        hints = xprop("WM_NORMAL_HINTS");
        return hints.find("program specified minimum size: 360 by 480") != std::string::npos;
    })) << hints;
    EXPECT_TRUE(loop_until([&] {
        size = command_output("xwininfo -name Orvane 2>&1");
        return size.find("Width: 1440") != std::string::npos && size.find("Height: 900") != std::string::npos;
    })) << size;
    EXPECT_TRUE(loop_until([&] {
        icon = xprop("_NET_WM_ICON");
        return icon.find("_NET_WM_ICON(CARDINAL)") != std::string::npos;
    })) << icon.substr(0, 200);
}

TEST_F(Window, TheUrgencyHintIsSetAndWithdrawn) {
    Desktop& d = *shell_.desktop();
    auto focus = from_worker([&] { return d.has_focus(); });
    ASSERT_TRUE(focus) << focus.error().to_string();
    auto urgent = [&] { return xprop("WM_HINTS").find("urgency hint bit is set") != std::string::npos; };
    ASSERT_FALSE(urgent()) << xprop("WM_HINTS");
    ASSERT_TRUE(d.request_attention(true));
    EXPECT_TRUE(loop_until(urgent)) << xprop("WM_HINTS");
    ASSERT_TRUE(d.request_attention(false));
    EXPECT_TRUE(loop_until([&] { return !urgent(); })) << xprop("WM_HINTS");
}

TEST_F(Window, QuestionsAreAnsweredOnTheLoopAndDialogsShowWithoutWaiting) {
    Desktop& d = *shell_.desktop();
    auto fullscreen = from_worker([&] { return d.is_fullscreen(); });
    ASSERT_TRUE(fullscreen);
    EXPECT_FALSE(*fullscreen);
    auto maximized = from_worker([&] { return d.is_maximized(); });
    ASSERT_TRUE(maximized);

    d.show_message(DialogKind::Info, "Copy the log", "A text with %s and %n in it, shown as it is.");
    // Shown without waiting for its answer: the call is back, and the dialog appears on the loop.
    EXPECT_TRUE(loop_until(
        [&] { return command_output("xwininfo -name 'Copy the log' 2>&1").find("Width") != std::string::npos; }));

    auto clipboard = from_worker([&] { return d.set_clipboard("copied text"); });
    EXPECT_TRUE(clipboard) << clipboard.error().to_string();
}

TEST_F(Window, DownloadsFromThePageAreLogged) {
    core::log::Capture capture;
    eval_in_window(*shell_.desktop(), "document.getElementById('dl').click()");
    auto done = [&] {
        for (const auto& e : capture.events_of("zel_app_lib"))
            if (e.message == "download done") return true;
        return false;
    };
    ASSERT_TRUE(shell_.run_until(done, 60s));
    std::vector<std::string> lines;
    std::string url = fmt::format("http://127.0.0.1:{}/file.txt", server_->port());
    for (const auto& e : capture.events_of("zel_app_lib")) {
        lines.push_back(e.message);
        EXPECT_EQ(e.field("url"), url);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"download", "download done"}));
    auto events = capture.events_of("zel_app_lib");
    EXPECT_EQ(events[1].field("success"), "true");
    EXPECT_EQ(events[0].field("to"), events[1].field("path"));
    if (auto path = events[1].field("path")) {
        std::error_code ec;
        fs::remove(*path, ec);
    }
}

TEST_F(Window, AfterTheWindowClosesTheDesktopRefuses) {
    auto desktop = shell_.desktop();
    shell_.close_window();
    EXPECT_TRUE(loop_until([&] { return !desktop->has_window(); }, 10s));
    auto q = from_worker([&] { return desktop->is_fullscreen(); });
    EXPECT_FALSE(q);
}

}  // namespace
