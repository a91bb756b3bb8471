#pragma once
// Longitudes as the grids and the display answers write them.

#include <cmath>

namespace orvane::core {

// A longitude brought into [−180, 180). The last step catches a value just below −180, whose
// remainder rounds up to 360 and would otherwise come out as 180.
inline double wrap_longitude(double x) {
    double r = std::fmod(x + 180.0, 360.0);
    if (r < 0) r += 360.0;
    r -= 180.0;
    if (r >= 180.0) r -= 360.0;
    return r;
}

}  // namespace orvane::core
