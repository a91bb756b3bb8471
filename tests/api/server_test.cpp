/*
 * Exercises the HTTP API at two levels: over a real loopback socket, and by calling the router
 * directly without a socket. The fixture fills a temporary data folder with one archived run and a
 * web folder with a page and a script. Its start() then chains state, router, listener and server,
 * and get() fetches from the port that results. start() is left to each test, so that a test can
 * first add files or change the configuration. The BuildRouter tests need only a state and a
 * router, and look at error text, the answer for an unknown address and where each route runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "api/listener.h"
#include "api/routes.h"
#include "api/state.h"
#include "fetch/http.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/land_writer/land_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane;
using api::testing::TempDir;

// Creates the parent folders first, because an ofstream does not make them. Binary mode keeps the
// bytes as given, so sizes and bodies can be compared exactly.
void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// The API as the shell starts it: configuration, state, route table, listener, server task.
class RealApi : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so tests can count on the run and
    // the web files being present.
    void SetUp() override {
        // The fixture catalogue: one small GFS run.
        auto catalogue = fetch::Catalogue::open(data_.path() / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue);
        support::ArchiveOptions options;
        options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
        const std::vector<uint32_t> leads{0, 1, 2};
        auto archived = support::archive_run(data_.path(), *catalogue, fetch::GFS,
                                             core::Instant::from_ymd_hms(2025, 3, 1, 6), leads, options);
        ASSERT_TRUE(archived) << archived.error().to_string();
        // build_router fails for a web folder that has no index.html, so this must be written
        // before start() runs.
        write_file(web_.path() / "index.html", "<!doctype html><title>page</title>");
        write_file(web_.path() / "assets" / "app.js", "console.log('page')");
    }

    void start(const api::ApiConfig& config) {
        auto created = api::ApiState::create(config);
        ASSERT_TRUE(created) << created.error().to_string();
        state_ = created->state;
        auto router = api::build_router(state_, web_.path());
        ASSERT_TRUE(router) << router.error().to_string();
        // A port of the system's choosing stands in for the wanted 8083, which a running
        // application may hold.
        uint16_t wanted;
        {
            // Port 0 asks the system for a free port. The inner scope closes the probe before
            // bind_api_listener is asked for the same number.
            auto probe = http::listen_tcp("127.0.0.1", 0);
            ASSERT_TRUE(probe);
            wanted = probe->port();
        }
        auto listener = api::bind_api_listener(wanted);
        ASSERT_TRUE(listener) << listener.error().to_string();
        // Read before the listener is moved into the server. get() builds its addresses from this
        // port, the one actually bound, not from the wanted one.
        port_ = listener->port;
        auto server = api::run_api_server(std::move(*listener),
                                          std::make_shared<const http::Router>(std::move(*router)));
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }

    // Uses EXPECT because gtest's fatal assertions cannot be used in a function that returns a
    // value. A failed request is recorded and yields a default HttpAnswer.
    fetch::HttpAnswer get(const std::string& path) {
        auto client = fetch::http_client(10s);
        EXPECT_TRUE(client);
        auto answer = client->get(fmt::format("http://127.0.0.1:{}{}", port_, path), core::CancelToken());
        EXPECT_TRUE(answer) << answer.error().error.to_string();
        return answer ? *answer : fetch::HttpAnswer{};
    }

    // Members are destroyed in reverse order: the server goes first, then this fixture's hold on
    // the state, and the two folders last.
    TempDir data_;
    TempDir web_;
    std::shared_ptr<api::ApiState> state_;
    std::unique_ptr<http::Server> server_;
    uint16_t port_ = 0;
};

TEST_F(RealApi, AnswersOverLoopback) {
    start(api::testing::quick_config(data_.path()));
    // SetUp archives three leads of a single run, so the count is 1 and not 3.
    EXPECT_EQ(state_->sources.runs_snapshot().runs().size(), 1u);

    auto health = get("/api/health");
    EXPECT_EQ(health.status, 200);
    // The whole body is compared as text, so key order and spacing matter too. This test writes no
    // land file, hence the null.
    EXPECT_EQ(health.body, R"({"status":"ok","version":"0.1.0","land":null})");

    // Every other address is the page.
    for (std::string path : {"/", "/route/somewhere"}) {
        auto page = get(path);
        EXPECT_EQ(page.status, 200) << path;
        EXPECT_EQ(page.body, "<!doctype html><title>page</title>") << path;
    }
    // A path that matches a file in the web folder gets that file's contents instead of the page.
    EXPECT_EQ(get("/assets/app.js").body, "console.log('page')");
}

TEST_F(RealApi, HealthNamesTheLandIndexAndLocalTilesAreServed) {
    support::LandWriter land;
    land.source = "fixture land";
    fs::create_directories(data_.path() / "land");
    // Written before start(), which creates the state. The f in the file name is the value given
    // to land_resolution below, and the source text set above is what health reports.
    ASSERT_TRUE(land.write((data_.path() / "land" / "land-f.bin").string()));
    // The file lies under map in the data folder but is requested under /tiles.
    write_file(data_.path() / "map" / "coast.pmtiles", std::string(5000, 'c'));
    auto config = api::testing::quick_config(data_.path());
    config.land_resolution = "f";
    start(config);
    EXPECT_EQ(get("/api/health").body, R"({"status":"ok","version":"0.1.0","land":"fixture land"})");
    auto tiles = get("/tiles/coast.pmtiles");
    EXPECT_EQ(tiles.status, 200);
    EXPECT_EQ(tiles.body.size(), 5000u);
    auto client = fetch::http_client(10s);
    ASSERT_TRUE(client);
    // Both ends of a byte range are inclusive, so 0-15 asks for 16 bytes, and a partial answer
    // carries status 206 instead of 200.
    auto range = client->get(fmt::format("http://127.0.0.1:{}/tiles/coast.pmtiles", port_), "bytes=0-15",
                             core::CancelToken(), [](long) { return true; });
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, std::string(16, 'c'));
}

TEST(BuildRouter, WebFolderWithoutItsPage) {
    TempDir data, web;
    auto created = api::ApiState::create(api::testing::quick_config(data.path()));
    ASSERT_TRUE(created) << created.error().to_string();
    // A folder that is given but lacks index.html is an error, while passing no folder at all, as
    // further down, still builds a router.
    auto router = api::build_router(created->state, web.path());
    ASSERT_FALSE(router);
    EXPECT_TRUE(router.error().to_string().starts_with(fmt::format("no index.html in {}: build the web app first",
                                                                   web.path().string())))
        << router.error().to_string();

    // Without a page an unknown address answers 404 with an empty body.
    auto plain = api::build_router(created->state, std::nullopt);
    ASSERT_TRUE(plain);
    http::Request req;
    // No server parses this request, so the test fills in both path and target itself before
    // calling handle().
    req.path = req.target = "/nowhere";
    auto answer = plain->handle(req);
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(answer.body.empty());
}

// The requests the player waits on never queue behind the searches and grids of the blocking pool:
// the game's reads and posts and the status the page polls run on the io threads or the light lane.
TEST(BuildRouter, ThePlayersRequestsStayOffTheBlockingPool) {
    TempDir data;
    auto created = api::ApiState::create(api::testing::quick_config(data.path()));
    ASSERT_TRUE(created) << created.error().to_string();
    auto router = api::build_router(created->state, std::nullopt);
    ASSERT_TRUE(router);
    using http::Method;
    using http::Runs;
    // The lane belongs to the method and path together: GET on /api/game/boat runs on Io, while
    // POST on the same path runs on Light.
    struct Case {
        Method method;
        std::string path;
        Runs runs;
    } cases[] = {
        {Method::Get, "/api/health", Runs::Io},           {Method::Get, "/api/fetch", Runs::Io},
        {Method::Get, "/api/downloads", Runs::Light},     {Method::Get, "/api/game/boat", Runs::Io},
        {Method::Post, "/api/game/boat", Runs::Light},    {Method::Delete, "/api/game/boat", Runs::Io},
        {Method::Post, "/api/game/track", Runs::Light},   {Method::Get, "/api/game/track", Runs::Io},
        {Method::Post, "/api/game/fleet", Runs::Light},   {Method::Get, "/api/game/fleet", Runs::Io},
        {Method::Post, "/api/game/wind", Runs::Light},    {Method::Post, "/api/game/extension", Runs::Io},
        // The heavy work they are kept apart from.
        {Method::Post, "/api/route", Runs::Blocking},     {Method::Get, "/api/grid", Runs::Blocking},
        {Method::Post, "/api/weather", Runs::Blocking},   {Method::Get, "/tiles/coast.pmtiles", Runs::Blocking},
    };
    for (const auto& c : cases) {
        http::Request req;
        req.method = c.method;
        req.method_text = std::string(http::method_name(c.method));
        req.path = req.target = c.path;
        // Only looks the route up; the handler is never called, so an empty data folder and
        // requests without bodies are enough.
        auto match = router->match(req);
        EXPECT_TRUE(match.handler) << c.path;
        EXPECT_EQ(match.options.runs, c.runs) << http::method_name(c.method) << " " << c.path;
    }
}

}  // namespace
