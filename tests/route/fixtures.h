#pragma once
// Small hand-made wind runs and the shipped boats for the router's tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "boat/boats.h"
#include "core/time.h"
#include "route/geodesy.h"
#include "route/isochrone_index.h"
#include "tests/support/source_tree/source_tree.h"
#include "wind/run.h"

namespace orvane::route::testing {

// Wind from `twd` (degrees) at `tws` knots as the (u, v) components in knots.
inline std::pair<double, double> uv_knots(double twd, double tws) {
    double r = twd * kDegToRad;
    return {-tws * std::sin(r), -tws * std::cos(r)};
}

// (u, v) in knots at a lead hour and a grid point.
using WindField = std::function<std::pair<double, double>(uint32_t lead, double lat, double lon)>;

// A run on `grid` with the given leads, its values stored as the run stores them (0.01 kn).
inline wind::RunHandle make_run(core::Instant cycle, std::vector<uint32_t> leads, const WindField& field,
                                grib::Grid grid = {61, 121, 60, -30, 1, 1}) {
    std::vector<int16_t> u, v;
    u.reserve(leads.size() * grid.points());
    v.reserve(leads.size() * grid.points());
    for (uint32_t lead : leads)
        for (uint64_t r = 0; r < grid.nj; ++r)
            for (uint64_t c = 0; c < grid.ni; ++c) {
                double lat = grid.la1 - static_cast<double>(r) * grid.dj;
                double lon = grid.lo1 + static_cast<double>(c) * grid.di;
                auto [uk, vk] = field(lead, lat, lon);
                u.push_back(static_cast<int16_t>(std::lround(uk * 100)));
                v.push_back(static_cast<int16_t>(std::lround(vk * 100)));
            }
    auto run = wind::Run::make(cycle, grid, std::move(leads), std::move(u), std::move(v), std::nullopt);
    EXPECT_TRUE(run) << run.error().to_string();
    return std::make_shared<const wind::Run>(std::move(*run));
}

// The same wind everywhere and at every lead.
inline wind::RunHandle uniform_run(core::Instant cycle, double twd, double tws, std::vector<uint32_t> leads = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
    auto uv = uv_knots(twd, tws);
    return make_run(cycle, std::move(leads), [uv](uint32_t, double, double) { return uv; });
}

// The wind veers by `degrees_per_hour` from `twd0` at a constant speed.
inline wind::RunHandle rotating_run(core::Instant cycle, double twd0, double degrees_per_hour, double tws,
                                    std::vector<uint32_t> leads = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
    return make_run(cycle, std::move(leads), [=](uint32_t lead, double, double) {
        return uv_knots(twd0 + degrees_per_hour * lead, tws);
    });
}

// A uniform wind with a calm box [lat0, lat1] x [lon0, lon1].
inline wind::RunHandle calm_patch_run(core::Instant cycle, double twd, double tws, double lat0, double lat1, double lon0,
                                      double lon1) {
    auto uv = uv_knots(twd, tws);
    return make_run(cycle, {0, 1, 2, 3, 4, 5, 6}, [=](uint32_t, double lat, double lon) {
        if (lat >= lat0 && lat <= lat1 && lon >= lon0 && lon <= lon1) return std::pair<double, double>{0, 0};
        return uv;
    });
}

// The shipped rules tree, loaded once.
inline const boat::Boats& shipped_boats() {
    static const boat::Boats boats = [] {
        auto b = boat::load_boats(support::rules_tree());
        if (!b) {
            ADD_FAILURE() << b.error().to_string();
            std::abort();
        }
        return std::move(*b);
    }();
    return boats;
}

inline std::shared_ptr<const boat::Boat> imoca() {
    auto b = shipped_boats().get("imoca");
    EXPECT_TRUE(b);
    return b;
}

// A point of an isochrone index row.
inline IndexPoint index_point(float lat, float lon, float left = 0, float away = 0, uint8_t fresh = 1,
                              uint32_t parent = kNoParent, uint8_t sail = 1) {
    IndexPoint p;
    p.lat = lat;
    p.lon = lon;
    p.left = left;
    p.away = away;
    p.fresh = fresh;
    p.parent = parent;
    p.sail = sail;
    return p;
}

}  // namespace orvane::route::testing
