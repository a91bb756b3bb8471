#include "core/cancel.h"

#include <gtest/gtest.h>

#include <thread>

using namespace orvane::core;
using namespace std::chrono_literals;

TEST(CancelToken, CancelCutsSleepShort) {
    CancelToken token;
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    // Without the cancel this would wait an hour and the test would time out.
    EXPECT_TRUE(cancellable_sleep(token, 1h));
    t.join();
    EXPECT_TRUE(token.cancelled());
    // A cancelled token no longer sleeps at all.
    EXPECT_TRUE(token.sleep_for(30s));
}

TEST(CancelToken, SleepRunsOutWhenNotCancelled) {
    CancelToken token;
    EXPECT_FALSE(token.sleep_for(1ms));
    CancelToken copy = token;
    copy.cancel();
    EXPECT_TRUE(token.cancelled());
}
