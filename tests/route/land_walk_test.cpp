// The segment test of the land index against plain references, on segments drawn across coasts with
// extra weight on the grid's lines (the 0.1° cell lines and the 1/80° sub-cell lines): level and
// upright, on a line and one ulp either side of it, and through the corners where lines meet.
//   - On the shipped index: the segment sampled densely, each sample by the point test.
//   - On written indexes: the polygons the index was made from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "route/geodesy.h"
#include "route/land.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::route {
namespace {

using support::LonLat;

struct Segment {
    double lat1, lon1, lat2, lon2;
};

std::string show(const Segment& s) {
    return fmt::format("({:.17g}, {:.17g}) to ({:.17g}, {:.17g})", s.lat1, s.lon1, s.lat2, s.lon2);
}

// Closer than this to a line, a point's side of it is the rounding's: about 0.1 mm, far above the
// rounding of the index's arithmetic (some 1e-13°) and far below anything a route can see.
constexpr double kNear = 1e-9;

// The double nearest `want` at which `on_line` (the index's own arithmetic, in sub-cells) gives
// exactly `line`, when one lies within a few ulps; else the nearest double.
template <class F>
double on_line(double want, int64_t line, F scaled) {
    double best = want, v = want;
    for (int i = 0; i < 8; ++i) v = std::nextafter(v, -1e9);
    for (int i = 0; i < 17; ++i, v = std::nextafter(v, 1e9))
        if (std::fabs(scaled(v) - static_cast<double>(line)) < std::fabs(scaled(best) - static_cast<double>(line)))
            best = v;
    return best;
}

double scaled_lat(double lat) { return (90 - lat) * 80; }
double scaled_lon(double lon) { return (norm180(lon) + 180) * 80; }

// One ulp off v toward `to`; off 0 that would be a subnormal, whose products with the edges'
// differences underflow to nothing in the orientation tests, so the least normal double stands in
// (a real position near 0 carries far more rounding than either).
double ulp_off(double v, double to) {
    const double r = std::nextafter(v, to), least = std::numeric_limits<double>::min();
    return r != 0 && std::fabs(r) < least ? std::copysign(least, r) : r;
}

// A coordinate about sub-cell line k, whose decimal value is `decimal` and whose place in the index's
// arithmetic `scaled` gives: as typed (the double nearest the decimal, for the 0.1° lines), on the
// line in that arithmetic, or one ulp either side of either.
template <class F>
double about_line(double decimal, int64_t k, F scaled, int variant) {
    const double typed = k % 8 == 0 ? std::round(decimal * 10) / 10 : decimal;
    const double exact = on_line(decimal, k, scaled);
    const double base = variant < 3 ? typed : exact;
    if (variant % 3 == 1) return ulp_off(base, 1e9);
    if (variant % 3 == 2) return ulp_off(base, -1e9);
    return base;
}

double lat_about(int64_t k, int variant) { return about_line(90 - static_cast<double>(k) / 80, k, scaled_lat, variant); }
double lon_about(int64_t k, int variant) { return about_line(static_cast<double>(k) / 80 - 180, k, scaled_lon, variant); }

constexpr int kVariants = 6;

// Segments about the cell (row, col): anywhere near it; router-sized legs; level on a row line of
// the cell (its own 0.1° lines or a sub-cell line) and upright on a column line, on the line or
// one end or both an ulp off; through and from corners where such lines meet, 45° diagonals among them.
std::vector<Segment> segments_about(int64_t row, int64_t col, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto u = [&](double a, double b) { return a + (b - a) * unit(rng); };
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    const double north = 90 - static_cast<double>(row) / 10, west = static_cast<double>(col) / 10 - 180;
    auto row_line = [&] {
        const int k = pick(4);
        return k == 0 ? 8 * row : k == 1 ? 8 * (row + 1) : 8 * row + 1 + pick(7);
    };
    auto col_line = [&] {
        const int k = pick(4);
        return k == 0 ? 8 * col : k == 1 ? 8 * (col + 1) : 8 * col + 1 + pick(7);
    };
    auto near_lat = [&] { return u(north - 0.22, north + 0.12); };
    auto near_lon = [&] { return u(west - 0.12, west + 0.22); };

    std::vector<Segment> out;
    out.push_back({near_lat(), near_lon(), near_lat(), near_lon()});
    {
        const double lat = near_lat(), lon = near_lon(), len = u(0.002, 0.05), b = u(0, 2 * M_PI);
        out.push_back({lat, lon, lat + len * std::cos(b), lon + len * std::sin(b)});
    }
    for (int i = 0; i < 2; ++i) {
        const int64_t k = row_line();
        const double lat = lat_about(k, pick(kVariants));
        out.push_back({lat, near_lon(), lat, near_lon()});
        const double a = lat_about(k, 3 * pick(2));  // on the line, typed or exact; the other end off
        out.push_back({a, near_lon(), ulp_off(a, pick(2) ? 1e9 : -1e9), near_lon()});
    }
    for (int i = 0; i < 2; ++i) {
        const int64_t k = col_line();
        const double lon = lon_about(k, pick(kVariants));
        out.push_back({near_lat(), lon, near_lat(), lon});
        const double a = lon_about(k, 3 * pick(2));
        out.push_back({near_lat(), a, near_lat(), ulp_off(a, pick(2) ? 1e9 : -1e9)});
    }
    for (int i = 0; i < 3; ++i) {
        const double lat = lat_about(row_line(), pick(kVariants)), lon = lon_about(col_line(), pick(kVariants));
        const double b = pick(2) ? (pick(8) + 0.5) * M_PI / 4 : u(0, 2 * M_PI);
        const double cb = std::cos(b), sb = std::sin(b), back = i == 0 ? 0 : u(0.001, 0.15), ahead = u(0.001, 0.15);
        out.push_back({lat - back * cb, lon - back * sb, lat + ahead * cb, lon + ahead * sb});
    }
    return out;
}

// The segment's point at t, as a reference would draw it.
std::pair<double, double> point_at(const Segment& s, double t) {
    const double d = norm180(s.lon2 - s.lon1);
    return {s.lat1 + t * (s.lat2 - s.lat1), s.lon1 + t * d};
}

int samples_of(const Segment& s) {
    const double span = std::max(std::fabs(s.lat2 - s.lat1), std::fabs(norm180(s.lon2 - s.lon1)));
    return std::max(16, static_cast<int>(std::ceil(span * 80 * 8)));  // eight to a sub-cell
}

bool near_a_line(double scaled) {
    const double f = scaled - std::floor(scaled);
    return f < kNear * 80 || f > 1 - kNear * 80;
}

// A sample whose land no rounding can take away: on land, and so are the points kNear away from it
// across every line it lies that close to, in a coordinate that varies along the segment (along a
// segment level on a line, every sample's latitude is the start's own, so its side is never in doubt).
bool decisively_land(const LandIndex& land, const Segment& s, double lat, double lon) {
    if (!land.is_land(lat, lon)) return false;
    const bool across_lat = s.lat1 != s.lat2 && near_a_line(scaled_lat(lat));
    const bool across_lon = norm180(s.lon2 - s.lon1) != 0 && near_a_line(scaled_lon(lon));
    for (double a : {-kNear, 0.0, kNear})
        for (double b : {-kNear, 0.0, kNear}) {
            if ((a != 0 && !across_lat) || (b != 0 && !across_lon)) continue;
            if (!land.is_land(lat + a, lon + b)) return false;
        }
    return true;
}

// Orients the segment to start on water (the router's legs start on water; a segment that starts
// inside land may stay in it unseen); false when both ends are on land.
bool start_on_water(Segment& s, const auto& is_land) {
    if (!is_land(s.lat1, s.lon1)) return true;
    if (is_land(s.lat2, s.lon2)) return false;
    s = {s.lat2, s.lon2, s.lat1, s.lon1};
    return true;
}

struct Tally {
    int segments = 0, must_cross = 0, faults = 0;
    std::string first;
    void fault(const std::string& what) {
        if (faults++ < 8) first += what + "\n";
    }
};

TEST(LandWalkShipped, EverySampleOnLandIsSeenAlongAndAcrossTheGridsLines) {
    auto loaded = LandIndex::load(ORVANE_SHIPPED_LAND);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const LandIndex& land = *loaded;
    std::vector<std::pair<int64_t, int64_t>> coast;
    for (size_t r = 0; r < kLandRows; ++r)
        for (size_t c = 0; c < kLandCols; ++c)
            if (land.cell(r, c) == 2) coast.emplace_back(r, c);
    ASSERT_GT(coast.size(), 100'000u);
    std::mt19937_64 rng(55);
    std::vector<std::pair<int64_t, int64_t>> sites;
    for (int i = 0; i < 4000; ++i) sites.push_back(coast[rng() % coast.size()]);
    // Coasts on the 180th meridian (Fiji), both sides of it.
    for (const auto& [r, c] : coast)
        if (c == 0 || c == kLandCols - 1) sites.emplace_back(r, c);

    Tally tally;
    auto is_land = [&](double lat, double lon) { return land.is_land(lat, lon); };
    for (const auto& [row, col] : sites)
        for (Segment s : segments_about(row, col, rng)) {
            if (!start_on_water(s, is_land)) continue;
            ++tally.segments;
            const bool crosses = land.segment_crosses_land(s.lat1, s.lon1, s.lat2, s.lon2);
            const int n = samples_of(s);
            std::optional<double> seen;
            for (int i = 0; i <= n && !seen; ++i) {
                const double t = static_cast<double>(i) / n;
                const auto [lat, lon] = point_at(s, t);
                if (decisively_land(land, s, lat, lon)) seen = t;
            }
            if (seen) {
                ++tally.must_cross;
                if (!crosses) tally.fault(fmt::format("{}: land at t = {} unseen", show(s), *seen));
            }
            // A box that the grid says is clear holds no land for either test.
            const double d = norm180(s.lon2 - s.lon1);
            if (land.box_is_clear(std::min(s.lat1, s.lat2), std::max(s.lat1, s.lat2), std::min(s.lon1, s.lon1 + d),
                                  std::max(s.lon1, s.lon1 + d)) &&
                (crosses || seen))
                tally.fault(fmt::format("{}: land in a clear box", show(s)));
        }
    EXPECT_EQ(tally.faults, 0) << tally.first;
    EXPECT_GT(tally.segments, 30'000);
    EXPECT_GT(tally.must_cross, tally.segments / 4);
}

// Land as polygons (lon, lat) of float values, as the index stores its edges, and the exact answers
// about them.
struct Shapes {
    std::vector<std::vector<LonLat>> polygons;

    bool inside(double lat, double lon) const {
        bool in = false;
        for (const auto& p : polygons)
            for (size_t i = 0, n = p.size(); i < n; ++i) {
                const LonLat& a = p[i];
                const LonLat& b = p[(i + 1) % n];
                if ((lat < a[1]) != (lat < b[1]) && lon < a[0] + (b[0] - a[0]) * (lat - a[1]) / (b[1] - a[1])) in = !in;
            }
        return in;
    }
    // Whether the segment (longitudes unwrapped from its start) touches an outline, and if not how
    // far it passes from the nearest.
    bool touches(const Segment& s) const {
        const double x2 = s.lon1 + norm180(s.lon2 - s.lon1);
        for (const auto& p : polygons)
            for (size_t i = 0, n = p.size(); i < n; ++i) {
                const LonLat& a = p[i];
                const LonLat& b = p[(i + 1) % n];
                if (segment_touches(s.lon1, s.lat1, x2, s.lat2, a[0], a[1], b[0], b[1])) return true;
            }
        return false;
    }
    double distance(const Segment& s) const {
        const double x2 = s.lon1 + norm180(s.lon2 - s.lon1);
        auto to_segment = [](double px, double py, double ax, double ay, double bx, double by) {
            const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
            const double t = l2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / l2, 0.0, 1.0) : 0;
            return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
        };
        double best = std::numeric_limits<double>::infinity();
        for (const auto& p : polygons)
            for (size_t i = 0, n = p.size(); i < n; ++i) {
                const LonLat& a = p[i];
                const LonLat& b = p[(i + 1) % n];
                best = std::min({best, to_segment(s.lon1, s.lat1, a[0], a[1], b[0], b[1]),
                                 to_segment(x2, s.lat2, a[0], a[1], b[0], b[1]),
                                 to_segment(a[0], a[1], s.lon1, s.lat1, x2, s.lat2),
                                 to_segment(b[0], b[1], s.lon1, s.lat1, x2, s.lat2)});
            }
        return best;
    }
};

std::vector<LonLat> as_floats(std::vector<LonLat> p) {
    for (auto& v : p) v = {static_cast<float>(v[0]), static_cast<float>(v[1])};
    return p;
}

// Coasts that lie along the grid's lines and cross them: a peninsula a few sub-cells wide along the
// 0.1° row of 30.5° N, one as narrow across the rows at 1.5° E, a stair whose edges lie on sub-cell
// and cell lines (multiples of 1/16° are both), a ragged island, and one against 180°.
Shapes written_shapes() {
    Shapes s;
    s.polygons.push_back(as_floats({{-1.0, 30.2}, {0.0, 30.2}, {0.0, 30.47}, {3.0, 30.47}, {3.05, 30.5},
                                    {3.0, 30.53}, {0.0, 30.53}, {0.0, 30.9}, {-1.0, 30.9}}));
    s.polygons.push_back(as_floats({{1.0, 21.2}, {1.5, 21.2}, {1.5, 19.8}, {1.515, 19.75}, {1.53, 19.8},
                                    {1.53, 21.2}, {2.2, 21.2}, {2.2, 21.6}, {1.0, 21.6}}));
    s.polygons.push_back({{10.0, 10.0}, {10.5, 10.0}, {10.5, 10.0625}, {10.3125, 10.0625}, {10.3125, 10.25},
                          {10.125, 10.25}, {10.125, 10.5}, {10.0, 10.5}});
    std::mt19937_64 rng(54);
    std::uniform_real_distribution<double> radius(0.04, 0.3);
    std::vector<LonLat> ragged;
    for (int i = 0; i < 60; ++i) {
        const double a = 2 * M_PI * i / 60, r = radius(rng);
        ragged.push_back({-20.0 + r * std::cos(a), 40.0 + r * std::sin(a)});
    }
    s.polygons.push_back(as_floats(ragged));
    s.polygons.push_back(as_floats({{179.7, -16.9}, {180.0, -16.9}, {180.0, -16.7}, {179.85, -16.6}}));
    return s;
}

TEST(LandWalkWritten, TheSegmentTestIsThePolygonsOwnUpToRounding) {
    const Shapes shapes = written_shapes();
    support::LandWriter w;
    for (const auto& p : shapes.polygons) w.add_land(p);
    auto loaded = LandIndex::from_bytes(w.bytes(), "written.bin");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    const LandIndex& land = *loaded;

    std::vector<std::pair<int64_t, int64_t>> sites;
    for (const auto& p : shapes.polygons) {
        double lo_lat = 90, hi_lat = -90, lo_lon = 180, hi_lon = -180;
        for (const LonLat& v : p) {
            lo_lat = std::min(lo_lat, v[1]), hi_lat = std::max(hi_lat, v[1]);
            lo_lon = std::min(lo_lon, v[0]), hi_lon = std::max(hi_lon, v[0]);
        }
        const auto r0 = static_cast<int64_t>((90 - hi_lat) * 10) - 1;
        const auto r1 = static_cast<int64_t>((90 - lo_lat) * 10) + 1;
        const auto c0 = static_cast<int64_t>((lo_lon + 180) * 10) - 1;
        const auto c1 = static_cast<int64_t>((hi_lon + 180) * 10) + 1;
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = std::max<int64_t>(c0, 0); c <= std::min<int64_t>(c1, kLandCols - 1); ++c)
                if (land.cell(r, c) == 2) sites.emplace_back(r, c);
    }
    ASSERT_GT(sites.size(), 200u);

    Tally tally;
    int either = 0;
    std::mt19937_64 rng(80);
    auto inside = [&](double lat, double lon) { return shapes.inside(lat, lon); };
    for (int round = 0; round < 8; ++round)
        for (const auto& [row, col] : sites)
            for (Segment s : segments_about(row, col, rng)) {
                if (!start_on_water(s, inside)) continue;
                ++tally.segments;
                const bool crosses = land.segment_crosses_land(s.lat1, s.lon1, s.lat2, s.lon2);
                // Touching an outline is touching land; passing farther than kNear from every
                // outline, from a start on water, is missing it. Between the two, rounding decides.
                if (shapes.touches(s)) {
                    ++tally.must_cross;
                    if (!crosses) tally.fault(show(s) + ": touches land, unseen");
                } else if (shapes.distance(s) > kNear) {
                    if (crosses) tally.fault(show(s) + ": clear of land, refused");
                } else {
                    ++either;
                }
                // The point test is the polygons' own at every sample clear of an outline.
                const int n = samples_of(s);
                for (int i = 0; i <= n; ++i) {
                    const auto [lat, lon] = point_at(s, static_cast<double>(i) / n);
                    const bool is_land = land.is_land(lat, lon);
                    if (is_land != shapes.inside(lat, lon) && shapes.distance({lat, lon, lat, lon}) > kNear) {
                        tally.fault(fmt::format("({:.17g}, {:.17g}) of {}: the point test says {}", lat, lon, show(s),
                                                is_land));
                        break;
                    }
                }
            }
    EXPECT_EQ(tally.faults, 0) << tally.first;
    EXPECT_GT(tally.segments, 15'000);
    EXPECT_GT(tally.must_cross, tally.segments / 4);
    EXPECT_LT(either, tally.segments / 20);
}

}  // namespace
}  // namespace orvane::route
