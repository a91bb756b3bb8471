#pragma once
// What the status suites share: the API built as the shell builds it (configuration, state, route
// table) over a temporary data directory, served on a loopback port; synthetic runs put straight into
// its wind store; and requests sent over real sockets, every byte of the answer kept.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/json/value.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "wind/run.h"

namespace orvane::api::status::testing {

using api::testing::TempDir;
using http::testing::Answer;
using Instant = core::Instant;

inline Instant cycle_at(int y, unsigned mo, unsigned d, unsigned h) { return Instant::from_ymd_hms(y, mo, d, h); }

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A run of `leads` on a grid, its stored wind (0.01 kn) and pressure (Pa − 100000) made by the two
// functions of (lead hour, lat, lon); no pressure when `msl` is empty.
struct SyntheticRun {
    Instant cycle;
    std::vector<uint32_t> leads{0, 3, 6};
    grib::Grid grid{.ni = 36, .nj = 19, .la1 = 90, .lo1 = 0, .dj = 10, .di = 10};
    std::function<std::pair<double, double>(uint32_t, double, double)> wind_ms = [](uint32_t, double, double) {
        return std::pair{5.0, 0.0};
    };
    std::function<double(uint32_t, double, double)> msl_pa = [](uint32_t, double, double) { return 101300.0; };
    std::string model = "gfs";
};

inline wind::RunHandle make_run(const SyntheticRun& s) {
    size_t n = s.grid.points();
    std::vector<int16_t> u, v;
    std::optional<std::vector<int16_t>> msl;
    if (s.msl_pa) msl.emplace();
    for (uint32_t lead : s.leads)
        for (size_t r = 0; r < s.grid.nj; ++r)
            for (size_t c = 0; c < s.grid.ni; ++c) {
                double lat = s.grid.la1 - static_cast<double>(r) * s.grid.dj;
                double lon = s.grid.lo1 + static_cast<double>(c) * s.grid.di;
                auto [wu, wv] = s.wind_ms(lead, lat, lon);
                u.push_back(static_cast<int16_t>(std::lround(wu * wind::kMsToStored)));
                v.push_back(static_cast<int16_t>(std::lround(wv * wind::kMsToStored)));
                if (msl) msl->push_back(static_cast<int16_t>(std::lround(s.msl_pa(lead, lat, lon) - 100000.0)));
            }
    (void)n;
    auto run = wind::Run::make(s.cycle, s.grid, s.leads, std::move(u), std::move(v), std::move(msl));
    EXPECT_TRUE(run) << run.error().to_string();
    run->set_model(s.model);
    return std::make_shared<const wind::Run>(std::move(*run));
}

// A settable UTC clock for the state's fetch options.
struct TestClock {
    std::shared_ptr<Instant> now = std::make_shared<Instant>(Instant::now());
    std::function<Instant()> fn() const {
        auto p = now;
        return [p] { return *p; };
    }
};

class StatusApi {
public:
    // The defaults over a fresh data directory (no land, no fetch loop), changed by `edit` first.
    explicit StatusApi(std::function<void(ApiConfig&)> edit = {}, TestClock clock = {}) : clock_(clock) {
        config_ = api::testing::quick_config(data_.path());
        if (edit) edit(config_);
    }

    // Builds the state, its route table and the server. Separate from construction so that a test can
    // put files in the data directory first.
    void start() {
        fetching::FetchOptions options;
        options.clock.utc = clock_.fn();
        options.load.parallelism = 2;
        auto created = ApiState::create(config_, std::move(options));
        ASSERT_TRUE(created) << created.error().to_string();
        state_ = created->state;
        auto router = build_router(state_, std::nullopt);
        ASSERT_TRUE(router) << router.error().to_string();
        auto server = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }

    void hold(std::vector<wind::RunHandle> runs) {
        auto store = state_->sources.runs().write();
        for (auto& r : runs) store->insert(std::move(r));
    }

    Answer request(std::string_view method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {}) const {
        return http::testing::exchange(server_->port(), method, target, headers);
    }
    Answer get(const std::string& target, const std::vector<std::pair<std::string, std::string>>& headers = {}) const {
        return request("GET", target, headers);
    }
    // The answer's body read as JSON, the status checked first.
    core::json::Value get_json(const std::string& target, int status = 200) const {
        Answer a = get(target);
        EXPECT_EQ(a.status, status) << target << ": " << a.body;
        auto doc = core::json::parse_document(a.body);
        EXPECT_TRUE(doc) << target << ": " << a.body;
        return doc ? *doc : core::json::Value();
    }

    const std::filesystem::path& data_dir() const { return data_.path(); }
    ApiConfig& config() { return config_; }
    ApiState& state() { return *state_; }
    TestClock& clock() { return clock_; }
    uint16_t port() const { return server_->port(); }

private:
    TempDir data_;
    ApiConfig config_;
    TestClock clock_;
    std::shared_ptr<ApiState> state_;
    std::unique_ptr<http::Server> server_;
};

// The member of a JSON object, compact.
inline std::string json_of(const core::json::Value& v, std::string_view key) {
    const core::json::Value* m = v.find(key);
    return m ? core::json::to_json(*m) : "(absent)";
}

}  // namespace orvane::api::status::testing
