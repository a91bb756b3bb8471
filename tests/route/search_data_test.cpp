/*
 * Checks the end reasons' names and a LiveRoute's contents before anything is published.
 */
#include "route/search_data.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane::route;

TEST(SearchData, EndReasonNames) {
    EXPECT_EQ(end_reason_name(EndReason::Arrived), "arrived");
    EXPECT_EQ(end_reason_name(EndReason::LengthReached), "lengthReached");
    EXPECT_EQ(end_reason_name(EndReason::WindEnded), "windEnded");
    EXPECT_EQ(end_reason_name(EndReason::NoRoute), "noRoute");
    EXPECT_EQ(end_reason_name(EndReason::Stopped), "stopped");
    // The reasons count from 0, so a new one placed before Stopped would fail here.
    EXPECT_EQ(static_cast<int>(EndReason::Stopped), 4);
}

TEST(SearchData, LiveStateBeforeTheFirstPublication) {
    LiveRoute live;
    EXPECT_EQ(live.name(), "live lock");
    auto g = live.lock();
    // Not a number means no distance is known yet, which 0 would confuse with arrival.
    EXPECT_TRUE(std::isnan(g->to_go));
    EXPECT_FALSE(g->label);
    EXPECT_EQ(g->pass, 0);
}
