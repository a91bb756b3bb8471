#pragma once
// Small coasts that hide the target from the start, for the search's tests round land and for the
// brute force (bench_route_round_land) that gives their reference times: a steady wind, a start on
// one side of a headland and a target on the other.

#include <vector>

#include "tests/support/land_writer/land_writer.h"

namespace orvane::route::testing {

struct Headland {
    const char* name;
    std::vector<support::LonLat> land;  // one polygon, (lon, lat)
    double start_lat, start_lon;
    double dest_lat, dest_lon;
    double twd, tws;  // the wind everywhere, at every lead
};

inline const std::vector<Headland>& headlands() {
    static const std::vector<Headland> h = {
        // A peninsula between the start, off its south coast, and the target north-east of it: the way
        // round its tip lies within the fan (as from Lorient to the western Channel round Brittany).
        {"peninsula", {{-0.6, 30.5}, {-0.3, 30.2}, {4.0, 30.2}, {4.0, 30.9}, {-0.5, 30.9}}, 30.0, 0.5, 32.2, 1.5, 200, 16},
        // A cape west-south-west of a start off its south coast, the target north of the land: the way
        // round starts beyond the fan (as from east of the Lizard into the Bristol Channel).
        {"cape", {{-1.0, 29.75}, {0.0, 30.1}, {4.0, 30.1}, {4.0, 30.7}, {-1.0, 30.4}}, 30.0, 0.2, 31.0, 0.5, 200, 16},
        // A target typed on a 0.1° row line (38.8° N), east of a peninsula a few miles wide that runs
        // south across that row from the coast to the north, the start west of it. The water field's
        // nodes along the row lie an ulp off the line, and their lines to the target run along it
        // through the peninsula.
        {"row",
         {{-1.0, 39.5}, {0.95, 39.5}, {0.95, 38.05}, {0.99, 38.0}, {1.03, 38.05}, {1.03, 39.5}, {3.0, 39.5},
          {3.0, 40.1}, {-1.0, 40.1}},
         38.7, -0.8, 38.8, 1.8, 270, 16},
    };
    return h;
}

}  // namespace orvane::route::testing
