/*
 * Sails short courses with projection_loop through hand-made wind, then hands the tracks to the
 * helpers that find the nearest point, clip and cut. Each run is judged by why it ended and by its
 * last sample. Steps are 60 s from kT0 and sample 0 is the start, so sample i lies i minutes in
 * unless an arrival cuts the step. The last test runs three steering modes through
 * projections_job.
 */
#include "route/projection.h"

#include <gtest/gtest.h>

#include "route/geodesy.h"
#include "route/land.h"
#include "tests/route/fixtures.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

// The same second as kCycle, so time since the start is also the wind's lead time: kT0 + 2 * 3600
// falls on lead 2.
const double kT0 = 1767571200;  // 2026-01-05T00:00Z
const core::Instant kCycle = core::Instant::from_unix(1767571200);

// The default 0 leaves autosail off; the sail test passes 64 to turn it on.
BoatContext context(uint16_t options = 0) {
    return BoatContext::make(testing::imoca(), options, rules_word(0, false, false, true), true);
}

// The side follows the sign of twa, 1 above zero and 0 otherwise. Courses due east in the north
// wind start at -90 (wind 0 minus heading 90), so they begin on the tack they will sail.
BoatState state_at(double lat, double lon, double twa = 90, uint8_t sail = 1) {
    BoatState s;
    s.time = kT0;
    s.lat = lat;
    s.lon = lon;
    s.twa = twa;
    s.side = twa > 0 ? 1 : 0;
    s.sail = sail;
    s.stamina = 100;
    return s;
}

TEST(Projection, GreatCircleToItsTarget) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // Already there.
    auto at = projection_loop(ctx, wind, nullptr, state_at(30, 0), false, kT0 + 3600, 60, false,
                              ProjectionMode::great_circle(30, 0.00001));
    EXPECT_EQ(at.end, ProjectionEnd::Arrived);
    // The target is 0.00001° of longitude away, about 0.0005 NM, so the start is the only sample
    // and no step is sailed.
    EXPECT_EQ(at.track.size(), 1u);
    // 10 NM east: reached within a minute step, the last sample exactly at the target.
    const double lon = 10 / (kNmPerDegree * std::cos(30 * kDegToRad));
    auto gc = projection_loop(ctx, wind, nullptr, state_at(30, 0), false, kT0 + 6 * 3600, 60, false,
                              ProjectionMode::great_circle(30, lon));
    EXPECT_EQ(gc.end, ProjectionEnd::Arrived);
    ASSERT_GE(gc.track.size(), 3u);
    EXPECT_EQ(gc.track.back().state.lat, 30);
    EXPECT_DOUBLE_EQ(gc.track.back().state.lon, lon);
    // The last step is cut at the arrival: it ends less than 60 s after the sample before it, and
    // off the minute grid.
    const double t_last = gc.track.back().state.time, t_before = gc.track[gc.track.size() - 2].state.time;
    EXPECT_GT(t_last, t_before);
    EXPECT_LT(t_last, t_before + 60);
    EXPECT_NE(std::fmod(t_last - kT0, 60.0), 0);
}

TEST(Projection, StopsAtLandAndAtTheEndOfTheWind) {
    auto ctx = context();
    // Leads 0 to 2 end the wind two hours after kT0. The land run ends by then, so only the longer
    // run below can outlast it.
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15, {0, 1, 2}));
    support::LandWriter w;
    // Corners are longitude first, unlike state_at. The block spans lon 0.5 to 1 and lat 29 to 31,
    // so a boat going east from (30, 0) meets its west shore at 0.5.
    w.add_land({{0.5, 29}, {1, 29}, {1, 31}, {0.5, 31}});
    auto land = LandIndex::from_bytes(w.bytes(), "land.bin");
    ASSERT_TRUE(land.has_value());
    auto p = projection_loop(ctx, wind, &*land, state_at(30, 0, -90), false, kT0 + 2 * 3600, 60, false,
                             ProjectionMode::heading(90));
    EXPECT_EQ(p.end, ProjectionEnd::Land);
    const auto& last = p.track.back().state;
    // The step that would meet the coast adds no sample, so the track ends in water. The 0.1°
    // allowed is about 5 NM, much more than a minute's sailing.
    EXPECT_LT(last.lon, 0.5);
    EXPECT_GT(last.lon, 0.4);  // the last minute before the coast
    EXPECT_FALSE(land->is_land(last.lat, last.lon));

    // Asks for five hours of a two-hour wind, with no land given, so that the wind is what ends
    // the run.
    auto out = projection_loop(ctx, wind, nullptr, state_at(30, 0, -90), false, kT0 + 5 * 3600, 60, false,
                               ProjectionMode::heading(90));
    EXPECT_EQ(out.end, ProjectionEnd::Wind);
    EXPECT_EQ(out.track.back().state.time, kT0 + 2 * 3600 + 60);  // the last step starts on the last lead
    auto length = projection_loop(ctx, wind, nullptr, state_at(30, 0, -90), false, kT0 + 3600, 60, false,
                                  ProjectionMode::twa(-90));
    EXPECT_EQ(length.end, ProjectionEnd::Length);
    // Sixty one-minute steps and the start.
    EXPECT_EQ(length.track.size(), 61u);
    EXPECT_EQ(length.track.back().state.time, kT0 + 3600);
}

TEST(Projection, SailsAndTheStartSide) {
    // The wind turns while the heading is held, so the wind angle, and with it the best sail,
    // changes along the track.
    WindSource wind = WindSource::from_run(testing::rotating_run(kCycle, 0, 30, 15));
    // Without autosail the sail never changes; with it, it may.
    auto ctx = context();
    auto p = projection_loop(ctx, wind, nullptr, state_at(30, 0, 90, 2), false, kT0 + 6 * 3600, 60, false,
                             ProjectionMode::heading(270));
    for (const auto& s : p.track) EXPECT_EQ(s.state.sail, 2);
    auto autosail = context(64);
    auto q = projection_loop(autosail, wind, nullptr, state_at(30, 0, 90, 2), false, kT0 + 6 * 3600, 60, false,
                             ProjectionMode::heading(270));
    // One sample off sail 2 is enough; when the change comes depends on the boat's speeds.
    bool changed = false;
    for (const auto& s : q.track) changed = changed || s.state.sail != 2;
    EXPECT_TRUE(changed);

    // TWA -60 from a start at +90: automatic tack charges nothing, a fixed tack counts one.
    auto a = projection_loop(ctx, wind, nullptr, state_at(30, 0, 90), true, kT0 + 600, 60, true, ProjectionMode::twa(-60));
    ASSERT_GE(a.track.size(), 2u);
    // A sample carries the manoeuvres of the step that ends at it, so track[1] tells what the
    // first step did.
    EXPECT_EQ(a.track[1].manoeuvres & (kTack | kGybe), 0);
    // Differs from the run above only in the flag after the step length, which is the automatic
    // tack.
    auto f = projection_loop(ctx, wind, nullptr, state_at(30, 0, 90), true, kT0 + 600, 60, false, ProjectionMode::twa(-60));
    EXPECT_NE(f.track[1].manoeuvres & (kTack | kGybe), 0);
    // pick_sail: the first step starts on the best sail with no sail change charged.
    EXPECT_EQ(a.track[1].manoeuvres & kSailChange, 0);
    // TWA steering holds -60 however the wind turns, so the best sail for the first step can be
    // asked for directly.
    EXPECT_EQ(a.track[1].state.sail, best_sail_at(ctx, -60, 15));
}

TEST(Projection, NearestPointAndClipping) {
    auto ctx = context();
    WindSource wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15));
    // Heading east for 12 h; the destination lies beside the track after about 3 h.
    auto p = projection_loop(ctx, wind, nullptr, state_at(30, 0, -90), false, kT0 + 12 * 3600, 60, false,
                             ProjectionMode::heading(90));
    // The run's leads reach 12 h, just as far as the course, so it ends by its length and not for
    // want of wind.
    ASSERT_EQ(p.end, ProjectionEnd::Length);
    // Sample 180 is 180 minutes in, the three hours meant above.
    const auto& at3 = p.track[180].state;
    const double dest_lat = at3.lat + 0.2, dest_lon = at3.lon;
    auto nearest = projection_nearest(p.track, dest_lat, dest_lon);
    EXPECT_NEAR(nearest.t, at3.time, 120);
    // The destination is 0.2° due north of the track, and a degree of latitude is 60 NM: 12 NM.
    EXPECT_NEAR(nearest.distance, 0.2 * 60, 0.5);
    auto clipped = project_course(p.track, p.end, dest_lat, dest_lon);
    ASSERT_TRUE(clipped.has_value());
    // Clipping replaces the run's own end, Length, because the track now stops at the nearest
    // point.
    EXPECT_EQ(clipped->end, ProjectionEnd::Nearest);
    EXPECT_NEAR(clipped->track.back().state.time, nearest.t, 1e-6);
    EXPECT_NEAR(clipped->track.back().state.lon, nearest.lon, 1e-9);
    // A destination ahead of the track's end keeps the track and its own end.
    auto whole = project_course(p.track, p.end, 30, 20);
    // At lat 30, 20° of longitude is about 1,040 NM, out of reach in 12 h, so the last sample is
    // the nearest and nothing is cut.
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->end, ProjectionEnd::Length);
    EXPECT_EQ(whole->track.size(), p.track.size());
    EXPECT_FALSE(project_course({}, ProjectionEnd::Length, 0, 0).has_value());

    // Cutting: before the first sample keeps it alone; beyond the last keeps everything.
    EXPECT_EQ(cut_track_at(p.track, kT0 - 10).size(), 1u);
    EXPECT_EQ(cut_track_at(p.track, kT0 + 13 * 3600).size(), p.track.size());
    auto half = cut_track_at(p.track, kT0 + 90);
    // 90 s falls between the samples at 60 s and 120 s: the start and the first stay, and a third
    // is made at the cut.
    ASSERT_EQ(half.size(), 3u);
    EXPECT_EQ(half[2].state.time, kT0 + 90);
    // Distance is counted per step, so a cut halfway through the second step keeps half of that
    // step's distance.
    EXPECT_NEAR(half[2].distance, p.track[2].distance / 2, 1e-9);
}

TEST(Projection, ThreeLabelledProjections) {
    const ProjectionJob job{.wind = WindSource::from_run(testing::uniform_run(kCycle, 0, 15)),
                            .boat = testing::imoca(),
                            .start_time = kT0,
                            .lat = 30,
                            .lon = 0,
                            .hours = 2,
                            .dest_lat = 30,
                            .dest_lon = 0.5,
                            .heading = 90,
                            .twa = -90,
                            .clip = true,
                            .tack = 2};
    auto out = projections_job(job);
    // The order of the three is fixed, and the checks below index by it.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].kind, "heading");
    EXPECT_EQ(out[1].kind, "twa");
    EXPECT_EQ(out[2].kind, "greatCircle");
    EXPECT_EQ(out[2].projection.end, ProjectionEnd::Arrived);
    EXPECT_LT(out[2].projection.nearest.distance, 0.01);
    // Heading 90 along lat 30 runs through the destination too, but a heading has no target to
    // arrive at, so its clipped track ends as Nearest.
    EXPECT_EQ(out[0].projection.end, ProjectionEnd::Nearest);
}

}  // namespace
}  // namespace orvane::route
