#pragma once
// The program set up in the test's own process, in a home of its own, with a window shell that
// records what it is asked: for the suites that start it as the shell does and ask it over loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/descriptor.h"
#include "app/startup.h"
#include "client.h"
#include "core/log.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/temp_dir.h"

namespace orvane::app::testing {

class FakeWindowShell final : public WindowShell {
public:
    std::shared_ptr<Desktop> desktop() override { return desktop_; }
    core::Status open_main_window(const MainWindowSpec& spec) override {
        specs.push_back(spec);
        if (refuse) return core::fail(*refuse);
        return {};
    }
    void show_start_refusal(const std::string& heading, const std::string& reason) override {
        refusals.push_back(heading + ": " + reason);
    }
    // The key the window's page carries in its cookie (that of the first window opened).
    const std::string& page_key() const { return specs.at(0).page_key; }

    std::vector<MainWindowSpec> specs;
    std::optional<std::string> refuse;
    std::vector<std::string> refusals;  // the start refusals shown, as heading and reason join

private:
    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
};

// A home of the test's own: the settings under .config, the data under .local/share.
class InAHome : public ::testing::Test {
protected:
    void SetUp() override {
        env_.home = home_.path().string();
        config_ = home_.path() / ".config" / "app.orvane.desktop";
        data_ = home_.path() / ".local" / "share" / "app.orvane.desktop";
    }
    void TearDown() override { (void)core::log::init({}); }

    // Set up as the shell does, with a port probe short enough for a test.
    core::Result<Running> start(FakeWindowShell& window) {
        SetupOptions options;
        options.listener.probe_timeout = std::chrono::milliseconds(100);
        return setup(window, env_, descriptor_, options);
    }

    // A request of the window's page: with the key set-up handed to the window, as its cookie.
    static http::testing::Answer as_window(const std::string& key, uint16_t port, std::string_view method,
                                           std::string_view path) {
        return http::testing::exchange(port, method, path, {{"Cookie", fmt::format("{}={}", kPageCookie, key)}});
    }

    TempDir home_;
    Environment env_;
    std::filesystem::path config_, data_;
    AppDescriptor descriptor_ = app_descriptor();
};

}  // namespace orvane::app::testing
