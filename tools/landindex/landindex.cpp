/*
 * Turns coastline text and a JSON list of closure polygons into one binary land index of the
 * world. The two readers check and convert the input, simplify may then thin the coastlines in
 * place, and build_index does the rest. It splits the globe into cells of 0.1 degrees with 8 by 8
 * sub-cells, records which edges touch which sub-cell, and finds land by counting coastline
 * crossings. Coastline edges come before closure edges throughout, and one sweep over the cells
 * consumes sorted lists, so the orders of sorting and sweeping must agree.
 */
#include "tools/landindex/landindex.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json/value.h"

namespace orvane::tools::landindex {

namespace {

constexpr int64_t kRows = 1800, kCols = 3600;
// Sub-cells measure 1/80 degree. Rows count south from the north pole and columns east from 180°
// W.
constexpr int64_t kSubRows = kRows * 8, kSubCols = kCols * 8;
constexpr size_t kCells = static_cast<size_t>(kRows * kCols);
// The meridian on which each sub-row's walk starts: just east of 180°, so that a piece ending on
// -180 crosses it and one ending on +180 does not.
constexpr double kStartLon = -180 + 1e-7;

// The doubles hold values already rounded to float, so append_f32 writes exactly the coordinates
// the geometry was computed with.
struct Edge {
    double x1, y1, x2, y2;  // lon, lat of the ends as stored (f32 values)
};

// Shifting puts the lowest byte first whatever the byte order of the machine, so the index is the
// same everywhere.
void append_u64(std::string& s, uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_f32(std::string& s, double d) { append_u32(s, std::bit_cast<uint32_t>(static_cast<float>(d))); }

// Whether the segment meets the closed rectangle (Liang–Barsky).
bool segment_hits_rect(double x1, double y1, double x2, double y2, double xmin, double xmax, double ymin, double ymax) {
    // t0 to t1 is the part of the segment still inside. From (0,0) to (4,0) against x from 1 to 2,
    // the left side raises t0 to 0.25 and the right side lowers t1 to 0.5, so they meet.
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this side: outside means no contact, while q = 0 lies on the border and
        // counts. A segment of zero length takes this branch four times and is tested as a point.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
    }
    return true;
}

double sub_row_centre_lat(int64_t r) { return 90 - (static_cast<double>(r) + 0.5) / 80; }
double sub_col_centre_lon(int64_t c) { return (static_cast<double>(c) + 0.5) / 80 - 180; }

// The range is checked before the cast, because converting a double that does not fit an int64_t
// is undefined. NaN fails the first comparison and gives 0.
int64_t clamp_index(double v, int64_t hi) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(v);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool parse_number(std::string_view& s, double& out) {
    s = trim(s);
    // from_chars does not accept a leading plus. It does accept inf and nan, which the isfinite
    // check below turns away.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || !std::isfinite(out)) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    // Removes one comma directly after the number, so both "12.5,41" and "12.5 41" leave the
    // second number ready for the next call.
    if (!s.empty() && s.front() == ',') s.remove_prefix(1);
    return true;
}

}  // namespace

// Reads one longitude and latitude per line; a line starting with > ends a piece, and # starts a
// comment line. The first bad line ends the reading with its number.
core::Result<std::vector<Polyline>> read_shorelines(std::string_view text, const std::string& name) {
    std::vector<Polyline> out;
    Polyline current;
    auto close = [&] {
        // A piece of fewer than two points has no edge and is dropped without an error. The clear
        // also brings the moved-from vector back to a known empty state.
        if (current.size() >= 2) out.push_back(std::move(current));
        current.clear();
    };
    size_t line_no = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++line_no;
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '>') {
            close();
            continue;
        }
        double lon = 0, lat = 0;
        std::string_view rest = line;
        if (!parse_number(rest, lon) || !parse_number(rest, lat))
            return core::failf("{}:{}: not a longitude and a latitude: {}", name, line_no, line);
        if (lon < -180 || lon > 180 || lat < -90 || lat > 90)
            return core::failf("{}:{}: {} {} lies outside longitudes -180..180 and latitudes -90..90", name, line_no,
                               lon, lat);
        // Rounded to float here, so simplification and indexing see the same coordinates.
        Point p{static_cast<float>(lon), static_cast<float>(lat)};
        // From 179.9 to -179.9 is a step of 359.8, which would otherwise become an edge around the
        // whole globe.
        if (!current.empty() && std::fabs(static_cast<double>(p.lon) - current.back().lon) > 180)
            return core::failf("{}:{}: the coastline jumps across 180° (cut it there into two pieces)", name, line_no);
        current.push_back(p);
    }
    // The last piece has no > after it.
    close();
    if (out.empty()) return core::failf("{} holds no coastline", name);
    return out;
}

// Douglas–Peucker with an explicit stack, so long coastlines do not deepen the call stack. Returns
// the number of points removed; a tolerance of zero, below zero or NaN changes nothing.
size_t simplify(std::vector<Polyline>& lines, double metres) {
    if (!(metres > 0)) return 0;
    constexpr double kMetresPerDegree = 111'320;
    size_t dropped = 0;
    std::vector<uint8_t> keep;
    std::vector<std::pair<size_t, size_t>> stack;
    for (auto& line : lines) {
        const size_t n = line.size();
        if (n < 3) continue;
        keep.assign(n, 0);
        // The ends are fixed, so pieces that meet at a shared end point still meet afterwards.
        keep.front() = keep.back() = 1;
        stack.clear();
        stack.emplace_back(0, n - 1);
        while (!stack.empty()) {
            auto [a, b] = stack.back();
            stack.pop_back();
            if (b <= a + 1) continue;
            // Longitudes shrink with the cosine of the mean latitude, making both axes comparable:
            // at 60 degrees a degree of longitude counts half.
            const double k = std::cos((static_cast<double>(line[a].lat) + line[b].lat) / 2 * 3.14159265358979323846 / 180);
            const double ax = line[a].lon * k, ay = line[a].lat, bx = line[b].lon * k, by = line[b].lat;
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            double worst = -1;
            size_t at = a;
            for (size_t i = a + 1; i < b; ++i) {
                const double px = line[i].lon * k - ax, py = line[i].lat - ay;
                double d2;
                // On a closed ring the first span starts and ends at the same point, so there is
                // no chord to project on and plain distance is used.
                if (len2 == 0) {
                    d2 = px * px + py * py;
                } else {
                    const double t = std::clamp((px * dx + py * dy) / len2, 0.0, 1.0);
                    const double ex = px - t * dx, ey = py - t * dy;
                    d2 = ex * ex + ey * ey;
                }
                if (d2 > worst) {
                    worst = d2;
                    at = i;
                }
            }
            // With a tolerance of 100 m, a point 0.001 degrees off the chord (111 m) is kept and
            // splits the span; otherwise all points between a and b go.
            if (std::sqrt(worst) * kMetresPerDegree > metres) {
                keep[at] = 1;
                stack.emplace_back(a, at);
                stack.emplace_back(at, b);
            }
        }
        size_t w = 0;
        for (size_t i = 0; i < n; ++i)
            if (keep[i]) line[w++] = line[i];
        dropped += n - w;
        line.resize(w);
    }
    return dropped;
}

core::Result<ClosureSet> read_closures(std::string_view text, const std::string& name) {
    auto doc = core::json::parse_document(text);
    if (!doc) return core::fail(core::Error(doc.error().to_string()).context(fmt::format("reading {}", name)));
    // Points into doc, which must stay alive until the list is serialised at the end.
    const core::json::Value* list = &*doc;
    if (doc->is_object()) {
        list = doc->find("closures");
        if (!list) return core::failf("{}: no \"closures\"", name);
    }
    if (!list->is_array()) return core::failf("{}: the closures are not an array", name);
    ClosureSet out;
    size_t i = 0;
    for (const auto& item : list->as_array()) {
        const std::string where = fmt::format("{}: closure {}", name, i++);
        if (!item.is_object()) return core::failf("{} is not an object", where);
        const auto* n = item.find("name");
        const auto* poly = item.find("polygon");
        const auto* source = item.find("source");
        if (!n || !n->is_string()) return core::failf("{}: \"name\" must be a text", where);
        if (!poly || !poly->is_array() || poly->as_array().size() < 3)
            return core::failf("{}: \"polygon\" must hold at least three [lon, lat] pairs", where);
        if (source && !source->is_string()) return core::failf("{}: \"source\" must be a text", where);
        Closure c{n->as_string(), {}};
        for (const auto& pt : poly->as_array()) {
            if (!pt.is_array() || pt.as_array().size() != 2 || !pt.as_array()[0].is_number() ||
                !pt.as_array()[1].is_number())
                return core::failf("{} ({}): a point is not a [lon, lat] pair", where, c.name);
            const double lon = pt.as_array()[0].as_f64(), lat = pt.as_array()[1].as_f64();
            // Phrased as a negated range check so that NaN would be refused as well.
            if (!(lon >= -180 && lon <= 180 && lat >= -90 && lat <= 90))
                return core::failf("{} ({}): the point {} {} lies outside the world", where, c.name, lon, lat);
            c.polygon.push_back({lon, lat});
        }
        out.closures.push_back(std::move(c));
    }
    // Only the list is serialised, so a bare array and an object with "closures" lead to the same
    // form, and members not used here, such as "source", are carried along.
    out.json = core::json::to_json(*list);
    return out;
}

std::string build_index(const std::vector<Polyline>& shorelines, const ClosureSet& closures, const std::string& source,
                        Counts* counts) {
    // Edges: the coastline first (the point test uses only these), the closures' outlines after.
    std::vector<Edge> edges;
    for (const auto& line : shorelines)
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            const Point a = line[i], b = line[i + 1];
            // Points that became equal when rounded to float form no edge.
            if (a.lon == b.lon && a.lat == b.lat) continue;
            edges.push_back({a.lon, a.lat, b.lon, b.lat});
        }
    // Edge numbers below this are coastline and the rest are closures; the boundary is written to
    // the header.
    const size_t land_edges = edges.size();
    for (const auto& c : closures.closures)
        for (size_t i = 0, n = c.polygon.size(); i < n; ++i) {
            const auto& a = c.polygon[i];
            // The modulo joins the last corner to the first, so polygons need not repeat their
            // starting point.
            const auto& b = c.polygon[(i + 1) % n];
            edges.push_back({static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
                             static_cast<float>(b[1])});
        }

    // Every sub-cell an edge meets, boundaries included, as (cell × 64 + bit, edge).
    struct Touch {
        // The largest key is below 6,480,000 * 64 = 414,720,000, so 32 bits suffice.
        uint32_t key, edge;
        bool operator<(const Touch& o) const { return key != o.key ? key < o.key : edge < o.edge; }
    };
    std::vector<Touch> touches;
    touches.reserve(edges.size() * 2);
    for (size_t e = 0; e < edges.size(); ++e) {
        const Edge& g = edges[e];
        const double X1 = (g.x1 + 180) * 80, X2 = (g.x2 + 180) * 80;
        const double Y1 = (90 - g.y1) * 80, Y2 = (90 - g.y2) * 80;
        // The margin brings in both neighbours of an edge lying on a grid line: at X = 800 columns
        // 799 and 800 are tried. The exact test below decides, and clamping keeps longitude 180 in
        // the last column.
        const int64_t c0 = clamp_index(std::floor(std::min(X1, X2) - 1e-9), kSubCols - 1);
        const int64_t c1 = clamp_index(std::floor(std::max(X1, X2) + 1e-9), kSubCols - 1);
        const int64_t r0 = clamp_index(std::floor(std::min(Y1, Y2) - 1e-9), kSubRows - 1);
        const int64_t r1 = clamp_index(std::floor(std::max(Y1, Y2) + 1e-9), kSubRows - 1);
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = c0; c <= c1; ++c) {
                const auto cr = static_cast<double>(r), cc = static_cast<double>(c);
                if (!segment_hits_rect(X1, Y1, X2, Y2, cc, cc + 1, cr, cr + 1)) continue;
                const uint64_t cell = static_cast<uint64_t>((r / 8) * kCols + c / 8);
                const uint64_t bit = static_cast<uint64_t>((r % 8) * 8 + c % 8);
                touches.push_back({static_cast<uint32_t>(cell * 64 + bit), static_cast<uint32_t>(e)});
            }
    }
    // Brings the touches into the order in which the cells are swept below, and groups the edges
    // of each sub-cell.
    std::sort(touches.begin(), touches.end());

    // Land status of sub-cell centres: on the starting meridian, counted down from the pole; along a
    // sub-row, flipped at each coastline crossing.
    std::vector<double> meridian;
    struct Crossing {
        uint32_t row;
        double lon;
        bool operator<(const Crossing& o) const { return row != o.row ? row < o.row : lon < o.lon; }
    };
    std::vector<Crossing> crossings;
    for (size_t e = 0; e < land_edges; ++e) {
        const Edge& g = edges[e];
        // Treating one end as open counts a vertex shared by two edges once, not twice. It also
        // ensures that x1 and x2 differ, so the division is sound.
        if ((kStartLon < g.x1) != (kStartLon < g.x2))
            meridian.push_back(g.y1 + (g.y2 - g.y1) * (kStartLon - g.x1) / (g.x2 - g.x1));
        if (g.y1 == g.y2) continue;
        const double ylo = std::min(g.y1, g.y2), yhi = std::max(g.y1, g.y2);
        // The row range is one wider on each side against rounding; the half-open test inside
        // decides.
        const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor((90 - yhi) * 80 - 0.5)) - 1);
        const int64_t r1 = std::min<int64_t>(kSubRows - 1, static_cast<int64_t>(std::ceil((90 - ylo) * 80 - 0.5)) + 1);
        for (int64_t r = r0; r <= r1; ++r) {
            const double lat = sub_row_centre_lat(r);
            if ((lat < g.y1) == (lat < g.y2)) continue;
            const double lon = g.x1 + (g.x2 - g.x1) * (lat - g.y1) / (g.y2 - g.y1);
            // Crossings up to the starting meridian are already part of the status the row starts
            // with.
            if (lon > kStartLon) crossings.push_back({static_cast<uint32_t>(r), lon});
        }
    }
    std::sort(meridian.begin(), meridian.end(), std::greater<>());
    std::sort(crossings.begin(), crossings.end());

    Counts n;
    n.land_edges = land_edges;
    n.closure_edges = edges.size() - land_edges;

    std::vector<uint8_t> grid(kCells, 0);
    std::string coast_bytes, offsets, refs;
    uint32_t mixed_seen = 0, ref_count = 0;
    std::vector<uint8_t> block(static_cast<size_t>(8 * kSubCols));
    size_t next_crossing = 0, next_touch = 0;
    for (int64_t row = 0; row < kRows; ++row) {
        for (int64_t k = 0; k < 8; ++k) {
            const int64_t r = row * 8 + k;
            const double lat = sub_row_centre_lat(r);
            // Meridian crossings north of this sub-row.
            const size_t north = static_cast<size_t>(
                std::upper_bound(meridian.begin(), meridian.end(), lat, std::greater<>()) - meridian.begin());
            // The north pole itself counts as water, so an odd number of crossings on the way down
            // means land.
            bool land = north % 2 == 1;
            const bool start = land;
            while (next_crossing < crossings.size() && crossings[next_crossing].row < r) ++next_crossing;
            size_t i = next_crossing;
            uint8_t* line = block.data() + k * kSubCols;
            for (int64_t c = 0; c < kSubCols; ++c) {
                const double lon = sub_col_centre_lon(c);
                while (i < crossings.size() && crossings[i].row == r && crossings[i].lon < lon) {
                    land = !land;
                    ++i;
                }
                line[c] = land ? 1 : 0;
            }
            // Crossings east of the last centre change no sub-cell but complete the circle, so the
            // end can be compared with the start. A difference means a coastline that does not
            // close.
            while (i < crossings.size() && crossings[i].row == r) {
                land = !land;
                ++i;
            }
            if (land != start) ++n.open_rows;
            next_crossing = i;
        }
        for (int64_t col = 0; col < kCols; ++col) {
            const size_t cell = static_cast<size_t>(row * kCols + col);
            if (next_touch >= touches.size() || touches[next_touch].key / 64 != cell) {
                // No edge touches this cell, so one sub-cell speaks for all; the one at row 3,
                // column 3 is taken.
                grid[cell] = block[static_cast<size_t>(3 * kSubCols + col * 8 + 3)];
                n.land_cells += grid[cell];
                continue;
            }
            // 2 marks a cell touched by an edge, closures included; 0 is water and 1 land.
            grid[cell] = 2;
            ++n.coast_cells;
            // full marks untouched land sub-cells, mixed the touched ones, and centre those
            // touched ones whose centre is land. A bit in neither full nor mixed is water.
            uint64_t full = 0, mixed = 0, centre = 0;
            size_t t = next_touch;
            while (t < touches.size() && touches[t].key / 64 == cell) {
                mixed |= uint64_t(1) << (touches[t].key % 64);
                ++t;
            }
            for (unsigned b = 0; b < 64; ++b) {
                const uint64_t bit = uint64_t(1) << b;
                const bool st = block[static_cast<size_t>((b / 8) * kSubCols + col * 8 + b % 8)] != 0;
                if (mixed & bit) {
                    if (st) centre |= bit;
                } else if (st) {
                    full |= bit;
                }
            }
            append_u64(coast_bytes, full);
            append_u64(coast_bytes, mixed);
            append_u64(coast_bytes, centre);
            // Written before this cell's sub-cells are counted, so it is the position of its first
            // entry in offsets. Each record takes 28 bytes.
            append_u32(coast_bytes, mixed_seen);
            uint32_t last_key = UINT32_MAX;
            for (; next_touch < t; ++next_touch) {
                if (touches[next_touch].key != last_key) {
                    last_key = touches[next_touch].key;
                    append_u32(offsets, ref_count);
                    ++mixed_seen;
                }
                append_u32(refs, touches[next_touch].edge);
                ++ref_count;
            }
        }
    }
    // A closing entry, so that the references of sub-cell i run from offsets[i] to offsets[i + 1]
    // for the last one too.
    append_u32(offsets, ref_count);
    n.mixed_subcells = mixed_seen;
    n.edge_refs = ref_count;

    std::string edge_bytes;
    edge_bytes.reserve(edges.size() * 16);
    for (const Edge& g : edges) {
        append_f32(edge_bytes, g.x1);
        append_f32(edge_bytes, g.y1);
        append_f32(edge_bytes, g.x2);
        append_f32(edge_bytes, g.y2);
    }

    // Eight bytes of tag and eight 64-bit counts make a header of 72 bytes. Some counts are bytes
    // and others are records, such as the coast cells.
    std::string out = "ZELLAND1";
    append_u64(out, source.size());
    append_u64(out, closures.json.size());
    append_u64(out, grid.size());
    append_u64(out, n.coast_cells);
    append_u64(out, offsets.size() / 4);
    append_u64(out, ref_count);
    append_u64(out, edges.size());
    append_u64(out, land_edges);
    out.reserve(out.size() + source.size() + closures.json.size() + grid.size() + coast_bytes.size() + offsets.size() +
                refs.size() + edge_bytes.size());
    // The sections follow in header order without padding, and the texts have any length, so later
    // sections may start at unaligned positions.
    out += source;
    out += closures.json;
    out.append(reinterpret_cast<const char*>(grid.data()), grid.size());
    out += coast_bytes;
    out += offsets;
    out += refs;
    out += edge_bytes;
    if (counts) *counts = n;
    return out;
}

}  // namespace orvane::tools::landindex
