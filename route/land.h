#pragma once
// The land of the world as the router sees it: a 0.1° grid of water, land and coast cells, coast
// cells cut into 1/80° sub-cells with the coastline edges that cross them, and the closures (small
// polygons, such as canals, that boats may not sail). Loaded whole from a "ZELLAND1" file, then
// shared read-only by every search, projection and check.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"

namespace orvane::route {

inline constexpr size_t kLandRows = 1800;
inline constexpr size_t kLandCols = 3600;
inline constexpr size_t kLandCells = kLandRows * kLandCols;  // 6,480,000
inline constexpr size_t kLandHeaderBytes = 72;
inline constexpr size_t kCoastRecordBytes = 28;
inline constexpr size_t kEdgeRecordBytes = 16;
inline constexpr uint32_t kNoCoast = 0xFFFFFFFFu;
// The most bytes a land index may hold: about five times the program's own (54 MB), room for a finer
// one from a file host. A longer file is refused before it is read, a longer download before it is
// written.
inline constexpr uint64_t kLandMaxBytes = uint64_t(256) << 20;

// A named polygon that the land index treats as land. Points are (lon, lat); the first is not
// repeated at the end.
struct Closure {
    std::string name;
    std::vector<std::array<double, 2>> polygon;
    std::optional<std::string> source;

    static const core::json::Record<Closure>& json_record();
    bool operator==(const Closure&) const = default;
};

struct CoastCell {
    uint64_t full = 0;    // bit b: sub-cell b is all land
    uint64_t mixed = 0;   // bit b: coastline edges cross sub-cell b
    uint64_t centre = 0;  // bit b of a mixed sub-cell: its centre is on land
    uint32_t first = 0;   // index into the sub-cell offsets of the cell's first mixed sub-cell
};

struct CoastEdge {
    float lon1 = 0, lat1 = 0, lon2 = 0, lat2 = 0;
};

class LandIndex {
public:
    // Reads and checks the whole file; a malformed file is refused and nothing is kept. The file's
    // size and header are checked before the rest is read, so a file of the wrong length, or longer
    // than kLandMaxBytes, costs no more than its header, and anything but a regular file (a FIFO)
    // is refused without waiting.
    static core::Result<LandIndex> load(const std::string& path);
    // The length of the file that a header of this version announces: none when `header` (the
    // first kLandHeaderBytes bytes or more) is shorter, has another magic or another grid, or
    // announces more than 64 bits can count.
    static std::optional<uint64_t> announced_length(std::string_view header);
    // The same from bytes already read; `path` only names the file in messages.
    static core::Result<LandIndex> from_bytes(std::string_view bytes, const std::string& path);

    bool is_land(double lat, double lon) const;
    // Whether the straight segment (in the latitude/longitude plane, the short way round in
    // longitude) touches land, closures included.
    bool segment_crosses_land(double lat1, double lon1, double lat2, double lon2) const;
    // Whether every grid cell touched by the box is open water. Boxes of more than 400 cells are
    // never clear.
    bool box_is_clear(double lat_south, double lat_north, double lon_west, double lon_east) const;

    const std::string& source() const { return source_; }
    const std::vector<Closure>& closures() const { return closures_; }
    uint32_t land_edge_count() const { return land_edge_count_; }
    uint8_t cell(size_t row, size_t col) const { return grid_[row * kLandCols + col]; }
    // The row (from the north) and the column (from 180° W) of the cell that the tests above put a
    // finite position in: taken from its sub-cell, so that a position within rounding of a cell line
    // lies in the cell they read for it. Neither clamped nor wrapped: a longitude past 180° gives a
    // column past the last, as a window's columns count on across the antimeridian.
    static int64_t cell_row(double lat);
    static int64_t cell_col(double lon);
    // The sub-cells of a coast cell; none for a cell of open water or of land.
    const CoastCell* coast_cell(size_t row, size_t col) const {
        const uint32_t n = coast_numbers_[row * kLandCols + col];
        return n == kNoCoast ? nullptr : &coast_cells_[n];
    }
    size_t coast_count() const { return coast_cells_.size(); }
    size_t edge_count() const { return edges_.size(); }

private:
    struct Axis;
    // How the walk came into a cell: at the segment's start (in sub-cell sx, sy), or across a line
    // of x or of y.
    struct Entry {
        enum By { kStart, kX, kY } by;
        int64_t sx, sy;
    };
    bool coast_piece_touches(size_t cell, int64_t cx, int64_t cy, int64_t col, const Axis& ax, const Axis& ay,
                             Entry entry, double t_in, double t_out, double lat1, double lon1, double lat2,
                             double lon2) const;
    bool walk(double lat1, double lon1, double lat2, double lon2, double t_lo, double t_hi) const;

    std::vector<uint8_t> grid_;
    std::vector<uint32_t> coast_numbers_;
    std::vector<CoastCell> coast_cells_;
    std::vector<uint32_t> subcell_offsets_;
    std::vector<uint32_t> edge_refs_;
    std::vector<CoastEdge> edges_;
    std::vector<Closure> closures_;
    std::string source_;
    uint32_t land_edge_count_ = 0;
};

using SharedLand = std::shared_ptr<const LandIndex>;

// Orientation of q against the line a→b: (bx − ax)(qy − ay) − (by − ay)(qx − ax), points as (lon, lat).
inline double line_side(double ax, double ay, double bx, double by, double qx, double qy) {
    return (bx - ax) * (qy - ay) - (by - ay) * (qx - ax);
}

// Whether segment s1→s2 crosses or touches segment e1→e2 (points as (lon, lat)).
bool segment_touches(double s1x, double s1y, double s2x, double s2y, double e1x, double e1y, double e2x,
                     double e2y);

// Even-odd rule along a ray toward increasing longitude, the polygon unwrapped around the point.
// Points are (lon, lat).
bool point_in_polygon(const std::vector<std::array<double, 2>>& points, double lon, double lat);

}  // namespace orvane::route
