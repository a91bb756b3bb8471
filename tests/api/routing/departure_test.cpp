// The departure's checks that answer without the sources: the boat and its settings, and the
// model's region.

#include "api/routing/departure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"

namespace orvane::api::routing {
namespace {

TEST(CheckBoat, Choices) {
    const boat::Boats& boats = route::testing::shipped_boats();
    // Without a sail, a tack or a stamina the result has sail 0, tack 2 and stamina 100. Tack 2
    // stands apart from port, which is 0.
    auto plain = check_boat(boats, "imoca", "", std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sail, 0);
    EXPECT_EQ(plain->tack, 2);
    EXPECT_EQ(plain->stamina, 100);

    auto full = check_boat(boats, "imoca", "reach,light", " Code 0 ", " port ", 40, false);
    // Names are trimmed before they are looked up, so the spaces around Code 0 and port do no
    // harm.
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->sail, 5);
    EXPECT_EQ(full->tack, 0);
    EXPECT_EQ(full->stamina, 40);
    // With the last argument true the given stamina of 40 is ignored and 100 is used. A sail or
    // tack that is auto, empty or only spaces counts as not given.
    EXPECT_EQ(check_boat(boats, "imoca", "", "auto", "auto", 40, true)->stamina, 100);
    EXPECT_EQ(check_boat(boats, "imoca", "", "   ", "", 40, true)->sail, 0);
}

TEST(CheckRegion, RegionalModelsOnly) {
    const fetch::Model& icon = fetch::ICON_EU;
    const std::vector<NamedPoint> inside{{"start", 45, 10}, {"destination", 45, 370}};  // 370 is 10
    EXPECT_TRUE(check_region(icon, inside));
    const std::vector<NamedPoint> far{{"start", 45, 10}, {"destination", 45, 100}};
    // The message names the first point outside the region, with the position as given, and states
    // the region's limits.
    EXPECT_EQ(
        check_region(icon, far).error().message,
        "the destination 45.00, 100.00 is outside ICON-EU 0.0625° (Europe) (29.5° to 70.5° N, -23.5° to 62.5° E): "
        "route on a global model");
    EXPECT_TRUE(check_region(fetch::GFS, far));
    // Each comparison with NaN is false, so a check that only looked for values beyond a limit
    // would let this point through.
    const std::vector<NamedPoint> nan{{"waypoint", std::nan(""), 10}};
    EXPECT_FALSE(check_region(icon, nan));
}

}  // namespace
}  // namespace orvane::api::routing
