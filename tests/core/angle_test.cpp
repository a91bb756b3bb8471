/*
 * Checks that wrap_longitude brings degrees into the range that includes -180 and excludes 180,
 * for inputs on the seam and up to two turns away. For example, 540 gives -180.
 */
#include "core/angle.h"

#include <gtest/gtest.h>

namespace orvane::core {
namespace {

TEST(WrapLongitude, IntoTheHalfOpenRange) {
    struct Case {
        double in, out;
    } cases[] = {
        {0, 0},          {179.75, 179.75},  {180, -180},      {-180, -180},   {360, 0},
        {540, -180},     {190, -170},       {-190, 170},      {359.75, -0.25}, {-720.5, -0.5},
        {-180 - 1e-14, -180},  // the remainder rounds up to 360: still −180, never 180
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(wrap_longitude(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace orvane::core
