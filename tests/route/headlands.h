#pragma once
// Small coasts that hide the target from the start or hem the way to it, for the search's tests round
// land and for the brute force (bench_route_round_land) that gives their reference times: a steady
// wind, a start on one side of a headland and a target on the other, or both ends of a strait or of a
// sound.

#include <vector>

#include "tests/support/land_writer/land_writer.h"

namespace orvane::route::testing {

struct Headland {
    const char* name;
    std::vector<std::vector<support::LonLat>> land;  // polygons, (lon, lat)
    double start_lat, start_lon;
    double dest_lat, dest_lon;
    double twd, tws;  // the wind everywhere, at every lead
    bool free_start = false;  // the start's sail and tack are free (the request gives neither)
};

inline const std::vector<Headland>& headlands() {
    // A sound 2 NM wide between the mainland and an island some 30 NM across: 20 NM east, then 20 NM
    // north-east (a bend of 40 degrees halfway). An hour's leg is longer than any straight line
    // through the bend; the way round the island is nearly twice as long as the way through.
    static const std::vector<std::vector<support::LonLat>> sound = {
        {{0.513, 30.0647}, {0.8908, 30.0647}, {1.1803, 30.2749}, {0.8711, 30.5938}, {0.513, 30.5938}},
        {{0.513, 30.0313}, {0.9048, 30.0313}, {1.205, 30.2494}, {2.0523, 30.2494}, {2.0523, 28.7156}, {-0.2567, 28.7156},
         {-0.2567, 29.7149}}};
    static const std::vector<Headland> h = {
        // A peninsula between the start, off its south coast, and the target north-east of it: the way
        // round its tip lies within the fan (as from Lorient to the western Channel round Brittany).
        {"peninsula", {{{-0.6, 30.5}, {-0.3, 30.2}, {4.0, 30.2}, {4.0, 30.9}, {-0.5, 30.9}}}, 30.0, 0.5, 32.2, 1.5, 200, 16},
        // A cape west-south-west of a start off its south coast, the target north of the land: the way
        // round starts beyond the fan (as from east of the Lizard into the Bristol Channel).
        {"cape", {{{-1.0, 29.75}, {0.0, 30.1}, {4.0, 30.1}, {4.0, 30.7}, {-1.0, 30.4}}}, 30.0, 0.2, 31.0, 0.5, 200, 16},
        // A target typed on a 0.1° row line (38.8° N), east of a peninsula a few miles wide that runs
        // south across that row from the coast to the north, the start west of it. The water field's
        // nodes along the row lie an ulp off the line, and their lines to the target run along it
        // through the peninsula.
        {"row",
         {{{-1.0, 39.5}, {0.95, 39.5}, {0.95, 38.05}, {0.99, 38.0}, {1.03, 38.05}, {1.03, 39.5}, {3.0, 39.5},
           {3.0, 40.1}, {-1.0, 40.1}}},
         38.7, -0.8, 38.8, 1.8, 270, 16},
        // A strait 4.2 NM wide and 36 NM long between two coasts, the wind blowing down it: a beat from
        // its western mouth to the sea east of it (the way round either coast is three times as long).
        // Its lines lie off the land index's cell lines.
        {"strait",
         {{{0.513, 29.013}, {1.213, 29.013}, {1.213, 30.013}, {0.513, 30.013}},
          {{0.513, 30.083}, {1.213, 30.083}, {1.213, 31.083}, {0.513, 31.083}}},
         30.048, 0.413, 30.048, 1.313, 90, 16},
        // The peninsula again, off the cell lines, with the target at the end of an inlet in its north
        // shore: a channel a mile wide runs south from the shore, then west to the target. The arms
        // lie between the rows and columns of the water field's nodes (every 1/40° from 27.987 N and
        // -1.487 E), so that none of them sees the target: only the fine nodes round it do.
        {"inlet",
         {{{-0.587, 30.513}, {-0.287, 30.213}, {3.987, 30.213}, {3.987, 30.913}, {0.659, 30.913}, {0.659, 30.840},
           {0.590, 30.840}, {0.590, 30.859}, {0.640, 30.859}, {0.640, 30.913}, {-0.487, 30.913}}},
         29.987, 0.513, 30.8495, 0.600, 0, 16},
        // Through the sound, the wind from 160: from 3 NM off its western mouth to 3 NM beyond the
        // eastern one, and back. The start's sail and tack are free, as the brute force's are.
        {"sound", sound, 30.048, 0.4553, 30.2942, 1.2368, 160, 16, true},
        {"sound reversed", sound, 30.2942, 1.2368, 30.048, 0.4553, 160, 16, true},
    };
    return h;
}

}  // namespace orvane::route::testing
