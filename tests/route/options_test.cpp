/*
 * Pins down the values and refusals of RouteOptions: its defaults, then the three methods that
 * derive new options from a base. with_steps turns requested hours and minutes into tiers in
 * seconds or returns an error, with_sectors rescales the sector counts together, and refined
 * divides steps and angles. The tests compare exact numbers and exact message texts, so a change
 * of rounding, unit or wording shows up here.
 */
#include "route/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace orvane::route;

namespace {
// The end of an open last tier: a step request without end_hours is stored with this value.
constexpr double kInf = std::numeric_limits<double>::infinity();
}

TEST(RouteOptions, Defaults) {
    RouteOptions o = RouteOptions::defaults();
    EXPECT_EQ(o.tiers, (std::vector<StepTier>{{21600, 600}, {86400, 1200}, {kInf, 3600}}));
    EXPECT_FALSE(o.lat_min);
    EXPECT_FALSE(o.lat_max);
    EXPECT_EQ(o.first_step, 600);
    EXPECT_EQ(o.sectors, 1440u);
    EXPECT_EQ(o.sectors_growth, 40u);
    EXPECT_EQ(o.max_sectors, 6000u);
    EXPECT_EQ(o.labels, 1u);
    EXPECT_EQ(o.fan, 110);
    EXPECT_EQ(o.substep, 3600);
    EXPECT_EQ(o.order_cost, 0.05);
    EXPECT_EQ(o.mark_step, 300);
    EXPECT_TRUE(o.tack_key);
    EXPECT_TRUE(o.sail_choice);
    EXPECT_FALSE(o.sail_switch);
    EXPECT_TRUE(o.midpoint);
    EXPECT_TRUE(o.whole_degrees);
    EXPECT_TRUE(o.dest_distance);
    EXPECT_TRUE(o.course);
}

// Hours and minutes both become seconds: an end of 6 h is stored as 21600 and a step of 10 minutes
// as 600. Fields other than the tiers come from the base, which the odd first_step of 123 makes
// visible.
TEST(RouteOptions, WithStepsAcceptsAndStoresSeconds) {
    RouteOptions base;
    base.first_step = 123;  // copied unchanged
    std::vector<StepRequest> steps{{6.0, 10}, {std::nullopt, 60}};
    auto o = base.with_steps(steps);
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(o->tiers, (std::vector<StepTier>{{21600, 600}, {kInf, 3600}}));
    EXPECT_EQ(o->first_step, 123);

    // Every allowed step, and a closed last tier.
    for (double m : {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60, 120, 180, 240, 360, 480, 720}) {
        std::vector<StepRequest> one{{1.5, m}};
        auto r = base.with_steps(one);
        ASSERT_TRUE(r) << m;
        EXPECT_EQ(r->tiers, (std::vector<StepTier>{{5400, m * 60}}));
    }
}

TEST(RouteOptions, WithStepsRefusals) {
    std::vector<StepRequest> nine(9, StepRequest{std::nullopt, 10});
    // The ends 1 to 9 h increase and 10 minutes is an allowed step, so only the count of tiers can
    // cause the refusal.
    for (size_t i = 0; i < 9; ++i) nine[i].end_hours = double(i + 1);
    struct Case {
        std::vector<StepRequest> steps;
        std::string message;
    };
    const std::string not_a_step = " minutes is not a step (1 to 60 minutes dividing an hour, or 2, 3, 4, 6, 8 or 12 hours)";
    // The first end has to exceed 0, and each later end the one before it, so equal ends are
    // refused too. An explicit infinite end is refused although an open tier is stored as
    // infinity; only nullopt asks for one.
    std::vector<Case> cases{
        {{}, "steps: 1 to 8 tiers"},
        {nine, "steps: 1 to 8 tiers"},
        {{{std::nullopt, 10}, {24.0, 20}}, "steps: only the last tier may be open-ended"},
        {{{6.0, 10}, {6.0, 20}}, "steps: the tiers' ends must increase (6 h)"},
        {{{0.0, 10}}, "steps: the tiers' ends must increase (0 h)"},
        {{{-2.5, 10}}, "steps: the tiers' ends must increase (-2.5 h)"},
        {{{std::numeric_limits<double>::infinity(), 10}}, "steps: the tiers' ends must increase (inf h)"},
        {{{std::numeric_limits<double>::quiet_NaN(), 10}}, "steps: the tiers' ends must increase (NaN h)"},
        {{{6.0, 7}}, "steps: 7" + not_a_step},
        {{{6.0, 7.5}}, "steps: 7.5" + not_a_step},
        {{{6.0, 0}}, "steps: 0" + not_a_step},
        {{{6.0, std::numeric_limits<double>::quiet_NaN()}}, "steps: NaN" + not_a_step},
    };
    RouteOptions base;
    for (const Case& c : cases) {
        auto r = base.with_steps(c.steps);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().to_string(), c.message);
    }
}

TEST(RouteOptions, WithSectorsScales) {
    RouteOptions o;
    // The argument becomes the new maximum and the other two counts scale by its ratio to the old
    // one: 3000 / 6000 halves 1440 to 720 and 40 to 20.
    RouteOptions a = o.with_sectors(3000);
    EXPECT_EQ(a.sectors, 720u);
    EXPECT_EQ(a.sectors_growth, 20u);
    EXPECT_EQ(a.max_sectors, 3000u);
    RouteOptions b = o.with_sectors(12000);
    EXPECT_EQ(b.sectors, 2880u);
    EXPECT_EQ(b.sectors_growth, 80u);
    EXPECT_EQ(b.max_sectors, 12000u);
    // Rounding half away from zero, at least 1, the base never above the maximum.
    RouteOptions c = o.with_sectors(36);  // 1440 * 36 / 6000 = 8.64, 40 * 36 / 6000 = 0.24
    EXPECT_EQ(c.sectors, 9u);
    EXPECT_EQ(c.sectors_growth, 1u);
    RouteOptions zero;
    zero.max_sectors = 0;  // read as 1
    zero.sectors = 5;
    // With the old maximum read as 1 the ratio is 3: the base would be 5 * 3 = 15 and is held to
    // the maximum of 3, while the growth of 40 becomes 120 unclamped.
    RouteOptions d = zero.with_sectors(3);
    EXPECT_EQ(d.sectors, 3u);
    EXPECT_EQ(d.sectors_growth, 120u);
}

TEST(RouteOptions, RefinedDividesStepsAndAngles) {
    // Only the step of each tier is halved; the tiers' ends stay where they were, and so does
    // mark_step.
    RouteOptions r = RouteOptions{}.refined(2);
    EXPECT_EQ(r.tiers, (std::vector<StepTier>{{21600, 300}, {86400, 600}, {kInf, 1800}}));
    EXPECT_EQ(r.first_step, 300);
    EXPECT_EQ(r.twa_step, 2.5);
    EXPECT_EQ(r.fine_step, 0.5);
    EXPECT_EQ(r.substep, 1800);
    EXPECT_EQ(r.fine_window, 5);
    EXPECT_EQ(r.mark_step, 300);
    // A factor that cannot divide leaves everything as it was.
    for (double f : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), kInf}) EXPECT_EQ(RouteOptions{}.refined(f), RouteOptions{});
}
