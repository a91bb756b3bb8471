// The fetch loop's parts on a loopback mirror of real messages: the publication windows of GFS,
// a pass's downloads with the plan watch, retiring and deleting, and the loop thread's waits.

#include "api/fetching/loop.h"

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "api/fetching/pass.h"
#include "api/fetching/retire.h"
#include "api/fetching/status.h"
#include "tests/api/fetching/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/model_mirror/model_mirror.h"

namespace orvane::api::fetching {
namespace {

using core::Instant;
using support::WeatherServer;
using Reply = WeatherServer::Reply;
using testing::TestClock;
using namespace std::chrono_literals;

TEST(GfsIsPublishing, TheTwoWindows) {
    const Instant c06 = Instant::from_ymd_hms(2026, 12, 14, 6);
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
    FetchLoopSettings settings;
    settings.gfs_every_publishing = 60s;
    struct Case {
        const char* name;
        std::optional<Instant> cycle;
        bool complete;
        Instant now;
        bool publishing;
    };
    for (const Case& c : {
             Case{"12 UTC not yet due", c06, true, Instant::from_ymd_hms(2026, 12, 14, 15, 23, 59), false},
             Case{"12 UTC due", c06, true, Instant::from_ymd_hms(2026, 12, 14, 15, 24), true},
             Case{"no cycle yet, 12 UTC due", std::nullopt, false, Instant::from_ymd_hms(2026, 12, 14, 15, 24), true},
             Case{"own cycle still coming", c12, false, Instant::from_ymd_hms(2026, 12, 14, 18, 24, 59), true},
             Case{"own cycle's window over", c12, false, Instant::from_ymd_hms(2026, 12, 14, 18, 25), false},
             Case{"own cycle complete", c12, true, Instant::from_ymd_hms(2026, 12, 14, 16), false},
         }) {
        SCOPED_TRACE(c.name);
        FetchStatus status;
        status.enable("gfs", 209);
        if (c.cycle) status.cycle_progress("gfs", *c.cycle, 0, 209, c.complete);
        TestClock clock(c.now);
        EXPECT_EQ(gfs_is_publishing(status, settings, Clock{clock.fn(), {}}), c.publishing);
        EXPECT_EQ(status.find("gfs")->publishing, c.publishing);
    }
    // Never while GFS is out of the plan, or with no publishing interval.
    TestClock clock(Instant::from_ymd_hms(2026, 12, 14, 15, 30));
    FetchStatus status;
    status.with_entry("gfs", [](ModelFetchState& e) { e.publishing = true; });
    EXPECT_FALSE(gfs_is_publishing(status, settings, Clock{clock.fn(), {}}));
    status.enable("gfs", 209);
    EXPECT_FALSE(gfs_is_publishing(status, FetchLoopSettings{}, Clock{clock.fn(), {}}));
    EXPECT_FALSE(status.find("gfs")->publishing);
}

// What a pass and the loop ask of the cache of other models' runs.
struct RecordingOthers final : OtherRunsCache {
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string s) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(s));
    }
    void forget_idle() override { add("idle"); }
    void forget_stale(std::string_view model, Instant cycle, size_t leads, bool msl) override {
        add(fmt::format("stale {} {} {} {}", model, core::format_cycle(cycle), leads, msl));
    }
    void forget_before(std::string_view model, Instant cycle) override {
        add(fmt::format("before {} {}", model, core::format_cycle(cycle)));
    }
    void clear() override { add("clear"); }
};

class FetchParts : public ::testing::Test {
protected:
    void start(std::vector<std::string> models = {"gfs", "aigfs"}) {
        ApiConfig config = api::testing::quick_config(dir.path());
        config.fetch = true;
        config.display_on_demand = false;
        config.models = std::move(models);
        config.gfs_mirrors = {server.base_url()};
        FetchOptions options;
        options.clock.utc = clock.fn();
        options.clients = testing::loopback_clients(server);
        auto s = ApiState::create(config, options);
        ASSERT_TRUE(s) << s.error().to_string();
        api_start.emplace(std::move(*s));
        state = api_start->state;
        state->other_runs = &others;
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        catalogue.emplace(std::move(*c));
        settings = *api_start->settings;
    }
    fetch::Client client(const fetch::Model& model) {
        auto c = testing::loopback_clients(server)(model, {}, 1, 10s);
        EXPECT_TRUE(c) << c.error().to_string();
        return std::move(*c);
    }
    void publish(const fetch::Model& model, Instant cycle, const std::vector<uint32_t>& leads) {
        for (uint32_t lead : leads) {
            auto put = support::put_lead(server, model, cycle, lead, mirror);
            ASSERT_TRUE(put) << put.error().to_string();
        }
    }
    void remove_aigfs() {
        auto change = api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, "0-120/1,123-384/3", 3);
        ASSERT_TRUE(change) << change.error().to_string();
    }
    std::vector<uint32_t> aigfs_leads(size_t n) {
        auto all = fetch::AIGFS.leads(12);
        return {all.begin(), all.begin() + static_cast<long>(n)};
    }

    testing::TempDir dir;
    WeatherServer server;
    TestClock clock{Instant::from_ymd_hms(2026, 12, 14, 15, 30)};
    support::MirrorOptions mirror = [] {
        support::MirrorOptions o;
        o.keys = {"ugrd10", "vgrd10", "prmsl", "tmp2", "apcp"};
        o.packing = support::Packing::Simple;  // quick to write, and packs the dry hours' zero rain
        return o;
    }();
    RecordingOthers others;
    std::optional<ApiStart> api_start;
    std::shared_ptr<ApiState> state;
    std::optional<fetch::Catalogue> catalogue;
    FetchLoopSettings settings;
    core::log::Capture logs;
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
};

TEST_F(FetchParts, APublishingPassTakesTheFirstTwelveUnitsThenTheDisplayFields) {
    start();
    publish(fetch::AIGFS, c12, aigfs_leads(30));
    PassEnv env{state->fetch_context(), settings, *catalogue, {}};
    auto pass = fetch_model_pass(env, state->sources.plan(), fetch::AIGFS, client(fetch::AIGFS), true);
    ASSERT_TRUE(pass) << pass.error().to_string();
    auto fetching = testing::event(logs, kFetchTarget, "fetching the newest cycle");
    ASSERT_TRUE(fetching);
    EXPECT_EQ(fetching->field("model"), "aigfs");
    EXPECT_EQ(fetching->field("cycle"), "2026-12-14T12Z");
    EXPECT_EQ(fetching->field("units"), "12");
    EXPECT_EQ(fetching->field("quick"), "true");
    EXPECT_EQ(testing::event(logs, kFetchTarget, "fetch pass done")->field("fetched"), "36");
    auto display = testing::event(logs, kFetchTarget, "fetching the fields for display (clouds, rain, temperature, snow)");
    ASSERT_TRUE(display);
    EXPECT_EQ(display->field("units"), "12");
    // APCP is not published at lead 0.
    EXPECT_EQ(testing::event(logs, kFetchTarget, "display pass done")->field("fetched"), "23");

    auto e = state->fetch_status.find("aigfs");
    EXPECT_EQ(e->cycle, c12);
    EXPECT_EQ(e->leads, 12u);
    EXPECT_EQ(e->expected, 65u);
    EXPECT_FALSE(e->complete);
    EXPECT_EQ(e->display_leads, 12u);
    EXPECT_EQ(e->last_check, clock.now());
    EXPECT_FALSE(e->pass);
    EXPECT_EQ(others.calls, std::vector<std::string>{"stale aigfs 2026-12-14T12Z 12 true"});
}

TEST_F(FetchParts, AModelLeavingThePlanStopsItsDownloadMidTransfer) {
    start();
    publish(fetch::AIGFS, c12, aigfs_leads(20));
    for (uint32_t lead : aigfs_leads(20))
        server.always(support::lead_path(fetch::AIGFS, c12, lead), Reply::serve().after(20s));
    PassEnv env{state->fetch_context(), settings, *catalogue, {}};
    std::optional<core::Status> result;
    std::thread pass([&] {
        result = fetch_model_pass(env, state->sources.plan(), fetch::AIGFS, client(fetch::AIGFS), false);
    });
    ASSERT_TRUE(testing::eventually([&] {
        auto e = state->fetch_status.find("aigfs");
        return e && e->pass && e->pass->what == "wind";
    }));
    auto shown = state->fetch_status.find("aigfs")->pass;
    EXPECT_EQ(shown->total, 65u);  // every planned lead not on disk, published or not
    EXPECT_EQ(shown->to_hours, 384u);
    EXPECT_EQ(shown->hours, 0u);
    // Removed while the mirror holds one of its 20 s answers: the pass must end by its cancel (the
    // watch looks each second, a transfer notices within one more), with none of them answered.
    const auto leads = [&](auto of) {
        size_t n = 0;
        for (uint32_t lead : aigfs_leads(20)) n += of(support::lead_path(fetch::AIGFS, c12, lead));
        return n;
    };
    ASSERT_TRUE(testing::eventually([&] { return leads([&](const std::string& p) { return server.arrived(p); }) > 0; }));
    remove_aigfs();
    pass.join();
    EXPECT_EQ(leads([&](const std::string& p) { return server.count(p); }), 0u);
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().to_string(), "aigfs is no longer fetched: its download stopped");
    auto e = state->fetch_status.find("aigfs");
    EXPECT_FALSE(e->pass);
    EXPECT_FALSE(e->enabled);
    EXPECT_EQ(e->leads, 0u);
}

TEST_F(FetchParts, ADownloadOfAModelAlreadyOutOfThePlanEndsAtOnce) {
    start({"gfs"});
    PassEnv env{state->fetch_context(), settings, *catalogue, {}};
    fetch::Unit unit{&fetch::AIGFS, "0p25", c12, 0, {*fetch::Quantity::from_key("ugrd10")}};
    auto r = fetch_with_plan_watch(env, {unit}, fetch::AIGFS, kWhatDisplay, client(fetch::AIGFS), c12);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "aigfs is no longer fetched: its download stopped");
    EXPECT_TRUE(server.requests().empty());
    // A display download shows no hours.
    auto pass = state->fetch_status.find("aigfs")->pass;
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->what, "display");
    EXPECT_FALSE(pass->hours);
    EXPECT_FALSE(pass->to_hours);
}

TEST_F(FetchParts, OldCyclesRetiredByAge) {
    start();
    support::ArchiveOptions archive;
    archive.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
    Instant old = Instant::from_ymd_hms(2026, 12, 10, 6);
    Instant recent = Instant::from_ymd_hms(2026, 12, 14, 6);
    for (const fetch::Model* m : {&fetch::GFS, &fetch::ECMWF_IFS, &fetch::GDPS})
        for (Instant c : {old, recent}) ASSERT_TRUE(support::archive_run(dir.path(), *catalogue, *m, c, std::vector<uint32_t>{0, 3}, archive));
    auto cycles = [&](const fetch::Model& m) { return *catalogue->cycles(m.id, m.products[0]); };
    FetchContext context = state->fetch_context();
    fetch::FetchLoopPlan plan = state->sources.plan();

    plan.keep_days = 0;
    retire_runs(context, *catalogue, plan);
    EXPECT_EQ(cycles(fetch::ECMWF_IFS).size(), 2u);

    // keep_gfs keeps GFS whole; models the plan does not fetch lose old cycles all the same.
    plan.keep_days = 2;
    plan.keep_gfs = true;
    retire_runs(context, *catalogue, plan);
    EXPECT_EQ(cycles(fetch::GFS).size(), 2u);
    EXPECT_EQ(cycles(fetch::ECMWF_IFS), std::vector<Instant>{recent});
    EXPECT_EQ(cycles(fetch::GDPS), std::vector<Instant>{recent});
    auto let_go = testing::event(logs, kFetchTarget, "older cycles let go");
    ASSERT_TRUE(let_go);
    EXPECT_EQ(let_go->field("model"), "ecmwf-ifs");
    EXPECT_EQ(let_go->field("cycles"), "1");
    EXPECT_EQ(let_go->field("messages"), "6");
    EXPECT_EQ(let_go->field("keep_days"), "2");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / support::archive_file(fetch::ECMWF_IFS, old, 0, "UGRD")));

    // A clean-up stopped between a cycle's rows and its files left its folder: the next one removes it.
    const auto left = std::filesystem::path(support::archive_file(fetch::GDPS, old.plus_seconds(-86400), 0, "UGRD"));
    support::write_bytes(dir.path() / left, std::vector<uint8_t>{'G', 'R', 'I', 'B'});
    logs.clear();
    retire_runs(context, *catalogue, plan);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / left.parent_path().parent_path()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / support::archive_file(fetch::GDPS, recent, 0, "UGRD")));
    auto removed = testing::event(logs, kFetchTarget, "older cycle folders that the catalogue no longer knew removed");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->field("model"), "gdps");
    EXPECT_EQ(removed->field("folders"), "1");

    // A GFS run still held keeps its cycle, however old.
    plan.keep_gfs = false;
    {
        auto files = wind::catalogued_run_files(dir.path(), *catalogue, fetch::GFS, old);
        ASSERT_TRUE(files) << files.error().to_string();
        auto loaded = wind::load_run_from_files(*files);
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        state->sources.runs().write()->insert(std::move(*loaded));
    }
    logs.clear();
    retire_runs(context, *catalogue, plan);
    EXPECT_EQ(cycles(fetch::GFS).size(), 2u);
    // Nothing deleted, nothing logged.
    EXPECT_FALSE(testing::event(logs, kFetchTarget, "older cycles let go"));
    state->sources.runs().write()->remove(old);
    retire_runs(context, *catalogue, plan);
    EXPECT_EQ(cycles(fetch::GFS), std::vector<Instant>{recent});
}

TEST_F(FetchParts, LeadsThatDoNotDecodeAtStartAreDroppedThenFetchedAgain) {
    // The newest run in the archive, on the mirror's grid, two of its files damaged as a power cut
    // before the data reached the disk leaves them.
    mirror.keys = {"ugrd10", "vgrd10", "prmsl"};
    support::ArchiveOptions archive;
    archive.grid = mirror.grid;
    const std::vector<uint32_t> leads = {0, 1, 2, 3, 4, 5, 6};
    {
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        ASSERT_TRUE(support::archive_run(dir.path(), *c, fetch::GFS, c12, leads, archive));
    }
    std::filesystem::resize_file(dir.path() / support::archive_file(fetch::GFS, c12, 3, "UGRD"), 0);
    const auto cut = dir.path() / support::archive_file(fetch::GFS, c12, 5, "VGRD");
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    publish(fetch::GFS, c12, leads);

    // The start loads the run without them, and says so where the fetch status shows errors.
    start({"gfs"});
    wind::RunHandle at_start = state->sources.runs_snapshot().get(c12);
    ASSERT_TRUE(at_start);
    EXPECT_EQ(at_start->leads(), (std::vector<uint32_t>{0, 1, 2, 4, 6}));
    auto errors = fetch_status_models(state->fetch_status);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].model, "gfs");
    EXPECT_TRUE(errors[0].error.starts_with(
        "gfs 2026-12-14T12Z: a lead that does not decode is dropped, to be fetched again: lead 5 VGRD: decoding "))
        << errors[0].error;

    // The next pass asks the mirror for those two leads only, and the run is whole again.
    PassEnv env{state->fetch_context(), settings, *catalogue, {}};
    auto pass = fetch_model_pass(env, state->sources.plan(), fetch::GFS, client(fetch::GFS), false);
    ASSERT_TRUE(pass) << pass.error().to_string();
    for (uint32_t lead : leads)
        EXPECT_EQ(server.count(support::lead_path(fetch::GFS, c12, lead)), lead == 3 || lead == 5 ? 1u : 0u) << lead;
    EXPECT_EQ(state->sources.runs_snapshot().get(c12)->leads(), leads);
    EXPECT_TRUE(fetch_status_models(state->fetch_status).empty());
}

// A mirror whose bytes for a range are another message than the one asked for: the range of UGRD
// given as VGRD's and VGRD's as UGRD's in lead 3's inventory, and lead 12's file served as lead 9's.
// Each such message fails as a download that did not come (nothing of it stored, no row), the run
// stops at the first lead it lacks, and the next pass asks for those messages again.
TEST_F(FetchParts, AMessageThatIsNotTheOneAskedForIsNotStoredAndIsFetchedAgain) {
    mirror.keys = {"ugrd10", "vgrd10", "prmsl"};
    const std::vector<uint32_t> leads = {0, 3, 6, 9, 12};
    publish(fetch::GFS, c12, leads);
    auto lead3 = support::lead_file(fetch::GFS, c12, 3, mirror);
    auto lead12 = support::lead_file(fetch::GFS, c12, 12, mirror);
    ASSERT_TRUE(lead3 && lead12);
    std::string swapped = lead3->index;
    for (auto [from, to] : {std::pair{":UGRD:", ":U:"}, std::pair{":VGRD:", ":UGRD:"}, std::pair{":U:", ":VGRD:"}})
        for (size_t at = swapped.find(from); at != std::string::npos; at = swapped.find(from, at + 1))
            swapped.replace(at, std::string_view(from).size(), to);
    server.put(lead3->index_path, swapped);
    std::string as_nine = lead12->index;
    for (size_t at = as_nine.find(":12 hour fcst:"); at != std::string::npos; at = as_nine.find(":12 hour fcst:", at + 1))
        as_nine.replace(at, 14, ":9 hour fcst:");
    server.put(support::lead_path(fetch::GFS, c12, 9), lead12->bytes);
    server.put(support::lead_index_path(fetch::GFS, c12, 9), as_nine);

    start({"gfs"});
    PassEnv env{state->fetch_context(), settings, *catalogue, {}};
    ASSERT_TRUE(fetch_model_pass(env, state->sources.plan(), fetch::GFS, client(fetch::GFS), false));
    auto file = [&](uint32_t lead, std::string_view variable) {
        return dir.path() / support::archive_file(fetch::GFS, c12, lead, variable);
    };
    for (auto [lead, variable] : {std::pair{3u, "UGRD"}, {3u, "VGRD"}, {9u, "UGRD"}, {9u, "VGRD"}, {9u, "PRMSL"}})
        EXPECT_FALSE(std::filesystem::exists(file(lead, variable))) << lead << " " << variable;
    EXPECT_TRUE(std::filesystem::exists(file(3, "PRMSL")));
    auto rows = catalogue->leads_of_cycle("gfs", "0p25", c12);
    ASSERT_TRUE(rows);
    std::vector<std::pair<uint32_t, std::vector<std::string>>> expected = {
        {0, {"PRMSL", "UGRD", "VGRD"}}, {3, {"PRMSL"}}, {6, {"PRMSL", "UGRD", "VGRD"}}, {12, {"PRMSL", "UGRD", "VGRD"}}};
    EXPECT_EQ(*rows, expected);
    EXPECT_EQ(state->sources.runs_snapshot().get(c12)->leads(), std::vector<uint32_t>{0});
    std::vector<std::string> failed;
    for (const auto& e : logs.events_of("zel_fetch::fetch"))
        if (e.message == "message failed" && e.field("error")->find("not the message asked for") != std::string::npos)
            failed.push_back(*e.field("error"));
    ASSERT_EQ(failed.size(), 5u);
    EXPECT_EQ(failed[0], "gfs 2026-12-14T12Z 0p25 f003 UGRD from local: not the message asked for: the message holds VGRD, not UGRD");
    EXPECT_EQ(failed[1], "gfs 2026-12-14T12Z 0p25 f003 VGRD from local: not the message asked for: the message holds UGRD, not VGRD");
    EXPECT_EQ(failed[2], "gfs 2026-12-14T12Z 0p25 f009 UGRD from local: not the message asked for: the message is of lead 12 h, not 9 h");

    // The mirror mended: the next pass asks for those five messages only, and the run is whole.
    publish(fetch::GFS, c12, {3, 9});
    server.clear_requests();
    ASSERT_TRUE(fetch_model_pass(env, state->sources.plan(), fetch::GFS, client(fetch::GFS), false));
    const std::map<uint32_t, size_t> asked = {{0, 0}, {3, 2}, {6, 0}, {9, 3}, {12, 0}};
    for (auto [lead, ranges] : asked)
        EXPECT_EQ(server.count(support::lead_path(fetch::GFS, c12, lead)), ranges) << lead;
    EXPECT_EQ(state->sources.runs_snapshot().get(c12)->leads(), leads);
}

TEST_F(FetchParts, AModelTakenOutOfThePlanLosesItsData) {
    start();
    support::ArchiveOptions archive;
    archive.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
    Instant recent = Instant::from_ymd_hms(2026, 12, 14, 6);
    ASSERT_TRUE(support::archive_run(dir.path(), *catalogue, fetch::AIGFS, recent, std::vector<uint32_t>{0, 6}, archive));
    ASSERT_TRUE(support::archive_run(dir.path(), *catalogue, fetch::GFS, recent, std::vector<uint32_t>{0, 6}, archive));
    state->fetch_status.set_last_check("aigfs", recent);
    FetchContext context = state->fetch_context();

    // Taken out and put back before the round: kept.
    remove_aigfs();
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs", "aigfs"}, "0-120/1,123-384/3", 3));
    delete_unfetched_models(context, *catalogue);
    EXPECT_EQ(catalogue->cycles("aigfs", "0p25")->size(), 1u);

    remove_aigfs();
    delete_unfetched_models(context, *catalogue);
    EXPECT_TRUE(catalogue->cycles("aigfs", "0p25")->empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "archive" / "aigfs"));
    EXPECT_FALSE(state->fetch_status.find("aigfs"));
    EXPECT_TRUE(state->sources.plan().retired_models.empty());
    auto deleted = testing::event(logs, kFetchTarget, "a model no longer fetched: its runs deleted");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->field("model"), "aigfs");
    EXPECT_EQ(deleted->field("cycles"), "1");
    EXPECT_EQ(others.calls.back(), "before aigfs 2026-12-15T15Z");
    EXPECT_EQ(catalogue->cycles("gfs", "0p25")->size(), 1u);

    // A folder that still holds a file not in the catalogue stays; the entry goes, and a second
    // deletion logs its line even with nothing deleted.
    ASSERT_TRUE(support::archive_run(dir.path(), *catalogue, fetch::AIGFS, recent, std::vector<uint32_t>{0}, archive));
    support::write_bytes(dir.path() / "archive" / "aigfs" / "0p25" / "stray.txt", std::vector<uint8_t>{'x'});
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs", "aigfs"}, "0-120/1,123-384/3", 3));
    remove_aigfs();
    logs.clear();
    delete_unfetched_models(context, *catalogue);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "archive" / "aigfs" / "0p25" / "stray.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "archive" / "aigfs" / "0p25" / "20261214"));
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs", "aigfs"}, "0-120/1,123-384/3", 3));
    remove_aigfs();
    logs.clear();
    delete_unfetched_models(context, *catalogue);
    EXPECT_EQ(testing::event(logs, kFetchTarget, "a model no longer fetched: its runs deleted")->field("cycles"), "0");
}

class LoopThread : public FetchParts {
protected:
    // The 12 UTC cycle's lead-0 inventory: the first thing each GFS pass asks for.
    size_t probes() const { return server.count(support::lead_index_path(fetch::GFS, c12, 0)); }
    // The loop sits in the wait after a round (of the hour it is given): nothing more comes before a
    // plan change or that hour.
    bool waits_its_hour() const {
        auto until = state->sources.plan_changed().waiting_until();
        return until && *until - std::chrono::steady_clock::now() > 30min;
    }
    void run_loop(std::chrono::milliseconds every, std::chrono::milliseconds publishing) {
        api_start->settings->every = every;
        api_start->settings->gfs_every_publishing = publishing;
        auto started = start_fetch_loop(*api_start);
        ASSERT_TRUE(started) << started.error().to_string();
    }
};

TEST_F(LoopThread, APlanChangeEndsTheWaitAtOnce) {
    start({"gfs"});
    run_loop(1h, 0ms);
    ASSERT_TRUE(testing::eventually([&] { return probes() == 1; }));
    auto begun = testing::event(logs, kFetchTarget, "fetch loop: each model's newest cycle, a GFS run loaded as its leads come in");
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->field("models"), "gfs");
    EXPECT_EQ(begun->field("gfs_leads"), "209");
    EXPECT_EQ(begun->field("every_s"), "3600");
    EXPECT_EQ(begun->field("gfs_every_publishing_s"), "0");
    EXPECT_EQ(begun->field("gfs_mirrors"), server.base_url());
    EXPECT_EQ(begun->field("keep_days"), "3");
    EXPECT_EQ(begun->field("keep_gfs"), "true");
    EXPECT_EQ(state->fetch_status.find("gfs")->expected, 209u);
    EXPECT_TRUE(state->fetch_status.find("gfs")->enabled);
    // The round is over: the loop waits its hour, with GFS not publishing.
    ASSERT_TRUE(testing::eventually([&] { return others.calls.size() == 1; }));
    ASSERT_TRUE(testing::eventually([&] { return waits_its_hour(); }));
    EXPECT_EQ(probes(), 1u);

    // The next round comes within eventually's limit, not after the loop's hour.
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, "0-12/1", 3));
    ASSERT_TRUE(testing::eventually([&] { return probes() == 2; }));

    // Two changes during one round: one extra round, not two. The round's first probe is held for
    // 1.5 s; the changes come while it waits.
    server.script(support::lead_index_path(fetch::GFS, c12, 0), {Reply::serve().after(1500ms)});
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, "0-12/1", 3));
    ASSERT_TRUE(testing::eventually([&] { return server.arrived(support::lead_index_path(fetch::GFS, c12, 0)) == 3; }));
    EXPECT_EQ(probes(), 2u);  // the third round's probe is held, not answered yet
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, "0-12/1", 3));
    ASSERT_TRUE(api::apply_fetch_settings(*state, std::vector<std::string>{"gfs"}, "0-12/1", 3));
    ASSERT_TRUE(testing::eventually([&] { return probes() >= 4; }));
    // A second round for the second change would have begun before the loop waits again.
    ASSERT_TRUE(testing::eventually([&] { return waits_its_hour(); }));
    EXPECT_EQ(probes(), 4u);

    // A second start starts nothing.
    ASSERT_TRUE(start_fetch_loop(*api_start));
}

TEST_F(LoopThread, WhileGfsPublishesAGfsPassFollowsEachShortWait) {
    start({"gfs"});
    run_loop(1h, 100ms);
    // Nothing published yet, and 12 UTC is due: the loop looks again and again.
    ASSERT_TRUE(testing::eventually([&] { return probes() >= 4; }, 5s));
    EXPECT_TRUE(state->fetch_status.find("gfs")->publishing);
    // Still within the first round's wait: one round's idle runs dropped.
    EXPECT_EQ(others.calls, std::vector<std::string>{"idle"});
}

TEST_F(LoopThread, ACatalogueThatCannotOpenStopsTheLoopWithEachModelsError) {
    start({"gfs", "aigfs"});
    catalogue.reset();
    std::filesystem::remove(dir.path() / "catalogue.sqlite3");
    std::filesystem::create_directory(dir.path() / "catalogue.sqlite3");
    run_loop(1h, 0ms);
    ASSERT_TRUE(testing::eventually([&] { return state->fetch_status.errors().size() == 2; }));
    auto errors = state->fetch_status.errors();
    EXPECT_EQ(errors[0].model, "aigfs");
    EXPECT_EQ(errors[1].model, "gfs");
    EXPECT_EQ(errors[0].error, errors[1].error);
    EXPECT_EQ(testing::messages(logs, kFetchTarget), std::vector<std::string>{"the fetch loop cannot start"});
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orvane::api::fetching
