/*
 * Builds small forecast runs in memory and checks how request parameters and loaded runs lead to
 * the wind a route uses. Parameter texts are parsed first, then the runs are narrowed by cycle and
 * length, and choose_wind turns the rest into a source, segments and an end time, or into an API
 * error. GFS wind comes from the sources made for each call, while another model's run comes
 * through a reader callback. The last test goes the opposite way, from a list of cycles back to a
 * wind, by looking the runs up in a store. Cycles are passed as instants, but route starts and
 * ends are Unix seconds.
 */
#include "api/wind_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.h"
#include "routing/fixtures.h"

namespace orvane::api {
namespace {

using testing::make_sources;
using testing::TempDir;
using testing::uniform_run;

// The three cycles are six hours apart on one day. The dates in the expected messages and JSON
// below are worked out from them, so a change here means changing those texts too.
const core::Instant c00 = core::Instant::from_ymd_hms(2026, 11, 8, 0);
const core::Instant c06 = core::Instant::from_ymd_hms(2026, 11, 8, 6);
const core::Instant c12 = core::Instant::from_ymd_hms(2026, 11, 8, 12);

// The last lead is included only when it is a multiple of the spacing: leads_to(24) gives 0, 6,
// 12, 18 and 24. The spacing must be above zero, or the loop would never end.
std::vector<uint32_t> leads_to(uint32_t last, uint32_t every = 6) {
    std::vector<uint32_t> l;
    for (uint32_t h = 0; h <= last; h += every) l.push_back(h);
    return l;
}

// The wind arguments are the same for each run built here, so the tests tell these runs apart by
// cycle and length, not by their wind.
wind::RunHandle run_to(core::Instant cycle, uint32_t last) { return uniform_run(cycle, 270, 15, leads_to(last)); }

// The order of the runs is kept, so comparing the result with a list checks their order as well as
// which runs are there.
std::vector<core::Instant> cycles_of(const std::vector<wind::RunHandle>& runs) {
    std::vector<core::Instant> out;
    for (const auto& r : runs) out.push_back(r->cycle());
    return out;
}

// Hours are counted from the instant given: at(c00, 121) is five days and one hour after 8
// November 00:00, so 13 November 01:00. A double still resolves the millisecond steps used in the
// coverage test.
double at(core::Instant t, double hours = 0) { return t.unix_f64() + hours * 3600; }

std::string json_of(const WindChoice& c) {
    std::string s;
    core::json::Writer w(s);
    write_json(w, c);
    return s;
}

TEST(WindParameters, WindKindIsCaseSensitive) {
    EXPECT_EQ(parse_wind_param(std::nullopt).value(), WindKind::Game);
    EXPECT_EQ(parse_wind_param("game").value(), WindKind::Game);
    EXPECT_EQ(parse_wind_param("newest").value(), WindKind::Newest);
    // Unlike a model id, the kind of wind is not folded to lower case.
    auto refused = parse_wind_param("Game");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ApiError::bad_request("bad wind Game: game or newest"));
}

TEST(WindParameters, WindStepAndModel) {
    // The second argument is only the name shown in the message, which lets one check serve both a
    // query parameter and a nested body field. A missing step means 3.
    EXPECT_EQ(check_wind_step(std::nullopt, "windStep").value(), 3u);
    EXPECT_EQ(check_wind_step(1, "windStep").value(), 1u);
    EXPECT_EQ(check_wind_step(2, "settings.windStep").error().message,
              "bad settings.windStep 2: 3 (the game's steps) or 1 (every step a run has)");

    EXPECT_EQ(parse_model_id(std::nullopt).value()->id, "gfs");
    EXPECT_EQ(parse_model_id("  ").value()->id, "gfs");
    EXPECT_EQ(parse_model_id(" ICON-EU ").value()->id, "icon-eu");
    // Spaces are trimmed before the lookup, so the message shows the trimmed text.
    EXPECT_EQ(parse_model_id(" meteo ").error(),
              ApiError::bad_request("unknown model meteo (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)"));
}

TEST(WindParameters, ModelTexts) {
    struct Case {
        std::optional<std::string_view> text;
        std::string id;  // empty: refused
    } cases[] = {{std::nullopt, "gfs"}, {"", "gfs"}, {" \t", "gfs"}, {" ICON-EU ", "icon-eu"}, {"Ecmwf-Ifs", "ecmwf-ifs"},
                 {"gfs2", ""}};
    for (const auto& c : cases) {
        auto m = parse_model_id(c.text);
        if (c.id.empty()) {
            ASSERT_FALSE(m);
            // The expected text names gfs2 itself, so a second refused row would need its own
            // message.
            EXPECT_EQ(m.error(), ApiError::bad_request(
                                     "unknown model gfs2 (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)"));
        } else {
            ASSERT_TRUE(m) << c.id;
            EXPECT_EQ((*m)->id, c.id);
        }
    }
}

TEST(RunsInUse, TheGameKeepsTheRunsItCanBeSailing) {
    struct Case {
        const char* what;
        std::vector<wind::RunHandle> runs;
        core::Instant time;
        std::vector<core::Instant> kept;
    };
    // With a delay of six hours, 11:59 looks back to 05:59, where the newest cycle is 00 h. One
    // minute later, at 12:00, it reaches 06:00 and the 06 h cycle is expected.
    const core::Instant noon_less = core::Instant::from_ymd_hms(2026, 11, 8, 11, 59);
    const std::vector<Case> cases{
        // Expected cycle 00 h; the 06 h run is after it but reaches past 47 h, so it stays.
        {"two long runs at 11:59", {run_to(c00, 384), run_to(c06, 384)}, noon_less, {c00, c06}},
        // A young run still short of 48 h is left out while a long one is there.
        {"a young short run", {run_to(c00, 384), run_to(c06, 24)}, noon_less, {c00}},
        // No run reaches 47 h: every run is used, whatever its cycle.
        {"all short", {run_to(c00, 24), run_to(c06, 24), run_to(c12, 24)}, noon_less, {c00, c06, c12}},
        // Past the delay the newest run is expected and kept.
        {"later", {run_to(c00, 384), run_to(c06, 24)}, core::Instant::from_ymd_hms(2026, 11, 8, 12), {c00, c06}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cycles_of(runs_in_use_at(c.runs, c.time, std::chrono::hours(6))), c.kept) << c.what;

    // The limit of 47 h itself does not count.
    const std::vector<wind::RunHandle> runs{run_to(c00, 24), uniform_run(c06, 0, 5, {0, 48}),
                                            uniform_run(c12, 0, 5, {0, 47})};
    // With 00 h expected, the first run stays because of its cycle although it has only 24 h. The
    // 06 h run stays because it reaches 48 h, and the 12 h run, which ends at exactly 47 h, is
    // left out.
    EXPECT_EQ(cycles_of(keep_runs_in_use(runs, c00)), (std::vector<core::Instant>{c00, c06}));
    // This filter looks at the cycle alone, never at the length. The bound itself is kept, and no
    // bound keeps all three runs.
    EXPECT_EQ(cycles_of(runs_up_to(runs, c06)), (std::vector<core::Instant>{c00, c06}));
    EXPECT_EQ(cycles_of(runs_up_to(runs, std::nullopt)), (std::vector<core::Instant>{c00, c06, c12}));
}

// Coverage is half open and starts at the first lead, which need not be 0. With leads 3 to 5 on
// the 06 h cycle, 09:00 is covered and 11:00 is not; each edge is tried one millisecond to the
// side.
TEST(RunsInUse, CoverageExcludesTheLastLead) {
    const auto run = uniform_run(c06, 0, 5, {3, 4, 5});
    EXPECT_FALSE(run_covers_time(*run, at(c06, 3) - 0.001));
    EXPECT_TRUE(run_covers_time(*run, at(c06, 3)));
    EXPECT_TRUE(run_covers_time(*run, at(c06, 5) - 0.001));
    EXPECT_FALSE(run_covers_time(*run, at(c06, 5)));
}

// GoogleTest makes a new fixture object for each test, so no two tests share a directory.
class ChooseWind : public ::testing::Test {
protected:
    // No reader for other models is passed, so the wind must come from the sources. These are
    // local to the call while callers go on using the returned choice, so the choice must not
    // depend on them staying alive.
    ApiResult<WindChoice> gfs(std::vector<wind::RunHandle> runs, std::optional<std::string_view> cycle, double start,
                              double until, core::Instant now = c12) {
        auto sources = make_sources(dir.path(), std::move(runs));
        return choose_wind(*sources, nullptr, now, fetch::GFS, cycle, start, until, 3);
    }
    TempDir dir;
};

TEST_F(ChooseWind, GfsRefusals) {
    struct Case {
        const char* what;
        std::vector<wind::RunHandle> runs;
        std::optional<std::string_view> cycle;
        double start;
        ApiError error;
    };
    // The unreadable cycle is tried with no runs loaded, which shows that the text is parsed
    // before the runs are looked at. In the last row the run ends at 120 h, one hour before the
    // start.
    const std::vector<Case> cases{
        {"nothing loaded",
         {},
         std::nullopt,
         at(c00),
         ApiError::unavailable("no run is loaded (zel-api --fetch, or zel-fetch latest then POST /api/reload)")},
        {"an unreadable cycle, before anything else",
         {},
         "2026110803",
         at(c00),
         ApiError::bad_request(R"(bad cycle "2026110803")")},
        {"a cycle not loaded",
         {run_to(c00, 120)},
         "2026-11-08T06",
         at(c00),
         ApiError::not_found("cycle 2026-11-08T06Z is not loaded")},
        {"a start no run covers",
         {run_to(c00, 120)},
         std::nullopt,
         at(c00, 121),
         ApiError::bad_request("no loaded run covers the start 2026-11-13 01:00 UTC")},
    };
    for (const Case& c : cases) {
        auto r = gfs(c.runs, c.cycle, c.start, c.start + 3600);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().message, c.error.message) << c.what;
        EXPECT_EQ(r.error().status, c.error.status) << c.what;
    }
}

TEST_F(ChooseWind, GameWindUpToTheCycleAsked) {
    const std::vector<wind::RunHandle> runs{run_to(c00, 120), run_to(c06, 120), run_to(c12, 120)};
    auto all = gfs(runs, std::nullopt, at(c00, 1), at(c00, 30), core::Instant::from_ymd_hms(2026, 11, 9, 0));
    ASSERT_TRUE(all) << all.error().message;
    // With no cycle asked, the choice carries the newest cycle in use, while the older runs stay
    // in the source for the earlier part of the route.
    EXPECT_EQ(all->cycle, c12);
    EXPECT_EQ(cycles_of((*all->source.game())->runs()), (std::vector<core::Instant>{c00, c06, c12}));

    auto upto = gfs(runs, "2026110806", at(c00, 1), at(c00, 30), core::Instant::from_ymd_hms(2026, 11, 9, 0));
    ASSERT_TRUE(upto) << upto.error().message;
    EXPECT_EQ(upto->cycle, c06);
    // The last lead and the JSON end belong to the 06 h run: 120 h after 8 November 06:00 is 13
    // November 06:00. The last segment stops sooner, at the end asked for, 30 h after 00 h on the
    // 8th.
    EXPECT_EQ(upto->last_lead, 120u);
    EXPECT_EQ(cycles_of((*upto->source.game())->runs()), (std::vector<core::Instant>{c00, c06}));
    // 00 h serves until 06 h + 6 h, then 06 h, blending from 00 h for three hours.
    EXPECT_EQ(
        json_of(*upto),
        R"({"model":"gfs","cycle":"2026-11-08T06:00:00Z","lastLead":120,"end":"2026-11-13T06:00:00Z",)"
        R"("wind":"game","step":3,"segments":[)"
        R"({"cycle":"2026-11-08T00:00:00Z","from":"2026-11-08T01:00:00Z","to":"2026-11-08T12:00:00Z"},)"
        R"({"cycle":"2026-11-08T06:00:00Z","from":"2026-11-08T12:00:00Z","to":"2026-11-08T15:00:00Z","blendFrom":"2026-11-08T00:00:00Z"},)"
        R"({"cycle":"2026-11-08T06:00:00Z","from":"2026-11-08T15:00:00Z","to":"2026-11-09T06:00:00Z"}]})");
}

TEST_F(ChooseWind, SegmentsStopWhereTheWindEnds) {
    // The end asked for is 100 h but the only run stops at 24 h. This is no error: the segment is
    // cut at 24 h, and the choice reports the same moment as its end.
    auto r = gfs({run_to(c00, 24)}, std::nullopt, at(c00, 20), at(c00, 100));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->segments);
    ASSERT_EQ(r->segments->size(), 1u);
    EXPECT_EQ(r->segments->back().to, at(c00, 24));
    EXPECT_EQ(r->end, c00.plus_seconds(24 * 3600));
}

TEST_F(ChooseWind, OtherModels) {
    auto sources = make_sources(dir.path(), {});
    // The run is copied into an object this test owns, so its model can be set before it is shared
    // as a handle.
    auto icon = std::make_shared<wind::Run>(*uniform_run(c12, 90, 8, {0, 1, 2, 48}));
    icon->set_model("icon-eu");
    wind::RunHandle held = icon;
    std::optional<core::Instant> asked;
    // The reader captures by reference and records the cycle it was asked for, so the test can see
    // what choose_wind passed on.
    OtherRunReader reader = [&](const fetch::Model& m,
                                std::optional<core::Instant> cycle) -> ApiResult<wind::RunHandle> {
        EXPECT_EQ(m.id, "icon-eu");
        asked = cycle;
        return held;
    };
    const fetch::Model& model = *parse_model_id("icon-eu").value();

    // Only the start has to be covered: an end of 400 h is accepted although the run stops at 48
    // h.
    auto at_first = choose_wind(*sources, reader, c12, model, "2026110812", at(c12), at(c12, 400), 1);
    ASSERT_TRUE(at_first) << at_first.error().message;
    EXPECT_EQ(asked, c12);
    // One run: "newest", no step and no segments, whatever the step asked.
    EXPECT_EQ(json_of(*at_first), R"({"model":"icon-eu","cycle":"2026-11-08T12:00:00Z","lastLead":48,)"
                                  R"("end":"2026-11-10T12:00:00Z","wind":"newest"})");

    // The start falls exactly on the last lead, which does not count as covered: 12 h on the 8th
    // plus 48 h is 12:00 on the 10th.
    auto at_last = choose_wind(*sources, reader, c12, model, std::nullopt, at(c12, 48), at(c12, 50), 3);
    ASSERT_FALSE(at_last);
    EXPECT_EQ(at_last.error(), ApiError::bad_request("the run of ICON-EU 0.0625° (Europe) (2026-11-08T12Z) does not "
                                                     "cover the start 2026-11-10 12:00 UTC"));

    OtherRunReader missing = [](const fetch::Model&, std::optional<core::Instant>) -> ApiResult<wind::RunHandle> {
        return std::unexpected(ApiError::unavailable("no run of icon-eu in the archive"));
    };
    // An error from the reader comes back as it is.
    EXPECT_EQ(choose_wind(*sources, missing, c12, model, std::nullopt, at(c12), at(c12), 3).error(),
              ApiError::unavailable("no run of icon-eu in the archive"));
}

TEST(RebuildRouteWind, TheFirstRetiredRunIsNamed) {
    wind::WindStore store;
    store.insert(run_to(c06, 120));
    store.insert(run_to(c12, 120));
    const std::vector<core::Instant> cycles{c00, c06, c12};
    // One missing cycle refuses the whole rebuild, even though the other two runs are in the
    // store.
    auto gone = rebuild_route_wind(cycles, std::chrono::hours(6), 3, store);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().to_string(), "the run of 2026-11-08T00Z is no longer held");

    const std::vector<core::Instant> held{c06, c12};
    // A delay of 5 h and a step of 1 differ from the 6 h and 3 used above, so a rebuild that
    // ignored its arguments would show. The delay is read back in seconds, 18000 here.
    auto again = rebuild_route_wind(held, std::chrono::hours(5), 1, store);
    ASSERT_TRUE(again);
    const auto& game = *again->game();
    EXPECT_EQ(cycles_of(game->runs()), held);
    EXPECT_EQ(game->switch_delay(), 5 * 3600);
    EXPECT_EQ(game->step_hours(), 1u);
}

}  // namespace
}  // namespace orvane::api
