#pragma once
// What the fetching suites share: a UTC clock the test sets, download clients that send every model
// to one loopback mirror without real waits between attempts, and an API state built over them.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "api/fetching/context.h"
#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::api::fetching::testing {

using api::testing::TempDir;

// UTC as the test sets it.
class TestClock {
public:
    explicit TestClock(core::Instant t) : ms_(std::make_shared<std::atomic<int64_t>>(t.unix_millis())) {}
    void set(core::Instant t) { ms_->store(t.unix_millis()); }
    core::Instant now() const { return *core::Instant::from_unix_millis(ms_->load()); }
    std::function<core::Instant()> fn() const {
        auto p = ms_;
        return [p] { return *core::Instant::from_unix_millis(p->load()); };
    }

private:
    std::shared_ptr<std::atomic<int64_t>> ms_;
};

// Every model's client over the loopback mirror (its own mirror list ignored), attempts as asked.
inline ClientFactory loopback_clients(const support::WeatherServer& server) {
    std::string base = server.base_url();
    return [base](const fetch::Model& model, std::vector<fetch::Mirror>, uint32_t attempts,
                  std::chrono::milliseconds timeout) -> core::Result<fetch::Client> {
        ORVANE_TRY(fetch::Mirror local, model.mirror_by_name(base));
        return fetch::Client::create({local}, attempts, timeout,
                                     [](const core::CancelToken&, std::chrono::nanoseconds) { return false; });
    };
}

inline std::vector<std::string> messages(const core::log::Capture& logs, std::string_view target) {
    std::vector<std::string> out;
    for (const auto& e : logs.events_of(target)) out.push_back(e.message);
    return out;
}

inline std::optional<core::log::Event> event(const core::log::Capture& logs, std::string_view target,
                                             std::string_view message) {
    for (const auto& e : logs.events_of(target))
        if (e.message == message) return e;
    return std::nullopt;
}

// Waits up to `limit` for the condition, looking every 10 ms.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace orvane::api::fetching::testing
