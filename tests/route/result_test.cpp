/*
 * Checks the names of the end reasons, what a LiveRoute holds before anything is published, and
 * the slot through which running code finds its cancel flag.
 */
#include "route/result.h"

#include "route/live.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane::route;

TEST(RouteRecords, EndReasonNames) {
    EXPECT_EQ(end_reason_name(EndReason::Arrived), "arrived");
    EXPECT_EQ(end_reason_name(EndReason::LengthReached), "lengthReached");
    EXPECT_EQ(end_reason_name(EndReason::WindEnded), "windEnded");
    EXPECT_EQ(end_reason_name(EndReason::NoRoute), "noRoute");
    EXPECT_EQ(end_reason_name(EndReason::Stopped), "stopped");
    // Pins the number as well: a reason added ahead of Stopped would shift it.
    EXPECT_EQ(static_cast<int>(EndReason::Stopped), 4);
}

TEST(RouteRecords, LiveStateBeforeTheFirstPublication) {
    LiveRoute live;
    EXPECT_EQ(live.name(), "live lock");
    auto g = live.lock();
    EXPECT_TRUE(std::isnan(g->to_go));
    EXPECT_FALSE(g->label);
    EXPECT_EQ(g->pass, 0);
}

TEST(RouteRecords, ThreadSlots) {
    auto flag = std::make_shared<CancelFlag>(false);
    // Installing returns the state it replaces, so a caller can put it back.
    auto before = install_live_state({flag, nullptr});
    EXPECT_FALSE(is_cancelled());
    flag->store(true);
    EXPECT_TRUE(is_cancelled());
    auto mine = install_live_state(before);
    EXPECT_EQ(mine.cancel, flag);
    // The raised flag left with its state, so it no longer counts.
    EXPECT_FALSE(is_cancelled());
    LiveRoute live;
    ASSERT_TRUE(set_live_label(live, "night").has_value());
    EXPECT_EQ(live.lock()->label, "night");
}
