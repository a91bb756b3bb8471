/*
 * Checks how wind is looked up by place and time, from one forecast run, from several runs that
 * hand over to each other, and from either with an offset laid on top. The runs are synthetic,
 * most with the same wind everywhere, so each expected speed and direction can be worked out by
 * hand. Times are written as hours after the 00:00 cycle and turned into Unix seconds before a
 * lookup. The last test compares two routes to the same answer, direct sampling and a source
 * prepared for one time, bit for bit.
 */
#include "route/wind.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <limits>
#include <cmath>
#include <vector>

#include "fixtures.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::route::testing;
using wind::WindLookupError;
using Kind = wind::WindLookupError::Kind;

namespace {

const core::Instant c00 = core::Instant::from_ymd_hms(2026, 9, 10, 0);
const core::Instant c06 = core::Instant::from_ymd_hms(2026, 9, 10, 6);
const double t00 = c00.unix_f64();

// Hours may be fractional or negative: at(3.5) is 12,600 s after the 00:00 cycle, at(-1) an hour
// before it.
double at(double hours) { return t00 + hours * 3600; }

// The last lead is included, so leads_to(3) gives 0, 1, 2, 3 and a run made with it covers three
// hours.
std::vector<uint32_t> leads_to(uint32_t last) {
    std::vector<uint32_t> l;
    for (uint32_t h = 0; h <= last; ++h) l.push_back(h);
    return l;
}

// The delay is counted from a run's cycle to the moment it starts to take over; the step is the
// spacing, in hours, of the leads that are read.
std::shared_ptr<const RouteWind> game(std::vector<wind::RunHandle> runs, std::chrono::nanoseconds delay, uint32_t step) {
    auto w = RouteWind::shared(std::move(runs), delay, step);
    EXPECT_TRUE(w) << w.error().to_string();
    return *w;
}

}  // namespace

TEST(WindSource, SingleRun) {
    WindSource w = WindSource::from_run(uniform_run(c00, 355, 12));
    auto s = w.sample(10, 5, at(3.5));
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->twd, 355, 0.05);
    EXPECT_NEAR(s->tws, 12, 0.01);
    // Unwrapped longitudes are wrapped by the run... only on a global grid; this one is regional.
    auto before = w.sample(10, 5, at(-0.5));
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().kind, Kind::BeforeFirstLead);
    auto after = w.sample(10, 5, at(12.5));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().kind, Kind::AfterLastLead);
    // The time is counted in hours from the run's cycle, here 12.5, and set against its last lead.
    EXPECT_EQ(after.error().display(), "12.500 h after the cycle is after the last lead (12 h)");
    auto outside = w.sample(10, 50, at(1));
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind, Kind::OutsideGrid);
    auto span = w.time_span();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, t00);
    EXPECT_EQ(span->second, at(12));
    EXPECT_TRUE(w.run());
    EXPECT_FALSE(w.game());
}

TEST(WindSource, OffsetAnglesAndSpeeds) {
    WindSource base = WindSource::from_run(uniform_run(c00, 355, 12));
    // The offset's values are, in order, the fade flag, the fade's duration in seconds, knots
    // added, degrees added and the fade's start. Here 355 + 10 = 365 comes back as 5.
    auto plus10 = WindSource::with_offset(base, {false, 0, 0, 10, 0}).sample(0, 0, at(1));
    ASSERT_TRUE(plus10);
    EXPECT_NEAR(plus10->twd, 5, 0.05);
    // 12 - 20 would be -8 kn; the speed stops at exactly 0 instead of going negative.
    auto calm = WindSource::with_offset(base, {false, 0, -20, 0, 0}).sample(0, 0, at(1));
    ASSERT_TRUE(calm);
    EXPECT_EQ(calm->tws, 0);
    // 355 - 365 = -10, which must come back into the circle as 350.
    auto minus = WindSource::with_offset(base, {false, 0, 0, -365, 0}).sample(0, 0, at(1));
    EXPECT_NEAR(minus->twd, 350, 0.05);
    // The inner error passes through.
    auto err = WindSource::with_offset(base, {false, 0, 5, 0, 0}).sample(0, 0, at(20));
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().kind, Kind::AfterLastLead);
    // An offset changes the wind but not when it is available, so the span is that of the source
    // inside.
    EXPECT_EQ(WindSource::with_offset(base, {}).time_span(), base.time_span());
    EXPECT_TRUE(WindSource::with_offset(base, {}).offset());
}

TEST(WindSource, OffsetFades) {
    WindSource base = WindSource::from_run(uniform_run(c00, 90, 12));
    const double t0 = at(2);
    // The whole offset holds up to t0, then shrinks evenly to nothing over six hours. Halfway, at
    // three hours, half is left: 12 + 5 = 17 kn and 90 + 10 = 100 degrees.
    WindSource fading = WindSource::with_offset(base, {true, 6 * 3600, 10, 20, t0});
    struct Case {
        double t;
        double tws, twd;
    };
    for (Case c : std::vector<Case>{{t0 - 3600, 22, 110}, {t0, 22, 110}, {t0 + 3 * 3600, 17, 100}, {t0 + 6 * 3600, 12, 90},
                                    {t0 + 7 * 3600, 12, 90}}) {
        auto s = fading.sample(0, 0, c.t);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->tws, c.tws, 0.01) << (c.t - t0) / 3600;
        EXPECT_NEAR(s->twd, c.twd, 0.05) << (c.t - t0) / 3600;
    }
    // A fade of no duration holds up to and including its start.
    WindSource cut = WindSource::with_offset(base, {true, 0, 10, 0, t0});
    EXPECT_NEAR(cut.sample(0, 0, t0)->tws, 22, 0.01);
    EXPECT_NEAR(cut.sample(0, 0, t0 + 1)->tws, 12, 0.01);
    // Without the flag the whole offset applies at every time.
    WindSource always = WindSource::with_offset(base, {false, 3600, 10, 0, t0});
    // The duration of 3600 s is ignored with the flag off: five hours after the start the speed is
    // still 12 + 10.
    EXPECT_NEAR(always.sample(0, 0, t0 + 5 * 3600)->tws, 22, 0.01);
}

TEST(RouteWind, FromRuns) {
    auto none = RouteWind::from_runs({}, std::chrono::hours(5), 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "one run at least");
    // Delay and step are the same as in a valid call, so the refusal can come only from the shared
    // cycle.
    auto twice = RouteWind::from_runs({uniform_run(c00, 0, 10), uniform_run(c00, 0, 10)}, std::chrono::hours(5), 1);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().to_string(), "two runs of one cycle");

    // The newer run is given first, the delay is negative with a fraction, and the step is zero,
    // to show how each is put in order.
    auto w = RouteWind::from_runs({uniform_run(c06, 0, 10), uniform_run(c00, 0, 10)}, std::chrono::milliseconds(-1500), 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->runs()[0]->cycle(), c00);  // oldest first
    // A step of 0 is raised to 1.
    EXPECT_EQ(w->step_hours(), 1u);
    // -1.5 s becomes -1, where rounding down would give -2.
    EXPECT_EQ(w->switch_delay(), -1);  // whole seconds, toward zero
    EXPECT_EQ(w->blend_span(), 10800);
    // From the older run's cycle to the newer run's last lead: 6 + 12 = 18 hours.
    EXPECT_EQ(w->time_span(), (std::pair<double, double>{t00, at(18)}));
}

TEST(RouteWind, SwitchAndBlendTimeline) {
    auto r00 = uniform_run(c00, 0, 10, leads_to(24));
    auto r06 = uniform_run(c06, 0, 20, leads_to(24));
    // With a delay of five hours the 06 run switches in at 11:00, and the three-hour blend ends at
    // 14:00. The runs differ in speed, 10 and 20 kn, so a blended speed shows the share of each.
    auto w = game({r00, r06}, std::chrono::hours(5), 1);

    struct Case {
        double hours;
        wind::RunHandle run, previous;
        double weight;
    };
    for (const Case& c : std::vector<Case>{
             {10 + 59.0 / 60, r00, nullptr, 0},  // before the 06 run's switch
             {11, r06, r00, 1},
             {12.5, r06, r00, 0.5},
             {14, r06, nullptr, 0},
             {8, r00, nullptr, 0},   // the 06 run covers 08:00, but has not switched yet
             {3, r00, nullptr, 0},   // before every switch: the oldest covering run, alone
             {27, r06, nullptr, 0},  // the 00 run no longer covers
         }) {
        auto choice = w->run_at(at(c.hours));
        ASSERT_TRUE(choice) << c.hours;
        EXPECT_EQ(choice->run, c.run) << c.hours;
        EXPECT_EQ(choice->previous, c.previous) << c.hours;
        // The weight is the share of the previous run, falling from 1 to 0 over the blend: at
        // 12:30 it is (14 - 12.5) / 3 = 0.5.
        EXPECT_NEAR(choice->weight, c.weight, 1e-12) << c.hours;
    }
    // Together the runs cover 0 to 30 hours, the 06 run's last lead being 6 + 24.
    EXPECT_FALSE(w->run_at(at(-1)));
    EXPECT_FALSE(w->run_at(at(31)));

    // The blended speeds follow: 10 kn alone, then 20 kn taking over through the blend.
    EXPECT_NEAR(w->sample(0, 0, at(10.5))->tws, 10, 0.01);
    // At the switch itself the old run still has the whole weight, so the speed does not jump.
    EXPECT_NEAR(w->sample(0, 0, at(11))->tws, 10, 0.01);
    EXPECT_NEAR(w->sample(0, 0, at(12.5))->tws, 15, 0.01);
    EXPECT_NEAR(w->sample(0, 0, at(14))->tws, 20, 0.01);
    EXPECT_NEAR(w->sample(0, 0, at(14))->twd, 0, 1e-6);

    auto before = w->sample(0, 0, at(-1));
    ASSERT_FALSE(before);
    // Both errors count hours from the oldest cycle, not from the run nearest the time; the 06
    // run's lead 24 is therefore reported as 30.
    EXPECT_EQ(before.error(), WindLookupError::before_first_lead(-1, 0));
    auto after = w->sample(0, 0, at(31));
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), WindLookupError::after_last_lead(31, 30));
    EXPECT_TRUE(w->sample(0, 0, at(29.5)));
}

TEST(RouteWind, RunsBetween) {
    auto r00 = uniform_run(c00, 0, 10, leads_to(24));
    auto r06 = uniform_run(c06, 0, 20, leads_to(24));
    auto w = game({r00, r06}, std::chrono::hours(5), 1);
    std::vector<RunSpan> spans = w->runs_between(at(9), at(16));
    // Each span holds its start, its end, the cycle being blended out, if there is one, and the
    // cycle serving. The asked interval is cut at the switch, 11:00, and at the end of the blend,
    // 14:00.
    EXPECT_EQ(spans, (std::vector<RunSpan>{{at(9), at(11), std::nullopt, c00},
                                           {at(11), at(14), c00, c06},
                                           {at(14), at(16), std::nullopt, c06}}));
    // An interval of no length still gives one span where a run covers it, and none where no run
    // does.
    EXPECT_EQ(w->runs_between(at(12), at(12)), (std::vector<RunSpan>{{at(12), at(12), c00, c06}}));
    EXPECT_TRUE(w->runs_between(at(40), at(40)).empty());
    // Stretches no run covers are left out; the spans around them stay apart.
    auto gap = game({uniform_run(c00, 0, 10, leads_to(3)), uniform_run(c06, 0, 10, leads_to(3))}, std::chrono::hours(0), 1);
    // The first run ends at 03:00 and the second starts at 06:00. With no delay the second would
    // blend from 06:00 to 09:00, but the first no longer covers those hours, so no previous cycle
    // is named.
    EXPECT_EQ(gap->runs_between(at(0), at(9)),
              (std::vector<RunSpan>{{at(0), at(3), std::nullopt, c00}, {at(6), at(9), std::nullopt, c06}}));
    EXPECT_TRUE(w->runs_between(std::nan(""), at(3)).empty());
}

TEST(RouteWind, StepHoursAndCalm) {
    // Hourly leads whose speeds are not linear in time.
    std::vector<double> speeds{10, 30, 30, 16, 16, 16, 16};
    auto run = make_run(c00, leads_to(6), [&](uint32_t lead, double, double) { return uv_knots(0, speeds[lead]); });
    auto three = game({run}, std::chrono::hours(0), 3);
    auto one = game({run}, std::chrono::hours(0), 1);
    // A step of 3 reads leads 0 and 3 only, 10 and 16 kn, whose midpoint is 13; the 30 kn at leads
    // 1 and 2 goes unseen.
    EXPECT_NEAR(three->sample(0, 0, at(1.5))->tws, 13, 0.01);  // between 00:00 and 03:00
    EXPECT_NEAR(one->sample(0, 0, at(1.5))->tws, 30, 0.01);    // between leads 1 and 2
    // Within the last step before a last lead off the step's multiples, the next instant is missing.
    auto short_run = game({make_run(c00, leads_to(4), [&](uint32_t lead, double, double) { return uv_knots(0, speeds[lead]); })},
                          std::chrono::hours(0), 3);
    // Hour 3 falls on a lead that is read, so no later one is needed.
    EXPECT_NEAR(short_run->sample(0, 0, at(3))->tws, 16, 0.01);
    // Hour 3.5 needs leads 3 and 6. The run ends at 4, so the lookup fails although hourly leads
    // would have covered it.
    auto edge = short_run->sample(0, 0, at(3.5));
    ASSERT_FALSE(edge);
    EXPECT_EQ(edge.error().kind, Kind::AfterLastLead);

    auto calm = game({calm_patch_run(c00, 90, 15, -5, 5, -5, 5)}, std::chrono::hours(0), 1);
    auto s = calm->sample(0, 0, at(2));
    ASSERT_TRUE(s);
    // Calm has no direction of its own; it is reported as exactly 0.
    EXPECT_EQ(s->twd, 0);
    EXPECT_EQ(s->tws, 0);
    auto outside = calm->sample(20, 20, at(2));
    EXPECT_NEAR(outside->twd, 90, 0.05);
    EXPECT_NEAR(outside->tws, 15, 0.01);
    EXPECT_FALSE(calm->sample(std::nan(""), 0, at(2)));
    EXPECT_FALSE(calm->sample(0, 0, std::nan("")));
}

TEST(RouteWind, RunsOnAnotherGrid) {
    auto wide = uniform_run(c00, 0, 10, leads_to(24));
    // The newer run covers only -10..10 of longitude.
    auto narrow = make_run(c06, leads_to(24), [](uint32_t, double, double) { return uv_knots(180, 20); },
                           {41, 41, 10, -10, 0.5, 0.5});
    // With no delay the 06 run switches in at 06:00 and the blend is over by 09:00, so at 12:00
    // the narrow run serves alone.
    auto w = game({wide, narrow}, std::chrono::hours(0), 1);
    auto in = w->sample(2.25, 3.25, at(12));
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->twd, 180, 0.05);
    EXPECT_NEAR(in->tws, 20, 0.01);
    auto out = w->sample(2, 20, at(12));
    // The lookup does not fall back to the wide run, though that one covers both the point and the
    // time.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, Kind::OutsideGrid);
    // Before the newer run serves, the wide run's grid holds the point.
    EXPECT_TRUE(w->sample(2, 20, at(3)));
}

// The wind prepared for one time gives, at every point, what sampling at that time gives: the same
// bits, and the same error where a run's grid or leads end (a blend, another grid, step hours, offsets);
// read through one cache of grid cells, kept across sources, times and points, it gives them too.
TEST(WindSource, PreparedForATimeSamplesAsTheSource) {
    auto hourly = rotating_run(c00, 10, 7, 14, leads_to(20));
    // Its leads are three hours apart up to 12 and hourly after that, so the spacing changes
    // within the run, which ends at 21:00.
    auto newer = make_run(c06, {0, 3, 6, 9, 12, 13, 14, 15}, [](uint32_t lead, double lat, double lon) {
        return uv_knots(200 + 3 * lead + lat - lon, 9 + 0.1 * lead);
    });
    auto regional = make_run(core::Instant::from_ymd_hms(2026, 9, 10, 12), leads_to(12),
                             [](uint32_t, double lat, double) { return uv_knots(90 + lat, 11); }, {41, 41, 10, -10, 0.5, 0.5});
    const WindSource run = WindSource::from_run(newer);
    const WindSource game1 = WindSource::from_game(game({hourly, newer, regional}, std::chrono::hours(5), 1));
    const WindSource game3 = WindSource::from_game(game({hourly, newer, regional}, std::chrono::hours(5), 3));
    const WindSource offset = WindSource::with_offset(game3, {true, 7200, 3, -20, at(9)});
    // The inner offset holds at all times; the outer one has no duration and drops away just after
    // 10:00.
    const WindSource nested = WindSource::with_offset(WindSource::with_offset(run, {false, 0, -2, 15, 0}), {true, 0, 1, 5, at(10)});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> times{nan, at(-1), at(0)};
    for (double h = 0.25; h < 23; h += 0.75) times.push_back(at(h));
    // Times on leads, switches and blend ends, such as 11:00 and 14:00 for the 06 run, each with
    // the nearest double below it, so both sides of a boundary are tried.
    for (double h : {3.0, 6.0, 9.0, 11.0, 11.5, 14.0, 18.0, 20.0, 21.0, 26.0}) {
        times.push_back(at(h));
        times.push_back(std::nextafter(at(h), 0.0));
    }
    std::vector<std::pair<double, double>> points{{nan, 0}, {0, nan}, {61, 0}, {-61, 0}, {2.25, 3.25}, {2, 20},
                                                  {-59.5, 89.5}, {60, -30}, {0, 360}, {10, -10}, {-10, 10.1}};
    for (double lat = -58; lat <= 58; lat += 9.7)
        for (double lon = -35; lon <= 95; lon += 13.3) points.emplace_back(lat, lon);
    // Neighbouring cells in turn, as the legs from one point read them, and back to the first.
    for (int k = 0; k < 40; ++k) points.emplace_back(2.1 + 0.37 * (k % 7), 3.2 + 0.53 * (k % 5));

    // Bits are compared because == would refuse two equal NaNs, which an error may carry here, and
    // would accept 0.0 for -0.0. The first assertion leaves only this lambda, before a value or an
    // error that is not there is read.
    auto same = [](const wind::Lookup<WindAt>& want, const wind::Lookup<WindAt>& got) {
        ASSERT_EQ(want.has_value(), got.has_value());
        if (want) {
            EXPECT_EQ(std::bit_cast<uint64_t>(want->twd), std::bit_cast<uint64_t>(got->twd));
            EXPECT_EQ(std::bit_cast<uint64_t>(want->tws), std::bit_cast<uint64_t>(got->tws));
        } else {
            EXPECT_EQ(want.error().kind, got.error().kind);
            EXPECT_EQ(std::bit_cast<uint64_t>(want.error().value), std::bit_cast<uint64_t>(got.error().value));
            EXPECT_EQ(want.error().lead, got.error().lead);
        }
    };
    // Declared outside the loops so that cells read for one source and time are still held when
    // the next is sampled; a stale cell used by mistake would show as a difference.
    wind::CornerCache cells;
    for (const WindSource* source : {&run, &game1, &game3, &offset, &nested})
        for (double t : times) {
            const WindSource::AtTime prepared = source->at(t);
            for (auto [lat, lon] : points) {
                SCOPED_TRACE(::testing::Message() << lat << " " << lon << " " << t);
                const auto want = source->sample(lat, lon, t);
                same(want, prepared.sample(lat, lon));
                same(want, prepared.sample(lat, lon, cells));
            }
        }
}
