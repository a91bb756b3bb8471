/*
 * Builds the surroundings of a routing test in layers. make_sources puts wind runs, boats, land
 * and a catalogue file together, and RoutingWorld adds a state, a fixed clock and a server with
 * only the routing routes. A test creates a world with its runs and a time, sends requests through
 * post and get, and can look at the state or the sources between them. json_object helps to write
 * the request bodies.
 */
#pragma once
// What the routing suites share: sources over synthetic wind runs and the shipped boats, and the
// routing group served alone over loopback HTTP.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "../../route/fixtures.h"
#include "../fixtures.h"
#include "api/routing/handlers.h"
#include "api/sources.h"
#include "client.h"
#include "fetch/catalogue.h"
#include "http/router.h"
#include "http/server.h"
#include "wind/store.h"

namespace orvane::api::testing {

using route::testing::make_run;
using route::testing::uniform_run;
using route::testing::uv_knots;

// A JSON object from members given as JSON texts, in order; a value of "" leaves the member out.
inline std::string json_object(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "{";
    for (const auto& [k, v] : members) {
        if (v.empty()) continue;
        // The text starts with the opening brace, so a length above 1 means that a member has been
        // written. Counting this way keeps the commas right when the first members are left out.
        if (out.size() > 1) out += ",";
        out += fmt::format(R"("{}":{})", k, v);
    }
    return out + "}";
}

// dir has to exist already, as the catalogue's database is opened in it, and each set of sources
// needs a directory of its own to start with an empty catalogue.
inline std::unique_ptr<Sources> make_sources(const std::filesystem::path& dir, std::vector<wind::RunHandle> runs,
                                             std::chrono::seconds delay = std::chrono::hours(6),
                                             route::SharedLand land = nullptr) {
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    EXPECT_TRUE(catalogue) << catalogue.error().to_string();
    wind::WindStore store(delay);
    for (auto& r : runs) store.insert(std::move(r));
    return std::make_unique<Sources>(Sources::Parts{.data_dir = dir,
                                                    .catalogue = std::move(*catalogue),
                                                    .runs = std::move(store),
                                                    .boats = std::make_shared<const boat::Boats>(shipped_boats()),
                                                    .land = std::move(land),
                                                    .files_url = std::nullopt,
                                                    .plan = {},
                                                    .lab_dir = std::nullopt});
}

using route::testing::index_point;

// The routing group over its own sources and state, served on 127.0.0.1.
class RoutingWorld {
public:
    // The clock given to the routing always returns now, so answers that depend on the time do not
    // change with the day on which the tests run.
    explicit RoutingWorld(std::vector<wind::RunHandle> runs, core::Instant now,
                          std::chrono::seconds delay = std::chrono::hours(6), route::SharedLand land = nullptr)
        : sources_(make_sources(dir_.path(), std::move(runs), delay, std::move(land))) {
        routing_ = std::make_shared<routing::Routing>(
            routing::Routing{.owner = nullptr, .sources = *sources_, .state = state_, .clock = [now] { return now; }});
        auto router = std::make_shared<http::Router>();
        routing::add_routes(*router, routing_);
        // Port 0 asks the system for a free port, so several worlds can be open at once; port()
        // tells which one was chosen.
        auto server = http::Server::start(router, "127.0.0.1", 0);
        EXPECT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }
    // The server stops before any member is destroyed, so no request is being handled while the
    // state and the sources go away.
    ~RoutingWorld() { server_->stop(); }

    uint16_t port() const { return server_->port(); }
    routing::RoutingState& state() { return state_; }
    routing::Routing& routing() { return *routing_; }
    Sources& sources() { return *sources_; }

    http::testing::Answer post(std::string_view target, std::string_view json) {
        return http::testing::exchange(port(), "POST", target, {{"Content-Type", "application/json"}}, json);
    }
    http::testing::Answer get(std::string_view target) { return http::testing::exchange(port(), "GET", target); }

private:
    // The order of the members matters: make_sources needs the path of dir_ in the initialiser
    // list, and destruction runs backwards, so the directory is removed after the sources that
    // have a database in it.
    TempDir dir_;
    std::unique_ptr<Sources> sources_;
    routing::RoutingState state_;
    std::shared_ptr<routing::Routing> routing_;
    std::unique_ptr<http::Server> server_;
};

}  // namespace orvane::api::testing
