// Run selection: model texts, cycle texts, the GFS long run, other models' runs from the catalogue and
// the two kept in OtherRuns on a monotonic clock the test moves.

#include <gtest/gtest.h>

#include "api/display/models.h"
#include "api/display/runs.h"
#include "core/json/value.h"
#include "core/log.h"
#include "tests/api/display/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"

namespace orvane::api::display {
namespace {

using core::Instant;
using testing::DisplayApi;
using testing::synthetic_run;

const wind::Grid kSmall{4, 3, 10, 0, 1, 1};

// The wind is the same constant everywhere, so the tests tell these runs apart by cycle and leads
// alone. No model id is passed, unlike the "ecmwf-ifs" runs further down, so the helper's default
// applies.
wind::RunHandle gfs_run(Instant cycle, std::vector<uint32_t> leads) {
    return synthetic_run(kSmall, cycle, std::move(leads), testing::constant(1), testing::constant(1), std::nullopt);
}

// The time sits behind a shared pointer so that a clock already handed to OtherRuns sees every
// later advance(). With a plain member, the copy held by the cache would stay at its first value.
struct FakeSteady {
    std::shared_ptr<std::chrono::steady_clock::time_point> t =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + std::chrono::hours(1));
    OtherRuns::SteadyClock clock() const {
        // The lambda captures the pointer, not this object, so the clock stays valid even if the
        // FakeSteady goes first.
        return [p = t] { return *p; };
    }
    void advance(std::chrono::milliseconds d) { *t += d; }
};

// A lookup counts as a use and sets the order in which runs are dropped, so even the EXPECT lines
// calling get() change the state. Moving or removing one changes which run goes next.
TEST(OtherRunsCache, KeepsTwoAndDropsIdleOnlyOnInsert) {
    FakeSteady steady;
    OtherRuns others(steady.clock());
    // The cycles are 12 h apart: c0 is the 14th at 00 UTC, c1 the 14th at 12 UTC and c2 the 15th
    // at 00 UTC.
    const Instant c0 = Instant::from_ymd_hms(2026, 12, 14, 0), c1 = c0.plus_seconds(43200), c2 = c1.plus_seconds(43200);
    auto run = [&](Instant c) {
        return synthetic_run(kSmall, c, {0}, testing::constant(1), testing::constant(1), std::nullopt, "ecmwf-ifs");
    };
    others.insert(run(c0));
    others.insert(run(c1));
    EXPECT_TRUE(others.get("ecmwf-ifs", c0));  // c0 now the most recent
    others.insert(run(c2));                    // the third drops the least recently used: c1
    EXPECT_FALSE(others.get("ecmwf-ifs", c1));
    EXPECT_TRUE(others.get("ecmwf-ifs", c2));
    EXPECT_TRUE(others.get("ecmwf-ifs", c0));
    // Idle for 1800 s: still returned by a lookup (which makes it fresh again).
    steady.advance(std::chrono::seconds(1800));
    // Taking the inserts as 0 s, this lookup marks c2 as used at 1800 s, while c0 was last used at
    // 0 s. At 3599.9 s c2 has therefore been idle for 1799.9 s, just under the limit, and c0 is
    // the one to go when c1 is added.
    EXPECT_TRUE(others.get("ecmwf-ifs", c2));
    // c0 idle for 1800 s and c2 for 1799.9 s when another is added: c0 goes, c2 stays.
    steady.advance(std::chrono::seconds(1799) + std::chrono::milliseconds(900));
    // The held c2 has one lead, {0}, and the count given is 1, so it is not behind. The same call
    // with 2 further down drops it.
    others.forget_stale("ecmwf-ifs", c2, 1, false);  // nothing stale
    others.insert(run(c1));
    auto held = others.held();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0]->cycle(), c2);
    EXPECT_EQ(held[1]->cycle(), c1);
    // The bound is exclusive: c1 is earlier than c2 and goes, while c2 itself stays.
    others.forget_before("ecmwf-ifs", c2);
    ASSERT_EQ(others.held().size(), 1u);
    others.forget_stale("ecmwf-ifs", c2, 2, false);  // fewer leads than complete now
    EXPECT_TRUE(others.held().empty());
}

class Selection : public ::testing::Test {
protected:
    // A new selection is made for each call, but the runs live in api.state, so a call sees what
    // was inserted or kept by the ones before it.
    RunSelection selection() { return {api.state->sources, api.state->display.others, {}}; }
    DisplayApi api;
};

TEST_F(Selection, GfsPrefersTheLongRunAndNamesTheCycle) {
    const Instant older = Instant::from_ymd_hms(2026, 12, 14, 0), newer = older.plus_seconds(6 * 3600);
    EXPECT_EQ(select_model_run(selection(), std::nullopt, std::nullopt).error(), ApiError::unavailable("no run is loaded"));
    // This run ends at 45 h, yet it is chosen while it is the only one loaded.
    api.insert(gfs_run(newer, {0, 3, 45}));
    EXPECT_EQ((*select_model_run(selection(), std::nullopt, std::nullopt))->cycle(), newer);
    // The older run reaches 384 h against 45 h, so it now wins over the newer cycle.
    api.insert(gfs_run(older, {0, 3, 384}));
    EXPECT_EQ((*select_model_run(selection(), "gfs", std::nullopt))->cycle(), older);
    // The model id matches in any letter case. The cycle text is year, month, day and hour, so
    // 2026121406 is the 14th at 06 UTC; naming it bypasses the preference for the long run.
    EXPECT_EQ((*select_model_run(selection(), "GFS", "2026121406"))->cycle(), newer);
    EXPECT_EQ(select_model_run(selection(), std::nullopt, "2026121412").error(),
              ApiError::not_found("cycle 2026-12-14T12Z is not loaded"));
    auto empty = select_model_run(selection(), std::nullopt, "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().status, 400);
}

TEST_F(Selection, OtherModelsFromTheCatalogueOnceThenHeld) {
    support::ArchiveOptions options;
    options.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
    const Instant complete = Instant::from_ymd_hms(2026, 12, 13, 12), newest = Instant::from_ymd_hms(2026, 12, 14, 0);
    {
        // The inner block gives the catalogue's lock back before the calls below, which look in
        // the same catalogue.
        auto catalogue = api.state->sources.catalogue().lock();
        std::vector<uint32_t> long_leads, short_leads;  // the model's 3-hourly steps, to 48 h and to 30 h
        // This gives 17 leads, 0 to 48 h; the short list has 11, 0 to 30 h. The difference decides
        // which cycle counts as complete.
        for (uint32_t l = 0; l <= 48; l += 3) long_leads.push_back(l);
        for (uint32_t l = 0; l <= 30; l += 3) short_leads.push_back(l);
        ASSERT_TRUE(support::archive_run(api.dir.path(), *catalogue, fetch::ECMWF_IFS, complete, long_leads, options));
        ASSERT_TRUE(support::archive_run(api.dir.path(), *catalogue, fetch::ECMWF_IFS, newest, short_leads, options));
    }
    // The run of the 14th at 00 UTC stops at 30 h, so the answer is the one from 12 h earlier,
    // which reaches 48 h.
    EXPECT_EQ(newest_complete_cycle(api.state->sources, fetch::ECMWF_IFS).value(), complete);
    // A model with nothing archived gives a successful result holding no cycle, not an error.
    EXPECT_EQ(newest_complete_cycle(api.state->sources, fetch::GDPS).value(), std::nullopt);
    // Capturing starts before the first selection, so that the count of reads below covers every
    // run read from the archive.
    core::log::Capture logs;
    auto first = select_model_run(selection(), "ecmwf-ifs", std::nullopt);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ((*first)->cycle(), complete);
    EXPECT_EQ((*first)->model(), "ecmwf-ifs");
    auto again = select_model_run(selection(), "ecmwf-ifs", std::nullopt);
    // The handles are compared, so the second call has to return the run already held.
    EXPECT_EQ(*again, *first);
    // A cycle given is used as it is, even though a newer one is complete.
    auto named = select_model_run(selection(), "ecmwf-ifs", "2026121400");
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_EQ((*named)->cycle(), newest);
    // Two reads are expected from three successful selections: one for the complete cycle, none
    // for its repeat and one for the named cycle.
    size_t reads = 0;
    for (const auto& e : logs.events_of(kModelsTarget)) {
        reads += e.message == "read a run of another model than GFS";
        EXPECT_EQ(e.field("model"), "ecmwf-ifs");
    }
    EXPECT_EQ(reads, 2u);
    // Not in the catalogue: 404 with its message; nothing archived: 503 with the label and the id.
    auto absent = select_model_run(selection(), "ecmwf-ifs", "2026121406");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().status, 404);
    auto none = select_model_run(selection(), "gdps", std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ApiError::unavailable(fmt::format(
                                "no run of {} in the archive (zel-api --fetch, or zel-fetch latest --model gdps)",
                                fetch::GDPS.label)));
}

TEST(ModelList, LeadSteps) {
    std::vector<uint32_t> leads;
    for (uint32_t l = 0; l <= 120; ++l) leads.push_back(l);
    for (uint32_t l = 123; l <= 384; l += 3) leads.push_back(l);
    // Hourly leads 0 to 120 make 121, and 123 to 384 every 3 h make 88, 209 together.
    EXPECT_EQ(leads.size(), 209u);
    // Each step holds the last lead it reaches and the spacing up to there: 1 h as far as 120,
    // then 3 h as far as 384.
    EXPECT_EQ(lead_steps(leads), (std::vector<LeadStep>{{120, 1}, {384, 3}}));
    // A single lead has no neighbour to measure a spacing from, so there are no steps.
    EXPECT_TRUE(lead_steps(std::vector<uint32_t>{6}).empty());
}

TEST_F(Selection, ModelListOfSixWithTheArchive) {
    {
        support::ArchiveOptions options;
        options.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
        auto catalogue = api.state->sources.catalogue().lock();
        const std::vector<uint32_t> leads{0, 3};
        ASSERT_TRUE(support::archive_run(api.dir.path(), *catalogue, fetch::GFS,
                                         Instant::from_ymd_hms(2026, 12, 14, 6), leads, options));
    }
    std::string out;
    core::json::Writer w(out);
    ASSERT_TRUE(models_json(w, api.state->sources));
    auto doc = core::json::parse_document(out);
    ASSERT_TRUE(doc) << out;
    const auto& list = doc->as_array();
    // The size is asserted, not just expected, because the checks below index the list up to 5.
    ASSERT_EQ(list.size(), 6u);
    std::vector<std::string> ids;
    for (const auto& m : list) ids.push_back(m.find("id")->as_string());
    // The order matters to the rest of the test, which takes aigfs as list[3] and icon-eu as
    // list[5].
    EXPECT_EQ(ids, (std::vector<std::string>{"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
    const auto& gfs = list[0];
    EXPECT_TRUE(gfs.find("fetched")->as_bool());
    EXPECT_FALSE(list[1].find("fetched")->as_bool());
    EXPECT_EQ(core::json::to_json(*gfs.find("newest")), R"({"cycle":"2026-12-14T06:00:00Z","leads":2,"maxLead":3})");
    EXPECT_TRUE(list[1].find("newest")->is_null());
    // The plan's GFS leads 0, 3, 6 in every GFS hour.
    EXPECT_EQ(core::json::to_json(gfs.find("runs")->as_array()[0]).rfind(R"({"hour":0,"steps":[{"to":6,"every":3}],"leads":3,)", 0),
              0u);
    const auto& icon = list[5];
    EXPECT_EQ(core::json::to_json(*icon.find("coverage")),
              R"({"north":70.5,"west":-23.5,"south":29.5,"east":62.5})");
    // The model publishes 8 cycles but the list uses 4 of them, and "runs" has one entry for each
    // cycle used.
    EXPECT_EQ(icon.find("publishedCycles")->as_array().size(), 8u);
    EXPECT_EQ(icon.find("cycles")->as_array().size(), 4u);
    EXPECT_EQ(icon.find("runs")->as_array().size(), 4u);
    EXPECT_TRUE(gfs.find("coverage")->is_null());
    EXPECT_EQ(core::json::to_json(*list[3].find("fields")), R"(["wind","pressure","rain","temp"])");
    // The key order of one object.
    std::vector<std::string> keys;
    // This relies on the parsed object keeping its keys in the order they were written.
    for (const auto& [k, _] : gfs.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "provider", "ai", "product", "coverage", "fields", "fetched",
                                              "cycles", "publishedCycles", "runs", "delayMinutes", "attribution",
                                              "newest"}));
}

}  // namespace
}  // namespace orvane::api::display
