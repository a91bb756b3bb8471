// The fetch status's setters, as the fetch loop, the land download and the plan settings drive them,
// and the two lists of GET /api/fetch.

#include "api/fetching/status.h"

#include <gtest/gtest.h>

#include "api/fetching/ondemand.h"

namespace orvane::api::fetching {
namespace {

using core::Instant;

// The tests call the setters of the fetch status directly, with no network or files, and read the
// result back through find() and the two lists. The status keeps one entry per name, "land" among
// them, and a setter makes the entry when it is missing. Within an entry the running download and
// the last error are separate: a failure can be noted while the download record stays. The land
// and plan setters are called through their sink interfaces.
const Instant kCycle = Instant::from_ymd_hms(2026, 12, 14, 6);
const Instant kNext = Instant::from_ymd_hms(2026, 12, 14, 12);
const Instant kSince = Instant::from_ymd_hms(2026, 12, 14, 9, 30);

TEST(FetchStatusSetters, ASetterOnAnEmptyMapMakesTheEntryWithItsDefaults) {
    FetchStatus status;
    status.set_last_check("gfs", kSince);
    ModelFetchState expected;
    expected.last_check = kSince;
    // Comparing the whole state also checks that no other field left its default.
    EXPECT_EQ(status.find("gfs"), expected);
    // Even a setter that then changes nothing leaves the entry made.
    status.land_loading("ecmwf-ifs");
    EXPECT_EQ(status.find("ecmwf-ifs"), ModelFetchState{});
}

TEST(FetchStatusSetters, BeginCycleResetsTheCountsOnlyForAnotherCycle) {
    FetchStatus status;
    status.cycle_progress("gfs", kCycle, 30, 209, false);
    status.display_progress("gfs", 12);
    // The same cycle again must keep the 30 leads already counted, or a repeated pass would make
    // the progress fall back to zero.
    status.begin_cycle("gfs", kCycle);
    auto same = status.find("gfs");
    EXPECT_EQ(same->leads, 30u);
    // Fills the count and sets the complete flag, so that the reset by the next cycle can be seen
    // in both.
    status.cycle_progress("gfs", kCycle, 209, 209, true);
    status.begin_cycle("gfs", kNext);
    auto next = status.find("gfs");
    EXPECT_EQ(next->cycle, kNext);
    EXPECT_EQ(next->leads, 0u);
    EXPECT_FALSE(next->complete);
    // expected and displayLeads stay.
    EXPECT_EQ(next->expected, 209u);
    EXPECT_EQ(next->display_leads, 12u);
}

TEST(FetchStatusSetters, ErrorsAndDownloadRecords) {
    FetchStatus status;
    status.pass_started(fetch::GFS, kCycle, kWhatWind, 12, kSince, 5u, 384u);
    // The context added last comes first in the text, so the message reads from the outer step to
    // the cause.
    status.set_error("gfs", core::Error("timed out").context("fetching f006").context("fetch pass"));
    auto e = status.find("gfs");
    EXPECT_EQ(e->last_error, "fetch pass: fetching f006: timed out");
    // set_error leaves the download record.
    ASSERT_TRUE(e->pass);
    // A new record starts with 0 of 12 done and 0 bytes.
    EXPECT_EQ(*e->pass, (Download{"gfs", kCycle, "wind", 0, 12, 0, kSince, 5u, 384u}));

    status.progress("gfs", fetch::DownloadProgress{"gfs", kCycle, "wind", 3, 12, 4'000'000, kSince, 6u, 384u});
    EXPECT_EQ(status.find("gfs")->pass, (Download{"gfs", kCycle, "wind", 3, 12, 4'000'000, kSince, 6u, 384u}));
    // Only what the record is doing changes. Without a running record the call has nothing to
    // change, as the first test shows.
    status.land_loading("gfs");
    EXPECT_EQ(status.find("gfs")->pass->what, "load");
    status.end_pass("gfs");
    EXPECT_FALSE(status.find("gfs")->pass);
    // The progress of the cycle clears the error.
    status.cycle_progress("gfs", kCycle, 10, 12, false);
    EXPECT_FALSE(status.find("gfs")->last_error);
}

TEST(FetchStatusSetters, TheLandEntry) {
    FetchStatus status;
    LandStatusSink& land = status;
    land.land_download_started(kSince);
    auto e = status.find("land");
    EXPECT_TRUE(e->enabled);
    // Land data belongs to no cycle and has no hours, so those fields stay empty. The total is 0
    // until a size is known.
    EXPECT_EQ(e->pass, (Download{"land", std::nullopt, "land", 0, 0, 0, kSince, std::nullopt, std::nullopt}));

    struct Case {
        uint64_t bytes;
        std::optional<uint64_t> total;
        uint64_t done, total_mb;
    };
    // Bytes are rounded to the nearest million: 1,499,999 gives 1, 1,500,000 gives 2 and 499,999
    // gives 0. The largest value must round up to 18,446,744,073,710; adding half a million before
    // dividing would overflow there and give 0.
    for (const Case& c : {Case{1'499'999, std::nullopt, 1, 0}, Case{1'500'000, 150'000'000, 2, 150},
                          Case{0, 499'999, 0, 0}, Case{UINT64_MAX, UINT64_MAX, 18'446'744'073'710, 18'446'744'073'710}}) {
        SCOPED_TRACE(c.bytes);
        land.land_progress(c.bytes, c.total, kSince);
        auto p = status.find("land")->pass;
        EXPECT_EQ(p->done, c.done);
        EXPECT_EQ(p->total, c.total_mb);
        // The byte count itself is kept unrounded.
        EXPECT_EQ(p->bytes, c.bytes);
    }
    land.land_loading();
    EXPECT_EQ(status.find("land")->pass->what, "load");
    land.land_failed(core::Error("404 Not Found").context("fetching land-f.bin"));
    e = status.find("land");
    EXPECT_FALSE(e->pass);
    EXPECT_EQ(e->last_error, "fetching land-f.bin: 404 Not Found");
    // A new try keeps the error until one succeeds.
    land.land_load_started(kSince);
    EXPECT_EQ(status.find("land")->pass->what, "load");
    EXPECT_TRUE(status.find("land")->last_error);
    land.land_finished();
    e = status.find("land");
    EXPECT_FALSE(e->pass);
    EXPECT_FALSE(e->last_error);
}

TEST(FetchStatusSetters, ThePlanSettingsEnableAndDisable) {
    FetchStatus status;
    PlanStatusSink& plan = status;
    // Gives the model a running record, so that disabling it below has something to end.
    status.pass_started(fetch::ECMWF_IFS, kCycle, kWhatDisplay, 4, kSince, std::nullopt, std::nullopt);
    ASSERT_TRUE(plan.model_enabled("ecmwf-ifs", 85));
    EXPECT_TRUE(status.find("ecmwf-ifs")->enabled);
    EXPECT_EQ(status.find("ecmwf-ifs")->expected, 85u);
    // Disabling ends the download record but keeps the entry itself.
    ASSERT_TRUE(plan.model_disabled("ecmwf-ifs"));
    auto e = status.find("ecmwf-ifs");
    EXPECT_FALSE(e->enabled);
    EXPECT_FALSE(e->pass);
    // The entry stays until the model's runs are deleted.
    status.remove("ecmwf-ifs");
    EXPECT_FALSE(status.find("ecmwf-ifs"));
}

TEST(FetchStatusLists, NameOrderAndTheOnDemandRecordLast) {
    FetchStatus status;
    status.pass_started(fetch::GFS, kCycle, kWhatWind, 10, kSince, 0u, 384u);
    status.pass_started(fetch::ECMWF_IFS, kCycle, kWhatDisplay, 4, kSince, std::nullopt, std::nullopt);
    static_cast<LandStatusSink&>(status).land_download_started(kSince);
    // This entry has no download record, so it must not appear in the list. The others were
    // started with gfs first, so the expected order comes from the names.
    status.set_last_check("aigfs", kSince);
    std::vector<std::string_view> names;
    for (const auto& d : fetch_status_downloads(status, nullptr)) names.push_back(d.model);
    EXPECT_EQ(names, (std::vector<std::string_view>{"ecmwf-ifs", "gfs", "land"}));

    static_cast<LandStatusSink&>(status).land_failed(core::Error("no host"));
    // The download of gfs is still recorded as running, yet its error is listed; models without an
    // error are left out.
    status.set_error("gfs", core::Error("fetch failed"));
    EXPECT_EQ(fetch_status_models(status),
              (std::vector<ModelError>{{"gfs", "fetch failed"}, {"land", "no host"}}));
}

}  // namespace
}  // namespace orvane::api::fetching
