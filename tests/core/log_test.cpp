#include "core/log.h"

#include <gtest/gtest.h>

using namespace orvane::core;
using log::Level;

TEST(Log, FilterDirectives) {
    auto f = log::Filter::parse("info,zel_fetch=debug,zel_fetch::client=warn, tower_http=WARN ,bogus=loud");
    EXPECT_TRUE(f.enabled(Level::Info, "zel_api::fetch"));
    EXPECT_FALSE(f.enabled(Level::Debug, "zel_api::fetch"));
    EXPECT_TRUE(f.enabled(Level::Debug, "zel_fetch::fetch"));
    EXPECT_FALSE(f.enabled(Level::Info, "zel_fetch::client"));
    EXPECT_TRUE(f.enabled(Level::Warn, "zel_fetch::client"));
    EXPECT_FALSE(f.enabled(Level::Info, "tower_http::trace"));
    EXPECT_EQ(f.max_level(), Level::Debug);
    EXPECT_FALSE(log::Filter::parse("off").enabled(Level::Error, "x"));
    EXPECT_TRUE(log::Filter::parse("").enabled(Level::Info, "x"));
}

TEST(Log, CaptureRecordsEventsWithFields) {
    log::Capture capture;
    LOG_DEBUG("zel_fetch::client", "retrying", {"attempt", 2}, {"url", "http://127.0.0.1/x"});
    LOG_WARN("zel_fetch::latest", "no cycle");
    auto events = capture.events_of("zel_fetch::client");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Level::Debug);
    EXPECT_EQ(events[0].message, "retrying");
    EXPECT_EQ(events[0].field("attempt"), "2");
    EXPECT_EQ(events[0].field("url"), "http://127.0.0.1/x");
    EXPECT_FALSE(events[0].field("missing"));
    EXPECT_EQ(capture.events().size(), 2u);
}

TEST(Log, FieldsAreNotBuiltWhenNothingListens) {
    log::set_filter(log::Filter::parse("warn"));
    int built = 0;
    auto costly = [&] {
        ++built;
        return 1;
    };
    LOG_DEBUG("zel_fetch::client", "quiet", {"n", costly()});
    EXPECT_EQ(built, 0);
    log::set_filter(log::Filter::parse("info"));
}
