// The on-demand fetches of display fields against a loopback GFS mirror of real messages (a download
// is checked for what it holds before it is stored: framed fakes would be refused).

#include "api/fetching/ondemand.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "fetch/catalogue.h"
#include "tests/api/fixtures.h"
#include "tests/support/model_mirror/model_mirror.h"

namespace orvane::api::fetching {
namespace {

using core::Instant;
using support::WeatherServer;
using Reply = WeatherServer::Reply;
using namespace std::chrono_literals;

// The tests run the on-demand fetcher against a loopback server that holds five GFS leads, and
// judge it from outside: by the requests the server counted, the entries in the catalogue, the log
// events and the returned status. The fixture builds the fetcher through start(), which reads the
// fixture's settings at that moment, so a test that changes the waiting time must do so first. A
// settable clock stands in for the steady clock, so the 120 s hold-off after a failure is tested
// without waiting. Clearing the logs and requests between two steps makes the later counts belong
// to the second step alone.
const Instant kCycle = Instant::from_ymd_hms(2026, 12, 14, 6);

// A monotonic clock the test moves.
struct ManualSteady {
    // The counter is shared so that the function from fn() owns it too: a clock already handed to
    // the fetcher sees each later advance(), and stays valid even if this struct goes first. It is
    // atomic because another thread may read it while the test moves it.
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1'000'000);
    std::function<std::chrono::steady_clock::time_point()> fn() const {
        auto p = ms;
        return [p] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(p->load())); };
    }
    void advance(std::chrono::milliseconds d) const { *ms += d.count(); }
};


// Each test gets its own directory, server and clock. The OnDemand object is a local of the test
// body, so it is destroyed before the members its client factory reaches through this.
class OnDemandTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (uint32_t lead : {0u, 3u, 6u, 9u, 12u}) {
            auto put = support::put_lead(server, fetch::GFS, kCycle, lead, mirror);
            ASSERT_TRUE(put) << put.error().to_string();
        }
    }
    FetchOptions options() {
        FetchOptions o;
        o.clock.steady = steady.fn();
        // Notes what the client was asked for, then swaps the mirrors for the loopback one. The
        // note is thus the one trace of the mirror really chosen, for example "gfs aws 2 30000"
        // for two attempts and 30,000 ms. The tests read built after a waiting request has
        // returned.
        o.clients = [this](const fetch::Model& model, std::vector<fetch::Mirror> mirrors, uint32_t attempts,
                           std::chrono::milliseconds timeout) {
            built.push_back(fmt::format("{} {} {} {}", model.id, mirrors.empty() ? "" : mirrors[0].name, attempts,
                                        timeout.count()));
            // Every model on the loopback mirror, without real waits between attempts.
            auto local = model.mirror_by_name(server.base_url());
            return fetch::Client::create({*local}, attempts, timeout,
                                         [](const core::CancelToken&, std::chrono::nanoseconds) { return false; });
        };
        // Copied here, so changing wait after start() has no effect on the running fetcher.
        o.ondemand_wait = wait;
        return o;
    }
    // An empty path means the catalogue in the test's directory, the one catalogued() reads. The
    // check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<OnDemand> start(std::filesystem::path catalogue_path = {}) {
        auto gfs = fetch::GFS.mirror_by_name("aws");
        auto od = OnDemand::start(OnDemandConfig{
            dir.path(), catalogue_path.empty() ? dir.path() / "catalogue.sqlite3" : catalogue_path, {*gfs}, 2, options()});
        EXPECT_TRUE(od) << od.error().to_string();
        return std::move(*od);
    }
    size_t index_requests(uint32_t lead) const { return server.count(support::lead_index_path(fetch::GFS, kCycle, lead)); }
    std::vector<core::log::Event> events() const { return logs.events_of(kOnDemandTarget); }
    // Opens the catalogue file anew and counts the leads that list the parameter, so it sees what
    // was really recorded: TCDC at leads 3 and 6 gives 2.
    uint64_t catalogued(std::string_view param) {
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        uint64_t n = 0;
        auto leads = c->leads_of_cycle("gfs", "0p25", kCycle);
        for (const auto& [lead, vars] : *leads)
            n += std::count(vars.begin(), vars.end(), param);
        return n;
    }

    testing::TempDir dir;
    WeatherServer server;
    support::MirrorOptions mirror;
    ManualSteady steady;
    std::chrono::milliseconds wait{60s};
    std::vector<std::string> built;
    core::log::Capture logs;
};

TEST_F(OnDemandTest, DownloadsTheDisplayFieldsAndRecordsThemBeforeItAnswers) {
    auto od = start();
    std::vector<uint32_t> leads = {3, 6, 3};
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
    // Four display fields at two leads (the repeated lead fetched once), nothing else.
    EXPECT_EQ(catalogued("TCDC"), 2u);
    EXPECT_EQ(catalogued("TMP"), 2u);
    EXPECT_EQ(catalogued("UGRD"), 0u);
    EXPECT_EQ(index_requests(3), 1u);
    auto info = events();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].message, "the fields for display on demand");
    EXPECT_EQ(info[0].field("model"), "gfs");
    EXPECT_EQ(info[0].field("cycle"), "2026-12-14T06Z");
    // The event keeps the list as it was asked, repeat included, while the counts below follow the
    // distinct leads: 2 leads with 4 fields each make 8 fetched.
    EXPECT_EQ(info[0].field("leads"), "[3, 6, 3]");
    EXPECT_EQ(info[0].field("fetched"), "8");
    EXPECT_EQ(info[0].field("failed"), "0");
    EXPECT_EQ(info[0].field("mb"), "0.0");
    // GFS on the configured GFS mirrors, with the worker's attempts and time-out.
    EXPECT_EQ(built, std::vector<std::string>{"gfs aws 2 30000"});

    // Asked again: everything is stored, so no download and no event.
    logs.clear();
    // Both records are emptied, so anything found below could only come from the second request.
    server.clear_requests();
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(events().empty());
    // An empty list asks nothing.
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, std::vector<uint32_t>{}));
}

TEST_F(OnDemandTest, ProgressIsShownFromThreeUnits) {
    // The delay keeps each download running long enough for the 5 ms polling below to catch its
    // steps.
    server.slow_all(150ms);
    auto od = start();
    // A unit is a lead, not a message: two leads bring eight messages and still show nothing,
    // while three leads show a record with a total of 3.
    for (auto [leads, shown] : {std::pair{std::vector<uint32_t>{0, 3}, false}, std::pair{std::vector<uint32_t>{6, 9, 12}, true}}) {
        SCOPED_TRACE(leads.size());
        std::atomic<bool> done{false};
        std::vector<Download> seen;
        std::thread ask([&] {
            EXPECT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
            done = true;
        });
        while (!done) {
            // Stores a state only when it differs from the last one, so seen becomes the sequence
            // of steps rather than one entry per poll.
            if (auto d = od->status(); d && (seen.empty() || !(seen.back() == *d))) seen.push_back(*d);
            std::this_thread::sleep_for(5ms);
        }
        ask.join();
        // The record must be gone by the time the waiting caller has its answer.
        EXPECT_EQ(od->status(), std::nullopt);
        if (!shown) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_FALSE(seen.empty());
        for (const auto& d : seen) {
            EXPECT_EQ(d.what, "display");
            EXPECT_EQ(d.model, "gfs");
            EXPECT_EQ(d.total, 3u);
            EXPECT_EQ(d.cycle, kCycle);
            EXPECT_FALSE(d.hours);
        }
        EXPECT_EQ(seen.front().done, 0u);
        // The bound is 2 and not 3 because the polling can miss a last step that is quickly
        // followed by the record's removal.
        EXPECT_GE(seen.back().done, 2u);
        // The running record is listed after the fetch status's own.
    }
}

TEST_F(OnDemandTest, AFailedLeadIsNotAskedForAgainFor120Seconds) {
    auto od = start();
    // Only the index fails, but without it none of the lead's four messages can be located, so all
    // four count as failed.
    server.always(support::lead_index_path(fetch::GFS, kCycle, 3), Reply::with_status(500));
    std::vector<uint32_t> leads = {3};
    auto r = od->request_and_wait(fetch::GFS, kCycle, leads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "4 message(s) failed");
    auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].field("fetched"), "0");
    EXPECT_EQ(ev[0].field("failed"), "4");
    EXPECT_EQ(ev[1].level, core::log::Level::Warn);
    EXPECT_EQ(ev[1].message, "the fields for display on demand: 4 message(s) failed");
    EXPECT_EQ(ev[1].field("leads"), "[3]");
    // Taken as a baseline instead of a fixed number, since a failing index may be tried more than
    // once.
    size_t asked = index_requests(3);

    // Within 120 s: answered at once, nothing queued.
    steady.advance(119'900ms);
    // A held-back lead counts as answered, so this succeeds although lead 3 is still not stored. A
    // caller cannot take success as proof that the fields are there.
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
    od->request(fetch::GFS, kCycle, leads);
    std::vector<uint32_t> three = {0, 3, 6};
    // Leads 0 and 6 were never fetched and are listed; lead 3 is left out because of its recent
    // failure.
    EXPECT_EQ(od->missing(fetch::GFS, kCycle, three), (std::vector<uint32_t>{0, 6}));
    EXPECT_EQ(index_requests(3), asked);
    // Another cycle's lead 3 is another key.
    EXPECT_EQ(od->missing(fetch::GFS, kCycle.plus_seconds(6 * 3600), leads), leads);

    // From 120 s on it is asked for again.
    steady.advance(100ms);
    // The clock now stands at exactly 119,900 + 100 = 120,000 ms after the failure, so the
    // hold-off ends at 120 s itself and not just after it.
    EXPECT_EQ(od->missing(fetch::GFS, kCycle, leads), leads);
    EXPECT_FALSE(od->request_and_wait(fetch::GFS, kCycle, leads));
    EXPECT_GT(index_requests(3), asked);
}

TEST_F(OnDemandTest, SomeMessagesFetchedIsSuccess) {
    // The file holds no CSNOW: three of four messages come.
    mirror.keys = {"ugrd10", "vgrd10", "prmsl", "tcdc", "prate", "tmp2"};
    ASSERT_TRUE(support::put_lead(server, fetch::GFS, kCycle, 3, mirror));
    auto od = start();
    std::vector<uint32_t> leads = {3};
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
    // The lead stays missing because one field is not stored. The clock has not moved, so a partly
    // fetched lead is not held back as a wholly failed one is.
    EXPECT_EQ(od->missing(fetch::GFS, kCycle, leads), leads);
}

TEST_F(OnDemandTest, EachModelsClientIsBuiltOnceOnItsOwnMirrors) {
    support::MirrorOptions display;
    display.keys = {"tcdc", "tmp2", "apcp", "asnow"};
    display.packing = support::Packing::Simple;  // packs the snow's zeros
    auto ifs = support::put_lead(server, fetch::ECMWF_IFS, kCycle, 3, display);
    ASSERT_TRUE(ifs) << ifs.error().to_string();
    auto od = start();
    std::vector<uint32_t> leads = {3};
    // The fetcher was configured with a GFS mirror only, yet the note for this model names
    // "ecmwf": other models use their own mirrors.
    ASSERT_TRUE(od->request_and_wait(fetch::ECMWF_IFS, kCycle, leads));
    ASSERT_TRUE(od->request_and_wait(fetch::GFS, kCycle, leads));
    std::vector<uint32_t> zero = {0};
    // A third request, for a model already served, must add no third entry to built.
    ASSERT_TRUE(od->request_and_wait(fetch::ECMWF_IFS, kCycle, zero));
    EXPECT_EQ(built, (std::vector<std::string>{"ecmwf-ifs ecmwf 2 30000", "gfs aws 2 30000"}));
}

TEST_F(OnDemandTest, ASlowAnswerTimesOutButTheRequestIsStillServed) {
    // Shorter than the 1,500 ms the index takes below, so the caller gives up while the download
    // is still under way. It must be set before start().
    wait = 1s;
    server.script(support::lead_index_path(fetch::GFS, kCycle, 6), {Reply::serve().after(1500ms)});
    auto od = start();
    std::vector<uint32_t> leads = {6};
    auto r = od->request_and_wait(fetch::GFS, kCycle, leads);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "the fields for display of gfs were not fetched within 1 s");
    // Polls for up to 200 × 50 ms = 10 s and leaves early once the entry is there, so a slow
    // machine does not fail the test.
    for (int i = 0; i < 200 && catalogued("TCDC") == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(catalogued("TCDC"), 1u);
}

TEST_F(OnDemandTest, ACatalogueThatCannotOpenStopsTheFetches) {
    // A directory where the catalogue's file would be.
    std::filesystem::create_directories(dir.path() / "blocked" / "catalogue.sqlite3");
    // Starting succeeds even so: the failure to open shows in later requests and in one warning.
    auto od = start(dir.path() / "blocked" / "catalogue.sqlite3");
    std::vector<uint32_t> leads = {3};
    // The first answer may come from the queue's closing, the next ones from the closed queue.
    for (int i = 0; i < 2; ++i) {
        auto r = od->request_and_wait(fetch::GFS, kCycle, leads);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "the on-demand fetches have stopped");
    }
    // The form that does not wait has no status to return, so on a closed queue it must simply
    // come back. It adds no second warning to the one checked next.
    od->request(fetch::GFS, kCycle, leads);
    auto warn = events();
    ASSERT_EQ(warn.size(), 1u);
    EXPECT_EQ(warn[0].message, "the on-demand fetches cannot start");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OnDemandTest, TheOnDemandRecordIsListedAfterTheFetchStatus) {
    server.slow_all(300ms);
    auto od = start();
    FetchStatus status;
    status.pass_started(fetch::GFS, kCycle, kWhatWind, 3, kCycle, 0u, 12u);
    std::vector<uint32_t> leads = {0, 3, 6, 9};
    // Does not wait, so the record can be watched from this thread. Four leads are enough for it
    // to be shown.
    od->request(fetch::GFS, kCycle, leads);
    std::vector<Download> passes;
    // Both records are needed at once, so the loop asks for up to 400 × 5 ms = 2 s until the list
    // has two.
    for (int i = 0; i < 400 && passes.size() < 2; ++i) {
        passes = fetch_status_downloads(status, od.get());
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].what, "wind");
    EXPECT_EQ(passes[1].what, "display");
    EXPECT_EQ(fetch_status_downloads(status, nullptr).size(), 1u);
}

}  // namespace
}  // namespace orvane::api::fetching
