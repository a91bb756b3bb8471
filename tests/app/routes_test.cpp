// The desktop shell's routes over real loopback HTTP, against the fake desktop.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/state.h"
#include "app/actions.h"
#include "app/descriptor.h"
#include "app/settings.h"
#include "app/shell_routes.h"
#include "client.h"
#include "core/file.h"
#include "core/log.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::app;
using app::testing::FakeDesktop;
using app::testing::TempDir;
using http::testing::Answer;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A list of one header. Besides being passed whole, its element 0 is appended to other lists, and
// AlarmBodies compares a case's headers with it to tell the JSON cases apart.
const Headers kJson = {{"Content-Type", "application/json"}};

// An unreadable file gives a marker text rather than a failure, so a comparison with the expected
// content fails and shows the marker.
std::string read(const fs::path& p) { return core::read_file(p).value_or("<unreadable>"); }

// Each test calls start() first, sets fields of the fake desktop to choose how the window behaves,
// sends requests over HTTP, then checks three places: the answer, what the fake recorded, and the
// shell's settings in memory and on disk. The fake and the shell state are shared with the running
// server, so a change made between two requests is seen by the next one.
class ShellRoutes : public ::testing::Test {
protected:
    // The shell's state over a real API state, and its two routers on a loopback server.
    void start(bool fetch = true, std::function<void(Settings&)> adjust = {}) {
        api::ApiConfig config = api::testing::quick_config(data_.path());
        // The same flag goes into the API's configuration and into the settings, so both sides
        // agree at the start. Tests that need a difference make it later with a PUT.
        config.fetch = fetch;
        config.models = {"gfs"};
        Settings settings = settings_default();
        settings.fetch = fetch;
        // The hook runs before normalising, so what it sets is normalised too, and the forecast
        // leads below are derived from the final number of days.
        if (adjust) adjust(settings);
        normalise_settings(settings);
        config.gfs_leads = gfs_leads_of(settings.forecast_days);
        auto created = api::ApiState::create(config);
        ASSERT_TRUE(created) << created.error().to_string();
        api_ = created->state;
        settings_path_ = config_.path() / "settings.json";
        ASSERT_TRUE(save_settings(settings, settings_path_));

        // Port 0 lets the system choose. The socket is bound before the shell state is built
        // because the state takes the real port. The settings keep their own port, 8083 by
        // default, and so the tests can tell the two apart.
        auto socket = http::listen_tcp("127.0.0.1", 0);
        ASSERT_TRUE(socket);
        port_ = socket->port();
        shell_ = std::make_shared<ShellState>(desktop_, settings, settings_path_, port_, data_.path(),
                                              data_.path() / "logs", data_.path(), api_, std::string(kKey));
        http::Router router = settings_router(shell_);
        router.merge(actions_router(shell_));
        // The router is complete before it is moved into a shared const object: both sets of
        // routes have to be merged by now.
        auto server = http::Server::start(std::make_shared<const http::Router>(std::move(router)), std::move(*socket));
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
    }

    // A request of the window's page: with its cookie.
    Answer call(std::string_view method, std::string_view target, const Headers& headers = {},
                std::string_view body = {}) {
        // The caller's headers are copied and the cookie is added last. A test that wants a
        // different cookie, or none, has to use stranger() instead.
        Headers with_key = headers;
        with_key.emplace_back("Cookie", page_cookie());
        return stranger(method, target, with_key, body);
    }
    // A request with these headers only.
    Answer stranger(std::string_view method, std::string_view target, const Headers& headers = {},
                    std::string_view body = {}) {
        return http::testing::exchange(port_, method, target, headers, body);
    }

    // Sixty-four lower-case hex digits, the shape that the PageKey test demands of new_page_key().
    // It is fixed here so that a test can build the right cookie as well as altered ones.
    static constexpr std::string_view kKey = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    static std::string page_cookie() { return fmt::format("{}={}", kPageCookie, kKey); }

    // The numeric form of the address. The access test also sends the localhost form, which is
    // accepted too.
    std::string origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

    // Two separate folders: data_ is both the data folder and the default one, while config_ holds
    // the settings file and the temporary file written beside it.
    TempDir data_, config_;
    // Made with the fixture rather than in start(), so a test can set its answers before or after
    // the server runs.
    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
    std::shared_ptr<api::ApiState> api_;
    fs::path settings_path_;
    uint16_t port_ = 0;
    std::shared_ptr<ShellState> shell_;
    // Declared last and so destroyed first, while the shell state, the fake desktop and the
    // folders that its routes use still exist.
    std::unique_ptr<http::Server> server_;
};

// ---- who may call -----------------------------------------------------------------------------

TEST_F(ShellRoutes, OnlyTheWindowsOwnPageIsAnswered) {
    start();
    // `status` of the desktop routes; `app` of GET /api/app, which answers a caller without the key
    // as an API without the shell does.
    struct Case {
        std::string name;
        Headers headers;
        int status;
        int app;
    };
    const std::string key = page_cookie();
    // As long as the real key but with other characters, so this case is about the content. The
    // cases of a shortened and a lengthened key cover the length.
    const std::string other_key = fmt::format("{}={}", kPageCookie, std::string(kKey.size(), 'a'));
    const std::string own = origin();
    // The two expected columns differ where the key is missing. Another site without the key gets
    // 403 from the desktop routes but 404 from /api/app. With the key, the same Origin gets 403
    // from both. A foreign Host gives 403 from both, key or not.
    const std::vector<Case> cases = {
        {"the window's page", {{"Cookie", key}}, 200, 200},
        {"the window's page with its Origin", {{"Origin", own}, {"Cookie", key}}, 200, 200},
        {"the key among other cookies", {{"Cookie", "theme=dark; " + key + "; lang=fr"}}, 200, 200},
        {"localhost", {{"Origin", fmt::format("http://localhost:{}", port_)}, {"Cookie", key}}, 200, 200},
        // Any process on the machine, or the page opened in another browser: no key.
        {"no Origin and no key", {}, 403, 404},
        {"the API's own Origin without the key", {{"Origin", own}}, 403, 404},
        {"a wrong key", {{"Origin", own}, {"Cookie", other_key}}, 403, 404},
        {"the key cut short", {{"Cookie", key.substr(0, key.size() - 1)}}, 403, 404},
        {"the key made longer", {{"Cookie", key + "0"}}, 403, 404},
        {"the key under another name", {{"Cookie", fmt::format("orvane={}", kKey)}}, 403, 404},
        {"the key in another header", {{"X-Orvane-Page", std::string(kKey)}}, 403, 404},
        {"an empty key", {{"Cookie", fmt::format("{}=", kPageCookie)}}, 403, 404},
        {"another site without the key", {{"Origin", "https://evil.example"}}, 403, 404},
        // The key from where the window's page is not.
        {"another site with the key", {{"Origin", "https://evil.example"}, {"Cookie", key}}, 403, 403},
        {"another port", {{"Origin", fmt::format("http://127.0.0.1:{}", port_ + 1)}, {"Cookie", key}}, 403, 403},
        {"an opaque origin", {{"Origin", "null"}, {"Cookie", key}}, 403, 403},
        {"https on the port", {{"Origin", fmt::format("https://127.0.0.1:{}", port_)}, {"Cookie", key}}, 403, 403},
        {"a foreign Host (DNS rebinding)", {{"Host", fmt::format("evil.example:{}", port_)}, {"Cookie", key}}, 403, 403},
        {"a foreign Host without the key", {{"Host", fmt::format("evil.example:{}", port_)}}, 403, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = stranger("GET", "/api/app", c.headers);
        EXPECT_EQ(app.status, c.app);
        // Nothing of the application in a refusal.
        if (c.app != 200) {
            EXPECT_EQ(app.body.find("dataDir"), std::string::npos) << app.body;
        }
        EXPECT_EQ(stranger("GET", "/api/settings", c.headers).status, c.status);
        // A POST has effects only when it is answered.
        size_t before = desktop_->scripts.size();
        // In the table 200 stands for "accepted". An accepted menu entry answers 204, as it has no
        // body.
        EXPECT_EQ(stranger("POST", "/api/app/menu/help", c.headers).status, c.status == 200 ? 204 : 403);
        EXPECT_EQ(desktop_->scripts.size(), before + (c.status == 200 ? 1 : 0));
    }
    for (const Headers& headers : {Headers{}, Headers{{"Origin", "https://evil.example"}, {"Cookie", key}}}) {
        Headers put = headers;
        // With a JSON content type the request is well formed, so the 403 can't be mistaken for
        // the 415 that a wrong media type gets.
        put.push_back(kJson[0]);
        auto refused = stranger("PUT", "/api/settings", put, R"({"port":9000,"dataDir":"/tmp/planted"})");
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, R"({"error":"only the application's own page may use this route"})");
    }
    // start() was given no changes, so the port is still the default 8083. A PUT that had gone
    // through would have left 9000 here, and "planted" in the file checked next.
    EXPECT_EQ(shell_->settings.lock()->port, 8083);
    EXPECT_EQ(read(settings_path_).find("planted"), std::string::npos);
    // Outside the API's layers: no CORS answer.
    EXPECT_FALSE(call("GET", "/api/app", {{"Origin", origin()}}).header("access-control-allow-origin"));
}

TEST(PageKey, EachStartHasItsOwn) {
    auto a = new_page_key(), b = new_page_key();
    // Both results are dereferenced below, so a failure to make a key has to end the test here.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
    EXPECT_NE(*a, *b);
    // A state without a key takes no caller for the page.
    http::Request r;
    // Marked as local so that the peer's address is not what gets the request refused.
    r.peer_is_local = true;
    r.headers.set("Cookie", fmt::format("{}=", kPageCookie));
    // The cookie's value and the state's key are both empty here. A plain comparison would find
    // them equal, so an empty key has to be turned down on its own account.
    EXPECT_FALSE(from_own_page(r, OwnPage{8083, ""}));
}

// ---- GET /api/app and the window gestures -------------------------------------------------------

TEST_F(ShellRoutes, AppInfoInItsKeyOrder) {
    start();
    auto a = call("GET", "/api/app");
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("content-type"), "application/json");
    // The whole body is compared as text, which fixes the order of the keys as well as their
    // values. "port" is the one being listened on, while "wantedPort" is the 8083 of the settings.
    EXPECT_EQ(a.body, fmt::format(R"({{"app":true,"version":"1.3.2","platform":"linux","port":{},"wantedPort":8083,)"
                                  R"("dataDir":"{}","dataDirWritableByOthers":false,"defaultDataDir":"{}","logDir":"{}",)"
                                  R"("settingsPath":"{}",)"
                                  R"("land":null,"restart":false,"fullscreen":false}})",
                                  port_, data_.path().string(), data_.path().string(), (data_.path() / "logs").string(),
                                  settings_path_.string()));
}

// The page warns of a data folder that other accounts may write in, as the folder is when it asks:
// the warning goes once the player closes the folder.
TEST_F(ShellRoutes, AppInfoTellsWhetherOthersMayWriteInTheDataFolder) {
    start();
    struct Row {
        mode_t mode;
        bool open;
    };
    // What decides is a write bit for the group or for others, mask 0022. 02775 has 0020 and 0757
    // has 0002, so both are open; 0755 has neither. The sticky bit of 01777 does not make a folder
    // count as closed. Every row leaves the owner full access, so the folder stays usable and
    // removable.
    for (const Row& r : {Row{01777, true}, Row{02775, true}, Row{0770, true}, Row{0757, true}, Row{0755, false},
                         Row{0750, false}, Row{0700, false}}) {
        // The trace shows the mode in decimal: 0755 appears as 493.
        SCOPED_TRACE(r.mode);
        ASSERT_EQ(::chmod(data_.path().c_str(), r.mode), 0);
        auto a = call("GET", "/api/app");
        ASSERT_EQ(a.status, 200);
        EXPECT_NE(a.body.find(fmt::format(R"("dataDirWritableByOthers":{},)", r.open)), std::string::npos) << a.body;
    }
}

TEST_F(ShellRoutes, FullScreenAsTheWindowAnswers) {
    start();
    // Asks the route again on each call, so each change of the fake below shows in the next
    // answer.
    auto fullscreen = [&] {
        auto a = call("GET", "/api/app");
        return a.body.find(R"("fullscreen":true)") != std::string::npos;
    };
    desktop_->fullscreen = true;
    EXPECT_TRUE(fullscreen());
    // A window that fails to answer counts as not full screen, and the route still gives its
    // information instead of an error.
    desktop_->fullscreen = core::fail("no answer");
    EXPECT_FALSE(fullscreen());
    // Set back to true so that the false expected next can come only from the missing window.
    desktop_->fullscreen = true;
    desktop_->window = false;
    EXPECT_FALSE(fullscreen());
}

TEST_F(ShellRoutes, DragAndZoom) {
    start();
    EXPECT_EQ(call("POST", "/api/app/drag").status, 204);
    EXPECT_EQ(desktop_->drags, 1);

    // Zoom turns the current state round: a maximized window is restored (false), a normal one is
    // maximized (true). When the question fails the window is taken as not maximized, giving the
    // second true in the list below.
    desktop_->maximized = true;
    EXPECT_EQ(call("POST", "/api/app/zoom", {}, "ignored").status, 204);
    desktop_->maximized = false;
    EXPECT_EQ(call("POST", "/api/app/zoom").status, 204);
    desktop_->maximized = core::fail("no answer");
    EXPECT_EQ(call("POST", "/api/app/zoom").status, 204);
    EXPECT_EQ(desktop_->maximize, (std::vector<bool>{false, true, true}));

    // A window that refuses a gesture gives 500 with its own text as the error.
    desktop_->refuse = "the event loop has ended";
    auto refused = call("POST", "/api/app/drag");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body, R"({"error":"the event loop has ended"})");

    // `refuse` is still set, yet the answers below are 503: a missing window is found before the
    // gesture is tried.
    desktop_->window = false;
    for (const char* route : {"/api/app/drag", "/api/app/zoom"}) {
        auto a = call("POST", route);
        EXPECT_EQ(a.status, 503) << route;
        EXPECT_EQ(a.body, R"({"error":"no window"})");
    }
    // The language routes answer 204 even now, with no window and the fake refusing. The second
    // call shows that a percent-encoded text that is no language code gets the same answer.
    EXPECT_EQ(call("POST", "/api/app/language/fr").status, 204);
    EXPECT_EQ(call("POST", "/api/app/language/%E2%9C%93%20x").status, 204);
    EXPECT_EQ(call("GET", "/api/app/drag").status, 405);
}

// ---- the settings -----------------------------------------------------------------------------

TEST_F(ShellRoutes, SettingsReadAndBodiesRefused) {
    start();
    // Copied out in one statement, so that what lock() returns is gone before the requests below
    // need the settings themselves.
    const Settings current = *shell_->settings.lock();
    EXPECT_EQ(call("GET", "/api/settings").body, settings_to_json_text(current));
    const std::string before = read(settings_path_);

    struct Case {
        std::string name;
        Headers headers;
        std::string body;
        int status;
        // Left empty where the body of the refusal is not compared.
        std::string answer;
    };
    // The last row carries 2,100,000 letters, just over 2 MiB (2,097,152 bytes), and is refused
    // for its size. The three JSON values that are no object share one message, while a wrong type
    // inside an object names the value and the type expected.
    const std::vector<Case> cases = {
        {"not JSON's media type", {{"Content-Type", "text/plain"}}, "{}", 415,
         "Expected request with `Content-Type: application/json`"},
        {"not JSON", kJson, "{port", 400, ""},
        {"an array", kJson, "[1]", 400, R"({"error":"the body must be a JSON object of settings"})"},
        {"a string", kJson, R"("x")", 400, R"({"error":"the body must be a JSON object of settings"})"},
        {"null", kJson, "null", 400, R"({"error":"the body must be a JSON object of settings"})"},
        {"a port as text", kJson, R"({"port": "9000"})", 400,
         R"({"error":"bad settings: invalid type: string \"9000\", expected u16"})"},
        {"over 2 MiB", kJson, "{\"x\": \"" + std::string(2'100'000, 'a') + "\"}", 413, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = call("PUT", "/api/settings", c.headers, c.body);
        EXPECT_EQ(a.status, c.status);
        if (!c.answer.empty()) {
            EXPECT_EQ(a.body, c.answer);
        }
    }
    // Read once after all rows: a write by any of the refused bodies would show here.
    EXPECT_EQ(read(settings_path_), before);
}

TEST_F(ShellRoutes, SettingsChangesSavedAndApplied) {
    // Fetching has to be on from the start, else "applied" stays empty whatever the models are, as
    // WithFetchingOffAtStartNothingIsApplied shows.
    start(true);
    struct Case {
        std::string name;
        std::string body;
        // A fragment of the answer's text, as it stands after "restart".
        std::string applied;
        bool restart;
        std::function<void(const Settings&)> check;
    };
    const std::string nothing = R"("applied":{"added":[],"removed":[],"steps":false,"keepDays":false})";
    // The rows run in order on one server and each builds on the one before. 14 days become 16, so
    // sending 16 next changes nothing. Port 9000 asks for a restart, and going back to 8083
    // withdraws it. The last row drops icon-eu, yet "removed" stays empty because fetching was
    // turned off in the same body.
    const std::vector<Case> cases = {
        {"an empty object saves the same settings", "{}", nothing, false, [](const Settings&) {}},
        {"models normalised and applied", R"({"models": [" ICON-EU ", "gfs"]})",
         R"("applied":{"added":["icon-eu"],"removed":[],"steps":false,"keepDays":false})", false,
         [](const Settings& s) { EXPECT_EQ(s.models, (std::vector<std::string>{"gfs", "icon-eu"})); }},
        {"fourteen days saved as sixteen", R"({"forecastDays": 14})",
         R"("applied":{"added":[],"removed":[],"steps":true,"keepDays":false})", false,
         [](const Settings& s) { EXPECT_EQ(s.forecast_days, 16u); }},
        {"the same again applies nothing", R"({"forecastDays": 16})", nothing, false, [](const Settings&) {}},
        {"days kept", R"({"keepDays": 5})", R"("applied":{"added":[],"removed":[],"steps":false,"keepDays":true})",
         false, [](const Settings& s) { EXPECT_EQ(s.keep_days, 5u); }},
        {"telemetry and a key that is none", R"({"telemetry": true, "colour": "red"})", nothing, false,
         [](const Settings& s) { EXPECT_TRUE(s.telemetry); }},
        {"a port waits for the next start", R"({"port": 9000})", nothing, true,
         [](const Settings& s) { EXPECT_EQ(s.port, 9000); }},
        {"back to the port of the start", R"({"port": 8083})", nothing, false, [](const Settings&) {}},
        {"fetch off with models: nothing applied", R"({"fetch": false, "models": ["gfs"]})", nothing, true,
         [](const Settings& s) {
             EXPECT_FALSE(s.fetch);
             EXPECT_EQ(s.models, std::vector<std::string>{"gfs"});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = call("PUT", "/api/settings", kJson, c.body);
        ASSERT_EQ(a.status, 200) << a.body;
        // The expected answer and file are both built from the settings in memory, so the three
        // have to agree. c.check() ties them to the values the row asked for.
        Settings now = *shell_->settings.lock();
        c.check(now);
        EXPECT_EQ(a.body, R"({"settings":)" + settings_to_json_text(now) + R"(,"restart":)" +
                              (c.restart ? "true" : "false") + "," + c.applied + "}");
        // The file holds the indented form, while the answer above holds the compact one.
        EXPECT_EQ(read(settings_path_), settings_to_pretty_text(now));
    }
    // wantedPort keeps the port of the start.
    call("PUT", "/api/settings", kJson, R"({"port": 9000})");
    // The settings now name port 9000, but "wantedPort" still says 8083: it is not read from the
    // changed settings.
    auto info = call("GET", "/api/app").body;
    EXPECT_NE(info.find(R"("wantedPort":8083,)"), std::string::npos);
    EXPECT_NE(info.find(R"("restart":true,)"), std::string::npos);
}

// A body of many keys and a long model list is merged by the reader's rules (the last of a key's
// values, the first of each model id), whatever its size.
TEST_F(ShellRoutes, ALargeSettingsBodyIsMerged) {
    // Fetching is off at the start, so the invented model names below are saved without being
    // looked up. With fetching on, an unknown name would give 500, as in the next test.
    start(false);
    // Fetching turned on waits for the next start: the models are saved, not applied.
    std::string body = R"({"fetch": true, "keepDays": 2,)";
    // Keys that are no setting. They are passed over, and serve to separate the two keepDays by
    // 20,000 entries.
    for (int i = 0; i < 20'000; ++i) body += fmt::format("\"other{}\":{},", i, i);
    body += R"("models":[)";
    // gfs comes first in the result although the body names it last, as "GFS". An earlier test has
    // the same order: " ICON-EU " and "gfs" are saved as gfs, icon-eu.
    std::vector<std::string> want{"gfs"};
    // The index wraps at 10,000, so each id comes four times: in two rounds, each with the
    // spellings " M-7 " and "m-7". Trimmed and in lower case they are one id, so the list expected
    // has 10,001 entries with gfs.
    for (int i = 0; i < 20'000; ++i) {
        body += fmt::format("\" M-{} \",\"m-{}\",", i % 10'000, i % 10'000);
        if (i < 10'000) want.push_back(fmt::format("m-{}", i));
    }
    body += R"("GFS"],"keepDays": 6})";
    auto a = call("PUT", "/api/settings", kJson, body);
    // Only the start of the body is printed on a failure, as the whole would be very long.
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
    Settings now = *shell_->settings.lock();
    // keepDays is 2 at the front of the body and 6 at its end, and the last one counts.
    EXPECT_EQ(now.keep_days, 6u);
    EXPECT_EQ(now.models, want);
    EXPECT_EQ(read(settings_path_), settings_to_pretty_text(now));
}

TEST_F(ShellRoutes, AnUnknownModelIsSavedAndAnswered500) {
    start(true);
    auto a = call("PUT", "/api/settings", kJson, R"({"models": ["gfs", "nosuch"]})");
    // Saving comes before applying. When applying fails, the answer is 500 but the new list is
    // already kept, which the GET below shows.
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, R"({"error":"unknown model nosuch"})");
    EXPECT_NE(call("GET", "/api/settings").body.find(R"("models":["gfs","nosuch"])"), std::string::npos);
}

TEST_F(ShellRoutes, WithFetchingOffAtStartNothingIsApplied) {
    start(false);
    // icon-eu is new and would be listed under "added" if fetching had been on at the start, as
    // SettingsChangesSavedAndApplied shows.
    auto a = call("PUT", "/api/settings", kJson, R"({"models": ["gfs", "icon-eu"]})");
    ASSERT_EQ(a.status, 200);
    EXPECT_NE(a.body.find(R"("applied":{"added":[],"removed":[],"steps":false,"keepDays":false})"), std::string::npos);
}

TEST_F(ShellRoutes, AFailedSaveKeepsTheSettings) {
    start();
    const std::string before = call("GET", "/api/settings").body;
    // The save writes to this temporary name first. A folder in its place makes that write fail,
    // whichever user runs the test.
    fs::create_directory(config_.path() / "settings.json.tmp");
    auto a = call("PUT", "/api/settings", kJson, R"({"port": 9000})");
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("writing " + (config_.path() / "settings.json.tmp").string() + ": Is a directory"),
              std::string::npos);
    // The settings in memory may change only after the file is written, else the application would
    // show a port that is not on disk.
    EXPECT_EQ(call("GET", "/api/settings").body, before);
}

// ---- the menu ---------------------------------------------------------------------------------

TEST_F(ShellRoutes, MenuEntries) {
    start();
    // The doubled braces come out as single ones, so event("{ open: 'help' }") ends in "{ detail:
    // { open: 'help' } }))". Two rows below spell the script out in full instead of using it.
    const auto event = [](std::string_view detail) {
        return fmt::format("window.dispatchEvent(new CustomEvent('zel:app', {{ detail: {} }}))", detail);
    };
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"help", event("{ open: 'help' }")},
        {"beer", event("{ open: 'beer' }")},
        {"settings", event("{ open: 'settings' }")},
        {"downloads", "window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'downloads' } }))"},
        {"acknowledgements", event("{ open: 'acknowledgements' }")},
        {"export-routes", "window.dispatchEvent(new CustomEvent('zel:app', { detail: { run: 'export-routes' } }))"},
        {"reload", "location.reload()"},
    };
    for (const auto& [id, script] : scripts) {
        SCOPED_TRACE(id);
        // Emptied for each entry, so the comparison also catches a script that runs twice.
        desktop_->scripts.clear();
        EXPECT_EQ(call("POST", "/api/app/menu/" + id).status, 204);
        EXPECT_EQ(desktop_->scripts, std::vector<std::string>{script});
    }
    const std::vector<std::pair<std::string, std::string>> opened = {
        {"support", "https://orvane.app/support"},
        {"privacy", "https://orvane.app/privacy"},
        {"feedback", "https://orvane.app/feedback"},
        {"chrome-store", std::string(kStorePage)},
        {"log-folder", "file://" + (data_.path() / "logs").string()},
        {"data-folder", "file://" + data_.path().string()},
    };
    for (const auto& [id, uri] : opened) {
        SCOPED_TRACE(id);
        desktop_->opened.clear();
        EXPECT_EQ(call("POST", "/api/app/menu/" + id).status, 204);
        EXPECT_EQ(desktop_->opened, std::vector<std::string>{uri});
    }

    EXPECT_EQ(call("POST", "/api/app/menu/about").status, 204);
    // The entry below is read by index, so the count has to be right before going on.
    ASSERT_EQ(desktop_->messages.size(), 1u);
    EXPECT_EQ(desktop_->messages[0].kind, DialogKind::Info);
    EXPECT_EQ(desktop_->messages[0].title, "Orvane");
    EXPECT_EQ(desktop_->messages[0].text, fmt::format("Version 1.3.2\n\n{}\n\n{}", kCredits, kCopyright));
    EXPECT_TRUE(desktop_->messages[0].text.find("Weather from NOAA (GFS, AIGFS), ECMWF") != std::string::npos);

    // Ids are matched exactly: "About" differs in case from the entry above, and "help%20" is
    // decoded to "help " with its space kept, as the error text shows.
    for (const char* id : {"About", "quit", "help%20"}) {
        SCOPED_TRACE(id);
        auto a = call("POST", std::string("/api/app/menu/") + id);
        EXPECT_EQ(a.status, 404);
        // One side has to be a std::string, since comparing two char pointers would compare
        // addresses and not text.
        std::string shown = id == std::string("help%20") ? "help " : id;
        EXPECT_EQ(a.body, R"({"error":"no menu entry )" + shown + R"("})");
    }
    EXPECT_EQ(call("GET", "/api/app/menu/help").status, 405);
}

TEST_F(ShellRoutes, MenuFailuresAreWarningsAndTheAnswerStays204) {
    start();
    core::log::Capture capture;
    desktop_->window = false;
    EXPECT_EQ(call("POST", "/api/app/menu/help").status, 204);
    desktop_->window = true;
    desktop_->refuse = "the loop has ended";
    EXPECT_EQ(call("POST", "/api/app/menu/reload").status, 204);
    // `refuse` stays set, but opening a folder goes by its own field. The warning below carries
    // this text and not the earlier one.
    desktop_->refuse_open = "no launcher";
    EXPECT_EQ(call("POST", "/api/app/menu/log-folder").status, 204);
    std::vector<std::string> warnings;
    // Other events of the same source may be in the capture; only the warnings are compared, in
    // the order they were logged.
    for (const auto& e : capture.events_of("zel_app_lib::actions"))
        if (e.level == core::log::Level::Warn) warnings.push_back(e.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "no window for window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'help' } }))",
                            "the page did not take location.reload(): the loop has ended",
                            "opening " + (data_.path() / "logs").string() + ": no launcher",
                        }));
}

// ---- the alarm --------------------------------------------------------------------------------

TEST_F(ShellRoutes, AlarmBodies) {
    start();
    // `extra` goes between the body text and the closing brace, so a caller that adds a key has to
    // begin it with a comma.
    auto body = [](std::string title, std::string text, std::string extra = "") {
        return fmt::format(R"({{"title":"{}","body":"{}"{}}})", title, text, extra);
    };
    // One character, é, that takes two bytes in UTF-8.
    const std::string two_byte = "\xc3\xa9";
    struct Case {
        std::string name;
        Headers headers;
        std::string body;
        int status;
    };
    // The limits count bytes, not characters: t100 is 200 bytes and just fits as a title, while
    // t101 is only 101 characters but 202 bytes and is refused.
    std::string t100, t101;
    for (int i = 0; i < 100; ++i) t100 += two_byte;
    t101 = t100 + two_byte;
    // The status tells the kinds of refusal apart: 415 for the media type, 400 for text that is no
    // JSON or a field that is too long, 422 for JSON whose fields are missing, doubled or of the
    // wrong type.
    const std::vector<Case> cases = {
        {"200 and 500 bytes", kJson, body(std::string(200, 't'), std::string(500, 'b')), 204},
        {"a title of 201 bytes", kJson, body(std::string(201, 't'), "b"), 400},
        {"a body of 501 bytes", kJson, body("t", std::string(501, 'b')), 400},
        {"100 two-byte characters", kJson, body(t100, "b"), 204},
        {"101 two-byte characters", kJson, body(t101, "b"), 400},
        {"no title", kJson, R"({"body":"b"})", 422},
        {"notify null", kJson, body("t", "b", R"(,"notify":null)"), 422},
        {"a key twice", kJson, R"({"title":"t","title":"u","body":"b"})", 422},
        {"text/plain", {{"Content-Type", "text/plain"}}, body("t", "b"), 415},
        {"not JSON", kJson, "{title", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_->notifications.clear();
        auto a = call("POST", "/api/app/alarm", c.headers, c.body);
        EXPECT_EQ(a.status, c.status);
        // Picks the length cases out of the 400s. Their bodies begin with {" whereas "{title" has
        // a letter in second place and may carry the parser's message.
        if (c.status == 400 && c.headers == kJson && c.body.front() == '{' && c.body[1] == '"') {
            EXPECT_EQ(a.body, "");  // the length check answers a bare status
        }
        EXPECT_EQ(desktop_->notifications.size(), c.status == 204 ? 1u : 0u);
    }
}

TEST_F(ShellRoutes, AlarmNotificationAndAttention) {
    start();
    core::log::Capture capture;
    ASSERT_EQ(call("POST", "/api/app/alarm", kJson, R"({"title":"Wrong sail","body":"Jib to Code 0"})").status, 204);
    EXPECT_EQ(desktop_->notifications,
              (std::vector<std::pair<std::string, std::string>>{{"Wrong sail", "Jib to Code 0"}}));
    // The fake's window does not have the focus at this point, so attention is asked for along
    // with the notification.
    EXPECT_EQ(desktop_->attention, std::vector<bool>{true});

    // notify false: no notification, attention all the same, and logged.
    ASSERT_EQ(call("POST", "/api/app/alarm", kJson, R"({"title":"Quiet","body":"b","notify":false})").status, 204);
    EXPECT_EQ(desktop_->notifications.size(), 1u);
    EXPECT_EQ(desktop_->attention, (std::vector<bool>{true, true}));

    // A window with the focus asks for no attention; a focus question that fails asks for it.
    desktop_->focus = true;
    ASSERT_EQ(call("POST", "/api/app/alarm", kJson, R"({"title":"Seen","body":"b"})").status, 204);
    // Still two requests for attention, although the alarm itself was answered 204 as before.
    EXPECT_EQ(desktop_->attention.size(), 2u);
    desktop_->focus = core::fail("no answer");
    ASSERT_EQ(call("POST", "/api/app/alarm", kJson, R"({"title":"Unsure","body":"b"})").status, 204);
    EXPECT_EQ(desktop_->attention.size(), 3u);

    // Both ways of telling the user now fail. The alarm still answers 204, and the failures appear
    // only in the log.
    desktop_->refuse_notify = "no notification service";
    desktop_->refuse = "loop ended";
    ASSERT_EQ(call("POST", "/api/app/alarm", kJson, R"({"title":"Failing","body":"b"})").status, 204);

    std::vector<std::string> logged;
    // Events without a title, such as the two failures, are kept as the bare message. For the last
    // alarm these come before its "an alarm rings" line, so that line is logged after both
    // attempts.
    for (const auto& e : capture.events_of("zel_app_lib::actions"))
        logged.push_back(e.message + (e.field("title") ? " " + *e.field("title") : ""));
    EXPECT_EQ(logged, (std::vector<std::string>{"an alarm rings Wrong sail", "an alarm rings Quiet", "an alarm rings Seen",
                                                "an alarm rings Unsure",
                                                "the alarm's notification: no notification service",
                                                "the alarm's attention: loop ended", "an alarm rings Failing"}));

    // The fake has to accept calls again, or the withdrawal of attention below would not be
    // recorded.
    desktop_->refuse.reset();
    EXPECT_EQ(call("DELETE", "/api/app/alarm").status, 204);
    EXPECT_EQ(desktop_->attention.back(), false);
    desktop_->window = false;
    // Without a window there is nothing to withdraw: the route still answers 204 and makes no
    // request.
    size_t before = desktop_->attention.size();
    EXPECT_EQ(call("DELETE", "/api/app/alarm").status, 204);
    EXPECT_EQ(desktop_->attention.size(), before);
}

// ---- open and save ----------------------------------------------------------------------------

TEST_F(ShellRoutes, OpenOnlyHttpsAddresses) {
    start();
    struct Case {
        std::string query;
        int status;
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"url=https%3A%2F%2Fexample.org%2Fa%3Fb%3Dc", 204, "https://example.org/a?b=c"},
        {"url=https://", 204, "https://"},
        {"url=http://example.org", 400, ""},
        {"url=HTTPS://example.org", 400, ""},
        {"url=%20https://example.org", 400, ""},
        {"url=file:///etc/passwd", 400, ""},
        {"url=javascript:alert(1)", 400, ""},
        {"", 400, ""},
        {"url=https://a&url=https://b", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        desktop_->opened.clear();
        auto a = call("POST", "/api/app/open?" + c.query);
        EXPECT_EQ(a.status, c.status);
        // An empty `opened` in the table means that nothing at all may reach the desktop.
        EXPECT_EQ(desktop_->opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
    }
    EXPECT_EQ(call("POST", "/api/app/open?url=ftp://x").body, R"({"error":"only https:// addresses are opened"})");
}

TEST_F(ShellRoutes, SaveThroughTheDialog) {
    start();
    core::log::Capture capture;
    TempDir out;
    // The folder that the save dialog starts in, as the first dialog below shows.
    desktop_->downloads = out.path();

    // Cancelled: nothing written.
    auto cancelled = call("POST", "/api/app/save?name=route.gpx", {{"Content-Type", "application/gpx+xml"}}, "<gpx/>");
    // Cancelling is an ordinary outcome: 200 with null in place of a path, so the page can tell it
    // from a failure.
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.body, R"({"saved":null})");
    EXPECT_TRUE(fs::is_empty(out.path()));
    ASSERT_EQ(desktop_->save_dialogs.size(), 1u);
    EXPECT_EQ(desktop_->save_dialogs[0].title, "Save");
    EXPECT_EQ(desktop_->save_dialogs[0].folder, out.path());

    // Chosen: written, answered with the path, logged; an existing file replaced.
    const fs::path target = out.path() / "my \"route\".gpx";
    // Longer than the six bytes that replace it, so any old text left at the end would show in the
    // comparison.
    std::ofstream(target) << "old content that is longer";
    desktop_->save_answer = SaveAnswer::chosen(target);
    // The spaces around the name are trimmed before the dialog is shown, which the name recorded
    // below proves. The file written is the one chosen in the dialog, not the one asked for.
    auto saved = call("POST", "/api/app/save?name=%20route.gpx%20", {}, "<gpx/>");
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.header("content-type"), "application/json");
    EXPECT_EQ(saved.body, R"({"saved":")" + out.path().string() + R"(/my \"route\".gpx"})");
    EXPECT_EQ(read(target), "<gpx/>");
    // The content is first written beside the target under this name, and nothing of it may remain
    // after a successful save.
    EXPECT_FALSE(fs::exists(out.path() / "my \"route\".gpx.part"));
    EXPECT_EQ(desktop_->save_dialogs[1].name, "route.gpx");
    ASSERT_TRUE(desktop_->save_dialogs[1].filter);
    EXPECT_EQ(desktop_->save_dialogs[1].filter->label, "GPX");

    // An empty body writes an empty file.
    ASSERT_EQ(call("POST", "/api/app/save?name=empty.csv").status, 200);
    // The fake still answers with the same path, so the empty body replaces the content of
    // `target` although the request named empty.csv.
    EXPECT_EQ(read(target), "");
    std::vector<std::string> logged;
    for (const auto& e : capture.events_of("zel_app_lib::actions"))
        if (e.message == "saved") logged.push_back(*e.field("path") + " " + *e.field("bytes"));
    // The sizes are those of the bodies: "<gpx/>" is 6 bytes and the empty one 0.
    EXPECT_EQ(logged, (std::vector<std::string>{target.string() + " 6", target.string() + " 0"}));

    // A .part file of the user's own is left alone: the file is then written in place.
    std::ofstream(target.string() + ".part") << "the user's";
    ASSERT_EQ(call("POST", "/api/app/save?name=x.gpx", {}, "new").status, 200);
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(target.string() + ".part"), "the user's");
}

TEST_F(ShellRoutes, SaveRefusals) {
    start();
    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // Encoded slashes are decoded before the check, so "a%2Fb" counts as a name with a folder. For
    // a missing or repeated name only the status is compared.
    const std::vector<Case> cases = {
        {"/api/app/save?name=", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=%20%20", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=.", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=..", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=%2Fetc%2Fpasswd", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=a%2Fb", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save?name=dir%2F", 400, R"({"error":"a file name, without folders"})"},
        {"/api/app/save", 400, ""},
        {"/api/app/save?name=a&name=b", 400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto a = call("POST", c.target, {}, "x");
        EXPECT_EQ(a.status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(a.body, c.body);
        }
    }
    // All of these names were refused before the user was asked anything.
    EXPECT_TRUE(desktop_->save_dialogs.empty());

    // A location that is no local path, and a file that cannot be written.
    desktop_->save_answer = SaveAnswer::not_local("sftp://host/x.csv is not a local file");
    auto remote = call("POST", "/api/app/save?name=x.csv", {}, "x");
    EXPECT_EQ(remote.status, 500);
    EXPECT_EQ(remote.body, R"({"error":"the path chosen: sftp://host/x.csv is not a local file"})");
    TempDir out;
    const fs::path missing = out.path() / "no such folder" / "x.csv";
    // The dialog succeeds here and the write fails, because the folder that should hold the file
    // does not exist. The error names the full path.
    desktop_->save_answer = SaveAnswer::chosen(missing);
    auto failed = call("POST", "/api/app/save?name=x.csv", {}, "x");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body,
              R"({"error":"writing )" + missing.string() + R"x(: No such file or directory (os error 2)"})x");

    // A body over 512 MiB is refused from its header, before anything is read or shown.
    http::testing::Connection c(port_);
    // Sent by hand because only the header is wanted: it announces one byte more than the limit
    // and no body follows. A server that waited for the body first would not answer.
    c.send(fmt::format("POST /api/app/save?name=big.bin HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: {}\r\n"
                       "Content-Length: {}\r\n\r\n",
                       port_, page_cookie(), kSaveBodyLimit + 1));
    auto big = c.read();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // The two come from the remote and the failed save above; the oversized request added none.
    EXPECT_EQ(desktop_->save_dialogs.size(), 2u);
}

TEST_F(ShellRoutes, ASaveWaitsForTheUserWithoutHoldingOtherRoutes) {
    start();
    TempDir out;
    // With no answer set, the dialog stays open until answer_save() is called below.
    desktop_->save_answer.reset();
    // The request does not return until the dialog is answered, so it needs a thread of its own
    // while this one goes on asking.
    std::thread saving([&] {
        auto a = call("POST", "/api/app/save?name=late.csv", {}, "a,b");
        EXPECT_EQ(a.status, 200);
    });
    // Waits until the request has reached the dialog, for at most 200 times 10 ms, about two
    // seconds.
    for (int i = 0; i < 200 && desktop_->save_dialogs.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // While the dialog is open, other requests are answered.
    EXPECT_EQ(call("GET", "/api/settings").status, 200);
    desktop_->answer_save(SaveAnswer::chosen(out.path() / "late.csv"));
    // The answer to the save comes after the write, so once the thread has ended the file can be
    // read.
    saving.join();
    EXPECT_EQ(read(out.path() / "late.csv"), "a,b");
}

// ---- the pure parts -------------------------------------------------------------------------

TEST(SaveNames, RuleAndFilter) {
    // The trimming covers Unicode spaces too: the third name has an ideographic space before it
    // and a no-break space after it. "." and ".." are refused even with spaces around them, while
    // "..." is an ordinary name, and a backslash is an ordinary character.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"route.gpx", "route.gpx"},
        {"  route.gpx\t", "route.gpx"},
        {"\xe3\x80\x80plan.csv\xc2\xa0", "plan.csv"},
        {"back\\slash.csv", "back\\slash.csv"},
        {"...", "..."},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {" .. ", std::nullopt},
        {"/x", std::nullopt},
        {"a/b", std::nullopt},
        {"x/", std::nullopt},
    };
    for (const auto& [name, want] : names) EXPECT_EQ(check_save_name(name), want) << name;

    struct Filter {
        std::string name;
        std::optional<std::pair<std::string, std::string>> filter;
    };
    // The part after the last dot counts: "plan.final.csv" gives csv. The label is in capitals,
    // with ß becoming SS, while the extension keeps its spelling. A final dot still gives a
    // filter, with both texts empty; a leading dot or no dot gives none. The literals are split
    // after \x9f because the e would otherwise be read as part of the hex escape.
    const std::vector<Filter> filters = {
        {"route.gpx", std::pair{"GPX", "gpx"}},
        {"plan.final.csv", std::pair{"CSV", "csv"}},
        {"Routes.GeoJSON", std::pair{"GEOJSON", "GeoJSON"}},
        {"stra\xc3\x9f" "e.stra\xc3\x9f" "e", std::pair{"STRASSE", "stra\xc3\x9f" "e"}},
        {"name.", std::pair{"", ""}},
        {".hidden", std::nullopt},
        {"noext", std::nullopt},
    };
    for (const auto& f : filters) {
        SCOPED_TRACE(f.name);
        auto got = save_filter(f.name);
        ASSERT_EQ(got.has_value(), f.filter.has_value());
        // Names without a filter have nothing further to compare, and reading an empty optional
        // would be undefined.
        if (got) {
            EXPECT_EQ(got->label, f.filter->first);
            EXPECT_EQ(got->extension, f.filter->second);
        }
    }
}

TEST(Opener, FileAddressesOfOurFolders) {
    // Slashes stay as they are. In the second path the space and the characters # ? % are encoded,
    // and é becomes its two UTF-8 bytes, %C3%A9; a bare # or ? would end the path part of the
    // address.
    EXPECT_EQ(file_uri("/home/u/.local/share/app.orvane.desktop/logs"),
              "file:///home/u/.local/share/app.orvane.desktop/logs");
    EXPECT_EQ(file_uri("/d/My Data/\xc3\xa9#?%"), "file:///d/My%20Data/%C3%A9%23%3F%25");

    FakeDesktop d;
    core::log::Capture capture;
    open_url(d, "https://example.org");
    open_url(d, "HTTP://example.org");
    open_url(d, "file:///etc");
    open_url(d, "mailto:x@y");
    EXPECT_EQ(d.opened, (std::vector<std::string>{"https://example.org", "HTTP://example.org"}));
    auto warnings = capture.events_of("zel_app_lib::actions");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message, "opening file:///etc: only http and https addresses are opened");
}

}  // namespace
