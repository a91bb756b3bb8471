#pragma once
// The distance to a target over water, for the places from which land hides the target. The search
// ranks most candidates by how far they have come along the target's frame; behind a headland that
// ranking favours points that loiter where the straight line to the target meets the shore, and the
// front never finds the way round. A field built once per target lets those candidates be ranked by
// the length of the way round instead.
//
// The field is a grid of nodes over a window round the leg origin and the target, and a fine grid
// at the land index's own resolution round the target. A node is land, clear (its straight line to
// the target crosses no land: its distance is the straight one) or shadowed (its distance is the
// shortest path over water through the grid, by 16-neighbour moves from the clear nodes). The fine
// grid's flow runs first and hands its distances to the nodes of the window inside it, so that a
// target in a bay too small for the window's nodes to see into still leads the way. Built before
// the search, then shared read-only by its expansion jobs.

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "route/land.h"

namespace orvane::route {

class WaterField {
public:
    // Nodes every 1/40°, coarser for windows that would need more than this many.
    static constexpr size_t kMaxNodes = 400000;
    // How far from a target on land its stand-in (the nearest water) may lie, NM.
    static constexpr double kStandInNm = 60;
    // Nodes per side of a block of the "no shadow here" map.
    static constexpr size_t kBlock = 16;
    // The fine grid round the target: nodes every 1/160°, at the centres of the halves of the land
    // index's sub-cells (so never on a cell or sub-cell line), out to the larger of kFineReach and
    // two of the window's node steps either way.
    static constexpr double kFineStep = 1.0 / 160;
    static constexpr double kFineReach = 0.1;

    // The field toward (target_lat, target_lon) for legs from (origin_lat, origin_lon). None when
    // land hides the target from no node of the window, where no shadowed node has a way over water
    // to the target (either way the field would change nothing), and for a target on land with no
    // water within kStandInNm.
    static std::optional<WaterField> build(const LandIndex& land, double origin_lat, double origin_lon,
                                           double target_lat, double target_lon);

    // The water nearest a position on land, within kStandInNm: the nearest centre of a sub-cell of
    // the land index that is water and whose four neighbours are water too (off the shore, so that
    // lines toward it do not graze the coast at their end). None when there is none.
    static std::optional<std::pair<double, double>> stand_in(const LandIndex& land, double lat, double lon);
    // Whether any sub-cell centre within kStandInNm is water, open or not: a position with none is
    // land through and through; one with only narrow water (a river, a fjord) has no stand-in.
    static bool water_within_reach(const LandIndex& land, double lat, double lon);

    enum class Node : uint8_t { Land, Clear, Shadowed };

    // The distance over water (NM) from a position that land hides from the target: its nearest
    // water node is shadowed and some water node of its cell has a way to the target. Within the
    // fine grid its nodes decide, the window's only where they cannot tell. NaN everywhere else
    // (outside the window, where the target is in plain sight, amid land nodes), where the search
    // keeps its straight-line ranking.
    double shadowed_distance(double lat, double lon) const;

    // The window's nodes.
    Node node(size_t row, size_t col) const { return coarse_.state[coarse_.index(row, col)]; }
    // The node's distance to the target (NM): straight for a clear node, over water for a shadowed
    // one (infinite when no water path within the window leads out of the shadow); NaN on land.
    float distance(size_t row, size_t col) const { return coarse_.dist[coarse_.index(row, col)]; }
    size_t rows() const { return coarse_.rows; }
    size_t cols() const { return coarse_.cols; }
    double lat0() const { return coarse_.lat0; }  // the south-west node
    double lon0() const { return coarse_.lon0; }
    double step() const { return coarse_.step; }  // degrees between nodes
    size_t shadowed() const { return coarse_.shadowed; }
    // The fine grid's nodes and their shadowed count.
    size_t fine_rows() const { return fine_.rows; }
    size_t fine_cols() const { return fine_.cols; }
    double fine_lat0() const { return fine_.lat0; }
    double fine_lon0() const { return fine_.lon0; }
    size_t fine_shadowed() const { return fine_.shadowed; }
    // The leg origin's distance to the target over water (its straight one when it sees the target;
    // infinite when it lies amid land nodes in the shadow, where the field cannot tell).
    double origin_distance() const { return origin_distance_; }
    // Where the field measures to: the target, or the stand-in of a target on land.
    double aim_lat() const { return aim_lat_; }
    double aim_lon() const { return aim_lon_; }
    // The memory the field holds.
    size_t bytes() const { return coarse_.bytes() + fine_.bytes() + blocks_.capacity(); }

    // One grid of nodes, lat0 + i * step by lon0 + j * step.
    struct Grid {
        double lat0 = 0, lon0 = 0, step = 0;
        size_t rows = 0, cols = 0;
        size_t shadowed = 0;
        std::vector<float> dist;
        std::vector<Node> state;
        size_t index(size_t row, size_t col) const { return row * cols + col; }
        double lat(size_t row) const { return lat0 + static_cast<double>(row) * step; }
        double lon(size_t col) const { return lon0 + static_cast<double>(col) * step; }
        size_t bytes() const { return dist.capacity() * sizeof(float) + state.capacity(); }
    };

private:
    WaterField() = default;
    void mark_blocks();

    Grid coarse_, fine_;
    double aim_lat_ = 0, aim_lon_ = 0;
    double origin_distance_ = 0;
    double lon_mid_ = 0;  // positions are unwrapped near the window's middle
    size_t block_cols_ = 0;
    std::vector<uint8_t> blocks_;  // per block: some node of it, or next to it, is shadowed
};

}  // namespace orvane::route
