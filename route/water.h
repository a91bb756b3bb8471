#pragma once
// The distance to a target over water, for the places from which land hides the target. The search
// ranks most candidates by how far they have come along the target's frame; behind a headland that
// ranking favours points that loiter where the straight line to the target meets the shore, and the
// front never finds the way round. A field built once per target lets those candidates be ranked by
// the length of the way round instead.
//
// The field is a grid of nodes over a window round the leg origin and the target. A node is land,
// clear (its straight line to the target crosses no land: its distance is the straight one) or
// shadowed (its distance is the shortest path over water through the grid, by 16-neighbour moves
// from the clear nodes). Built before the search, then shared read-only by its expansion jobs.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "route/land.h"

namespace orvane::route {

class WaterField {
public:
    // Nodes every 1/40°, coarser for windows that would need more than this many.
    static constexpr size_t kMaxNodes = 400000;
    // How far from a target on land its stand-in (the nearest water node) may lie, NM.
    static constexpr double kStandInNm = 60;
    // Nodes per side of a block of the "no shadow here" map.
    static constexpr size_t kBlock = 16;

    // The field toward (target_lat, target_lon) for legs from (origin_lat, origin_lon). None when
    // land hides the target from no node of the window (the search then stays as it is without a
    // field), and for a target on land with no water node within kStandInNm.
    static std::optional<WaterField> build(const LandIndex& land, double origin_lat, double origin_lon,
                                           double target_lat, double target_lon);

    enum class Node : uint8_t { Land, Clear, Shadowed };

    // The distance over water (NM) from a position that land hides from the target: its nearest
    // water node is shadowed and some water node of its cell is reachable. NaN everywhere else
    // (outside the window, where the target is in plain sight, amid land nodes), where the search
    // keeps its straight-line ranking.
    double shadowed_distance(double lat, double lon) const;

    Node node(size_t row, size_t col) const { return state_[row * cols_ + col]; }
    // The node's distance to the target (NM): straight for a clear node, over water for a shadowed
    // one (infinite when no water path within the window leads out of the shadow); NaN on land.
    float distance(size_t row, size_t col) const { return dist_[row * cols_ + col]; }
    size_t rows() const { return rows_; }
    size_t cols() const { return cols_; }
    double lat0() const { return lat0_; }  // the south-west node
    double lon0() const { return lon0_; }
    double step() const { return step_; }  // degrees between nodes
    size_t shadowed() const { return shadowed_; }
    // The leg origin's distance to the target over water (its straight one when it sees the target;
    // infinite when it lies amid land nodes in the shadow, where the field cannot tell).
    double origin_distance() const { return origin_distance_; }
    // Where the field measures to: the target, or the stand-in of a target on land.
    double aim_lat() const { return aim_lat_; }
    double aim_lon() const { return aim_lon_; }
    // The memory the field holds.
    size_t bytes() const { return dist_.capacity() * sizeof(float) + state_.capacity() + blocks_.capacity(); }

private:
    WaterField() = default;
    size_t index(size_t row, size_t col) const { return row * cols_ + col; }
    void classify(const LandIndex& land, double aim_lat, double aim_lon, double extra);
    void flow(const LandIndex& land);
    void mark_blocks();

    double lat0_ = 0, lon0_ = 0, step_ = 0;
    double aim_lat_ = 0, aim_lon_ = 0;
    double origin_distance_ = 0;
    double lon_mid_ = 0;  // positions are unwrapped near the window's middle
    size_t rows_ = 0, cols_ = 0;
    size_t block_cols_ = 0;
    size_t shadowed_ = 0;
    std::vector<float> dist_;
    std::vector<Node> state_;
    std::vector<uint8_t> blocks_;  // per block: some node of it, or next to it, is shadowed
};

}  // namespace orvane::route
