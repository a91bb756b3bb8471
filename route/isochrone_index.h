#pragma once
// The isochrone index of a route search: what the held-route queries ask of a search once its fronts
// are let go. It keeps the fronts at whole UTC hours and the single-point fronts that begin a leg at a
// mark, each point in 32-bit values with the index of its ancestor in the row before (through the
// fronts left out), and three values the queries use: `left` (distance still to sail along the
// course), `away` (distance made good from the start while heading roughly for the current mark) and
// `fresh` (the point lies on water that no front reached an hour or more earlier).
//
// The routing endpoint builds it from route_task's main result (route/task.h) on the search's own
// thread, before it drops the fronts; the index never changes afterwards, and the lookups below only
// read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "route/request.h"
#include "route/result.h"

namespace orvane::route {

// Whether a time in Unix seconds falls on a whole hour, to the nearest second: the fronts the index
// keeps, and the hourly isochrone lines of an answer.
bool whole_hour(double t);

struct IndexPoint {
    float lat = 0, lon = 0;
    uint32_t parent = kNoParent;  // in the previous row; kNoParent in row 0
    float heading = 0, twa = 0, speed = 0, twd = 0, tws = 0, stamina = 0, penalty = 0;
    float left = 0;  // NM still to sail along the course; NaN without marks
    float away = 0;  // NM from the start; NaN when none
    uint8_t sail = 1;
    uint8_t tack = 1;   // 0 port, 1 starboard
    uint8_t fresh = 1;  // 1 fresh, 0 not
};

struct IndexRow {
    std::vector<IndexPoint> points{};  // in the front's own order
    double time = 0;
    bool leg_start = false;  // the single-point front with which a leg begins at a mark
};

struct IsochroneIndex {
    std::vector<IndexRow> rows{};  // in time order
    double start_lat = 0, start_lon = 0;

    // Bytes held by the rows and their points.
    size_t memory_bytes() const;
};

// Built on the search's thread once it is done, from the main result (never the pass without night
// windows) and the course marks. The result holds at least one front, the start.
IsochroneIndex index_isochrones(const RouteResult& result, const std::vector<Mark>& marks);

// The 2-arc-minute cell of a position (x from the latitude, y across the parallel, both saturated to
// 32 bits, NaN giving 0), and the map from a cell to the time of the first front that reached it.
struct Cell {
    int32_t x = 0, y = 0;
};
Cell cell_of(double lat, double lon);
uint64_t cell_key(int32_t x, int32_t y);

// A cell's key to the time of the first front that reached it: open addressing, for the million
// points of a long search.
class CellMap {
public:
    void reserve(size_t cells);
    // Keeps the earlier time when the cell is already there (fronts come in time order).
    void insert_first(uint64_t key, double time);
    const double* find(uint64_t key) const;
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }

private:
    size_t slot(uint64_t key) const;
    void grow();
    std::vector<uint64_t> keys_;
    std::vector<double> times_;  // NaN: an empty slot
    size_t size_ = 0;
};

// Whether one of the cells (x + dx, y - 1), (x + dx, y), (x + dx, y + 1) was first reached at or before
// t − 3600.
bool cell_reached_before(const CellMap& cells, Cell cell, int32_t dx, double t);

enum class Extreme : uint8_t { LeastLeft, GreatestAway };
// Among the row's fresh points with a finite value, the first of the least `left` or of the greatest
// `away`; none when no point qualifies.
std::optional<size_t> extreme_point(const std::vector<IndexRow>& rows, size_t row, Extreme choice);

struct RowPoint {
    size_t row = 0, point = 0;
    bool operator==(const RowPoint&) const = default;
};
// The point nearest (lat, lon) in the first row that begins no leg and lies within 1 s of t (the
// first of equals); none when there is no such row or it has no points.
std::optional<RowPoint> nearest_point(const std::vector<IndexRow>& rows, double t, double lat, double lon);
// [lon, lat] from the start position through the point's ancestors to the point.
std::vector<std::array<double, 2>> path_to(const IsochroneIndex& index, size_t row, size_t point);
// The sail of each point of that path after the start, earliest first.
std::vector<uint8_t> sails_to(const std::vector<IndexRow>& rows, size_t row, size_t point);

}  // namespace orvane::route
