#pragma once
// A reference for the search round land, as simple as it can be: fronts of fixed 300 s steps from
// the start (or, given a first step, steps that end on multiples of their length, as a search's do),
// every whole-degree heading from every point at the best sail's speed, no manoeuvre penalties, legs
// that touch the land index dropped, and each cell of space kept by the first point that reaches it
// (a point reaching a cell later can do no better from there). The earliest leg into
// the destination circle gives the time. Every route it finds can be sailed, so it is an upper bound
// on the best time, close to it for cells small against a step's run.

#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "route/expand.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::bench {

using namespace orvane::route;

struct BruteForce {
    double step = 300;     // seconds
    double cell = 0.004;    // degrees of latitude and of longitude
    double hours = 120;    // gives up after this long
    double first_step = 0; // seconds of the first step; 0: every step whole, from the start
};

// Hours from the start to the destination circle; none when it is not reached in time.
inline std::optional<double> brute_force_hours(const BoatContext& ctx, const WindSource& wind, const LandIndex* land,
                                               double t0, double lat0, double lon0, double dest_lat, double dest_lon,
                                               double radius, const BruteForce& bf = {}) {
    struct P {
        double lat, lon;
    };
    auto key = [&](double lat, double lon) {
        const auto r = static_cast<int64_t>(std::floor(lat / bf.cell)), c = static_cast<int64_t>(std::floor(lon / bf.cell));
        return (static_cast<uint64_t>(r) << 32) ^ static_cast<uint64_t>(static_cast<uint32_t>(c));
    };
    std::unordered_set<uint64_t> seen;
    seen.reserve(1 << 22);
    std::vector<P> front{{lat0, lon0}}, next;
    seen.insert(key(lat0, lon0));
    std::vector<double> speed(181);
    for (double t = t0, dt = 0; t < t0 + bf.hours * 3600 && !front.empty(); t += dt) {
        if (!(bf.first_step > 0)) {
            dt = bf.step;
        } else {
            const double step = t == t0 ? bf.first_step : bf.step;
            dt = std::floor((t + 1e-6) / step) * step + step - t;
        }
        const auto at = wind.at(t);
        double arrival = INFINITY;
        next.clear();
        for (const P& p : front) {
            const auto w = at.sample(p.lat, p.lon);
            if (!w || !(w->tws > 0)) continue;
            for (int a = 0; a <= 180; ++a) speed[a] = speeds_at(ctx, a, w->tws, 1).best_speed;
            const double k = 1 / (kNmPerDegree * std::cos(p.lat * kDegToRad));
            for (int h = 0; h < 360; ++h) {
                const int twa = static_cast<int>(std::lround(std::fabs(norm180(w->twd - h))));
                const double d = speed[twa] * dt / 3600;
                if (!(d > 0)) continue;
                const double lat = p.lat + d * std::cos(h * kDegToRad) / kNmPerDegree;
                const double lon = p.lon + d * std::sin(h * kDegToRad) * k;
                const double u = circle_arrival_fraction(dest_lat, dest_lon, radius, p.lat, p.lon, lat, lon);
                const bool blocked = land && land->segment_crosses_land(p.lat, p.lon, lat, lon);
                if (u >= 0 && (!blocked || !land->segment_crosses_land(p.lat, p.lon, p.lat + u * (lat - p.lat),
                                                                       p.lon + u * (lon - p.lon))))
                    arrival = std::min(arrival, t + u * dt);
                if (blocked || !seen.insert(key(lat, lon)).second) continue;
                next.push_back({lat, lon});
            }
        }
        if (arrival < INFINITY) return (arrival - t0) / 3600;
        front.swap(next);
    }
    return std::nullopt;
}

}  // namespace orvane::bench
