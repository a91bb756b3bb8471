// The fetch loop and the on-demand fetches end to end: the API state over a loopback GFS mirror of
// real GRIB2 messages (complex packing with spatial differencing, a 2.5° grid) with .idx inventories,
// leads published as the test goes, under a UTC clock the test sets.

#include <thread>

#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include "api/fetching/ondemand.h"
#include "api/fetching/status.h"
#include "api/state.h"
#include "core/json/writer.h"
#include "fetch/http.h"
#include "http/server.h"
#include "route/step.h"
#include "route/task.h"
#include "tests/api/fetching/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/model_mirror/model_mirror.h"

namespace orvane::api::fetching {
namespace {

using core::Instant;
using support::WeatherServer;
using Reply = WeatherServer::Reply;
using testing::event;
using testing::eventually;
using testing::TestClock;
using namespace std::chrono_literals;

constexpr std::string_view kLeads = "0-6/1,9-51/3";  // 22 leads: the 6 h and 48 h quick steps, then one more

const Instant kNewest = Instant::from_ymd_hms(2026, 12, 14, 12);
const Instant kBefore = Instant::from_ymd_hms(2026, 12, 14, 6);
const Instant kOld = Instant::from_ymd_hms(2026, 12, 12, 12);

std::vector<uint32_t> planned() { return *fetch::parse_leads(kLeads); }
std::vector<uint32_t> leads_between(uint32_t a, uint32_t b) {
    std::vector<uint32_t> out;
    for (uint32_t l : planned())
        if (l >= a && l <= b) out.push_back(l);
    return out;
}

// What GET /api/fetch answers under "passes" and "errors".
std::string fetch_lists(const ApiState& state) {
    std::string out;
    core::json::Writer w(out);
    w.begin_object().key("passes").begin_array();
    for (const auto& d : fetch_status_downloads(state.fetch_status, state.on_demand.get())) wire::write_json(w, d);
    w.end_array().key("errors").begin_array();
    for (const auto& e : fetch_status_models(state.fetch_status))
        w.begin_object().member("model", e.model).member("error", e.error).end_object();
    w.end_array().end_object();
    return out;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The mirror before the state starts: 12 UTC to 12 h published, the rest and the run before later.
        support::MirrorOptions display;  // wind, pressure and the four display fields
        support::MirrorOptions wind;
        wind.keys = {"ugrd10", "vgrd10", "prmsl"};
        for (uint32_t lead : planned())
            put(fetch::GFS, kNewest, lead, lead <= 12 ? display : wind, lead <= 12);
        for (uint32_t lead : leads_between(0, 15)) put(fetch::GFS, kBefore, lead, wind, false);
        // aigfs, fake and slow, to be taken out of the plan while it downloads.
        support::MirrorOptions fakes;
        fakes.real = false;
        fakes.keys = {"ugrd10", "vgrd10", "prmsl", "tmp2", "apcp"};
        for (uint32_t lead : {0u, 6u, 12u}) {
            put(fetch::AIGFS, kNewest, lead, fakes, true);
            server.always(support::lead_path(fetch::AIGFS, kNewest, lead), Reply::serve().after(30s));
        }

        ApiConfig config = api::testing::quick_config(dir.path());
        config.fetch = true;
        config.display_on_demand = true;
        config.models = {"gfs", "aigfs"};
        config.gfs_leads = kLeads;
        config.gfs_mirrors = {server.base_url()};
        config.keep_days = 1;
        config.keep_gfs = false;
        FetchOptions options;
        options.clock.utc = clock.fn();
        options.clock.steady = [this] { return std::chrono::steady_clock::time_point(steady_ms.load() * 1ms); };
        // aigfs has no mirror of its own to point elsewhere: the test's clients send it to the loopback too.
        options.clients = testing::loopback_clients(server);
        auto s = ApiState::create(config, options);
        ASSERT_TRUE(s) << s.error().to_string();
        start.emplace(std::move(*s));
        state = start->state;
        ASSERT_TRUE(start->settings);
        start->settings->every = 1h;
        start->settings->gfs_every_publishing = 300ms;

        // An old cycle in the archive, for the round to let go (after the state has read its runs).
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        support::ArchiveOptions archive;
        archive.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
        ASSERT_TRUE(support::archive_run(dir.path(), *c, fetch::GFS, kOld, std::vector<uint32_t>{0, 1}, archive));
    }
    void put(const fetch::Model& model, Instant cycle, uint32_t lead, const support::MirrorOptions& o, bool published) {
        auto p = support::put_lead(server, model, cycle, lead, o, published);
        ASSERT_TRUE(p) << p.error().to_string();
    }
    std::vector<core::log::Event> fetch_events() const { return logs.events_of(kFetchTarget); }
    std::vector<core::log::Event> loads() const {
        std::vector<core::log::Event> out;
        for (const auto& e : fetch_events())
            if (e.message.starts_with("the newest GFS run is loaded") || e.message.starts_with("the run before is loaded"))
                out.push_back(e);
        return out;
    }
    wind::RunHandle held(Instant cycle) const { return state->sources.runs_snapshot().get(cycle); }
    size_t held_leads(Instant cycle) const {
        auto r = held(cycle);
        return r ? r->leads().size() : 0;
    }

    core::log::Capture logs;
    testing::TempDir dir;
    WeatherServer server;
    TestClock clock{Instant::from_ymd_hms(2026, 12, 14, 15, 30)};
    std::atomic<int64_t> steady_ms{1'000'000'000};
    std::optional<ApiStart> start;
    std::shared_ptr<ApiState> state;
};

TEST_F(EndToEnd, TheLoopFetchesLoadsExtendsAndLetsGo) {
    ASSERT_TRUE(start_fetch_loop(*start));

    // ---- the first round: GFS's first pass, then aigfs, taken out of the plan while it downloads ----
    ASSERT_TRUE(eventually([&] {
        auto e = state->fetch_status.find("aigfs");
        return e && e->pass;
    }));
    // The aigfs download while it runs, as GET /api/fetch lists it (its unpublished leads come and go
    // quickly, so `done` moves).
    std::string during = fetch_lists(*state);
    EXPECT_TRUE(during.starts_with(
        R"({"passes":[{"model":"aigfs","cycle":"2026-12-14T12:00:00Z","what":"wind","done":)"))
        << during;
    EXPECT_TRUE(during.ends_with(
        R"(,"total":65,"bytes":0,"since":"2026-12-14T15:30:00Z","hours":0,"toHours":384}],"errors":[]})"))
        << during;
    // Taken out while one of its 30 s answers is held: the download must be stopped, not waited
    // out, so none of them has been answered when the loop reports it stopped.
    const auto aigfs_leads = [&](auto of) {
        size_t n = 0;
        for (uint32_t lead : {0u, 6u, 12u}) n += of(support::lead_path(fetch::AIGFS, kNewest, lead));
        return n;
    };
    ASSERT_TRUE(eventually([&] { return aigfs_leads([&](const std::string& p) { return server.arrived(p); }) > 0; }));
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, kLeads, 1));
    ASSERT_TRUE(eventually([&] { return event(logs, kFetchTarget, "fetch loop").has_value(); }));
    EXPECT_EQ(aigfs_leads([&](const std::string& p) { return server.count(p); }), 0u);
    auto stopped = event(logs, kFetchTarget, "fetch loop");
    EXPECT_EQ(stopped->field("model"), "aigfs");
    EXPECT_EQ(stopped->field("error"), "aigfs is no longer fetched: its download stopped");
    ASSERT_TRUE(eventually([&] { return event(logs, kFetchTarget, "older cycles let go").has_value(); }));

    struct Step {
        std::string message;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    const std::string partial =
        "the newest GFS run is loaded as far as it has come: the map and the router take it once it reaches 48 h, or "
        "at once with no run before it";
    const std::vector<Step> first_round = {
        {"fetch loop: each model's newest cycle, a GFS run loaded as its leads come in",
         {{"models", "gfs,aigfs"}, {"gfs_leads", "22"}, {"every_s", "3600"}, {"gfs_every_publishing_s", "0"},
          {"gfs_mirrors", server.base_url()}, {"keep_days", "1"}, {"keep_gfs", "false"}}},
        {"fetching the run before, which the game sails until the newest is blended in",
         {{"model", "gfs"}, {"cycle", "2026-12-14T06Z"}, {"units", "10"}, {"to_h", "15"}}},
        {"the run before fetched", {{"fetched", "0"}, {"failed", "0"}, {"not_published", "10"}}},
        {"fetching the newest cycle to 6 h first", {{"cycle", "2026-12-14T12Z"}, {"units", "7"}, {"rest", "15"}}},
        {"the first 6 h fetched", {{"fetched", "21"}, {"failed", "0"}}},
        {partial, {{"cycle", "2026-12-14T12Z"}, {"leads", "7"}, {"to_h", "6"}}},
        {"fetching the newest cycle to 48 h first", {{"units", "14"}, {"rest", "1"}}},
        {"the first 48 h fetched", {{"fetched", "6"}}},
        {partial, {{"leads", "9"}, {"to_h", "12"}}},
        {"fetching the newest cycle", {{"model", "gfs"}, {"units", "1"}, {"quick", "false"}}},
        {"fetch pass done", {{"model", "gfs"}, {"fetched", "0"}, {"not_published", "1"}}},
        {"fetching the newest cycle", {{"model", "aigfs"}, {"units", "65"}, {"quick", "false"}}},
        {"fetch loop", {{"model", "aigfs"}}},
        {"a model no longer fetched: its runs deleted", {{"model", "aigfs"}, {"cycles", "0"}}},
        {"older cycles let go", {{"model", "gfs"}, {"cycles", "1"}, {"messages", "6"}, {"keep_days", "1"}}},
    };
    auto events = fetch_events();
    ASSERT_GE(events.size(), first_round.size());
    for (size_t i = 0; i < first_round.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].message, first_round[i].message);
        for (const auto& [k, v] : first_round[i].fields) EXPECT_EQ(events[i].field(k), v) << k;
    }
    // aigfs is gone from the status; the old cycle from the catalogue and the disk.
    EXPECT_FALSE(state->fetch_status.find("aigfs"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / support::archive_file(fetch::GFS, kOld, 0, "UGRD")));
    EXPECT_EQ(state->sources.catalogue().lock()->cycles("gfs", "0p25")->front(), kNewest);

    // ---- GFS publishing: the run before comes out and is loaded ----
    // From the first publishing pass on, every GFS pass is one (the full round waits its hour).
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : fetch_events())
            if (e.message == "fetching the newest cycle" && e.field("quick") == "true") return true;
        return false;
    }));
    for (uint32_t lead : leads_between(0, 15)) support::publish_lead(server, fetch::GFS, kBefore, lead);
    ASSERT_TRUE(eventually([&] { return held_leads(kBefore) == 10; }));
    EXPECT_EQ(loads().back().message, "the run before is loaded: the game sails it until the newest is blended in");
    EXPECT_EQ(loads().back().field("to_h"), "15");
    EXPECT_TRUE(state->fetch_status.find("gfs")->publishing);

    // ---- the rest of the newest cycle: at most 12 units a publishing pass, the run extended ----
    for (uint32_t lead : leads_between(15, 51))
        server.always(support::lead_path(fetch::GFS, kNewest, lead), Reply::serve().after(150ms));
    size_t before_publishing = fetch_events().size();
    for (uint32_t lead : leads_between(15, 51)) support::publish_lead(server, fetch::GFS, kNewest, lead);
    ASSERT_TRUE(eventually([&] {
        for (const auto& d : fetch_status_downloads(state->fetch_status, nullptr))
            if (d.model == "gfs" && d.what == "wind" && d.done > 0) return true;
        return false;
    }));
    auto pass = state->fetch_status.find("gfs")->pass;
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->total, 12u);
    EXPECT_GE(pass->hours, 12u);  // the last lead complete in the catalogue, read again after each unit
    EXPECT_EQ(pass->to_hours, 51u);
    EXPECT_EQ(pass->cycle, kNewest);
    ASSERT_TRUE(eventually([&] { return held_leads(kNewest) == 22; }));
    EXPECT_EQ(loads().back().message, "the newest GFS run is loaded, complete: the map and the router are on it");
    EXPECT_EQ(loads().back().field("to_h"), "51");
    std::vector<std::string> grown;
    for (const auto& e : loads())
        if (e.field("cycle") == "2026-12-14T12Z") grown.push_back(*e.field("leads"));
    // 7 and 9 leads in the first pass; then the publishing passes, complete at 22 (a pass that catches
    // the leads while they are being published may fetch some beyond a gap, which load later).
    ASSERT_GE(grown.size(), 3u) << fmt::format("{}", grown);
    EXPECT_EQ(grown[0], "7");
    EXPECT_EQ(grown[1], "9");
    EXPECT_EQ(grown.back(), "22");
    for (size_t i = 1; i < grown.size(); ++i) EXPECT_LT(std::stoul(grown[i - 1]), std::stoul(grown[i]));
    const auto after = fetch_events();
    for (size_t i = before_publishing; i < after.size(); ++i) {
        const auto& e = after[i];
        if (e.message != "fetching the newest cycle") continue;
        EXPECT_EQ(e.field("quick"), "true");
        EXPECT_LE(std::stoul(*e.field("units")), 12u);
    }

    // Complete and no longer publishing: nothing runs, nothing failed.
    ASSERT_TRUE(eventually([&] { return fetch_lists(*state) == R"({"passes":[],"errors":[]})"; }));
    auto gfs = state->fetch_status.find("gfs");
    EXPECT_TRUE(gfs->complete);
    EXPECT_EQ(gfs->leads, 22u);
    EXPECT_EQ(gfs->expected, 22u);
    EXPECT_FALSE(gfs->publishing);
    EXPECT_EQ(gfs->last_check, clock.now());
    EXPECT_TRUE(gfs->last_loaded);
    std::vector<Instant> cycles;
    wind::WindStore store = state->sources.runs_snapshot();
    for (const auto& r : store.runs()) cycles.push_back(r->cycle());
    EXPECT_EQ(cycles, (std::vector<Instant>{kBefore, kNewest}));

    // ---- a route on the downloaded run ----
    const double t0 = static_cast<double>(kNewest.unix_seconds()) + 3600;
    auto boat = state->sources.boats().get("imoca");
    ASSERT_TRUE(boat);
    route::RouteJob job{
        .wind = route::WindSource::from_run(held(kNewest)),
        .request = {.start = {.time = t0, .lat = 30, .lon = 0, .twa = 90, .sail = 1, .side = 1},
                    .dest_lat = 31,
                    .dest_lon = 1.5,
                    .dest_radius = 1,
                    .end = t0 + 40 * 3600},
        .boat = boat,
        .rules = route::rules_word(0, false, false, true),
    };
    auto routed = route::route_task(std::make_shared<route::CancelFlag>(false), std::make_shared<route::LiveRoute>(),
                                    std::move(job));
    ASSERT_TRUE(routed) << routed.error().to_string();
    EXPECT_EQ(routed->main.end_reason, route::EndReason::Arrived);
    EXPECT_GT(routed->main.points.size(), 2u);
}

TEST_F(EndToEnd, OnDemandFieldsThroughTheServersBlockingPool) {
    ASSERT_TRUE(start_fetch_loop(*start));
    ASSERT_TRUE(eventually([&] { return held_leads(kNewest) == 9; }));
    ASSERT_TRUE(state->on_demand);

    // The display route waits on the blocking pool, as the display endpoints do; the io thread stays free.
    OnDemand& on_demand = *state->on_demand;
    http::Router router;
    router.get("/clouds/{lead}", [&](http::Request& req) {
        std::vector<uint32_t> leads = {static_cast<uint32_t>(std::stoul(std::string(*req.param("lead"))))};
        auto r = on_demand.request_and_wait(fetch::GFS, kNewest, leads);
        return r ? http::Response::text(200, "ok") : http::Response::text(500, r.error().to_string());
    }, http::RouteOptions::api().blocking());
    router.get("/ping", [](http::Request&) { return http::Response::text(200, "pong"); });
    http::ServerOptions server_options;
    server_options.io_threads = 1;
    server_options.blocking_threads = 2;
    auto server_started =
        http::Server::start(std::make_shared<const http::Router>(std::move(router)), "127.0.0.1", 0, server_options);
    ASSERT_TRUE(server_started) << server_started.error().to_string();
    auto& api = *server_started;
    fetch::HttpOptions client_options;
    client_options.user_agent = "test";
    auto client = fetch::HttpClient::create(client_options);
    ASSERT_TRUE(client);
    auto url = [&](std::string_view path) { return fmt::format("http://127.0.0.1:{}{}", api->port(), path); };

    // Clouds at 3 h: the field is downloaded (slowly) while the io thread answers.
    server.script(support::lead_index_path(fetch::GFS, kNewest, 3), {Reply::serve().after(1500ms)});
    std::optional<fetch::HttpAnswer> clouds;
    std::atomic<bool> clouds_answered{false};
    std::thread ask([&] {
        auto a = client->get(url("/clouds/3"), core::CancelToken());
        if (a) clouds = *a;
        clouds_answered = true;
    });
    // Once the mirror holds the slow inventory the blocking thread waits on it; the ping must be
    // answered in the meantime, before the clouds.
    ASSERT_TRUE(eventually([&] { return server.arrived(support::lead_index_path(fetch::GFS, kNewest, 3)) > 0; }));
    auto ping = client->get(url("/ping"), core::CancelToken());
    EXPECT_FALSE(clouds_answered);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->body, "pong");
    ask.join();
    ASSERT_TRUE(clouds);
    EXPECT_EQ(clouds->status, 200);
    auto on_disk = state->sources.catalogue().lock()->message_path("gfs", "0p25", kNewest, 3, "TCDC", "entire atmosphere");
    ASSERT_TRUE(on_disk && *on_disk);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / (*on_disk)->shown()));
    auto info = event(logs, kOnDemandTarget, "the fields for display on demand");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->field("leads"), "[3]");
    EXPECT_EQ(info->field("fetched"), "4");

    // Clouds at 6 h, whose field answers 500: the error, and no new request for 120 s.
    const std::string idx6 = support::lead_index_path(fetch::GFS, kNewest, 6);
    server.always(idx6, Reply::with_status(500));
    auto failed = client->get(url("/clouds/6"), core::CancelToken());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(failed->body, "4 message(s) failed");
    size_t asked = server.count(idx6);
    steady_ms += 119'000;
    auto again = client->get(url("/clouds/6"), core::CancelToken());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);  // nothing asked: the field is looked up again and found missing
    EXPECT_EQ(server.count(idx6), asked);
    steady_ms += 1'000;
    auto later = client->get(url("/clouds/6"), core::CancelToken());
    ASSERT_TRUE(later);
    EXPECT_EQ(later->status, 500);
    EXPECT_GT(server.count(idx6), asked);
    api->stop();
}

}  // namespace
}  // namespace orvane::api::fetching
