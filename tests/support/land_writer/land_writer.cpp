#include "tests/support/land_writer/land_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/json/writer.h"

namespace orvane::support {

namespace {

constexpr size_t kRows = 1800, kCols = 3600;

bool segment_hits_rect(double x1, double y1, double x2, double y2, double xmin, double xmax, double ymin, double ymax) {
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - xmin, xmax - x1, y1 - ymin, ymax - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double r = q[i] / p[i];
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

bool in_polygon(const std::vector<LonLat>& pts, double lon, double lat) {
    bool inside = false;
    for (size_t i = 0, n = pts.size(); i < n; ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % n];
        if ((lat < a[1]) != (lat < b[1]) && lon < a[0] + (b[0] - a[0]) * (lat - a[1]) / (b[1] - a[1])) inside = !inside;
    }
    return inside;
}

void append_u64(std::string& s, uint64_t v) {
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_f32(std::string& s, float f) { append_u32(s, std::bit_cast<uint32_t>(f)); }

}  // namespace

void put_u64(std::string& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t get_u64(const std::string& bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

LandWriter::LandWriter() : grid_(kRows * kCols, 0) {}

void LandWriter::add_land(const std::vector<LonLat>& polygon) { land_.push_back(polygon); }

void LandWriter::add_closure(const std::string& name, const std::vector<LonLat>& polygon) {
    closures_.emplace_back(name, polygon);
}

void LandWriter::set_cell(size_t row, size_t col, uint8_t value) { grid_[row * kCols + col] = value; }

size_t LandWriter::add_edge(double lon1, double lat1, double lon2, double lat2, bool closure) {
    edges_.push_back({static_cast<float>(lon1), static_cast<float>(lat1), static_cast<float>(lon2),
                      static_cast<float>(lat2), closure});
    return edges_.size() - 1;
}

void LandWriter::set_coast(size_t row, size_t col, const std::vector<SubCell>& subcells) {
    grid_[row * kCols + col] = 2;
    Coast c;
    for (const auto& s : subcells) {
        uint64_t bit = uint64_t(1) << s.bit;
        if (s.full) c.full |= bit;
        if (!s.edges.empty() || (!s.full && s.centre)) {
            c.mixed |= bit;
            c.edges[s.bit] = s.edges;
        }
        if (s.centre) c.centre |= bit;
    }
    coast_[row * kCols + col] = std::move(c);
}

std::string LandWriter::closures_json() const {
    if (has_closures_override_) return closures_override_;
    std::string out;
    core::json::Writer w(out);
    w.begin_array();
    for (const auto& [name, polygon] : closures_) {
        w.begin_object().member("name", name).key("polygon").begin_array();
        for (const LonLat& p : polygon) w.begin_array().value(p[0]).value(p[1]).end_array();
        w.end_array().end_object();
    }
    w.end_array();
    return out;
}

bool LandWriter::inside_land(double lon, double lat) const {
    for (const auto& p : land_)
        if (in_polygon(p, lon, lat)) return true;
    return false;
}

LandWriter::Layout LandWriter::layout() const {
    std::string b = bytes();
    Layout l;
    l.source = 72;
    l.closures = l.source + get_u64(b, 8);
    l.grid = l.closures + get_u64(b, 16);
    l.coast = l.grid + get_u64(b, 24);
    l.offsets = l.coast + 28 * get_u64(b, 32);
    l.refs = l.offsets + 4 * get_u64(b, 40);
    l.edges = l.refs + 4 * get_u64(b, 48);
    l.end = l.edges + 16 * get_u64(b, 56);
    return l;
}

std::string LandWriter::bytes() const {
    std::vector<uint8_t> grid = grid_;
    std::map<size_t, Coast> coast = coast_;
    std::vector<Edge> edges = edges_;

    // Rasterise the polygons: every cell that an edge touches is coast, the others take the land or
    // water of their centre.
    std::set<size_t> cells;
    auto add_outline = [&](const std::vector<LonLat>& poly, bool closure) {
        double lo_min = 1e9, lo_max = -1e9, la_min = 1e9, la_max = -1e9;
        for (size_t i = 0, n = poly.size(); i < n; ++i) {
            const auto& a = poly[i];
            const auto& b = poly[(i + 1) % n];
            edges.push_back({static_cast<float>(a[0]), static_cast<float>(a[1]), static_cast<float>(b[0]),
                             static_cast<float>(b[1]), closure});
            lo_min = std::min(lo_min, a[0]);
            lo_max = std::max(lo_max, a[0]);
            la_min = std::min(la_min, a[1]);
            la_max = std::max(la_max, a[1]);
        }
        auto row_of = [](double lat) { return static_cast<size_t>(std::clamp(std::floor((90 - lat) * 10), 0.0, 1799.0)); };
        auto col_of = [](double lon) { return static_cast<size_t>(std::clamp(std::floor((lon + 180) * 10), 0.0, 3599.0)); };
        size_t r0 = row_of(la_max + 0.1), r1 = row_of(la_min - 0.1), c0 = col_of(lo_min - 0.1), c1 = col_of(lo_max + 0.1);
        for (size_t r = r0; r <= r1; ++r)
            for (size_t c = c0; c <= c1; ++c) cells.insert(r * kCols + c);
    };
    for (const auto& p : land_) add_outline(p, false);
    for (const auto& c : closures_) add_outline(c.second, true);
    const size_t first_generated = edges_.size();
    for (size_t cell : cells) {
        const size_t row = cell / kCols, col = cell % kCols;
        const double west = static_cast<double>(col) / 10 - 180, east = static_cast<double>(col + 1) / 10 - 180;
        const double north = 90 - static_cast<double>(row) / 10, south = 90 - static_cast<double>(row + 1) / 10;
        std::vector<size_t> hits;
        for (size_t e = first_generated; e < edges.size(); ++e)
            if (segment_hits_rect(edges[e].lon1, edges[e].lat1, edges[e].lon2, edges[e].lat2, west, east, south, north))
                hits.push_back(e);
        if (hits.empty()) {
            grid[cell] = inside_land((west + east) / 2, (north + south) / 2) ? 1 : 0;
            coast.erase(cell);
            continue;
        }
        grid[cell] = 2;
        Coast c;
        for (unsigned b = 0; b < 64; ++b) {
            const size_t sr = row * 8 + b / 8, sc = col * 8 + b % 8;
            const double w = static_cast<double>(sc) / 80 - 180, e = static_cast<double>(sc + 1) / 80 - 180;
            const double n = 90 - static_cast<double>(sr) / 80, s = 90 - static_cast<double>(sr + 1) / 80;
            const bool centre = inside_land((w + e) / 2, (n + s) / 2);
            std::vector<size_t> sub;
            for (size_t h : hits)
                if (segment_hits_rect(edges[h].lon1, edges[h].lat1, edges[h].lon2, edges[h].lat2, w, e, s, n)) sub.push_back(h);
            const uint64_t bit = uint64_t(1) << b;
            if (!sub.empty()) {
                c.mixed |= bit;
                if (centre) c.centre |= bit;
                c.edges[b] = std::move(sub);
            } else if (centre) {
                c.full |= bit;
            }
        }
        coast[cell] = std::move(c);
    }

    // Land edges first, then closure edges.
    std::vector<uint32_t> number(edges.size());
    uint32_t next = 0;
    for (size_t e = 0; e < edges.size(); ++e)
        if (!edges[e].closure) number[e] = next++;
    const uint32_t land_edges = next;
    for (size_t e = 0; e < edges.size(); ++e)
        if (edges[e].closure) number[e] = next++;

    std::string coast_bytes, offsets, refs;
    uint64_t coast_count = 0, offset_count = 0, ref_count = 0;
    uint32_t mixed_seen = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
        if (grid[i] != 2) continue;
        ++coast_count;
        Coast c;
        if (auto it = coast.find(i); it != coast.end()) c = it->second;
        append_u64(coast_bytes, c.full);
        append_u64(coast_bytes, c.mixed);
        append_u64(coast_bytes, c.centre);
        append_u32(coast_bytes, mixed_seen);
        for (unsigned b = 0; b < 64; ++b) {
            if (!(c.mixed & (uint64_t(1) << b))) continue;
            append_u32(offsets, static_cast<uint32_t>(ref_count));
            ++offset_count;
            ++mixed_seen;
            for (size_t e : c.edges[b]) {
                append_u32(refs, number[e]);
                ++ref_count;
            }
        }
    }
    append_u32(offsets, static_cast<uint32_t>(ref_count));
    ++offset_count;

    std::vector<const Edge*> ordered(edges.size());
    for (size_t e = 0; e < edges.size(); ++e) ordered[number[e]] = &edges[e];
    std::string edge_bytes;
    for (const Edge* e : ordered) {
        append_f32(edge_bytes, e->lon1);
        append_f32(edge_bytes, e->lat1);
        append_f32(edge_bytes, e->lon2);
        append_f32(edge_bytes, e->lat2);
    }

    const std::string closures = closures_json();
    std::string out = "ZELLAND1";
    append_u64(out, source.size());
    append_u64(out, closures.size());
    append_u64(out, grid.size());
    append_u64(out, coast_count);
    append_u64(out, offset_count);
    append_u64(out, ref_count);
    append_u64(out, edges.size());
    append_u64(out, land_edges);
    out.reserve(out.size() + source.size() + closures.size() + grid.size() + coast_bytes.size() + offsets.size() +
                refs.size() + edge_bytes.size());
    out += source;
    out += closures;
    out.append(reinterpret_cast<const char*>(grid.data()), grid.size());
    out += coast_bytes;
    out += offsets;
    out += refs;
    out += edge_bytes;
    return out;
}

core::Status LandWriter::write(const std::string& path) const {
    std::string b = bytes();
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return core::failf("writing {}", tmp);
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return core::failf("writing {}", path);
    }
    return {};
}

}  // namespace orvane::support
