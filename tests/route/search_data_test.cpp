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
    EXPECT_EQ(static_cast<int>(EndReason::Stopped), 4);
}

TEST(SearchData, StartPointAndLiveStateDefaults) {
    // A default front point is what a start point holds before its position and order are set.
    FrontPoint p;
    EXPECT_EQ(p.parent, 0xFFFFFFFFu);
    EXPECT_EQ(p.pass_offset, -1);
    EXPECT_EQ(p.speed, 0);
    EXPECT_TRUE(std::isnan(p.twd));
    EXPECT_TRUE(std::isnan(p.tws));
    EXPECT_EQ(p.charged, 0);
    EXPECT_EQ(p.order_kind, 2);

    LiveRoute live;
    EXPECT_EQ(live.name(), "live lock");
    auto g = live.lock();
    EXPECT_TRUE(std::isnan(g->to_go));
    EXPECT_FALSE(g->label);
    EXPECT_EQ(g->pass, 0);
}
