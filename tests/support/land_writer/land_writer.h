#pragma once
// Writes land index files for tests: an all-water world to which polygons of land, closures and
// hand-made coast cells are added. A file is over 6.5 MB, so tests make theirs when they run.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace orvane::support {

using LonLat = std::array<double, 2>;

class LandWriter {
public:
    LandWriter();

    std::string source = "test land";

    // A land polygon (lon, lat points, not closed), rasterised into land, coast and water cells with
    // sub-cells and coastline edges. Polygons must not cross 180°.
    void add_land(const std::vector<LonLat>& polygon);
    // A closure: its JSON entry, and its outline as edges that only the segment test sees.
    void add_closure(const std::string& name, const std::vector<LonLat>& polygon);

    // Hand-made content. Cell values: 0 water, 1 land, 2 coast (anything else is written as is).
    void set_cell(size_t row, size_t col, uint8_t value);
    // An edge; closure edges are numbered after every land edge in the file.
    size_t add_edge(double lon1, double lat1, double lon2, double lat2, bool closure = false);
    struct SubCell {
        unsigned bit = 0;     // row-major from the north-west corner, 0..63
        bool full = false;    // all land
        bool centre = false;  // with edges: the centre is on land
        std::vector<size_t> edges;
    };
    // A coast cell with only the listed sub-cells set (a sub-cell with edges is mixed).
    void set_coast(size_t row, size_t col, const std::vector<SubCell>& subcells);

    // The closures section as it will be written; replacing it writes any text.
    std::string closures_json() const;
    void set_closures_text(std::string text) { closures_override_ = std::move(text); has_closures_override_ = true; }

    std::string bytes() const;
    core::Status write(const std::string& path) const;

    // Byte offsets of the sections in bytes(), for tests that break a file on purpose.
    struct Layout {
        size_t source = 0, closures = 0, grid = 0, coast = 0, offsets = 0, refs = 0, edges = 0, end = 0;
    };
    Layout layout() const;

private:
    struct Edge {
        float lon1, lat1, lon2, lat2;
        bool closure;
    };
    struct Coast {
        uint64_t full = 0, mixed = 0, centre = 0;
        std::map<unsigned, std::vector<size_t>> edges;  // per mixed bit
    };
    bool inside_land(double lon, double lat) const;

    std::vector<uint8_t> grid_;
    std::map<size_t, Coast> coast_;
    std::vector<Edge> edges_;
    std::vector<std::vector<LonLat>> land_;
    std::vector<std::pair<std::string, std::vector<LonLat>>> closures_;
    std::string closures_override_;
    bool has_closures_override_ = false;
};

void put_u64(std::string& bytes, size_t at, uint64_t value);
uint64_t get_u64(const std::string& bytes, size_t at);

}  // namespace orvane::support
