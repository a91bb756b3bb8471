// The routing endpoints on the API as the shell starts it, over loopback HTTP: a route names a race of
// the race store, and a route computed while the game's own boat is fresh leaves its record in the
// game log, without the isochrones.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/json/value.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "tests/api/races/fixtures.h"
#include "tests/route/fixtures.h"

namespace orvane::api {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 11, 8, 0);

// The last hour is included, so hourly(48) gives 49 leads, 0 to 48.
std::vector<uint32_t> hourly(uint32_t last) {
    std::vector<uint32_t> l;
    for (uint32_t h = 0; h <= last; ++h) l.push_back(h);
    return l;
}

// Starts the whole API for each test over a temporary directory: the race list is a file in it,
// the wind is one uniform run put straight into the store, and requests go through a real socket.
// What a route leaves in the game log is read back from the files.
class RoutingOnTheApi : public ::testing::Test {
protected:
    void SetUp() override {
        // A running race whose one zone lies around 45 N 10 W.
        races::testing::Entry entry("779_1");
        // Counted from the real clock, so the race is still running whenever the test is run.
        entry.leg.end = core::Instant::now().plus_seconds(30 * 86'400);
        // The square spans 44 to 46 N and 11 to 9 W. The start of kRoute, 45 N 10 W, is in its
        // middle, and the destination at 8.5 W is outside.
        entry.leg.zones = R"([{"vertices":[{"lat":44,"lon":-11},{"lat":46,"lon":-11},{"lat":46,"lon":-9},)"
                          R"({"lat":44,"lon":-9}]}])";
        races::testing::write_file(data_.path() / "list.json", races::testing::race_list({entry}));
        ApiConfig config = testing::quick_config(data_.path());
        config.game_log = true;
        config.race_list_url = (data_.path() / "list.json").string();
        auto created = ApiState::create(config);
        ASSERT_TRUE(created) << created.error().to_string();
        state_ = created->state;
        // Hourly leads up to 48 cover kRoute, which leaves one hour after the cycle and may last a
        // day.
        state_->sources.runs().write()->insert(route::testing::uniform_run(kCycle, 270, 15, hourly(48)));
        auto router = build_router(state_, std::nullopt);
        ASSERT_TRUE(router) << router.error().to_string();
        // Port 0 lets the system choose a free port, so tests can run side by side; post asks the
        // server which one it got.
        auto server = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }
    void TearDown() override {
        // TearDown also runs when an ASSERT in SetUp has failed, and then there may be no server
        // yet.
        if (server_) server_->stop();
    }

    http::testing::Answer post(std::string_view target, std::string_view json) {
        return http::testing::exchange(server_->port(), "POST", target, {{"Content-Type", "application/json"}}, json);
    }

    // The game log's lines of one kind.
    std::vector<core::json::Value> logged(std::string_view kind) const {
        std::vector<core::json::Value> out;
        // The directory may not exist before something is logged, which counts as no records and
        // is not an error.
        if (!fs::exists(data_.path() / "game-watch")) return out;
        for (const auto& f : fs::directory_iterator(data_.path() / "game-watch")) {
            std::istringstream lines(testing::read_file(f.path()));
            for (std::string line; std::getline(lines, line);) {
                auto doc = core::json::parse_document(line);
                // Lines that do not parse or have no kind are skipped. The order of files in a
                // directory is unspecified, so records from different files may come in any order.
                if (doc && doc->find("kind") && doc->find("kind")->as_string() == kind) out.push_back(std::move(*doc));
            }
        }
        return out;
    }

    // Declared first and so destroyed last: the directory is still there while the server and the
    // state are taken down.
    TempDir data_;
    std::shared_ptr<ApiState> state_;
    std::unique_ptr<http::Server> server_;
};

// The closing brace is missing on purpose of use: each caller adds either a brace or a race member
// and then the brace.
const std::string kRoute =
    R"({"boat":"imoca","from":{"lat":45,"lon":-10},"to":{"lat":45,"lon":-8.5},"time":"2026-11-08T01:00:00Z",)"
    R"("days":1,"settings":{"maxSectors":360})";

TEST_F(RoutingOnTheApi, ARouteNamesARaceOfTheStore) {
    // The start is refused only because the race brings its zone along; the next test sends the
    // same route without a race and gets 200.
    auto inside = post("/api/route", kRoute + R"(,"race":"779_1"})");
    EXPECT_EQ(inside.status, 400) << inside.body;
    EXPECT_NE(inside.body.find("is inside one of the race's zones"), std::string::npos) << inside.body;
    auto unknown = post("/api/route", kRoute + R"(,"race":"780_1"})");
    EXPECT_EQ(unknown.status, 404) << unknown.body;
    EXPECT_NE(unknown.body.find("no race 780_1 (GET /api/races lists them)"), std::string::npos) << unknown.body;
}

TEST_F(RoutingOnTheApi, ARouteIsLoggedWhileTheGameBoatIsFresh) {
    // No game boat yet: the route is answered and nothing is logged.
    ASSERT_EQ(post("/api/route", kRoute + "}").status, 200);
    EXPECT_TRUE(logged("route").empty());

    auto boat = post("/api/game/boat", R"({"userId":"u-5f1c","race":"779_1","lat":46.2,"lon":-8.4,)"
                                       R"("calcTime":"2026-11-08T00:59:00Z"})");
    ASSERT_EQ(boat.status, 200) << boat.body;
    auto answered = post("/api/route", kRoute + "}");
    ASSERT_EQ(answered.status, 200) << answered.body;
    const auto records = logged("route");
    // Two routes have been answered by now, but only the one after the boat's report is on record;
    // the earlier one is not added later.
    ASSERT_EQ(records.size(), 1u);
    const std::string text = core::json::to_json(records.front());
    // The quotes are part of the search, so gameBoat is not found by way of gameBoatAt. Searching
    // the text finds the names at any depth of the record.
    EXPECT_NE(text.find(R"("gameBoat")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("gameBoatAt")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("route")"), std::string::npos) << text;
    EXPECT_EQ(text.find(R"("isochrones")"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvane::api
