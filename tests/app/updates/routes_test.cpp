/*
 * Drives the update routes over real HTTP, with a manager that looks for its manifest on a local
 * https file host. Served builds the chain from host and fake shell through manager and router to
 * a running server, and call() sends one request through it. Tests compare the status and JSON
 * body, then ask the shell what was spawned and the host what was fetched. An installation goes on
 * as a shell task after its request is answered, so its result may be read only after
 * wait_tasks().
 */
#include "app/updates/routes.h"

#include <gtest/gtest.h>

#include "app/updates/manager.h"
#include "client.h"
#include "http/server.h"
#include "tests/app/updates/fixtures.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::updates {
namespace {

using http::testing::exchange;
using support::FileHost;
using testing::FakeShell;

// The update routes served on loopback, over a manager whose address is the https update host's (or the
// given one).
struct Served {
    // Members are destroyed in reverse order, so the host and the shell outlive the manager and
    // the server that use them. The constructor also needs the host up already, to take its base
    // URL.
    FileHost host{{}, FileHost::Tls{testing::test_ca().server_cert, testing::test_ca().server_key}};
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<Updates> updates;
    std::unique_ptr<http::Server> server;

    explicit Served(std::optional<std::string> address = std::nullopt, UpdaterConfig c = testing::test_config(),
                    HandlerWrap wrap = {}) {
        // A given address replaces the host's own, which is how a test gets a manager that cannot
        // check.
        updates = update_init(shell, std::move(c), "stable", address.value_or(host.base_url() + "latest.json"));
        http::Router router = update_routes(updates, http::RouteOptions::shell(), wrap);
        auto s = http::Server::start(std::make_shared<const http::Router>(std::move(router)), "127.0.0.1", 0);
        EXPECT_TRUE(s) << s.error().to_string();
        server = std::move(*s);
    }
    ~Served() {
        // The server stops first so that no request can start another task; then running tasks are
        // waited for while the host and the manager still exist.
        server->stop();
        shell->wait_tasks();
    }
    http::testing::Answer call(std::string_view method, std::string_view path, std::string_view body = {},
                               std::vector<std::pair<std::string, std::string>> headers = {}) {
        return exchange(server->port(), method, path, headers, body);
    }
};

// Compared as a whole string, so field names, their order and the explicit nulls are all part of
// what the page may rely on.
const std::string kFresh =
    R"({"current":"1.3.2","channel":"stable","available":null,"atStart":false,"checking":false,)"
    R"("lastCheck":null,"installing":null,"error":null})";

TEST(UpdateRoutes, StatusBeforeAnyCheck) {
    Served s;
    auto a = s.call("GET", "/api/app/update");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-type"), "application/json");
    EXPECT_EQ(a.body, kFresh);
    EXPECT_TRUE(s.shell->scripts().empty());  // reading pushes nothing
    // Each path takes one method: status is read with GET, and a check, which changes state, needs
    // POST.
    EXPECT_EQ(s.call("POST", "/api/app/update").status, 405);
    EXPECT_EQ(s.call("GET", "/api/app/update/check").status, 405);
}

TEST(UpdateRoutes, InstallWithNothingPending) {
    Served s;
    auto a = s.call("POST", "/api/app/update/install");
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.header("content-type"), "application/json");
    EXPECT_EQ(a.body, R"({"error":"no update is out"})");
    // The refusal is told only in its own answer; the status keeps `error` at null.
    EXPECT_EQ(s.call("GET", "/api/app/update").body, kFresh);
    EXPECT_EQ(s.shell->spawned(), 0u);
}

TEST(UpdateRoutes, CheckWithoutAnAddressAnswersTheUnchangedStatus) {
    // This text is no URL, so the check has nowhere to ask. The status stays exactly as it was,
    // with no `lastCheck` and no `error`.
    Served s("no address");
    auto a = s.call("POST", "/api/app/update/check");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, kFresh);
    EXPECT_TRUE(s.shell->dialogs().empty());
}

TEST(UpdateRoutes, CheckFindingNothing) {
    Served s;
    s.host.put("latest.json", R"({"version":"1.3.2","url":"https://h/a","signature":"s"})");
    // A body of any kind is ignored.
    auto a = s.call("POST", "/api/app/update/check", "{not json", {{"Content-Type", "application/json"}});
    EXPECT_EQ(a.status, 200);
    // The match stops after the opening quote because the time itself varies. The quote is enough
    // to tell a recorded check from null.
    EXPECT_NE(a.body.find(R"("available":null,"atStart":false,"checking":false,"lastCheck":")"), std::string::npos)
        << a.body;
    EXPECT_EQ(s.call("POST", "/api/app/update/install").status, 404);
}

TEST(UpdateRoutes, CheckFailingStillAnswers200) {
    Served s;
    s.host.script("latest.json", {FileHost::Reply::with_status(404)});
    auto a = s.call("POST", "/api/app/update/check");
    EXPECT_EQ(a.status, 200);
    // The HTTP status speaks for the request alone; a failed check is reported in the `error`
    // field of the body.
    EXPECT_NE(a.body.find(R"("error":"Could not fetch a valid release JSON from the remote")"), std::string::npos);
}

TEST(UpdateRoutes, InstallStartsOnceAndThePageFollows) {
    testing::TempDir dir;
    UpdaterConfig c = testing::test_config();
    // A real file in a temporary directory, so the end of the test can tell whether the
    // installation touched it.
    c.appimage = dir.path() / "Orvane.AppImage";
    testing::write_file(*c.appimage, "old");
    Served s(std::nullopt, c);
    // The signature is deliberately unreadable: the download runs to its end and the installation
    // then fails on it.
    s.host.put("latest.json", R"({"version":"1.4.0","url":")" + s.host.base_url() +
                                  R"(Orvane.AppImage","signature":"not a signature"})");
    s.host.put("Orvane.AppImage", std::string(4096, 'x'));
    // Slow enough that the installation still runs while the page asks.
    s.host.script("Orvane.AppImage", {FileHost::Reply::slow(512, std::chrono::milliseconds(100))});
    ASSERT_NE(s.call("POST", "/api/app/update/check").body.find(R"("available":{"version":"1.4.0")"),
              std::string::npos);

    auto a = s.call("POST", "/api/app/update/install", "ignored");
    // 202 because the work has only been started; progress and result appear in the status.
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.header("content-type"), "application/json");
    EXPECT_EQ(a.body, R"({"installing":true})");
    // The page polls and soon sees the installation running.
    EXPECT_TRUE(testing::eventually([&] {
        return s.call("GET", "/api/app/update").body.find(R"("installing":{"got":)") != std::string::npos;
    }));
    // A second request while it runs gets the same answer and starts nothing.
    auto again = s.call("POST", "/api/app/update/install");
    EXPECT_EQ(again.status, 202);
    EXPECT_EQ(again.body, R"({"installing":true})");
    // Nor does a check meanwhile change anything.
    EXPECT_NE(s.call("POST", "/api/app/update/check").body.find(R"("installing":{"got":)"), std::string::npos);
    // Two install requests and a check in between have led to one task in all.
    EXPECT_EQ(s.shell->spawned(), 1u);

    // From here on the outcome is settled, so the status can be read once without polling.
    s.shell->wait_tasks();
    EXPECT_EQ(s.host.count("Orvane.AppImage"), 1u);
    auto after = s.call("GET", "/api/app/update");
    EXPECT_NE(after.body.find(R"("installing":null,"error":"Invalid encoding in minisign data")"), std::string::npos)
        << after.body;
    // A failed installation keeps the update on offer, so the page can try again.
    EXPECT_NE(after.body.find(R"("available":{"version":"1.4.0")"), std::string::npos);
    // The signature is checked before the file is replaced, so the old program survives a bad
    // download.
    EXPECT_EQ(testing::read_file(*c.appimage), "old");
}

TEST(UpdateRoutes, TheShellsCallerCheckComesFirst) {
    // As the shell refuses a foreign page: an Origin header is enough here.
    HandlerWrap own_page = [](http::Handler h) -> http::Handler {
        // The wrapper answers by itself and does not call the inner handler, so a refused request
        // has no effect on the manager.
        return [h = std::move(h)](http::Request& req) {
            if (req.header("origin")) return http::Response::text(403, "refused");
            return h(req);
        };
    };
    Served s(std::nullopt, testing::test_config(), own_page);
    s.host.put("latest.json", R"({"version":"1.4.0","url":"https://h/a","signature":"s"})");
    const std::vector<std::pair<std::string, std::string>> foreign{{"Origin", "http://evil.example"}};
    for (auto [method, path] : {std::pair{"GET", "/api/app/update"}, {"POST", "/api/app/update/check"},
                                {"POST", "/api/app/update/install"}})
        EXPECT_EQ(s.call(method, path, {}, foreign).status, 403) << path;
    EXPECT_EQ(s.host.count("latest.json"), 0u);  // the refused check asked nothing

    // Makes an update pending first. Without it the install route would have nothing to start, and
    // a count of zero spawned tasks would prove little.
    ASSERT_EQ(s.call("POST", "/api/app/update/check").status, 200);
    EXPECT_EQ(s.call("POST", "/api/app/update/install", {}, foreign).status, 403);
    EXPECT_EQ(s.shell->spawned(), 0u);
}

}  // namespace
}  // namespace orvane::updates
