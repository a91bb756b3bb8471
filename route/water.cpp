#include "route/water.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "route/geodesy.h"

namespace orvane::route {

namespace {

using Grid = WaterField::Grid;
using Node = WaterField::Node;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFar = std::numeric_limits<float>::infinity();

// The 16 moves of the path search: the 8 neighbours and the knight's moves, so that a path bends
// by 26.6° steps rather than 45° ones (at most 2.7 % longer than the straight line between nodes).
constexpr std::array<std::array<int, 2>, 16> kMoves = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1},
                                                       {-1, -1}, {-1, 1}, {1, -1}, {1, 1},
                                                       {-1, -2}, {-1, 2}, {1, -2}, {1, 2},
                                                       {-2, -1}, {-2, 1}, {2, -1}, {2, 1}}};

// A land index column counted from 180° W, wrapped round the world (the window's longitudes may
// run past the antimeridian).
size_t wrapped_col(int64_t c) {
    return static_cast<size_t>(((c % int64_t{kLandCols}) + int64_t{kLandCols}) % int64_t{kLandCols});
}

// The land index's cell of a position, as its own tests find it.
size_t land_cell(double lat, double lon) {
    const int64_t r = std::clamp<int64_t>(LandIndex::cell_row(lat), 0, kLandRows - 1);
    const int64_t c = std::clamp<int64_t>(LandIndex::cell_col(norm180(lon)), 0, kLandCols - 1);
    return static_cast<size_t>(r) * kLandCols + static_cast<size_t>(c);
}

// A pseudo-angle of (dx, dy) in [0, 4): monotonic in the true angle, without trigonometry.
double pseudo_angle(double dx, double dy) {
    const double s = std::fabs(dx) + std::fabs(dy);
    if (!(s > 0)) return 0;
    if (dy >= 0) return dx >= 0 ? dy / s : 1 - dx / s;
    return dx < 0 ? 2 - dy / s : 3 + dx / s;
}

// The nearest land seen from the aim in every direction: per bin of pseudo-angle, the smallest
// distance (in the latitude/longitude plane the land index's segments are straight in) at which a
// land box spans that direction. A segment from the aim to a node can only meet land when the node
// lies at least that far out in its direction.
class Horizon {
public:
    static constexpr size_t kBins = 8192;
    Horizon(double x, double y) : x_(x), y_(y), near_(kBins, std::numeric_limits<double>::infinity()) {}

    // A box of land, [lon0, lon1] x [lat0, lat1].
    void add(double lon0, double lat0, double lon1, double lat1) {
        const double dx = std::max({lon0 - x_, 0.0, x_ - lon1}), dy = std::max({lat0 - y_, 0.0, y_ - lat1});
        const double d = std::sqrt(dx * dx + dy * dy);
        if (dx == 0 && dy == 0) {  // the aim is on the box: it may hide every direction
            for (double& n : near_) n = 0;
            return;
        }
        const double mid = pseudo_angle((lon0 + lon1) / 2 - x_, (lat0 + lat1) / 2 - y_);
        double lo = 0, hi = 0;
        for (double cx : {lon0, lon1})
            for (double cy : {lat0, lat1}) {
                double a = pseudo_angle(cx - x_, cy - y_) - mid;
                if (a > 2) a -= 4;
                if (a < -2) a += 4;
                lo = std::min(lo, a);
                hi = std::max(hi, a);
            }
        // One bin more on each side, for the rounding of the angles.
        const int64_t first = static_cast<int64_t>(std::floor((mid + lo) * kBins / 4)) - 1;
        const int64_t last = static_cast<int64_t>(std::floor((mid + hi) * kBins / 4)) + 1;
        for (int64_t b = first; b <= last; ++b) {
            double& n = near_[static_cast<size_t>(((b % int64_t{kBins}) + int64_t{kBins}) % int64_t{kBins})];
            n = std::min(n, d);
        }
    }

    // Whether land may lie between the aim and (lon, lat).
    bool may_hide(double lon, double lat) const {
        const double dx = lon - x_, dy = lat - y_;
        const size_t b = std::min(static_cast<size_t>(pseudo_angle(dx, dy) * kBins / 4), kBins - 1);
        return std::sqrt(dx * dx + dy * dy) >= near_[b];
    }

private:
    double x_, y_;
    std::vector<double> near_;
};


// Every node land, clear with its straight distance to the aim (and `extra` beyond it), or shadowed
// (its distance left for the flow).
void classify(Grid& g, const LandIndex& land, double aim_lat, double aim_lon, double extra) {
    Horizon horizon(aim_lon, aim_lat);
    // The land boxes that can be the first land on a line from the aim: coast cells and land cells
    // beside another kind (a land cell amid land is always behind one of those). The coast cells
    // round the aim are taken by their sub-cells, so that a target close inshore is not hidden in
    // every direction by its own cell.
    const double la1 = g.lat(g.rows - 1), lo1 = g.lon(g.cols - 1);
    const int64_t r_n = LandIndex::cell_row(la1), r_s = LandIndex::cell_row(g.lat0);
    const int64_t c_w = LandIndex::cell_col(g.lon0), c_e = LandIndex::cell_col(lo1);
    const int64_t aim_r = LandIndex::cell_row(aim_lat), aim_c = LandIndex::cell_col(aim_lon);
    auto byte = [&](int64_t r, int64_t c) -> uint8_t {
        if (r < 0 || r >= static_cast<int64_t>(kLandRows)) return 0;
        return land.cell(static_cast<size_t>(r), wrapped_col(c));
    };
    for (int64_t r = std::max<int64_t>(r_n, 0); r <= std::min<int64_t>(r_s, kLandRows - 1); ++r)
        for (int64_t c = c_w; c <= c_e; ++c) {
            const uint8_t b = byte(r, c);
            if (b == 0) continue;
            if (b == 1) {
                bool edge = false;
                for (int dr = -1; dr <= 1 && !edge; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if (byte(r + dr, c + dc) != 1) {
                            edge = true;
                            break;
                        }
                if (!edge) continue;
            }
            // The cell's box, in the window's longitudes.
            const double west = static_cast<double>(c) / 10 - 180, north = 90 - static_cast<double>(r) / 10;
            const CoastCell* cc = b == 2 ? land.coast_cell(static_cast<size_t>(r), wrapped_col(c)) : nullptr;
            if (cc && std::abs(r - aim_r) <= 1 && std::abs(c - aim_c) <= 1) {
                const uint64_t any = cc->full | cc->mixed;
                for (unsigned bit = 0; bit < 64; ++bit)
                    if (any & (uint64_t{1} << bit)) {
                        const double sw = west + static_cast<double>(bit % 8) / 80, sn = north - static_cast<double>(bit / 8) / 80;
                        horizon.add(sw, sn - 1.0 / 80, sw + 1.0 / 80, sn);
                    }
            } else {
                horizon.add(west, north - 0.1, west + 0.1, north);
            }
        }

    g.dist.assign(g.rows * g.cols, 0);
    g.state.assign(g.rows * g.cols, Node::Clear);
    std::vector<size_t> shadowed(g.rows, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, g.rows), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
            const double lat = g.lat(i);
            for (size_t j = 0; j < g.cols; ++j) {
                const double lon = g.lon(j);
                const size_t k = g.index(i, j);
                if (land.is_land(lat, lon)) {
                    g.state[k] = Node::Land;
                    g.dist[k] = std::numeric_limits<float>::quiet_NaN();
                } else if (horizon.may_hide(lon, lat) && land.segment_crosses_land(lat, lon, aim_lat, aim_lon)) {
                    g.state[k] = Node::Shadowed;
                    g.dist[k] = kFar;
                    ++shadowed[i];
                } else {
                    g.dist[k] = static_cast<float>(haversine_nm(lat, lon, aim_lat, aim_lon) + extra);
                }
            }
        }
    });
    g.shadowed = 0;
    for (size_t n : shadowed) g.shadowed += n;
}

// The shadowed nodes' distances: the shortest path over water from the clear nodes round them and
// from the shadowed nodes already given one.
void flow(Grid& g, const LandIndex& land) {
    // The cosine of the latitude halfway along a move, by half rows.
    std::vector<double> cos_half(2 * g.rows + 4);
    for (size_t h = 0; h < cos_half.size(); ++h)
        cos_half[h] = std::cos((g.lat0 + (static_cast<double>(h) - 2) / 2 * g.step) * kDegToRad);
    // Per node whether the land cell it lies in is open water.
    std::vector<uint8_t> open(g.rows * g.cols);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, g.rows), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i)
            for (size_t j = 0; j < g.cols; ++j) {
                const size_t c = land_cell(g.lat(i), g.lon(j));
                open[g.index(i, j)] = land.cell(c / kLandCols, c % kLandCols) == 0;
            }
    });
    // Whether the move from u to v crosses land. A move spans at most two land cells each way, and
    // the corners of its box are nodes: when their cells are open water it is clear without a walk.
    auto blocked = [&](size_t iu, size_t ju, size_t iv, size_t jv) {
        if (open[g.index(iu, ju)] && open[g.index(iu, jv)] && open[g.index(iv, ju)] && open[g.index(iv, jv)]) return false;
        return land.segment_crosses_land(g.lat(iu), g.lon(ju), g.lat(iv), g.lon(jv));
    };
    const double unit = g.step * kNmPerDegree;

    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    auto each_move = [&](size_t i, size_t j, auto&& visit) {
        for (const auto& m : kMoves) {
            const int64_t vi = static_cast<int64_t>(i) + m[0], vj = static_cast<int64_t>(j) + m[1];
            if (vi < 0 || vj < 0 || vi >= static_cast<int64_t>(g.rows) || vj >= static_cast<int64_t>(g.cols)) continue;
            visit(static_cast<size_t>(vi), static_cast<size_t>(vj), m[0], m[1]);
        }
    };
    // The clear nodes a move away from the shadow, and the shadowed nodes that have a distance,
    // start the flow.
    std::vector<uint8_t> seeded(g.rows * g.cols, 0);
    for (size_t i = 0; i < g.rows; ++i)
        for (size_t j = 0; j < g.cols; ++j) {
            const size_t u = g.index(i, j);
            if (g.state[u] != Node::Shadowed) continue;
            if (g.dist[u] < kFar) heap.push({g.dist[u], static_cast<uint32_t>(u)});
            each_move(i, j, [&](size_t vi, size_t vj, int, int) {
                const size_t v = g.index(vi, vj);
                if (g.state[v] != Node::Clear || seeded[v]) return;
                seeded[v] = 1;
                heap.push({g.dist[v], static_cast<uint32_t>(v)});
            });
        }
    while (!heap.empty()) {
        const auto [d, u] = heap.top();
        heap.pop();
        if (d > g.dist[u]) continue;
        const size_t iu = u / g.cols, ju = u % g.cols;
        each_move(iu, ju, [&](size_t vi, size_t vj, int di, int dj) {
            const size_t v = g.index(vi, vj);
            if (g.state[v] != Node::Shadowed) return;
            const double dx = dj * unit * cos_half[static_cast<size_t>(static_cast<int64_t>(2 * iu + 2) + di)], dy = di * unit;
            const auto nd = static_cast<float>(d + std::sqrt(dx * dx + dy * dy));
            if (!(nd < g.dist[v]) || blocked(iu, ju, vi, vj)) return;
            g.dist[v] = nd;
            heap.push({nd, static_cast<uint32_t>(v)});
        });
    }
}

// The cell of a grid a position lies in: its fractional row and column and its south-west node.
struct Cell {
    double fi = 0, fj = 0;
    size_t i0 = 0, j0 = 0;
};

std::optional<Cell> cell_of(const Grid& g, double lat, double lon) {
    if (g.rows < 2 || g.cols < 2) return std::nullopt;
    Cell c;
    c.fi = (lat - g.lat0) / g.step;
    c.fj = (lon - g.lon0) / g.step;
    if (!(c.fi >= 0 && c.fj >= 0 && c.fi <= static_cast<double>(g.rows - 1) && c.fj <= static_cast<double>(g.cols - 1)))
        return std::nullopt;
    c.i0 = std::min(static_cast<size_t>(c.fi), g.rows - 2);
    c.j0 = std::min(static_cast<size_t>(c.fj), g.cols - 2);
    return c;
}

// What a grid says of a position in its cell `c`: in plain sight of the target (its nearest water
// node is clear), hidden with its distance over water (through the water node of its cell that
// gives the shortest one), or nothing it can tell (amid land nodes, or no way out of the shadow).
struct Reading {
    enum class Kind { Clear, Shadowed, Unknown } kind = Kind::Unknown;
    double distance = kNaN;
};

Reading read(const Grid& g, const Cell& c, double lat) {
    double nearest = kFar;
    Node which = Node::Land;
    for (size_t di = 0; di < 2; ++di)
        for (size_t dj = 0; dj < 2; ++dj) {
            const Node s = g.state[g.index(c.i0 + di, c.j0 + dj)];
            if (s == Node::Land) continue;
            const double a = c.fi - static_cast<double>(c.i0 + di), b = c.fj - static_cast<double>(c.j0 + dj);
            const double r = a * a + b * b;
            if (r < nearest) {
                nearest = r;
                which = s;
            }
        }
    if (which == Node::Clear) return {Reading::Kind::Clear, kNaN};
    if (which == Node::Land) return {};
    const double k = std::cos(lat * kDegToRad);
    double best = kFar;
    for (size_t di = 0; di < 2; ++di)
        for (size_t dj = 0; dj < 2; ++dj) {
            const size_t n = g.index(c.i0 + di, c.j0 + dj);
            if (g.state[n] == Node::Land || !(g.dist[n] < kFar)) continue;
            const double dy = (c.fi - static_cast<double>(c.i0 + di)) * g.step * kNmPerDegree;
            const double dx = (c.fj - static_cast<double>(c.j0 + dj)) * g.step * kNmPerDegree * k;
            best = std::min(best, static_cast<double>(g.dist[n]) + std::sqrt(dx * dx + dy * dy));
        }
    if (best < kFar) return {Reading::Kind::Shadowed, best};
    return {};
}

// The window's shadowed nodes inside the fine grid take their distance from it: through the fine
// node of their fine cell that gives the shortest way, over water.
void seed_from(Grid& coarse, const Grid& fine, const LandIndex& land) {
    for (size_t i = 0; i < coarse.rows; ++i) {
        const double lat = coarse.lat(i);
        if (lat < fine.lat0 || lat > fine.lat(fine.rows - 1)) continue;
        const double k = std::cos(lat * kDegToRad);
        for (size_t j = 0; j < coarse.cols; ++j) {
            const size_t u = coarse.index(i, j);
            if (coarse.state[u] != Node::Shadowed) continue;
            const double lon = coarse.lon(j);
            const auto c = cell_of(fine, lat, lon);
            if (!c) continue;
            double best = coarse.dist[u];
            for (size_t di = 0; di < 2; ++di)
                for (size_t dj = 0; dj < 2; ++dj) {
                    const size_t n = fine.index(c->i0 + di, c->j0 + dj);
                    if (fine.state[n] == Node::Land || !(fine.dist[n] < kFar)) continue;
                    const double flat = fine.lat(c->i0 + di), flon = fine.lon(c->j0 + dj);
                    const double dy = (lat - flat) * kNmPerDegree, dx = (lon - flon) * kNmPerDegree * k;
                    const double d = static_cast<double>(fine.dist[n]) + std::sqrt(dx * dx + dy * dy);
                    if (d < best && !land.segment_crosses_land(lat, lon, flat, flon)) best = d;
                }
            coarse.dist[u] = static_cast<float>(best);
        }
    }
}

// Whether some shadowed node of the grid has a way to the target.
bool leads_somewhere(const Grid& g) {
    for (size_t k = 0; k < g.state.size(); ++k)
        if (g.state[k] == Node::Shadowed && g.dist[k] < kFar) return true;
    return false;
}

// The first centre of a fine node at or above v.
double fine_centre_from(double v) {
    return (std::ceil(v / WaterField::kFineStep - 0.5) + 0.5) * WaterField::kFineStep;
}

}  // namespace

namespace {

// The centres of the land index's sub-cells within kStandInNm of a position, nearest first (ties in
// row then column order); the rows nearest the poles reach no farther in longitude than at 85°.
std::vector<std::pair<double, double>> centres_within_reach(double lat, double lon) {
    constexpr double s = 1.0 / 80;
    const double reach_lat = WaterField::kStandInNm / kNmPerDegree;
    const auto ci = static_cast<int64_t>(std::floor(lat / s)), cj = static_cast<int64_t>(std::floor(lon / s));
    struct Near {
        double d;
        int64_t di, dj;
    };
    std::vector<Near> near;
    const auto rows = static_cast<int64_t>(std::ceil(reach_lat / s)) + 1;
    for (int64_t di = -rows; di <= rows; ++di) {
        const double a = (static_cast<double>(ci + di) + 0.5) * s;
        if (std::fabs(a) > 89) continue;
        const double c = std::max(std::cos(std::min(std::fabs(a) + s, 90.0) * kDegToRad), std::cos(85 * kDegToRad));
        const auto cols = static_cast<int64_t>(std::ceil(reach_lat / c / s)) + 1;
        for (int64_t dj = -cols; dj <= cols; ++dj) {
            const double d = haversine_nm(a, (static_cast<double>(cj + dj) + 0.5) * s, lat, lon);
            if (d <= WaterField::kStandInNm) near.push_back({d, di, dj});
        }
    }
    std::sort(near.begin(), near.end(), [](const Near& x, const Near& y) {
        return x.d != y.d ? x.d < y.d : (x.di != y.di ? x.di < y.di : x.dj < y.dj);
    });
    std::vector<std::pair<double, double>> out;
    out.reserve(near.size());
    for (const Near& n : near)
        out.emplace_back((static_cast<double>(ci + n.di) + 0.5) * s, (static_cast<double>(cj + n.dj) + 0.5) * s);
    return out;
}

bool water_at(const LandIndex& land, double lat, double lon) { return std::fabs(lat) <= 89.5 && !land.is_land(lat, lon); }

}  // namespace

std::optional<std::pair<double, double>> WaterField::stand_in(const LandIndex& land, double lat, double lon) {
    if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
    constexpr double s = 1.0 / 80;
    for (const auto& [a, b] : centres_within_reach(lat, lon))
        if (water_at(land, a, b) && water_at(land, a + s, b) && water_at(land, a - s, b) && water_at(land, a, b + s) &&
            water_at(land, a, b - s))
            return std::pair{a, b};
    return std::nullopt;
}

bool WaterField::water_within_reach(const LandIndex& land, double lat, double lon) {
    if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
    for (const auto& [a, b] : centres_within_reach(lat, lon))
        if (water_at(land, a, b)) return true;
    return false;
}

std::optional<WaterField> WaterField::build(const LandIndex& land, double origin_lat, double origin_lon,
                                            double target_lat, double target_lon) {
    if (!std::isfinite(origin_lat) || !std::isfinite(origin_lon) || !std::isfinite(target_lat) ||
        !std::isfinite(target_lon))
        return std::nullopt;
    target_lon = unwrap_near(target_lon, origin_lon);
    const double span = std::max(std::fabs(target_lat - origin_lat), std::fabs(target_lon - origin_lon));
    const double grow = std::max(2.0, span / 4);
    const double la0 = std::clamp(std::min(origin_lat, target_lat) - grow, -89.0, 89.0);
    const double la1 = std::clamp(std::max(origin_lat, target_lat) + grow, -89.0, 89.0);
    const double lo0 = std::min(origin_lon, target_lon) - grow;
    const double lo1 = std::max(origin_lon, target_lon) + grow;
    // Beyond half a turn of longitude the land index's segments would go the other way round.
    if (!(la1 - la0 >= 1) || !(lo1 - lo0 < 180)) return std::nullopt;

    // A window of open water has no shadow: nothing to build.
    const auto r_n = static_cast<size_t>(LandIndex::cell_row(la1)), r_s = static_cast<size_t>(LandIndex::cell_row(la0));
    const int64_t c_w = LandIndex::cell_col(lo0), c_e = LandIndex::cell_col(lo1);
    bool any_land = false;
    for (size_t r = r_n; r <= std::min(r_s, kLandRows - 1) && !any_land; ++r)
        for (int64_t c = c_w; c <= c_e; ++c)
            if (land.cell(r, wrapped_col(c)) != 0) {
                any_land = true;
                break;
            }
    if (!any_land) return std::nullopt;

    WaterField f;
    Grid& g = f.coarse_;
    for (size_t m = 1;; ++m) {
        g.step = static_cast<double>(m) / 40;
        g.rows = static_cast<size_t>(std::floor((la1 - la0) / g.step + 1e-9)) + 1;
        g.cols = static_cast<size_t>(std::floor((lo1 - lo0) / g.step + 1e-9)) + 1;
        if (g.rows * g.cols <= kMaxNodes) break;
    }
    g.lat0 = la0;
    g.lon0 = lo0;
    f.lon_mid_ = (lo0 + lo1) / 2;

    // A target on land is aimed at through the nearest water off its shore, the way to the target
    // itself being the same from there for every candidate.
    double aim_lat = target_lat, aim_lon = target_lon, extra = 0;
    if (land.is_land(target_lat, target_lon)) {
        const auto in = stand_in(land, target_lat, target_lon);
        if (!in) return std::nullopt;
        aim_lat = in->first;
        aim_lon = unwrap_near(in->second, target_lon);
        extra = haversine_nm(aim_lat, aim_lon, target_lat, target_lon);
    }
    f.aim_lat_ = aim_lat;
    f.aim_lon_ = aim_lon;

    // The fine grid round the aim, inside the window.
    Grid& fine = f.fine_;
    const double reach = std::max(kFineReach, 2 * g.step);
    fine.step = kFineStep;
    fine.lat0 = fine_centre_from(std::max(aim_lat - reach, la0));
    fine.lon0 = fine_centre_from(std::max(aim_lon - reach, lo0));
    const double fine_la1 = std::min(aim_lat + reach, g.lat(g.rows - 1)), fine_lo1 = std::min(aim_lon + reach, g.lon(g.cols - 1));
    fine.rows = fine_la1 > fine.lat0 ? static_cast<size_t>(std::floor((fine_la1 - fine.lat0) / kFineStep)) + 1 : 0;
    fine.cols = fine_lo1 > fine.lon0 ? static_cast<size_t>(std::floor((fine_lo1 - fine.lon0) / kFineStep)) + 1 : 0;
    if (fine.rows < 2 || fine.cols < 2) fine = Grid{};

    classify(g, land, aim_lat, aim_lon, extra);
    if (fine.rows > 0) classify(fine, land, aim_lat, aim_lon, extra);
    if (g.shadowed == 0 && fine.shadowed == 0) return std::nullopt;
    if (fine.shadowed > 0) {
        flow(fine, land);
        seed_from(g, fine, land);
    }
    if (g.shadowed > 0) flow(g, land);
    // A field whose every shadowed node is cut off from the target would change nothing.
    if (!leads_somewhere(g) && !leads_somewhere(fine)) return std::nullopt;
    f.mark_blocks();
    // The origin's own distance: over water from the field, straight when it sees the target, and
    // unknown (no bound) when it lies amid land nodes in the shadow.
    const double from_origin = f.shadowed_distance(origin_lat, origin_lon);
    if (!std::isnan(from_origin)) f.origin_distance_ = from_origin;
    else if (!land.segment_crosses_land(origin_lat, origin_lon, aim_lat, aim_lon))
        f.origin_distance_ = haversine_nm(origin_lat, origin_lon, aim_lat, aim_lon) + extra;
    else f.origin_distance_ = std::numeric_limits<double>::infinity();
    return f;
}

void WaterField::mark_blocks() {
    const Grid& g = coarse_;
    block_cols_ = (g.cols + kBlock - 1) / kBlock;
    blocks_.assign(((g.rows + kBlock - 1) / kBlock) * block_cols_, 0);
    // A lookup reads the four nodes of its cell from the one at its south-west corner: the cells
    // whose corners include a shadowed node are those with that corner one node south or west.
    for (size_t i = 0; i < g.rows; ++i)
        for (size_t j = 0; j < g.cols; ++j) {
            if (g.state[g.index(i, j)] != Node::Shadowed) continue;
            for (size_t bi = i == 0 ? 0 : i - 1; bi <= i; ++bi)
                for (size_t bj = j == 0 ? 0 : j - 1; bj <= j; ++bj) blocks_[(bi / kBlock) * block_cols_ + bj / kBlock] = 1;
        }
}

double WaterField::shadowed_distance(double lat, double lon) const {
    lon = unwrap_near(lon, lon_mid_);
    // Round the target the fine grid decides, but where it cannot tell.
    if (const auto c = cell_of(fine_, lat, lon)) {
        const Reading r = read(fine_, *c, lat);
        if (r.kind == Reading::Kind::Clear) return kNaN;
        if (r.kind == Reading::Kind::Shadowed) return r.distance;
    }
    const auto c = cell_of(coarse_, lat, lon);
    if (!c || !blocks_[(c->i0 / kBlock) * block_cols_ + c->j0 / kBlock]) return kNaN;
    const Reading r = read(coarse_, *c, lat);
    return r.kind == Reading::Kind::Shadowed ? r.distance : kNaN;
}

}  // namespace orvane::route
