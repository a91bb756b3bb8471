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

// The land index's cell of a position.
size_t land_cell(double lat, double lon) {
    const double r = std::clamp(std::floor((90 - lat) * 10), 0.0, static_cast<double>(kLandRows - 1));
    const double c = std::floor((norm180(lon) + 180) * 10);
    const size_t col = static_cast<size_t>(std::clamp(c, 0.0, static_cast<double>(kLandCols - 1)));
    return static_cast<size_t>(r) * kLandCols + col;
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

}  // namespace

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
    const auto r_n = static_cast<size_t>(std::floor((90 - la1) * 10)), r_s = static_cast<size_t>(std::floor((90 - la0) * 10));
    const auto c_w = static_cast<int64_t>(std::floor((lo0 + 180) * 10)), c_e = static_cast<int64_t>(std::floor((lo1 + 180) * 10));
    bool any_land = false;
    for (size_t r = r_n; r <= std::min(r_s, kLandRows - 1) && !any_land; ++r)
        for (int64_t c = c_w; c <= c_e; ++c)
            if (land.cell(r, wrapped_col(c)) != 0) {
                any_land = true;
                break;
            }
    if (!any_land) return std::nullopt;

    WaterField f;
    for (size_t m = 1;; ++m) {
        f.step_ = static_cast<double>(m) / 40;
        f.rows_ = static_cast<size_t>(std::floor((la1 - la0) / f.step_ + 1e-9)) + 1;
        f.cols_ = static_cast<size_t>(std::floor((lo1 - lo0) / f.step_ + 1e-9)) + 1;
        if (f.rows_ * f.cols_ <= kMaxNodes) break;
    }
    f.lat0_ = la0;
    f.lon0_ = lo0;
    f.lon_mid_ = (lo0 + lo1) / 2;

    // A target on land is aimed at through the nearest water node off the shore, the way to the target itself
    // being the same from there for every candidate.
    double aim_lat = target_lat, aim_lon = target_lon, extra = 0;
    if (land.is_land(target_lat, target_lon)) {
        const double reach_lat = kStandInNm / kNmPerDegree;
        const double reach_lon = reach_lat / std::cos(std::min(std::fabs(target_lat) + reach_lat, 89.0) * kDegToRad);
        const auto i_lo = static_cast<int64_t>(std::ceil((target_lat - reach_lat - la0) / f.step_));
        const auto i_hi = static_cast<int64_t>(std::floor((target_lat + reach_lat - la0) / f.step_));
        const auto j_lo = static_cast<int64_t>(std::ceil((target_lon - reach_lon - lo0) / f.step_));
        const auto j_hi = static_cast<int64_t>(std::floor((target_lon + reach_lon - lo0) / f.step_));
        double best = kStandInNm;
        bool found = false;
        for (int64_t i = std::max<int64_t>(i_lo, 0); i <= std::min<int64_t>(i_hi, static_cast<int64_t>(f.rows_) - 1); ++i)
            for (int64_t j = std::max<int64_t>(j_lo, 0); j <= std::min<int64_t>(j_hi, static_cast<int64_t>(f.cols_) - 1); ++j) {
                const double lat = la0 + static_cast<double>(i) * f.step_, lon = lo0 + static_cast<double>(j) * f.step_;
                const double d = haversine_nm(lat, lon, target_lat, target_lon);
                // Off the shore by a node, so that the lines toward it do not touch the coast at its end.
                auto off_shore = [&] {
                    for (const auto& [a, b] : {std::pair{0.0, 0.0}, {f.step_, 0.0}, {-f.step_, 0.0}, {0.0, f.step_}, {0.0, -f.step_}})
                        if (land.is_land(lat + a, lon + b)) return false;
                    return true;
                };
                if (d <= best && off_shore()) {
                    best = d;
                    aim_lat = lat;
                    aim_lon = lon;
                    found = true;
                }
            }
        if (!found) return std::nullopt;
        extra = best;
    }
    f.aim_lat_ = aim_lat;
    f.aim_lon_ = aim_lon;

    f.classify(land, aim_lat, aim_lon, extra);
    if (f.shadowed_ == 0) return std::nullopt;
    f.flow(land);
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

// Every node land, clear with its straight distance, or shadowed (its distance left for the flow).
void WaterField::classify(const LandIndex& land, double aim_lat, double aim_lon, double extra) {
    Horizon horizon(aim_lon, aim_lat);
    // The land boxes that can be the first land on a line from the aim: coast cells and land cells
    // beside another kind (a land cell amid land is always behind one of those). The coast cells
    // round the aim are taken by their sub-cells, so that a target close inshore is not hidden in
    // every direction by its own cell.
    const double la1 = lat0_ + static_cast<double>(rows_ - 1) * step_, lo1 = lon0_ + static_cast<double>(cols_ - 1) * step_;
    const auto r_n = static_cast<int64_t>(std::floor((90 - la1) * 10)), r_s = static_cast<int64_t>(std::floor((90 - lat0_) * 10));
    const auto c_w = static_cast<int64_t>(std::floor((lon0_ + 180) * 10)), c_e = static_cast<int64_t>(std::floor((lo1 + 180) * 10));
    const auto aim_r = static_cast<int64_t>(std::floor((90 - aim_lat) * 10));
    const auto aim_c = static_cast<int64_t>(std::floor((aim_lon + 180) * 10));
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

    dist_.assign(rows_ * cols_, 0);
    state_.assign(rows_ * cols_, Node::Clear);
    std::vector<size_t> shadowed(rows_, 0);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, rows_), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
            const double lat = lat0_ + static_cast<double>(i) * step_;
            for (size_t j = 0; j < cols_; ++j) {
                const double lon = lon0_ + static_cast<double>(j) * step_;
                const size_t k = index(i, j);
                if (land.is_land(lat, lon)) {
                    state_[k] = Node::Land;
                    dist_[k] = std::numeric_limits<float>::quiet_NaN();
                } else if (horizon.may_hide(lon, lat) && land.segment_crosses_land(lat, lon, aim_lat, aim_lon)) {
                    state_[k] = Node::Shadowed;
                    dist_[k] = kFar;
                    ++shadowed[i];
                } else {
                    dist_[k] = static_cast<float>(haversine_nm(lat, lon, aim_lat, aim_lon) + extra);
                }
            }
        }
    });
    for (size_t n : shadowed) shadowed_ += n;
}

// The shadowed nodes' distances: the shortest path over water from the clear nodes round them.
void WaterField::flow(const LandIndex& land) {
    // The cosine of the latitude halfway along a move, by half rows.
    std::vector<double> cos_half(2 * rows_ + 4);
    for (size_t h = 0; h < cos_half.size(); ++h)
        cos_half[h] = std::cos((lat0_ + (static_cast<double>(h) - 2) / 2 * step_) * kDegToRad);
    auto node_lat = [&](size_t i) { return lat0_ + static_cast<double>(i) * step_; };
    auto node_lon = [&](size_t j) { return lon0_ + static_cast<double>(j) * step_; };
    // Per node whether the land cell it lies in is open water.
    std::vector<uint8_t> open(rows_ * cols_);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, rows_), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i)
            for (size_t j = 0; j < cols_; ++j) {
                const size_t c = land_cell(node_lat(i), node_lon(j));
                open[index(i, j)] = land.cell(c / kLandCols, c % kLandCols) == 0;
            }
    });
    // Whether the move from u to v crosses land. A move spans at most two land cells each way, and
    // the corners of its box are nodes: when their cells are open water it is clear without a walk.
    auto blocked = [&](size_t iu, size_t ju, size_t iv, size_t jv) {
        if (open[index(iu, ju)] && open[index(iu, jv)] && open[index(iv, ju)] && open[index(iv, jv)]) return false;
        return land.segment_crosses_land(node_lat(iu), node_lon(ju), node_lat(iv), node_lon(jv));
    };
    const double unit = step_ * kNmPerDegree;

    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    auto each_move = [&](size_t i, size_t j, auto&& visit) {
        for (const auto& m : kMoves) {
            const int64_t vi = static_cast<int64_t>(i) + m[0], vj = static_cast<int64_t>(j) + m[1];
            if (vi < 0 || vj < 0 || vi >= static_cast<int64_t>(rows_) || vj >= static_cast<int64_t>(cols_)) continue;
            visit(static_cast<size_t>(vi), static_cast<size_t>(vj), m[0], m[1]);
        }
    };
    // The clear nodes a move away from the shadow start the flow.
    std::vector<uint8_t> seeded(rows_ * cols_, 0);
    for (size_t i = 0; i < rows_; ++i)
        for (size_t j = 0; j < cols_; ++j) {
            if (state_[index(i, j)] != Node::Shadowed) continue;
            each_move(i, j, [&](size_t vi, size_t vj, int, int) {
                const size_t v = index(vi, vj);
                if (state_[v] != Node::Clear || seeded[v]) return;
                seeded[v] = 1;
                heap.push({dist_[v], static_cast<uint32_t>(v)});
            });
        }
    while (!heap.empty()) {
        const auto [d, u] = heap.top();
        heap.pop();
        if (d > dist_[u]) continue;
        const size_t iu = u / cols_, ju = u % cols_;
        each_move(iu, ju, [&](size_t vi, size_t vj, int di, int dj) {
            const size_t v = index(vi, vj);
            if (state_[v] != Node::Shadowed) return;
            const double dx = dj * unit * cos_half[static_cast<size_t>(static_cast<int64_t>(2 * iu + 2) + di)], dy = di * unit;
            const auto nd = static_cast<float>(d + std::sqrt(dx * dx + dy * dy));
            if (!(nd < dist_[v]) || blocked(iu, ju, vi, vj)) return;
            dist_[v] = nd;
            heap.push({nd, static_cast<uint32_t>(v)});
        });
    }
}

void WaterField::mark_blocks() {
    block_cols_ = (cols_ + kBlock - 1) / kBlock;
    blocks_.assign(((rows_ + kBlock - 1) / kBlock) * block_cols_, 0);
    // A lookup reads the four nodes of its cell from the one at its south-west corner: the cells
    // whose corners include a shadowed node are those with that corner one node south or west.
    for (size_t i = 0; i < rows_; ++i)
        for (size_t j = 0; j < cols_; ++j) {
            if (state_[index(i, j)] != Node::Shadowed) continue;
            for (size_t bi = i == 0 ? 0 : i - 1; bi <= i; ++bi)
                for (size_t bj = j == 0 ? 0 : j - 1; bj <= j; ++bj) blocks_[(bi / kBlock) * block_cols_ + bj / kBlock] = 1;
        }
}

double WaterField::shadowed_distance(double lat, double lon) const {
    lon = unwrap_near(lon, lon_mid_);
    const double fi = (lat - lat0_) / step_, fj = (lon - lon0_) / step_;
    if (!(fi >= 0 && fj >= 0 && fi <= static_cast<double>(rows_ - 1) && fj <= static_cast<double>(cols_ - 1))) return kNaN;
    const size_t i0 = std::min(static_cast<size_t>(fi), rows_ - 2), j0 = std::min(static_cast<size_t>(fj), cols_ - 2);
    if (!blocks_[(i0 / kBlock) * block_cols_ + j0 / kBlock]) return kNaN;

    // The nearest water node of the cell says whether the position is in the shadow.
    double nearest = kFar;
    Node which = Node::Land;
    for (size_t di = 0; di < 2; ++di)
        for (size_t dj = 0; dj < 2; ++dj) {
            const Node s = state_[index(i0 + di, j0 + dj)];
            if (s == Node::Land) continue;
            const double a = fi - static_cast<double>(i0 + di), b = fj - static_cast<double>(j0 + dj);
            const double r = a * a + b * b;
            if (r < nearest) {
                nearest = r;
                which = s;
            }
        }
    if (which != Node::Shadowed) return kNaN;

    // The way from the position through the water node of its cell that gives the shortest one.
    const double k = std::cos(lat * kDegToRad);
    double best = kFar;
    for (size_t di = 0; di < 2; ++di)
        for (size_t dj = 0; dj < 2; ++dj) {
            const size_t n = index(i0 + di, j0 + dj);
            if (state_[n] == Node::Land || !(dist_[n] < kFar)) continue;
            const double dy = (fi - static_cast<double>(i0 + di)) * step_ * kNmPerDegree;
            const double dx = (fj - static_cast<double>(j0 + dj)) * step_ * kNmPerDegree * k;
            best = std::min(best, static_cast<double>(dist_[n]) + std::sqrt(dx * dx + dy * dy));
        }
    return best < kFar ? best : kNaN;
}

}  // namespace orvane::route
