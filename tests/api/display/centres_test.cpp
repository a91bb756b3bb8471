// The pressure centre finder on synthetic fields: persistences against saddles, the 2 hPa limit, the
// latitude limit, the wrap at the antimeridian, the regional margin, and its cache.

#include <gtest/gtest.h>

#include "api/display/centres.h"
#include "core/log.h"
#include "tests/api/display/fixtures.h"

namespace orvane::api::display {
namespace {

using core::Instant;

std::vector<float> pascals(const std::vector<float>& hpa) {
    std::vector<float> out;
    for (float x : hpa) out.push_back(x * 100);
    return out;
}

// A regional strip at the equator, 20 columns by 5 rows of 1°: a deep low at column 4 and a second
// low of depth `b` at column 8 behind a saddle of 1005 at column 6; rows rise by 0.1 hPa away from
// the middle row so that each low lies on it.
std::vector<float> two_lows(float b) {
    const float row[20] = {1010, 1010, 1010, 1000, 990, 1000, 1005, b + 1, b, b + 1,
                           1010, 1010, 1010, 1010, 1010, 1010, 1010, 1010, 1010, 1010};
    std::vector<float> out;
    for (int r = 0; r < 5; ++r)
        for (float x : row) out.push_back(x + 0.1f * static_cast<float>(std::abs(r - 2)));
    return out;
}

TEST(PressureCentres, PersistenceAgainstTheSaddle) {
    const wind::Grid strip{20, 5, 2, -10, 1, 1};
    struct Case {
        float second_low;
        std::vector<double> persistences;
    } cases[] = {
        {1000, {20.2, 5.0}},  // 5 hPa below the saddle
        {1003, {20.2, 2.0}},  // exactly 2 is kept
        {1003.5, {20.2}},     // a hollow of 1.5 is not a centre
    };
    for (const auto& c : cases) {
        const auto smoothed = two_lows(c.second_low);
        const auto centres = pressure_centres(strip, smoothed, pascals(smoothed));
        std::vector<double> got;
        for (const auto& p : centres) {
            EXPECT_EQ(p.kind, "L");
            EXPECT_EQ(p.lat, 0.0);
            got.push_back(p.persistence);
        }
        EXPECT_EQ(got, c.persistences) << c.second_low;
        ASSERT_FALSE(centres.empty());
        EXPECT_EQ(centres[0].lon, -6.0);
        EXPECT_EQ(centres[0].hpa, 990.0);  // the deepest low: the band's whole range
    }
}

TEST(PressureCentres, ConstantFieldHasNone) {
    const wind::Grid strip{20, 5, 2, -10, 1, 1};
    std::vector<float> flat(100, 1013.0f);
    EXPECT_TRUE(pressure_centres(strip, flat, pascals(flat)).empty());
}

TEST(PressureCentres, LatitudeLimitWrapAndRawExtreme) {
    const wind::Grid g{360, 181, 90, 0, 1, 1};
    std::vector<float> smoothed(g.points(), 1010.0f);
    auto at = [&](double lat, double lon) -> float& {
        return smoothed[static_cast<size_t>(90 - lat) * 360 + static_cast<size_t>(lon)];
    };
    at(75, 190) = 1000;  // kept, reported at −170
    at(76, 20) = 1000;   // beyond 75°: dropped
    at(0, 359) = 995;    // one low across longitude 0
    at(0, 0) = 995;
    auto raw = pascals(smoothed);
    raw[static_cast<size_t>(90 - 75) * 360 + 192] = 99850;  // a deeper raw point 2 columns (57 km) away
    const auto centres = pressure_centres(g, smoothed, raw);
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0].lat, 0.0);
    EXPECT_EQ(centres[0].lon, 0.0);
    EXPECT_EQ(centres[0].persistence, 15.0);
    EXPECT_EQ(centres[0].hpa, 995.0);
    EXPECT_EQ(centres[1].lat, 75.0);
    EXPECT_EQ(centres[1].lon, -170.0);
    EXPECT_EQ(centres[1].persistence, 10.0);
    EXPECT_EQ(centres[1].hpa, 998.5);
}

TEST(PressureCentres, RegionalMarginOfOneDegree) {
    // 0.0625°: m = 16 rows; a low 10 rows from the northern edge is dropped, one 20 rows in is kept.
    const wind::Grid g{200, 100, 50, 0, 0.0625, 0.0625};
    for (uint64_t row : {10u, 20u}) {
        std::vector<float> smoothed(g.points(), 1010.0f);
        smoothed[row * 200 + 100] = 1000;
        const auto centres = pressure_centres(g, smoothed, pascals(smoothed));
        EXPECT_EQ(centres.size(), row == 10 ? 0u : 1u) << row;
    }
}

TEST(PressureCentres, FoundOnceThenFromTheCache) {
    api::testing::TempDir dir;
    auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
    ASSERT_TRUE(c);
    core::NamedMutex<fetch::Catalogue> catalogue("catalogue lock", std::move(*c));
    core::NamedMutex<FieldCache> cache("fields lock");
    FieldContext ctx{dir.path(), catalogue, cache, {}};
    const wind::Grid g{72, 37, 90, 0, 5, 5};
    auto run = testing::synthetic_run(g, Instant::from_ymd_hms(2026, 12, 14, 6), {0, 3}, testing::constant(1),
                                      testing::constant(1), testing::Wind([](double lat, double lon, uint32_t) {
                                          return 101000 - 2000 * std::exp(-(lat * lat + (lon - 180) * (lon - 180)) / 200);
                                      }));
    core::log::Capture logs;
    auto first = find_pressure_centres(ctx, *run, 1);
    ASSERT_TRUE(first && *first);
    ASSERT_FALSE((**first)->empty());
    EXPECT_EQ((**first)->front().kind, "L");
    EXPECT_NEAR((**first)->front().lon, 180.0 - 360.0, 1e-9);
    auto second = find_pressure_centres(ctx, *run, 1);
    EXPECT_EQ(**second, **first);
    size_t searches = 0;
    for (const auto& e : logs.events_of(kFieldsTarget)) searches += e.message == "found the pressure's centres";
    EXPECT_EQ(searches, 1u);
    // A run without pressure: none.
    auto dry = testing::synthetic_run(g, Instant::from_ymd_hms(2026, 12, 14, 12), {0}, testing::constant(1),
                                      testing::constant(1), std::nullopt);
    EXPECT_FALSE(find_pressure_centres(ctx, *dry, 0).value());
}

}  // namespace
}  // namespace orvane::api::display
