// The game, boat and race routes over real sockets, on the API as the shell starts it: a recorded
// session of the companion extension replayed against it, the answers the page reads back, the game
// log it leaves, and the refusal of callers from another computer (through the route table, with a
// request from an address that is not this machine's).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "api/routes.h"
#include "client.h"
#include "api/state.h"
#include "core/json/value.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "tests/api/races/fixtures.h"
#include "tests/api/requests.h"
#include "tests/support/fake_extension/fake_extension.h"

namespace orvane::api {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using support::FakeExtension;
using support::RecordedRequest;
using testing::TempDir;

std::vector<RecordedRequest> recorded_session() {
    auto requests = support::session_requests(
        testing::read_file(support::source_tree() / "tests/support/fake_extension/recorded/session.jsonl"));
    EXPECT_TRUE(requests) << requests.error().to_string();
    return requests ? *requests : std::vector<RecordedRequest>{};
}

json::Value parsed(const FakeExtension::Answer& a) {
    auto doc = json::parse_document(a.body);
    EXPECT_TRUE(doc) << a.status << " " << a.body;
    return doc ? *doc : json::Value();
}

class GameOverHttp : public ::testing::Test {
protected:
    void SetUp() override {
        // The race of the recorded session, running: it started on 20 May 2025 and ends a month from now.
        races::testing::Leg leg;
        leg.end = core::Instant::now().plus_seconds(30 * 86'400);
        races::testing::Entry entry("779_1");
        entry.leg = leg;
        races::testing::write_file(data_.path() / "list.json", races::testing::race_list({entry}));
    }

    void start() {
        ApiConfig config = testing::quick_config(data_.path());
        config.game_log = true;
        config.race_list_url = (data_.path() / "list.json").string();
        auto created = ApiState::create(config);
        ASSERT_TRUE(created) << created.error().to_string();
        state_ = created->state;
        auto router = build_router(state_, std::nullopt);
        ASSERT_TRUE(router) << router.error().to_string();
        router_ = std::make_shared<const http::Router>(std::move(*router));
        auto server = http::Server::start(router_, "127.0.0.1", 0);
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }
    FakeExtension extension() const { return FakeExtension(server_->port()); }
    FakeExtension::Answer get(std::string target) const { return extension().send({"GET", std::move(target), {}, {}}); }

    std::string game_log() const {
        std::string all;
        for (const auto& f : fs::directory_iterator(data_.path() / "game-watch")) all += testing::read_file(f.path());
        return all;
    }

    TempDir data_;
    std::shared_ptr<ApiState> state_;
    std::shared_ptr<const http::Router> router_;
    std::unique_ptr<http::Server> server_;
};

TEST_F(GameOverHttp, ARecordedSessionReplayed) {
    start();
    std::vector<RecordedRequest> session = recorded_session();
    ASSERT_EQ(session.size(), 8u);
    const RecordedRequest leave = session.back();
    session.pop_back();
    std::vector<int> statuses;
    for (const auto& a : extension().replay(session)) statuses.push_back(a.status);
    EXPECT_EQ(statuses, (std::vector<int>{204, 200, 200, 200, 200, 200, 200}));

    json::Value boat = parsed(get("/api/game/boat"));
    EXPECT_TRUE(boat.find("on")->as_bool());
    EXPECT_EQ(boat.find("calcTime")->as_string(), "2025-05-21T08:35:00Z");
    EXPECT_FALSE(boat.find("unread"));
    // The race's first boat gave the sail check of the carried spinnaker.
    const json::Value& check = *boat.find("sailCheck");
    ASSERT_TRUE(check.is_object()) << json::to_json(boat);
    EXPECT_EQ(check.find("boat")->as_string(), "imoca");
    EXPECT_EQ(check.find("sail")->as_number().u, 2u);
    EXPECT_EQ(check.find("twa")->as_f64(), 150);
    const json::Value& ext = *boat.find("extension");
    EXPECT_TRUE(ext.find("seen")->as_bool());
    EXPECT_EQ(ext.find("state")->find("player")->as_string(), "Skipper Éole");

    const std::string fleet_text = get("/api/game/fleet").body;
    json::Value fleet = parsed(get("/api/game/fleet"));
    ASSERT_EQ(fleet.find("boats")->as_array().size(), 1u);  // the own boat left out
    const json::Value& rival = fleet.find("boats")->as_array()[0];
    EXPECT_EQ(rival.find("userId")->as_string(), "u-9a02");
    EXPECT_NEAR(rival.find("lon")->as_f64(), -8.4, 1e-9);
    EXPECT_EQ(rival.find("track")->as_array()[0].find("ts")->as_number().u, 1747812570000u);

    json::Value track = parsed(get("/api/game/track"));
    EXPECT_TRUE(track.find("on")->as_bool());
    EXPECT_EQ(json::to_json(*track.find("points")->as_array()[0].find("ts")), "1747809000000");

    json::Value races = parsed(get("/api/races"));
    ASSERT_EQ(races.find("races")->as_array().size(), 1u);
    const json::Value& race = races.find("races")->as_array()[0];
    EXPECT_EQ(race.find("zonesFrom")->as_string(), "game");
    EXPECT_EQ(race.find("zones")->as_array().size(), 1u);
    EXPECT_EQ(race.find("state")->as_string(), "running");
    EXPECT_TRUE(fs::exists(data_.path() / "races" / "zones.json"));

    // The game log: the two boats, the wind, the track and the fleet, in the order they came.
    std::string log = game_log();
    std::vector<std::string> kinds;
    for (size_t at = log.find("{\"kind\":\""); at != std::string::npos; at = log.find("{\"kind\":\"", at + 1))
        kinds.push_back(log.substr(at + 9, log.find('"', at + 9) - at - 9));
    EXPECT_EQ(kinds, (std::vector<std::string>{"boat", "wind", "track", "fleet", "boat"}));

    // The delete takes the boat away; the extension's why is the page's.
    EXPECT_EQ(extension().send(leave).status, 204);
    json::Value left = parsed(get("/api/game/boat"));
    EXPECT_FALSE(left.find("on")->as_bool());
    EXPECT_EQ(left.find("why")->as_string(), "left");
    EXPECT_EQ(get("/api/game/fleet").body, R"({"on":false})");

    // The game log's lines are posts again: a second API fed with them holds the same boat and fleet.
    auto from_log = support::game_log_requests(log);
    ASSERT_TRUE(from_log) << from_log.error().to_string();
    EXPECT_EQ(from_log->size(), 5u);
    TempDir other;
    ApiConfig config = testing::quick_config(other.path());
    auto created = ApiState::create(config);
    ASSERT_TRUE(created);
    auto router = build_router(created->state, std::nullopt);
    auto server = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
    ASSERT_TRUE(server);
    FakeExtension again((*server)->port());
    for (const auto& a : again.replay(*from_log)) EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(again.send({"GET", "/api/game/fleet", {}, {}}).body, fleet_text);
}

// The server marks a request from an address other than this machine's loopback as not local (the
// rule of http::is_loopback_address; tests/http sees it done for a connection in a network namespace
// of its own); every route that posts or deletes the game's data refuses such a request, whatever it
// carries, and the reads stay open. Asked of the route table, as no test sends traffic off this
// machine.
TEST_F(GameOverHttp, CallersFromAnotherComputerAreRefused) {
    start();
    const uint16_t port = server_->port();
    auto far = [&](const RecordedRequest& r) {
        http::Request q = testing::request(http::method_from_name(r.method), r.target, r.body, false, r.content_type);
        q.headers.set("host", fmt::format("127.0.0.1:{}", port));
        q.local_port = port;
        q.peer_port = 50'123;
        EXPECT_FALSE(http::is_loopback_address(q.peer_address)) << q.peer_address;
        http::Response a = router_->handle(q);
        return FakeExtension::Answer{a.status, a.body, std::string(a.headers.get("content-type").value_or(""))};
    };
    std::vector<RecordedRequest> session = recorded_session();
    std::vector<std::string> methods;
    for (const auto& r : session) {
        auto a = far(r);
        EXPECT_EQ(a.status, 403) << r.method << " " << r.target;
        EXPECT_EQ(a.body, R"({"error":"the boat from the game comes from this computer's browser only"})") << r.target;
        methods.push_back(r.method);
    }
    // The session holds posts and the delete, the zones of a leg among them.
    EXPECT_NE(std::find(methods.begin(), methods.end(), "DELETE"), methods.end());
    EXPECT_EQ(session[6].target, "/api/races/779_1/zones");
    // A body that does not read gets its own answer first; the readers have no check.
    EXPECT_EQ(far({"POST", "/api/game/boat", "{not json", {}}).status, 400);
    auto boat = far({"GET", "/api/game/boat", {}, {}});
    EXPECT_EQ(boat.status, 200);
    EXPECT_EQ(parsed(boat).find("why")->as_string(), "none");
    EXPECT_EQ(far({"GET", "/api/boats", {}, {}}).status, 200);
    // Nothing of the refused session was taken in, and the same requests from this computer pass.
    EXPECT_EQ(parsed(get("/api/game/boat")).find("on")->as_bool(), false);
    EXPECT_EQ(extension().send(session[1]).status, 200);
}

// Every web page the player opens can reach this server: another site may neither read nor change the
// game's data, nor make the program reload its runs, while the page, the extension and tools without an
// Origin are served, and the rest of the API stays open to other origins.
TEST_F(GameOverHttp, OtherWebSitesCannotReadOrWriteTheGame) {
    start();
    std::vector<RecordedRequest> session = recorded_session();
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(extension().send(session[i]).status, i == 0 ? 204 : 200);
    const uint16_t port = server_->port();
    const std::string own = fmt::format("http://127.0.0.1:{}", port);
    const std::string boat = session[1].body;
    std::string evil_boat = boat;
    const std::string player = "Skipper Éole";
    ASSERT_NE(evil_boat.find(player), std::string::npos);
    evil_boat.replace(evil_boat.find(player), player.size(), "evil");
    const std::string zones = session[6].body;
    ASSERT_EQ(session[6].target, "/api/races/779_1/zones");
    const std::string refusal =
        R"({"error":"only the application's own page and the browser extension may use this route"})";

    struct Case {
        std::string method, target, origin;
        int status;
        std::string body = {};
        bool preflight = false;
    } cases[] = {
        // Other sites, whatever they ask.
        {"POST", "/api/game/boat", "http://evil.example", 403, evil_boat},
        {"DELETE", "/api/game/boat?why=left", "http://evil.example", 403},
        {"GET", "/api/game/boat", "http://evil.example", 403},
        {"GET", "/api/game/fleet", "https://evil.example", 403},
        {"GET", "/api/game/track", "null", 403},
        {"POST", "/api/game/wind", "http://evil.example", 403, session[2].body},
        {"POST", "/api/game/extension", "http://evil.example", 403, session[0].body},
        {"POST", "/api/races/779_1/zones", "http://evil.example", 403, zones},
        {"POST", "/api/reload", "http://evil.example", 403},
        {"OPTIONS", "/api/game/boat", "http://evil.example", 403, {}, true},
        {"OPTIONS", "/api/races/779_1/zones", "http://evil.example", 403, {}, true},
        {"OPTIONS", "/api/reload", "http://evil.example", 403, {}, true},
        // Look-alikes of the page's own origin.
        {"GET", "/api/game/boat", fmt::format("https://127.0.0.1:{}", port), 403},
        {"GET", "/api/game/boat", fmt::format("http://127.0.0.1:{}", port + 1), 403},
        {"GET", "/api/game/boat", fmt::format("http://127.0.0.1:{}.evil.example", port), 403},
        {"GET", "/api/game/boat", fmt::format("http://evil.example/http://127.0.0.1:{}", port), 403},
        {"GET", "/api/game/boat", "chrome-extension:", 403},
        // The page, the extension in any browser, and callers that send no Origin.
        {"GET", "/api/game/boat", own, 200},
        {"GET", "/api/game/fleet", fmt::format("http://localhost:{}", port), 200},
        {"GET", "/api/game/track", fmt::format("http://[::1]:{}", port), 200},
        {"GET", "/api/game/boat", "moz-extension://4f1e7c2a", 200},
        {"GET", "/api/game/boat", "safari-web-extension://a1b2", 200},
        {"POST", "/api/game/boat", "chrome-extension://fakeextensionid", 200, boat},
        {"OPTIONS", "/api/game/boat", "chrome-extension://fakeextensionid", 200, {}, true},
        {"OPTIONS", "/api/game/boat", own, 200, {}, true},
        {"GET", "/api/game/boat", "", 200},
        {"POST", "/api/races/779_1/zones", "", 200, zones},
        {"POST", "/api/reload", "", 200},
        {"POST", "/api/reload", own, 200},
        // The rest of the API keeps its open CORS.
        {"GET", "/api/boats", "http://evil.example", 200},
        {"GET", "/api/races", "http://evil.example", 200},
        {"OPTIONS", "/api/route", "http://evil.example", 200, {}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.origin.empty()) headers.emplace_back("Origin", c.origin);
        if (c.preflight) {
            headers.emplace_back("Access-Control-Request-Method", "POST");
            headers.emplace_back("Access-Control-Request-Headers", "content-type");
        }
        if (!c.body.empty() || c.method == "POST")
            headers.emplace_back("Content-Type", c.target == "/api/reload" ? "text/plain" : "application/json");
        auto a = http::testing::exchange(port, c.method, c.target, headers, c.body);
        const std::string what = c.method + " " + c.target + " from " + (c.origin.empty() ? "no origin" : c.origin);
        EXPECT_EQ(a.status, c.status) << what << ": " << a.body;
        if (c.status == 403) {
            EXPECT_EQ(a.body, refusal) << what;
            EXPECT_FALSE(a.header("access-control-allow-origin")) << what;
            EXPECT_FALSE(a.header("access-control-allow-methods")) << what;
            EXPECT_FALSE(a.header("access-control-allow-headers")) << what;
        } else {
            EXPECT_EQ(a.header("access-control-allow-origin"), "*") << what;
            if (c.preflight) {
                EXPECT_EQ(a.header("access-control-allow-methods"), "*") << what;
            }
        }
    }
    // Nothing the other sites sent was taken: the boat is the extension's, still there.
    json::Value own_boat = parsed(get("/api/game/boat"));
    EXPECT_TRUE(own_boat.find("on")->as_bool());
    EXPECT_EQ(game_log().find("evil"), std::string::npos);
}

TEST_F(GameOverHttp, BoatAndRaceRoutes) {
    start();
    json::Value boats = parsed(get("/api/boats"));
    EXPECT_EQ(boats.find("boats")->as_array().size(), 16u);
    auto polar = get("/api/boats/imoca/polar?tws=14&options=light");
    EXPECT_EQ(polar.status, 200);
    EXPECT_EQ(polar.content_type, "application/json");
    EXPECT_EQ(parsed(polar).find("sails")->as_array().size(), 4u);
    auto twice = get("/api/boats/imoca/speed?tws=14&tws=15");
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(twice.body, R"({"error":"Failed to deserialize query string: duplicate field `tws`"})");
    EXPECT_EQ(get("/api/boats/IMOCA").status, 404);
    EXPECT_EQ(get("/api/boats/imoca/table?twaStep=0.5&twsStep=0.25&twsMax=70").status, 400);
    EXPECT_EQ(parsed(get("/api/boats/imoca")).find("derived")->find("sailsByOption")->find("reach")->as_array().size(),
              1u);

    // The zones route has one method; a body that is no leg's zones is refused.
    EXPECT_EQ(get("/api/races/779_1/zones").status, 405);
    auto empty = extension().send({"POST", "/api/races/779_1/zones", "", {}});
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(parsed(empty).find("error")->as_string().rfind("the body is not a leg's zones: ", 0), 0u);
    EXPECT_EQ(extension().send({"POST", "/api/races/780_1/zones", R"({"leg":{}})", {}}).status, 404);

    // The zones post reads its body up to its own limit, not the server's, and answers in JSON; its type
    // is checked first.
    RecordedRequest zones{"POST", "/api/races/779_1/zones", std::string(2'097'153, ' '), {}};
    auto too_big = extension().send(zones);
    EXPECT_EQ(too_big.status, 400);
    EXPECT_EQ(too_big.body, R"({"error":"the body is over 2097152 bytes, or did not arrive whole"})");
    zones.content_type = "text/plain";
    for (std::string body : {std::string(R"({"leg":{}})"), std::string(2'097'153, ' ')}) {
        zones.body = body;
        auto plain = extension().send(zones);
        EXPECT_EQ(plain.status, 400);
        EXPECT_EQ(plain.body, R"({"error":"the body is a leg's zones as application/json"})");
    }
    // The game posts' bodies are the server's to refuse when they are not JSON.
    auto typed = extension().send({"POST", "/api/game/fleet", R"({"boats":[]})", {}, "text/plain"});
    EXPECT_EQ(typed.status, 415);
    EXPECT_EQ(typed.content_type, "text/plain; charset=utf-8");

    // A fleet body over the server's 2 MiB: the reader's own answer.
    std::string big = R"({"boats":[)";
    while (big.size() <= 2'100'000)
        big += R"({"userId":"u","lat":1,"lon":2,"calcTime":"2025-05-21T08:30:00Z","name":"padding padding padding"},)";
    big.back() = ']';
    big += "}";
    auto over = extension().send({"POST", "/api/game/fleet", big, {}});
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.content_type, "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace orvane::api
