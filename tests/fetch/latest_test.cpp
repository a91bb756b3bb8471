/*
 * Tests the search for the newest model cycle already published on a mirror. Starting from a given
 * time, the search asks the server about up to three candidate cycles, newest first, and stops at
 * the first one found. The tests set the server's replies per path, then check the returned cycle,
 * the exact requests and the logged warnings. They separate a cycle that is not published yet from
 * a check that failed.
 */
#include "fetch/latest.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "fetch/plan.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::fetch {
namespace {

using core::Instant;
using support::WeatherServer;
using Reply = WeatherServer::Reply;
using namespace std::chrono_literals;

// Builds the forecast-hour-0 unit whose path the search is expected to request. It uses the
// model's first product, which has to be the one the tests pass to the search, or the paths would
// differ. The unit keeps a pointer to the model.
Unit lead_zero(const Model& model, Instant cycle) { return Unit{&model, std::string(model.products[0]), cycle, 0, {}}; }
std::string gfs_idx(Instant cycle) { return *GFS.index_path(lead_zero(GFS, cycle)); }
// This model stores each field in its own file, so the path needs a parameter name; the tests
// expect ugrd10 to be the field probed.
std::string gdps_u(Instant cycle) { return GDPS.path(lead_zero(GDPS, cycle), GDPS.variable("ugrd10")->param); }

class NewestPublished : public ::testing::Test {
protected:
    // EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a
    // value.
    Client client(const Model& model) {
        auto mirror = model.mirror_by_name(server.base_url());
        EXPECT_TRUE(mirror);
        // One attempt, so that a failing answer is not retried with a real wait.
        auto c = Client::create({*mirror}, 1, 10s);
        EXPECT_TRUE(c) << c.error().to_string();
        return std::move(*c);
    }
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.path);
        return out;
    }
    // Counts by the exact target string. If the target changed, the checks for 0 would still pass;
    // the test that expects one event guards against that.
    size_t warnings() const { return capture.events_of("zel_fetch::latest").size(); }

    WeatherServer server;
    core::log::Capture capture;
    // At 14:05 the newest six-hourly cycle is 12 UTC, so the candidates are 12, 06 and 00 UTC.
    const Instant now = Instant::from_ymd_hms(2026, 12, 14, 14, 5);
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
    const Instant c06 = Instant::from_ymd_hms(2026, 12, 14, 6);
    const Instant c00 = Instant::from_ymd_hms(2026, 12, 14, 0);
};

TEST_F(NewestPublished, StepsBackOneCycleAtATimeToThePublishedOne) {
    server.put(gfs_idx(c06), "1:0:d=2026121406:UGRD:10 m above ground:anl:\n");
    auto r = newest_published_cycle(client(GFS), GFS, "0p25", now);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, c06);
    // The exact list also shows that 00 UTC is not asked about once 06 UTC is found.
    EXPECT_EQ(asked(), (std::vector<std::string>{gfs_idx(c12), gfs_idx(c06)}));
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(NewestPublished, ThreeUnpublishedCandidatesGiveNoneWithoutAWord) {
    auto r = newest_published_cycle(client(GFS), GFS, "0p25", now);
    ASSERT_TRUE(r) << r.error().to_string();
    // Finding nothing is a success holding an empty optional, not an error.
    EXPECT_EQ(*r, std::nullopt);
    EXPECT_EQ(asked(), (std::vector<std::string>{gfs_idx(c12), gfs_idx(c06), gfs_idx(c00)}));
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(NewestPublished, AFailedNewerCheckIsLoggedWhenAnOlderCycleIsPublished) {
    server.always(gfs_idx(c12), Reply::with_status(500));
    // The content is not a valid idx line, yet the cycle counts as published: the search does not
    // need it to parse.
    server.put(gfs_idx(c06), "inventory");
    auto r = newest_published_cycle(client(GFS), GFS, "0p25", now);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, c06);
    auto events = capture.events_of("zel_fetch::latest");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "a newer cycle could not be checked: working on 2026-12-14T06Z");
    EXPECT_EQ(events[0].field("model"), "gfs");
    EXPECT_NE(events[0].field("error")->find("500"), std::string::npos) << *events[0].field("error");
}

TEST_F(NewestPublished, TheFirstFailureIsTheResultWhenNothingIsPublished) {
    struct Case {
        const char* name;
        std::vector<int> statuses;  // per candidate, 404 for not published
        size_t failing;             // the candidate whose error is expected
    };
    for (const Case& c : {Case{"all three fail", {500, 502, 503}, 0}, Case{"only the oldest fails", {404, 404, 500}, 2}}) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        Instant cycles[] = {c12, c06, c00};
        // Replies stay set between cases, so each round sets one for all three candidates.
        for (size_t i = 0; i < 3; ++i) server.always(gfs_idx(cycles[i]), Reply::with_status(c.statuses[i]));
        auto r = newest_published_cycle(client(GFS), GFS, "0p25", now);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().to_string().find(std::to_string(c.statuses[c.failing])), std::string::npos)
            << r.error().to_string();
        // The path identifies which candidate failed: 12 UTC in the first case, 00 UTC in the
        // second, where the two 404 answers are not treated as failures.
        EXPECT_NE(r.error().to_string().find(gfs_idx(cycles[c.failing])), std::string::npos) << r.error().to_string();
    }
    // When the failure itself is returned, it is not logged as well.
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(NewestPublished, AFilePerFieldModelIsProbedNotDownloaded) {
    // gdps fetches 00 and 12 UTC: at 02:00 the candidates are 00 UTC, then 12 and 00 UTC of the day before.
    Instant at = Instant::from_ymd_hms(2026, 12, 14, 2);
    Instant d00 = Instant::from_ymd_hms(2026, 12, 14, 0);
    Instant y12 = Instant::from_ymd_hms(2026, 12, 13, 12);
    Instant y00 = Instant::from_ymd_hms(2026, 12, 13, 0);
    // Only the oldest candidate exists, so all three get probed. The file is far larger than the
    // 16 bytes each probe requests.
    server.put(gdps_u(y00), support::fake_grib(200'000));
    auto r = newest_published_cycle(client(GDPS), GDPS, "0p15", at);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, y00);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, gdps_u(d00));
    EXPECT_EQ(requests[1].path, gdps_u(y12));
    EXPECT_EQ(requests[2].path, gdps_u(y00));
    // Each probe asks for a few bytes only.
    for (const auto& q : requests) EXPECT_EQ(q.range, "bytes=0-15");
}

}  // namespace
}  // namespace orvane::fetch
