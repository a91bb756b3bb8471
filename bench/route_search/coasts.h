#pragma once
// Courses round real capes of the shipped land index, on a wind run generated here: a regional
// 0.25° run over the Bay of Biscay, the Channel, the Strait of Gibraltar and the Skagerrak (lat
// 34..60, lon -20..14, leads 0-96 h by 1) with a south-westerly to westerly wind that veers and
// freshens slowly, varying across the region. Used by bench_route_search (the search near capes, in
// a strait and in open water) and bench_route_round_land.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "route/land.h"
#include "route/task.h"
#include "route/wind.h"
#include "synthetic.h"
#include "wind/run.h"

namespace orvane::bench {

inline const core::Instant kCoastCycle = core::Instant::from_ymd_hms(2026, 12, 17, 6);

// (u, v) in knots: the wind blows from twd at tws.
inline std::pair<double, double> coast_wind(double hour, double lat, double lon) {
    const double twd = 235 + 25 * std::sin(hour / 30) + 8 * std::sin(lat * 0.7) + 6 * std::cos(lon * 0.5);
    const double tws = 15 + 4 * std::sin(lon * 0.3 + hour / 9) + 2 * std::cos(lat * 0.4);
    const double r = twd * kDegToRad;
    return {-tws * std::sin(r), -tws * std::cos(r)};
}

inline const wind::RunHandle& coast_run() {
    static const wind::RunHandle run = [] {
        const grib::Grid g{137, 105, 60, -20, 0.25, 0.25};
        std::vector<uint32_t> leads;
        for (uint32_t h = 0; h <= 96; ++h) leads.push_back(h);
        std::vector<int16_t> u, v;
        u.reserve(leads.size() * g.points());
        v.reserve(leads.size() * g.points());
        for (uint32_t lead : leads)
            for (uint64_t r = 0; r < g.nj; ++r)
                for (uint64_t c = 0; c < g.ni; ++c) {
                    const auto [uk, vk] = coast_wind(lead, 60 - 0.25 * static_cast<double>(r), -20 + 0.25 * static_cast<double>(c));
                    u.push_back(static_cast<int16_t>(std::lround(uk * 100)));
                    v.push_back(static_cast<int16_t>(std::lround(vk * 100)));
                }
        return made_run(kCoastCycle, g, std::move(leads), std::move(u), std::move(v));
    }();
    return run;
}

// The game's wind on that run.
inline const WindSource& coast_wind_source() {
    static const WindSource w = game_wind_of(coast_run());
    return w;
}

#ifdef ORVANE_SHIPPED_LAND
inline constexpr const char* kShippedLand = ORVANE_SHIPPED_LAND;
#else
inline constexpr const char* kShippedLand = "";
#endif

// The shipped land index, loaded once; null when it cannot be read.
inline std::shared_ptr<const LandIndex> shipped_land(const std::string& path = kShippedLand) {
    static std::shared_ptr<const LandIndex> land;
    static std::string loaded;
    if (!land || loaded != path) {
        auto l = LandIndex::load(path);
        if (!l) {
            std::fprintf(stderr, "%s\n", l.error().to_string().c_str());
            return nullptr;
        }
        land = std::make_shared<const LandIndex>(std::move(*l));
        loaded = path;
    }
    return land;
}

struct Course {
    const char* name;
    double from_lat, from_lon, to_lat, to_lon;
};

inline const std::vector<Course>& coast_courses() {
    static const std::vector<Course> c = {
        {"lorient-channel", 47.6, -3.6, 50.0, -2.0},     // round Penmarch, the Raz de Sein and Ushant
        {"lizard-bristol", 50.0, -5.0, 51.2, -4.5},      // round the Lizard and Land's End
        {"finisterre", 42.7, -9.3, 43.6, -8.4},          // round Cape Finisterre
        {"cotentin", 49.5, -0.5, 49.8, -2.4},            // round Barfleur and La Hague
        {"open-water", 46.0, -12.0, 47.5, -10.0},        // nothing within reach
        {"gibraltar", 36.3, -6.6, 36.1, -4.8},           // from off Cadiz through the Strait of Gibraltar
        {"skagen", 57.9, 9.8, 57.4, 10.9},               // from the Skagerrak round the Skaw into the Kattegat
    };
    return c;
}

// A game-mode search on the course: an IMOCA with every option, the default route options.
inline RouteJob coast_job(const Course& c, std::shared_ptr<const LandIndex> land) {
    const double t0 = static_cast<double>(kCoastCycle.unix_seconds()) + 3600;
    return imoca_job(coast_wind_source(), t0, t0 + 90 * 3600, {c.from_lat, c.from_lon, 270, c.to_lat, c.to_lon, 1},
                     std::move(land));
}

// A race course of 20 marks round the North Atlantic, from off Brest back to it (the marks a request
// may give at most, and the destination): legs of 40 to 1,700 NM past the Canaries, Cape Verde, the
// Antilles, the Bahamas, Bermuda and the Azores, so that most targets' water fields span wide windows
// with islands and coasts in them. The marks lie off round coordinates, where the land test's cell
// lines would fall on whole rows of the fields' nodes.
inline const std::vector<std::pair<double, double>>& race_marks() {
    static const std::vector<std::pair<double, double>> m = {
        {47.587, -5.913}, {43.213, -9.687}, {36.887, -9.487}, {33.313, -15.887}, {28.313, -13.213},
        {23.687, -16.887}, {16.613, -25.213}, {10.113, -35.387}, {4.313, -32.113}, {13.213, -59.287},
        {14.513, -60.713}, {16.213, -61.187}, {18.313, -63.413}, {18.687, -65.587}, {20.413, -69.913},
        {22.413, -72.887}, {25.313, -74.713}, {32.213, -64.487}, {38.387, -27.887}, {46.313, -6.187},
        {48.213, -5.087},
    };
    return m;
}

// The race course as a job on the synthetic world run (synthetic.h): an IMOCA with every option, game
// mode, the default route options, marks of 2 NM and a destination of 1 NM, for the first `hours`.
inline RouteJob race_job(std::shared_ptr<const LandIndex> land, double hours) {
    const double t0 = static_cast<double>(kCycle.unix_seconds());
    const auto& m = race_marks();
    RouteJob job = imoca_job(game_wind(), t0, t0 + hours * 3600, {48.013, -5.213, 220, m.back().first, m.back().second, 1},
                             std::move(land));
    for (size_t i = 0; i < m.size(); ++i)
        job.marks.emplace_back(CircleMark{m[i].first, m[i].second, i + 1 == m.size() ? 1.0 : 2.0});
    return job;
}

}  // namespace orvane::bench
