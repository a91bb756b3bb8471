/*
 * Checks how a store keeps runs ordered by cycle, one per cycle, and how it picks one for a given
 * moment or by its length. Runs are handed out as shared pointers, so a holder keeps its run after
 * the store lets go of it.
 */
#include <gtest/gtest.h>

#include "wind/store.h"

namespace orvane::wind {
namespace {

core::Instant at(unsigned day, unsigned h, unsigned m = 0) { return core::Instant::from_ymd_hms(2024, 5, day, h, m); }

Run run_of(core::Instant cycle, uint32_t last_lead = 6) {
    // last_lead must be above 0, because leads have to increase strictly.
    std::vector<uint32_t> leads = {0, last_lead};
    auto r = Run::make(cycle, Grid{2, 1, 0, 0, 1, 1}, leads, std::vector<int16_t>(4), std::vector<int16_t>(4), std::nullopt);
    return std::move(*r);
}

TEST(WindStore, InsertReplacesAndKeepsOrder) {
    WindStore s;
    auto a = s.insert(run_of(at(1, 6)));
    s.insert(run_of(at(1, 0)));
    auto replaced = s.insert(run_of(at(1, 6), 12));
    ASSERT_EQ(s.runs().size(), 2u);
    EXPECT_EQ(s.runs()[0]->cycle(), at(1, 0));
    EXPECT_EQ(s.runs()[1], replaced);
    EXPECT_EQ(a->leads().back(), 6u);  // the replaced run lives on for its holder
    EXPECT_EQ(s.get(at(1, 6)), replaced);
    EXPECT_EQ(s.get(at(1, 12)), nullptr);
    s.remove(at(1, 18));
    EXPECT_EQ(s.runs().size(), 2u);
    s.remove(at(1, 0));
    EXPECT_EQ(s.runs().size(), 1u);
}

TEST(WindStore, RunAtFollowsTheDelay) {
    WindStore s(std::chrono::hours(6));
    EXPECT_EQ(s.run_at(at(1, 12)), nullptr);
    auto r0 = s.insert(run_of(at(1, 0)));
    auto r6 = s.insert(run_of(at(1, 6)));
    // 13:30 less the six hours of delay is 07:30, which falls to the 06 cycle; 11:59 gives 05:59
    // and so the 00 cycle.
    EXPECT_EQ(s.run_at(at(1, 13, 30)), r6);
    EXPECT_EQ(s.run_at(at(1, 11, 59)), r0);
    EXPECT_EQ(s.run_at(at(1, 5)), r0);  // expected 18Z of the day before: the oldest
    EXPECT_EQ(expected_cycle(at(1, 5), std::chrono::hours(6)), core::Instant::from_ymd_hms(2024, 4, 30, 18));
    // One second before 1970 rounds down to the cycle before, not towards zero.
    EXPECT_EQ(expected_cycle(core::Instant::from_unix(-1), std::chrono::seconds(0)), core::Instant::from_unix(-21600));
}

TEST(WindStore, LatestLong) {
    WindStore s;
    EXPECT_EQ(s.latest_long(), nullptr);
    auto older = s.insert(run_of(at(1, 0), 120));
    auto newest = s.insert(run_of(at(1, 6), 24));
    EXPECT_EQ(s.latest_long(), older);
    WindStore short_runs;
    short_runs.insert(run_of(at(1, 0), 47));
    auto n = short_runs.insert(run_of(at(1, 6), 30));
    // Neither 47 h nor 30 h counts as long, so the newest run is the fallback.
    EXPECT_EQ(short_runs.latest_long(), n);
    (void)newest;
}

}  // namespace
}  // namespace orvane::wind
