#include "route/sectors.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace orvane::route;

namespace {

Candidate cand(double progress, double stamina, uint16_t tag = 0) {
    Candidate c;
    c.progress = progress;
    c.state.stamina = stamina;
    c.point.sector = tag;  // to tell candidates apart
    return c;
}

RouteOptions opts(uint64_t labels = 1, double tolerance = 1.0, bool tack_key = true) {
    RouteOptions o;
    o.labels = labels;
    o.tolerance = tolerance;
    o.tack_key = tack_key;
    return o;
}

// The (progress, stamina) pairs held by a slot, in stored order.
std::vector<std::pair<double, double>> held(const SectorTable& t, uint32_t slot) {
    std::vector<std::pair<double, double>> out;
    for (uint8_t k = 0; k < t.count(slot); ++k) out.push_back({t.entries(slot)[k].progress, t.entries(slot)[k].state.stamina});
    return out;
}

using Held = std::vector<std::pair<double, double>>;

}  // namespace

TEST(SectorTable, Geometry) {
    SectorTable t(6000, opts(), 3);
    EXPECT_DOUBLE_EQ(t.width(), 0.06);
    EXPECT_EQ(t.bins(), 3667u);  // ceil(220 / 0.06)
    EXPECT_EQ(t.keys(), 2u);
    EXPECT_EQ(t.classes(), 3u);
    EXPECT_EQ(t.slot_count(), 3667u * 2 * 3);

    RouteOptions o = opts(0, 1, false);  // labels clamp to 1, one key
    o.fan = 90;
    t.configure(0, o, 0);  // 0 sectors read as 1; 0 classes as 1
    EXPECT_EQ(t.width(), 360);
    EXPECT_EQ(t.bins(), 1u);
    EXPECT_EQ(t.keys(), 1u);
    EXPECT_EQ(t.classes(), 1u);
    EXPECT_EQ(t.labels(), 1u);
    o.labels = 1000;
    t.configure(360, o, 1);
    EXPECT_EQ(t.labels(), 255u);
    o.fan = std::numeric_limits<double>::quiet_NaN();
    t.configure(360, o, 1);
    EXPECT_EQ(t.bins(), 1u);
}

TEST(SectorTable, SlotOf) {
    RouteOptions o = opts();
    o.fan = 10;
    SectorTable t(360, o, 2);  // width 1, 20 bins, 2 keys, 2 classes
    EXPECT_EQ(t.bins(), 20u);
    EXPECT_EQ(t.slot_of(-10, 0, 0), 0u);
    EXPECT_EQ(t.slot_of(-9.5, 1, 0), 2u);         // key 1
    EXPECT_EQ(t.slot_of(-9.5, 1, 7), 3u);         // class capped at 1
    EXPECT_EQ(t.slot_of(0.5, 0, 0), 2u * 2 * 10);  // bin 10
    EXPECT_EQ(t.slot_of(10, 1, 1), 79u);          // the top bin, clamped
    EXPECT_EQ(t.slot_of(-50, 0, 0), 0u);
    EXPECT_EQ(t.slot_of(std::numeric_limits<double>::quiet_NaN(), 0, 0), kNoSlot);
    EXPECT_EQ(t.slot_of(std::numeric_limits<double>::infinity(), 0, 0), 76u);
    EXPECT_EQ(t.slot_of(-std::numeric_limits<double>::infinity(), 1, 0), 2u);
    EXPECT_EQ(t.bin_of_slot(t.slot_of(0.5, 1, 1)), 10u);
}

TEST(SectorTable, DominanceWithOneLabel) {
    SectorTable t(360, opts(), 1);
    t.insert(5, cand(10, 50, 1));
    t.insert(5, cand(10, 50, 2));  // equal: the first dominates
    EXPECT_EQ(held(t, 5), (Held{{10, 50}}));
    EXPECT_EQ(t.entries(5)[0].point.sector, 1);
    t.insert(5, cand(9, 80));  // less progress, more stamina: not dominated, but no room
    EXPECT_EQ(held(t, 5), (Held{{10, 50}}));
    t.insert(5, cand(11, 48.5));  // more progress, 1.5 less stamina: replaces by progress
    EXPECT_EQ(held(t, 5), (Held{{11, 48.5}}));
    t.insert(5, cand(12, 48));  // 0.5 less stamina: dominates and evicts
    EXPECT_EQ(held(t, 5), (Held{{12, 48}}));
    EXPECT_EQ(t.kept(), 1u);
}

TEST(SectorTable, ToleranceWithTwoLabels) {
    // With room for two, the stamina tolerance decides whether the holder survives.
    SectorTable a(360, opts(2), 1);
    a.insert(0, cand(10, 50));
    a.insert(0, cand(11, 48.5));
    EXPECT_EQ(held(a, 0), (Held{{11, 48.5}, {10, 50}}));
    SectorTable b(360, opts(2), 1);
    b.insert(0, cand(10, 50));
    b.insert(0, cand(11, 49.5));
    EXPECT_EQ(held(b, 0), (Held{{11, 49.5}}));
}

TEST(SectorTable, ClassesOfOneBinAndKey) {
    SectorTable t(360, opts(), 3);
    // Slots 0, 1, 2 are classes 0..2 of bin 0, key 0; slot 3 starts key 1.
    t.insert(0, cand(10, 50));
    t.insert(1, cand(9, 50));  // dominated by class 0: dropped
    EXPECT_EQ(t.count(1), 0);
    t.insert(3, cand(9, 50));  // another key: kept
    EXPECT_EQ(t.count(3), 1);
    t.insert(2, cand(12, 50));
    t.insert(1, cand(11, 40));  // not dominated by class 0 (stamina), kept
    EXPECT_EQ(t.count(1), 1);
    EXPECT_EQ(t.count(2), 1);
    // A class-0 newcomer evicts what it dominates in the higher classes, and only that.
    t.insert(0, cand(11.5, 45));
    EXPECT_EQ(held(t, 0), (Held{{11.5, 45}}));
    EXPECT_EQ(t.count(1), 0);
    EXPECT_EQ(held(t, 2), (Held{{12, 50}}));
    EXPECT_EQ(held(t, 3), (Held{{9, 50}}));
    // The emptied slot takes a candidate again, once; it evicts the class above it that it dominates.
    t.insert(1, cand(13, 60));
    t.insert(1, cand(13, 60));
    EXPECT_EQ(held(t, 1), (Held{{13, 60}}));
    EXPECT_EQ(t.count(2), 0);
    EXPECT_EQ(t.kept(), 3u);
}

TEST(SectorTable, SeveralLabels) {
    SectorTable t(360, opts(3), 1);
    t.insert(0, cand(9, 60));
    t.insert(0, cand(10, 50));
    t.insert(0, cand(8, 70));
    EXPECT_EQ(held(t, 0), (Held{{10, 50}, {9, 60}, {8, 70}}));
    t.insert(0, cand(7, 80));  // not dominated, but ranks last in a full slot
    EXPECT_EQ(held(t, 0), (Held{{10, 50}, {9, 60}, {8, 70}}));
    t.insert(0, cand(9.5, 58));  // ranks second, pushes the last out
    EXPECT_EQ(held(t, 0), (Held{{10, 50}, {9.5, 58}, {9, 60}}));
    // A newcomer dominating two holders leaves no duplicate and no stale entry.
    t.insert(0, cand(9.7, 66));
    EXPECT_EQ(held(t, 0), (Held{{10, 50}, {9.7, 66}}));
    t.insert(0, cand(20, 100));
    EXPECT_EQ(held(t, 0), (Held{{20, 100}}));
}

TEST(SectorTable, RefusesWhatCannotBeHeld) {
    SectorTable t(360, opts(), 1);
    t.insert(static_cast<uint32_t>(t.slot_count()), cand(1, 1));
    t.insert(kNoSlot, cand(1, 1));
    t.insert(0, cand(std::numeric_limits<double>::quiet_NaN(), 50));
    EXPECT_TRUE(t.empty());
    EXPECT_FALSE(t.admits(kNoSlot, 1, 1));
    EXPECT_FALSE(t.admits(0, std::numeric_limits<double>::quiet_NaN(), 1));
}

TEST(SectorTable, AdmitsMatchesInsert) {
    SectorTable t(360, opts(2), 2);
    EXPECT_TRUE(t.admits(1, 5, 50));
    t.insert(0, cand(10, 50));
    EXPECT_FALSE(t.admits(1, 9, 50));    // a lower class dominates
    EXPECT_TRUE(t.admits(1, 9, 60));
    EXPECT_FALSE(t.admits(0, 10, 50.5)); // dominated in its own slot
    EXPECT_TRUE(t.admits(0, 9, 60));
    t.insert(0, cand(9.5, 70));
    EXPECT_FALSE(t.admits(0, 9, 80));    // two strictly better already
    EXPECT_TRUE(t.admits(0, 9.5, 80));
}

TEST(SectorTable, DrainOrders) {
    SectorTable t(360, opts(2), 1);
    t.insert(7, cand(1, 50, 7));
    t.insert(2, cand(3, 50, 2));
    t.insert(7, cand(2, 20, 70));
    t.insert(4, cand(5, 50, 4));

    std::vector<SlotCandidate> used;
    t.drain(used);  // first-filled order
    ASSERT_EQ(used.size(), 4u);
    EXPECT_EQ(used[0].slot, 7u);
    EXPECT_EQ(used[0].candidate.point.sector, 70);  // larger progress first within the slot
    EXPECT_EQ(used[1].candidate.point.sector, 7);
    EXPECT_EQ(used[2].slot, 2u);
    EXPECT_EQ(used[3].slot, 4u);
    EXPECT_TRUE(t.empty());
    for (uint32_t s : {2u, 4u, 7u}) EXPECT_EQ(t.count(s), 0);

    // Reused after the drain, then consumed in slot order.
    for (const SlotCandidate& c : used) t.insert(c.slot, c.candidate);
    auto [states, points] = std::move(t).into_front();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].sector, 2);
    EXPECT_EQ(points[1].sector, 4);
    EXPECT_EQ(points[2].sector, 70);
    EXPECT_EQ(points[3].sector, 7);
    EXPECT_EQ(states[2].stamina, 20);
}

TEST(SectorTable, ConfigureEmptiesAndGrows) {
    SectorTable t(360, opts(), 1);
    t.insert(3, cand(1, 1));
    t.configure(720, opts(4), 2);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(t.slot_count(), 440u * 2 * 2);
    t.insert(1000, cand(2, 2));
    t.insert(1000, cand(1, 10));
    EXPECT_EQ(t.count(1000), 2);
    t.configure(360, opts(), 1);  // smaller again: nothing left behind in the larger arrays
    EXPECT_EQ(t.count(3), 0);
    t.insert(3, cand(1, 1));
    EXPECT_EQ(t.kept(), 1u);
}

// Shadowed slots follow the clear ones: bins twice as wide across the fan, then round the rest of
// the circle.
TEST(SectorTable, ShadowedSlotsFollowTheClearOnes) {
    RouteOptions o = opts();
    o.fan = 110;
    SectorTable plain(360, o, 2);  // width 1, 220 bins, 2 keys, 2 classes
    SectorTable t(360, o, 2, true);
    EXPECT_EQ(t.shadowed_bins(), 110u + 70u);
    EXPECT_EQ(t.slot_count() - plain.slot_count(), 180u * 2 * 2);
    const uint32_t clear = 220 * 2 * 2;

    struct Case {
        double angle;
        uint8_t side;
        uint64_t klass;
        uint32_t slot;
    };
    for (const Case& c : std::vector<Case>{
             {-110, 0, 0, clear + 0},                   // the fan's first shadowed bin
             {-108.5, 0, 0, clear + 0},                 // 2° wide
             {-107.5, 0, 0, clear + 4 * 1},
             {0.5, 1, 1, clear + 1 * 2 + 1 + 4 * 55},  // key 1, class 1, bin 55
             {109.5, 0, 0, clear + 4 * 109},
             {110.5, 0, 0, clear + 4 * 110},  // just beyond the fan: the first bin after the fan's
             {150, 0, 0, clear + 4 * 130},
             {180, 0, 0, clear + 4 * 145},
             {-180, 0, 0, clear + 4 * 145},
             {-110.5, 1, 0, clear + 2 + 4 * 179},  // the last bin, just short of the fan's other edge
         }) {
        const uint32_t s = t.shadowed_slot_of(c.angle, c.side, c.klass);
        EXPECT_EQ(s, c.slot) << c.angle;
        EXPECT_TRUE(t.is_shadowed(s)) << c.angle;
        // Every table of the step numbers it alike, with shadowed slots or without.
        EXPECT_EQ(plain.shadowed_slot_of(c.angle, c.side, c.klass), s) << c.angle;
    }
    EXPECT_EQ(t.shadowed_slot_of(std::numeric_limits<double>::quiet_NaN(), 0, 0), kNoSlot);
    // Clear slots are numbered as in a table without shadowed ones.
    for (double a : {-110.0, -3.2, 0.0, 42.0, 110.0})
        for (uint8_t side : {0, 1}) EXPECT_EQ(t.slot_of(a, side, 1), plain.slot_of(a, side, 1)) << a;
    EXPECT_FALSE(t.is_shadowed(t.slot_of(110, 1, 1)));

    // Front points of shadowed slots record sectors past the clear ones, with a gap the isochrone
    // lines break at.
    EXPECT_EQ(t.bin_of_slot(t.slot_of(110, 1, 1)), 219u);
    EXPECT_EQ(t.bin_of_slot(t.shadowed_slot_of(-110, 0, 0)), 223u);
    EXPECT_EQ(t.bin_of_slot(t.shadowed_slot_of(150, 0, 0)), 223u + 130);

    // The merge's stretches: the clear bins as before, the shadowed ones cut alike.
    EXPECT_EQ(t.stretch_of(t.slot_of(-110, 0, 0), 8), 0u);
    EXPECT_EQ(t.stretch_of(t.slot_of(110, 1, 1), 8), 7u);  // bin 219 of 28 a stretch
    EXPECT_EQ(t.stretch_of(t.slot_of(0, 0, 0), 8), 3u);    // bin 110
    EXPECT_EQ(t.stretch_of(t.shadowed_slot_of(-110, 0, 0), 8), 0u);
    EXPECT_EQ(t.stretch_of(t.shadowed_slot_of(-110.5, 1, 1), 8), 7u);  // bin 179 of 23 a stretch
    EXPECT_EQ(t.stretch_of(t.shadowed_slot_of(150, 0, 0), 8), 5u);     // bin 130

    // A table without shadowed slots refuses a shadowed candidate.
    plain.insert(t.shadowed_slot_of(0, 0, 0), cand(1, 1));
    EXPECT_TRUE(plain.empty());

    // A whole-circle fan leaves nothing beyond it.
    o.fan = 180;
    t.configure(360, o, 1, true);
    EXPECT_EQ(t.shadowed_bins(), t.bins() / 2);
    EXPECT_EQ(t.shadowed_slot_of(180, 0, 0), t.slot_count() - 2);
}

TEST(SectorTable, ShadowedAndClearCandidatesKeepEachOther) {
    RouteOptions o = opts(1, 1.0, false);
    SectorTable t(360, o, 2, true);
    const uint32_t clear = t.slot_of(-20.5, 0, 0), shadowed = t.shadowed_slot_of(-20.5, 0, 0);
    // A clear holder of the bin does not keep out a shadowed newcomer that it dominates by the numbers...
    t.insert(clear, cand(50, 100, 1));
    ASSERT_TRUE(t.admits(shadowed, -80, 90));
    t.insert(shadowed, cand(-80, 90, 2));
    EXPECT_EQ(held(t, shadowed), (Held{{-80, 90}}));
    // ... nor does a clear newcomer evict it, while each replaces the holder of its own slot.
    t.insert(clear, cand(60, 100, 9));
    t.insert(shadowed, cand(-10, 100, 3));
    EXPECT_EQ(held(t, clear), (Held{{60, 100}}));
    EXPECT_EQ(held(t, shadowed), (Held{{-10, 100}}));

    // Lower classes dominate within their own kind only.
    const uint32_t shadowed1 = t.shadowed_slot_of(-20.5, 0, 1), clear1 = t.slot_of(-20.5, 0, 1);
    EXPECT_FALSE(t.admits(shadowed1, -20, 50));  // the class-0 shadowed holder dominates it
    t.insert(clear1, cand(-20, 50, 4));
    EXPECT_EQ(t.count(clear1), 0);  // the class-0 clear holder dominates it
    t.insert(clear1, cand(70, 50, 5));
    t.insert(shadowed1, cand(-5, 50, 6));
    EXPECT_EQ(held(t, clear1), (Held{{70, 50}}));
    EXPECT_EQ(held(t, shadowed1), (Held{{-5, 50}}));

    // A shadowed candidate at 150° takes a bin of its own beyond the fan.
    const uint32_t behind = t.shadowed_slot_of(150, 0, 0);
    EXPECT_GE(t.bin_of_slot(behind), t.bins() + 3);
    t.insert(behind, cand(-200, 10, 7));
    EXPECT_EQ(t.count(behind), 1);

    // The front: the clear slots first, in their own order, then the shadowed ones.
    t.insert(t.slot_of(30, 0, 0), cand(10, 10, 8));
    auto [states, points] = std::move(t).into_front();
    std::vector<uint16_t> tags;
    for (const auto& p : points) tags.push_back(p.sector);
    EXPECT_EQ(tags, (std::vector<uint16_t>{9, 5, 8, 3, 6, 7}));
}

TEST(SectorTable, ReserveSlotsFollowTheShadowedOnes) {
    RouteOptions o = opts();
    o.fan = 110;
    SectorTable plain(360, o, 2);         // width 1, 220 bins, 2 keys, 2 classes
    SectorTable shadowed(360, o, 2, true);  // 180 shadowed bins after them
    SectorTable t(360, o, 2, false, true);  // reserve slots bring the shadowed ones with them
    EXPECT_TRUE(t.shadowed());
    EXPECT_TRUE(t.reserve());
    EXPECT_FALSE(shadowed.reserve());
    EXPECT_EQ(t.reserve_bins(), 180u);  // round the circle, 2° wide
    EXPECT_EQ(t.slot_count() - shadowed.slot_count(), 180u * 2 * 2);
    const uint32_t first = (220 + 180) * 2 * 2;

    struct Case {
        double angle;
        uint8_t side;
        uint64_t klass;
        uint32_t slot;
    };
    for (const Case& c : std::vector<Case>{
             {-180, 0, 0, first + 0},
             {-178.5, 0, 0, first + 0},  // 2° wide from -180
             {-178, 0, 0, first + 4 * 1},
             {0, 1, 1, first + 1 * 2 + 1 + 4 * 90},  // key 1, class 1, bin 90
             {0, 1, 7, first + 1 * 2 + 1 + 4 * 90},  // the class capped
             {179.9, 0, 0, first + 4 * 179},
             {180, 0, 0, first + 4 * 179},  // clamped to the last bin
             {std::numeric_limits<double>::infinity(), 1, 0, first + 2 + 4 * 179},
             {-std::numeric_limits<double>::infinity(), 0, 1, first + 1},
         }) {
        const uint32_t s = t.reserve_slot_of(c.angle, c.side, c.klass);
        EXPECT_EQ(s, c.slot) << c.angle;
        EXPECT_TRUE(t.is_reserve(s)) << c.angle;
        EXPECT_FALSE(t.is_shadowed(s)) << c.angle;
        // Every table of the step numbers it alike, whatever slots it has.
        EXPECT_EQ(plain.reserve_slot_of(c.angle, c.side, c.klass), s) << c.angle;
        EXPECT_EQ(shadowed.reserve_slot_of(c.angle, c.side, c.klass), s) << c.angle;
    }
    EXPECT_EQ(t.reserve_slot_of(std::numeric_limits<double>::quiet_NaN(), 0, 0), kNoSlot);
    // The clear and shadowed slots are numbered as in a table without reserve ones.
    for (double a : {-110.0, -3.2, 0.0, 42.0, 110.0, 150.0})
        for (uint8_t side : {0, 1}) {
            EXPECT_EQ(t.slot_of(a, side, 1), plain.slot_of(a, side, 1)) << a;
            EXPECT_EQ(t.shadowed_slot_of(a, side, 1), shadowed.shadowed_slot_of(a, side, 1)) << a;
            EXPECT_TRUE(t.is_shadowed(t.shadowed_slot_of(a, side, 1))) << a;
            EXPECT_FALSE(t.is_reserve(t.shadowed_slot_of(a, side, 1))) << a;
        }

    // Front points of reserve slots record sectors past the shadowed ones (the last of which is
    // 223 + 179), with another gap.
    EXPECT_EQ(t.bin_of_slot(t.shadowed_slot_of(-110.5, 1, 1)), 402u);
    EXPECT_EQ(t.bin_of_slot(t.reserve_slot_of(-180, 0, 0)), 406u);
    EXPECT_EQ(t.bin_of_slot(t.reserve_slot_of(180, 1, 1)), 406u + 179);
    // The merge's stretches cut the reserve bins alike.
    EXPECT_EQ(t.stretch_of(t.reserve_slot_of(-180, 0, 0), 8), 0u);
    EXPECT_EQ(t.stretch_of(t.reserve_slot_of(0, 0, 0), 8), 3u);    // bin 90 of 23 a stretch
    EXPECT_EQ(t.stretch_of(t.reserve_slot_of(180, 1, 1), 8), 7u);  // bin 179
    EXPECT_EQ(t.stretch_of(t.shadowed_slot_of(-110.5, 1, 1), 8), 7u);

    // A table without reserve slots refuses a reserve candidate.
    const uint32_t r = t.reserve_slot_of(20, 0, 0);
    EXPECT_FALSE(shadowed.admits(r, 1, 1));
    shadowed.insert(r, cand(1, 1));
    EXPECT_TRUE(shadowed.empty());

    // Reserve candidates meet only one another: a shadowed holder at the same angle keeps its slot,
    // and the front lists the clear slots, then the shadowed, then the reserve ones.
    t.insert(t.shadowed_slot_of(20, 0, 0), cand(-30, 100, 1));
    t.insert(r, cand(5, 100, 2));
    t.insert(r, cand(3, 100, 3));  // dominated by the holder of its slot
    t.insert(t.reserve_slot_of(-170, 1, 0), cand(1, 100, 4));
    t.insert(t.slot_of(20, 0, 0), cand(40, 100, 5));
    EXPECT_EQ(held(t, r), (Held{{5, 100}}));
    auto [states, points] = std::move(t).into_front();
    std::vector<uint16_t> tags;
    for (const auto& p : points) tags.push_back(p.sector);
    EXPECT_EQ(tags, (std::vector<uint16_t>{5, 1, 4, 2}));
}
