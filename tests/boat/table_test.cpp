/*
 * Checks a boat's precomputed speed tables against its own direct lookups. TableCell turns an
 * angle and a wind speed into grid indexes and fractions, and both kinds of table are read through
 * it, with rows for angles and columns for wind, each in steps of 0.1. The Tables fixture shares
 * one boat across its tests, so a table cached by one test may be met again by a later one. The
 * threading test builds its own boat, because it needs a cache that starts empty.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <random>
#include <thread>

#include "boat/boat.h"
#include "boat/table.h"
#include "fixtures.h"

namespace orvane::boat {
namespace {

using namespace testing;

// The nearest grid index rounds as std::round does, halves and their neighbours included.
TEST(TableCell, NearestIndexRoundsHalvesAwayFromZero) {
    for (float whole = 0; whole <= 1801; ++whole)
        for (float x : {whole, whole + 0.5f, std::nextafter(whole + 0.5f, 0.0f), std::nextafter(whole + 0.5f, 2000.0f),
                        std::nextafter(whole, 2000.0f), whole + 0.25f, whole + 0.75f})
            EXPECT_EQ(nearest_whole(x), static_cast<uint32_t>(std::round(x))) << x;
    // This is the largest float below 0.5. Adding 0.5 to it in float arithmetic gives exactly 1,
    // so rounding by add and truncate would answer 1 here.
    EXPECT_EQ(nearest_whole(0.49999997f), 0u);
}

TEST(TableCell, PlacesAnglesAndSpeedsOnTheGrid) {
    // 190 degrees folds to 170, which is row 1700. A wind of 12.34 lies between columns 123 and
    // 124 and is nearer to 123.
    TableCell c = TableCell::make(190.0f, 12.34f);
    EXPECT_EQ(c.row_lo, 1700u);
    EXPECT_EQ(c.row_hi, 1701u);
    EXPECT_EQ(c.col_lo, 123u);
    EXPECT_EQ(c.col_hi, 124u);
    EXPECT_EQ(c.nearest, 1700u * 701 + 123);
    // On the last row and column both neighbours are the same index, so a blend has nothing to
    // read past the grid.
    c = TableCell::make(180.0f, 80.0f);
    EXPECT_EQ(c.row_lo, 1800u);
    EXPECT_EQ(c.row_hi, 1800u);
    EXPECT_EQ(c.twa_frac, 0.0f);
    EXPECT_EQ(c.col_lo, 700u);
    EXPECT_EQ(c.col_hi, 700u);
    // A negative angle mirrors to the other side, so -30 lands on row 300, and a negative wind
    // clamps to column 0.
    c = TableCell::make(-30.0f, -5.0f);
    EXPECT_EQ(c.col_lo, 0u);
    EXPECT_EQ(c.col_hi, 1u);
    EXPECT_EQ(c.row_lo, 300u);
    // NaN falls to index 0 on both axes. Infinity does so only for the angle, while an infinite
    // wind clamps to the last column.
    c = TableCell::make(NAN, NAN);
    EXPECT_EQ(c.row_lo, 0u);
    EXPECT_EQ(c.col_lo, 0u);
    EXPECT_EQ(c.nearest, 0u);
    c = TableCell::make(INFINITY, INFINITY);
    EXPECT_EQ(c.row_lo, 0u);
    EXPECT_EQ(c.col_lo, 700u);
}

class Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PolarPayload p = small_payload();
        // The ceiling is low enough for a clamped table to reach it at a wind of 40, but not at
        // 10.
        p.max_speed = 27.01;
        for (unsigned s = 1; s <= 7; ++s) set_speed(p, s, 1, 4, -0.3);  // twa 30, tws 40: all backwards
        keep_ = make_boat(p);
        boat_ = keep_.get();
    }
    static void TearDownTestSuite() { keep_.reset(); }
    // This owns the boat until the suite is torn down; boat_ only points at it.
    static inline std::shared_ptr<Boat> keep_;
    static inline Boat* boat_ = nullptr;
};

TEST_F(Tables, CacheKeysOnSpeedOptionsAndClamp) {
    auto a = boat_->table(31, false);
    // 1023 sets five more bits than 31, yet both share a table, so those bits are no part of the
    // key for speed tables.
    EXPECT_EQ(a, boat_->table(1023, false));
    EXPECT_NE(boat_->table(1, false), boat_->table(3, false));
    EXPECT_NE(a, boat_->table(31, true));
    EXPECT_EQ(a->options, 31);
    EXPECT_EQ(boat_->sail_table(kAllOptions, true), boat_->sail_table(31 | kWinch, true));
}

TEST_F(Tables, SailTableLeavesDisallowedSailsEmpty) {
    auto t = boat_->sail_table(0, false);
    EXPECT_EQ(t->allowed, 0b11);
    EXPECT_EQ(t->sails[0].size(), kTablePoints);
    EXPECT_EQ(t->sails[1].size(), kTablePoints);
    for (int k = 2; k < 7; ++k) EXPECT_TRUE(t->sails[k].empty()) << k;
    // Sail 5 has no grid here, so its speed has to come back as 0 and not from an index into an
    // empty vector.
    EXPECT_EQ(t->speed(5, TableCell::make(90.0f, 20.0f)), 0.0f);
}

TEST_F(Tables, GridPointsMatchTheBoatsOwnLookups) {
    auto sail = boat_->sail_table(kAllOptions, true);
    auto best = boat_->table(kAllOptions, true);
    // The fixed seed makes a failing grid point come up again on the next run.
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        uint32_t t = rng() % kTableRows, w = rng() % kTableCols;
        float twa = static_cast<float>(t) * 0.1f, tws = static_cast<float>(w) * 0.1f;
        TableCell cell = TableCell::make(twa, tws);
        ASSERT_EQ(cell.nearest, t * kTableCols + w);
        SailSpeeds s = boat_->sail_speeds(kAllOptions, true, twa, tws);
        for (uint8_t k = 1; k <= 7; ++k) {
            // The nearest point must match exactly. The blended speed gets a tolerance, since
            // multiplying by 0.1f can land slightly off the grid point and mix in a little of its
            // neighbour.
            ASSERT_EQ(sail->sails[k - 1][cell.nearest], s.speeds[k - 1]) << twa << " " << tws << " sail " << int(k);
            ASSERT_NEAR(sail->speed(k, cell), s.speeds[k - 1], 1e-4) << twa << " " << tws << " sail " << int(k);
        }
        // Sail 0 asks for the fastest sail, where 1 to 7 would name one.
        SpeedSample fastest = boat_->speed_at(kAllOptions, 0, true, twa, tws);
        ASSERT_EQ(best->speeds[cell.nearest], fastest.speed) << twa << " " << tws;
        ASSERT_EQ(best->sail_at(cell), fastest.sail) << twa << " " << tws;
    }
}

TEST_F(Tables, SpeedTableHoldsNoNegativeChoiceAndClamps) {
    auto t = boat_->table(0, true);
    // This is 300 * 701 + 400 = 210700, the point where the fixture made all seven sails negative.
    // The table holds sail 1 at speed 0 there, not a negative best.
    size_t i = 300 * kTableCols + 400;  // twa 30, tws 40
    EXPECT_EQ(t->sails[i], 1);
    EXPECT_EQ(t->speeds[i], 0.0f);
    float top = 0;
    for (float v : t->speeds) top = std::max(top, v);
    EXPECT_EQ(top, 27.01f);
    EXPECT_TRUE(t->optimum(40).top_clamped);
    EXPECT_FALSE(t->optimum(10).top_clamped);
    EXPECT_FALSE(boat_->table(0, false)->optimum(40).top_clamped);
}

TEST_F(Tables, CalmColumnAndOptimumLookups) {
    auto t = boat_->table(0, false);
    const Optimum& calm = t->optimum(0);
    EXPECT_EQ(calm.top_twa, 0);
    EXPECT_EQ(calm.top_speed, 0);
    EXPECT_EQ(calm.upwind_twa, 0);
    EXPECT_EQ(calm.upwind_vmg, 0);
    EXPECT_EQ(calm.downwind_twa, 180);
    EXPECT_EQ(calm.downwind_vmg, 0);
    // Comparing addresses proves that both calls pick the same entry, which equal values alone
    // would not.
    EXPECT_EQ(&t->optimum(-3), &calm);
    EXPECT_EQ(&t->optimum(NAN), &calm);
    EXPECT_EQ(&t->optimum(99), &t->optima[700]);
    EXPECT_EQ(&t->optimum(12.34f), &t->optima[123]);
    EXPECT_EQ(&t->optimum(12.35f), &t->optima[124]);
    const Optimum& o = t->optimum(20);
    EXPECT_FLOAT_EQ(o.tws, 20);
    EXPECT_FLOAT_EQ(o.top_twa, 90);
    EXPECT_FLOAT_EQ(o.top_speed, 19);
    EXPECT_GT(o.upwind_vmg, 0);
    EXPECT_GT(o.downwind_vmg, 0);
    // The larger of the nearest column and its right neighbour is taken; a wind of 70 is on the
    // last column, which has no neighbour.
    EXPECT_EQ(t->top_speed_near(40), std::max(t->optima[400].top_speed, t->optima[401].top_speed));
    EXPECT_EQ(t->top_speed_near(70), t->optima[700].top_speed);
    // The polar curve samples the same angles as the table.
    Optimum curve = boat_->polar_curve(0, false, 20);
    EXPECT_EQ(curve.top_twa, o.top_twa);
    EXPECT_EQ(curve.upwind_twa, o.upwind_twa);
    EXPECT_EQ(curve.downwind_twa, o.downwind_twa);
}

TEST_F(Tables, SailTableSpeedBlendsTheFourPoints) {
    auto t = boat_->sail_table(0, false);
    TableCell c = TableCell::make(45.05f, 12.25f);
    float a = t->sails[0][c.row_lo * kTableCols + c.col_lo];
    float d = t->sails[0][c.row_hi * kTableCols + c.col_hi];
    float v = t->speed(1, c);
    EXPECT_GT(v, std::min(a, d));
    EXPECT_LT(v, std::max(a, d));
    EXPECT_NEAR(v, boat_->speed_at(0, 1, false, 45.05f, 12.25f).speed, 1e-3);
}

TEST(TableCache, ConcurrentFirstUseEndsWithOneTable) {
    auto boat = make_boat(small_payload());
    constexpr int kThreads = 8;
    // All eight threads are released together, so that their first lookups race on an empty cache.
    std::barrier start(kThreads);
    std::vector<std::shared_ptr<const SpeedTable>> speed(kThreads);
    std::vector<std::shared_ptr<const SailTable>> sails(kThreads);
    {
        // Leaving this block joins the threads, so the results are complete before they are
        // compared. Each thread writes only its own elements and needs no lock.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                speed[i] = boat->table(kFoil | kHull, false);
                sails[i] = boat->sail_table(kReach, true);
            });
    }
    for (int i = 1; i < kThreads; ++i) {
        EXPECT_EQ(speed[i], speed[0]);
        EXPECT_EQ(sails[i], sails[0]);
    }
    EXPECT_EQ(boat->cached_tables(), 1u);
    EXPECT_EQ(boat->cached_sail_tables(), 1u);
    EXPECT_EQ(boat->table(kFoil | kHull | kLounge, false), speed[0]);
}

}  // namespace
}  // namespace orvane::boat
