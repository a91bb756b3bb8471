#pragma once
// The benchmark's transatlantic course and its wind, shared by the search benchmark and the identity
// check: an IMOCA with every option and the default route options sails on the game's wind over one
// synthetic GFS-sized run (0.25°, 1440 x 721, leads 0-120 h by 1 and 123-240 h by 3): a westerly belt
// and the trade winds with lows and highs drifting across the North Atlantic. The run is generated
// here once (about 670 MB), never downloaded.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

#include "boat/boats.h"
#include "boat/options.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/step.h"
#include "route/task.h"
#include "route/wind.h"
#include "tests/support/source_tree/source_tree.h"
#include "wind/run.h"

namespace orvane::bench {

using namespace orvane::route;

inline const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 11, 8, 12);  // a Route du Rhum start
inline constexpr double kBrestLat = 48.38, kBrestLon = -4.49;
inline constexpr double kGuadeloupeLat = 16.25, kGuadeloupeLon = -61.55;

// A pressure system: a vortex of radius `radius` degrees whose centre drifts with time. Lows turn
// counter-clockwise in the northern hemisphere, highs clockwise.
struct System {
    double lat0, lon0;      // centre at lead 0
    double dlat, dlon;      // drift per hour (degrees)
    double radius;          // degrees
    double peak;            // knots at the radius; positive for a low
};

inline const std::vector<System>& systems() {
    static const std::vector<System> s = {
        {52, -45, 0.05, 0.55, 7, 28},    // a deep low crossing toward Europe
        {58, -25, -0.02, 0.35, 6, 22},   // a second low further north
        {42, -60, 0.08, 0.60, 5, 20},    // a low leaving America
        {36, -35, 0.00, 0.12, 10, -14},  // the Azores high, slowly east
        {30, -60, 0.01, 0.10, 9, -10},   // a western high
        {48, -10, 0.02, -0.10, 4, 16},   // a low in the Bay of Biscay, drifting west
        {22, -40, 0.01, -0.25, 5, 12},   // an easterly wave in the trades
    };
    return s;
}

// (u, v) in knots at a lead hour and a position.
inline std::pair<double, double> wind_at(double hour, double lat, double lon) {
    const double phi = lat * kDegToRad;
    // Westerlies peaking at 50°, trade winds from the north-east between 10° and 28°, both hemispheres.
    const double a = std::fabs(lat);
    double u = 16 * std::exp(-std::pow((a - 50) / 12, 2)) - 15 * std::exp(-std::pow((a - 18) / 9, 2));
    double v = (lat >= 0 ? -1 : 1) * 5 * std::exp(-std::pow((a - 18) / 9, 2));
    u += 2 * std::sin(0.05 * hour + lon * 0.05);  // a slow breathing of the background
    for (const auto& s : systems()) {
        const double clat = s.lat0 + s.dlat * hour, clon = s.lon0 + s.dlon * hour;
        const double dy = lat - clat, dx = norm180(lon - clon) * std::cos(phi);
        if (std::fabs(dy) > 4 * s.radius || std::fabs(dx) > 4 * s.radius) continue;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r < 1e-9) continue;
        const double q = r / s.radius;
        const double speed = s.peak * q * std::exp(0.5 * (1 - q * q));
        const double turn = lat >= 0 ? 1 : -1;  // the hemisphere's sense of rotation
        u += turn * speed * (-dy / r);
        v += turn * speed * (dx / r);
    }
    return {u, v};
}

// A generated run, or the end of the program: a benchmark has nothing to measure without it.
inline wind::RunHandle made_run(core::Instant cycle, const grib::Grid& g, std::vector<uint32_t> leads,
                                std::vector<int16_t> u, std::vector<int16_t> v) {
    auto run = wind::Run::make(cycle, g, std::move(leads), std::move(u), std::move(v), std::nullopt);
    if (!run) {
        std::fprintf(stderr, "%s\n", run.error().to_string().c_str());
        std::abort();
    }
    return std::make_shared<const wind::Run>(std::move(*run));
}

// The game's wind on a run: sampled at its 3-hour steps, as the routing endpoint does by default.
inline WindSource game_wind_of(const wind::RunHandle& run) {
    auto rw = RouteWind::shared({run}, std::chrono::nanoseconds(0), 3);
    if (!rw) std::abort();
    return WindSource::from_game(*rw);
}

inline wind::RunHandle synthetic_gfs_run() {
    grib::Grid g{1440, 721, 90, 0, 0.25, 0.25};
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 120; ++h) leads.push_back(h);
    for (uint32_t h = 123; h <= 240; h += 3) leads.push_back(h);
    const size_t points = g.points();
    std::vector<int16_t> u(leads.size() * points), v(leads.size() * points);
    tbb::parallel_for(size_t(0), leads.size() * g.nj, [&](size_t job) {
        const size_t li = job / g.nj, r = job % g.nj;
        const double hour = leads[li];
        const double lat = 90 - 0.25 * static_cast<double>(r);
        size_t at = li * points + r * g.ni;
        for (uint64_t c = 0; c < g.ni; ++c, ++at) {
            const auto [uk, vk] = wind_at(hour, lat, 0.25 * static_cast<double>(c));
            u[at] = static_cast<int16_t>(std::lround(uk * 100));
            v[at] = static_cast<int16_t>(std::lround(vk * 100));
        }
    });
    return made_run(kCycle, g, std::move(leads), std::move(u), std::move(v));
}

inline const wind::RunHandle& the_run() {
    static const wind::RunHandle r = synthetic_gfs_run();
    return r;
}

inline const WindSource& game_wind() {
    static const WindSource w = game_wind_of(the_run());
    return w;
}

inline std::shared_ptr<const boat::Boat> imoca() {
    static const boat::Boats boats = [] {
        auto b = boat::load_boats(support::rules_tree());
        if (!b) std::abort();
        return std::move(*b);
    }();
    return boats.get("imoca");
}

inline constexpr uint32_t kRules = rules_word(0, true, false, true);

// A game-mode search for an IMOCA with every option, from a start at t0 to a destination circle,
// ending at `end`; with a land index or without.
struct Leg {
    double from_lat, from_lon, heading;
    double to_lat, to_lon, radius;
};
inline RouteJob imoca_job(const WindSource& wind, double t0, double end, const Leg& leg,
                          std::shared_ptr<const LandIndex> land = nullptr) {
    return RouteJob{
        .wind = wind,
        .request = {.start = {.time = t0, .lat = leg.from_lat, .lon = leg.from_lon, .heading = leg.heading, .twa = 90,
                              .stamina = 100, .sail = 1, .side = 1},
                    .land = std::move(land),
                    .dest_lat = leg.to_lat,
                    .dest_lon = leg.to_lon,
                    .dest_radius = leg.radius,
                    .end = end,
                    .free_sail = 1,
                    .free_tack = 1},
        .boat = imoca(),
        .option_mask = boat::kAllOptions,
        .rules = kRules,
    };
}

inline RouteJob transatlantic(const WindSource& wind) {
    const double t0 = static_cast<double>(kCycle.unix_seconds());
    return imoca_job(wind, t0, t0 + 10 * 86400, {kBrestLat, kBrestLon, 250, kGuadeloupeLat, kGuadeloupeLon, 5});
}

}  // namespace orvane::bench
