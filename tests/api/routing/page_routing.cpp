// The routing group of our API over a generated wind run, for the page's browser flows
// (web/e2e): it prints "port {n}" once it listens on 127.0.0.1 and serves until its standard
// input closes. A line "forget" on its input pushes the routes it holds out (as many routings
// since would), answered by "forgot". The run began six hours before the last whole six hours, so that the game's wind
// takes it now, and holds a week of hourly leads over 60 N to the equator, 30 W to 90 E.
// An argument "--pace H" caps its searches at H hours of route time per second, so that a flow can
// watch a search grow and stop it halfway however fast the machine is. An argument "--land" gives it
// a land index of two made-up lands in open water, where the page's own land polygons have none:
// an island of 0.2° about 45.1° N 8.2° W, and a land from 46.5° to 49.5° N, 17° to 11° W whose
// middle lies farther than 60 NM from its shores.

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "fixtures.h"
#include "route/land.h"
#include "route/live.h"
#include "tests/support/land_writer/land_writer.h"

int main(int argc, char** argv) {
    using namespace orvane;
    route::SharedLand land;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--pace" && i + 1 < argc) {
            route::set_search_pace(std::strtod(argv[++i], nullptr));
        } else if (a == "--land") {
            support::LandWriter writer;
            writer.add_land({{-8.3, 45.0}, {-8.1, 45.0}, {-8.1, 45.2}, {-8.3, 45.2}});
            writer.add_land({{-17, 46.5}, {-11, 46.5}, {-11, 49.5}, {-17, 49.5}});
            auto index = route::LandIndex::from_bytes(writer.bytes(), "made-up land");
            if (!index) {
                std::cerr << index.error().to_string() << "\n";
                return 1;
            }
            land = std::make_shared<const route::LandIndex>(std::move(*index));
        } else {
            std::cerr << "usage: page_routing [--pace hours-per-second] [--land]\n";
            return 2;
        }
    }
    const core::Instant now = core::Instant::now();
    const int64_t six = 6 * 3600;
    const core::Instant cycle = core::Instant::from_unix((now.unix_seconds() / six) * six - six);
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 168; ++h) leads.push_back(h);
    // A westerly that backs to the south-west over the days and freshens to the north: the best
    // route is neither the straight line nor one tack.
    auto run = route::testing::make_run(cycle, leads, [](uint32_t lead, double lat, double lon) {
        const double twd = 285 - 0.25 * lead + 8 * std::sin(lon * M_PI / 18);
        const double tws = 11 + 0.2 * (lat - 30) + 3 * std::cos(lead * M_PI / 36);
        return route::testing::uv_knots(twd, std::max(4.0, tws));
    });
    std::vector<wind::RunHandle> runs;
    runs.push_back(std::move(run));
    api::testing::RoutingWorld world(std::move(runs), now, std::chrono::hours(6), std::move(land));
    std::cout << "port " << world.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line != "forget") continue;
        for (size_t i = 0; i < api::routing::HeldRoutes::kKept; ++i) {
            auto held = std::make_shared<api::routing::HeldRoute>();
            held->id = "forgotten-" + std::to_string(i);
            world.state().held.push(std::move(held));
        }
        std::cout << "forgot" << std::endl;
    }
    return 0;
}
