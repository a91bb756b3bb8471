#pragma once
// Makes the router's land index ("ZELLAND1") from public coastlines: shoreline polylines in GMT's
// multi-segment text (a '>' line starts a segment, then one "lon lat" pair a line), whose pieces
// together close every land polygon, plus the closures of the rules tree.
//
// Land is what the polylines enclose, decided per sub-cell centre by the even-odd rule along the
// sub-cell's row, starting from the status on the meridian just east of 180° (counted down from the
// North Pole, which is open sea). Pieces may end on 180° (GMT cuts there); edges never jump across it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::tools::landindex {

struct Point {
    float lon = 0, lat = 0;
};
using Polyline = std::vector<Point>;

struct Closure {
    std::string name;
    std::vector<std::array<double, 2>> polygon;  // (lon, lat), not closed
};

// Reads GMT multi-segment text; `name` only names the input in messages.
core::Result<std::vector<Polyline>> read_shorelines(std::string_view text, const std::string& name);

// Drops the points of each polyline that lie within `metres` of the line kept through them
// (Douglas–Peucker on a local equirectangular plane); a polyline's ends always stay, so pieces that
// meet still meet. Returns the number of points dropped.
size_t simplify(std::vector<Polyline>& lines, double metres);

// Reads the rules tree's closures file ({"closures": [...]}, or the bare array) and gives the closures
// with the JSON array as the index carries it.
struct ClosureSet {
    std::vector<Closure> closures;
    std::string json;  // the array, compact
};
core::Result<ClosureSet> read_closures(std::string_view text, const std::string& name);

struct Counts {
    size_t land_edges = 0, closure_edges = 0, coast_cells = 0, mixed_subcells = 0, edge_refs = 0;
    size_t land_cells = 0;
    // Sub-rows whose crossings do not pair up along the whole turn: a coastline that is not closed.
    size_t open_rows = 0;
};

// The index file's bytes.
std::string build_index(const std::vector<Polyline>& shorelines, const ClosureSet& closures, const std::string& source,
                        Counts* counts = nullptr);

}  // namespace orvane::tools::landindex
