#include "route/land.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "core/file.h"
#include "core/json/record.h"
#include "route/geodesy.h"

namespace orvane::route {

namespace {

constexpr char kMagic[8] = {'Z', 'E', 'L', 'L', 'A', 'N', 'D', '1'};

// A floored coordinate as an index in 0..cap: negative values (and NaN) give 0.
size_t index_of(double floored, size_t cap) {
    if (!(floored > 0)) return 0;
    if (floored >= static_cast<double>(cap)) return cap;
    return static_cast<size_t>(floored);
}

uint64_t read_u64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t read_u32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The first invalid place of a UTF-8 text, described as the standard library of the build tool
// describes it; none when the text is valid.
std::optional<std::string> utf8_fault(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        }
        size_t good = 1;
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            unsigned d = p[i + k];
            unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (d < l || d > h) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
            ++good;
        }
        i += need + 1;
    }
    return std::nullopt;
}

bool in_box(double x, double y, double ax, double ay, double bx, double by) {
    return x >= std::min(ax, bx) && x <= std::max(ax, bx) && y >= std::min(ay, by) && y <= std::max(ay, by);
}

int sign(double v) { return (v > 0) - (v < 0); }

// A walk over the unit squares (cells or sub-cells) that a segment from (x0, y0) by (dx, dy) crosses,
// on the segment's parameter t, from the square of (xs, ys) to the square of (xe, ye), both points
// on the segment. t_x and t_y are where the next column and row lines are crossed.
struct SquareWalk {
    int64_t cx, cy;
    int64_t step_x, step_y;
    double t_x, t_y, dtx, dty;
    int64_t visits;  // squares from the first to the last, both included

    SquareWalk(double x0, double y0, double dx, double dy, double xs, double ys, double xe, double ye)
        : cx(static_cast<int64_t>(std::floor(xs))),
          cy(static_cast<int64_t>(std::floor(ys))),
          step_x(dx > 0 ? 1 : -1),
          step_y(dy > 0 ? 1 : -1) {
        const double inf = std::numeric_limits<double>::infinity();
        t_x = dx > 0 ? (static_cast<double>(cx) + 1 - x0) / dx : dx < 0 ? (static_cast<double>(cx) - x0) / dx : inf;
        t_y = dy > 0 ? (static_cast<double>(cy) + 1 - y0) / dy : dy < 0 ? (static_cast<double>(cy) - y0) / dy : inf;
        dtx = dx != 0 ? 1 / std::fabs(dx) : inf;
        dty = dy != 0 ? 1 / std::fabs(dy) : inf;
        const int64_t ex = static_cast<int64_t>(std::floor(xe)), ey = static_cast<int64_t>(std::floor(ye));
        visits = std::llabs(cx - ex) + std::llabs(cy - ey) + 1;
    }
    // Into the square beyond the line crossed first.
    void advance() {
        if (t_x < t_y) {
            cx += step_x;
            t_x += dtx;
        } else {
            cy += step_y;
            t_y += dty;
        }
    }
};

// The eight header words after the magic, and the file length they add up to. The sum can exceed
// 64 bits for a hostile header: it is counted in 128 bits, which cannot overflow for eight 64-bit
// words with factors up to 28.
using u128 = unsigned __int128;
struct Header {
    uint64_t source_len, closures_len, grid_cells, coast_count, offset_count, ref_count, edge_count, land_edges;
    u128 expected;
};

Header read_header(const unsigned char* p) {
    uint64_t h[8];
    for (int i = 0; i < 8; ++i) h[i] = read_u64(p + 8 + 8 * i);
    Header out{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 0};
    out.expected = u128(kLandHeaderBytes) + out.source_len + out.closures_len + out.grid_cells +
                   u128(kCoastRecordBytes) * out.coast_count + u128(4) * out.offset_count +
                   u128(4) * out.ref_count + u128(kEdgeRecordBytes) * out.edge_count;
    return out;
}

// Reads up to `size` bytes at the file's current place into `out` (appended); fewer only at the end
// of the file. False with errno set on a read failure.
bool read_up_to(int fd, size_t size, std::string& out) {
    const size_t start = out.size();
    out.resize(start + size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, out.data() + start + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(start + got);
    return true;
}

}  // namespace

const core::json::Record<Closure>& Closure::json_record() {
    static const auto r = core::json::Record<Closure>("Closure")
                              .required("name", &Closure::name)
                              .required("polygon", &Closure::polygon)
                              .optional("source", &Closure::source);
    return r;
}

bool segment_touches(double s1x, double s1y, double s2x, double s2y, double e1x, double e1y, double e2x,
                     double e2y) {
    double f = line_side(e1x, e1y, e2x, e2y, s1x, s1y);
    double g = line_side(e1x, e1y, e2x, e2y, s2x, s2y);
    double a = line_side(s1x, s1y, s2x, s2y, e1x, e1y);
    double b = line_side(s1x, s1y, s2x, s2y, e2x, e2y);
    if (sign(f) * sign(g) < 0 && sign(a) * sign(b) < 0) return true;
    if (f == 0 && in_box(s1x, s1y, e1x, e1y, e2x, e2y)) return true;
    if (g == 0 && in_box(s2x, s2y, e1x, e1y, e2x, e2y)) return true;
    if (a == 0 && in_box(e1x, e1y, s1x, s1y, s2x, s2y)) return true;
    if (b == 0 && in_box(e2x, e2y, s1x, s1y, s2x, s2y)) return true;
    return false;
}

bool point_in_polygon(const std::vector<std::array<double, 2>>& points, double lon, double lat) {
    bool inside = false;
    size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        double xa = lon + norm180(a[0] - lon);
        double xb = lon + norm180(b[0] - lon);
        if ((lat < a[1]) != (lat < b[1]) && lon < xa + (xb - xa) * (lat - a[1]) / (b[1] - a[1])) inside = !inside;
    }
    return inside;
}

std::optional<uint64_t> LandIndex::announced_length(std::string_view header) {
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    if (header.size() < kLandHeaderBytes || std::memcmp(p, kMagic, 8) != 0) return std::nullopt;
    const Header h = read_header(p);
    if (h.grid_cells != kLandCells || h.expected > std::numeric_limits<uint64_t>::max()) return std::nullopt;
    return static_cast<uint64_t>(h.expected);
}

core::Result<LandIndex> LandIndex::load(const std::string& path) {
    auto read_fault = [&](core::Error cause) {
        return core::fail(std::move(cause).context(fmt::format("reading {} (zel-route land build)", path)));
    };
    auto os_fault = [&](int err) { return read_fault(core::Error(core::os_error_text(err))); };
    // Not blocking: a FIFO in the file's place is refused at once instead of waiting for a writer.
    auto opened = core::open_regular_file(path);
    if (!opened) return read_fault(std::move(opened.error()));
    const int fd = *opened;
    // Closed on every way out, an allocation failure while reading included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_fault(errno);
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    std::string bytes;
    if (!read_up_to(fd, kLandHeaderBytes, bytes)) return os_fault(errno);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (size < kLandHeaderBytes + 1 || bytes.size() < kLandHeaderBytes || std::memcmp(p, kMagic, 8) != 0)
        return core::failf("{} is not a land index of this version (zel-route land build)", path);
    const Header h = read_header(p);
    if (h.grid_cells != kLandCells || h.expected != u128(size))
        return core::failf("{} is truncated or of another grid ({} bytes, {} expected)", path, size, h.expected);

    // The length is the header's: read that much, and one byte more to see a file that grew meanwhile.
    if (!read_up_to(fd, static_cast<size_t>(size) - kLandHeaderBytes + 1, bytes)) return os_fault(errno);
    return from_bytes(bytes, path);
}

core::Result<LandIndex> LandIndex::from_bytes(std::string_view bytes, const std::string& path) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < kLandHeaderBytes + 1 || std::memcmp(p, kMagic, 8) != 0)
        return core::failf("{} is not a land index of this version (zel-route land build)", path);

    const Header h = read_header(p);
    const uint64_t source_len = h.source_len, closures_len = h.closures_len, coast_count = h.coast_count,
                   offset_count = h.offset_count, ref_count = h.ref_count, edge_count = h.edge_count,
                   land_edges = h.land_edges;
    if (h.grid_cells != kLandCells || h.expected != u128(bytes.size()))
        return core::failf("{} is truncated or of another grid ({} bytes, {} expected)", path, bytes.size(), h.expected);

    // From here on every section lies inside the file: each length is bounded by the file's.
    size_t at = kLandHeaderBytes;
    std::string_view source = bytes.substr(at, source_len);
    at += source_len;
    if (auto fault = utf8_fault(source)) return core::fail(core::Error(*fault).context("the index's source"));
    std::string_view closures_text = bytes.substr(at, closures_len);
    at += closures_len;
    // The JSON reader checks UTF-8 itself, so a bad closures text fails there with its position.
    auto closures = core::json::from_text<std::vector<Closure>>(closures_text);
    if (!closures) return core::fail(core::Error(closures.error().to_string()).context("the index's closures"));

    LandIndex out;
    out.source_ = std::string(source);
    out.closures_ = std::move(*closures);
    out.grid_.assign(p + at, p + at + kLandCells);
    at += kLandCells;
    out.coast_cells_.resize(coast_count);
    for (auto& c : out.coast_cells_) {
        c.full = read_u64(p + at);
        c.mixed = read_u64(p + at + 8);
        c.centre = read_u64(p + at + 16);
        c.first = read_u32(p + at + 24);
        at += kCoastRecordBytes;
    }
    out.subcell_offsets_.resize(offset_count);
    for (auto& o : out.subcell_offsets_) {
        o = read_u32(p + at);
        at += 4;
    }
    out.edge_refs_.resize(ref_count);
    for (auto& r : out.edge_refs_) {
        r = read_u32(p + at);
        at += 4;
    }
    out.edges_.resize(edge_count);
    for (auto& e : out.edges_) {
        e.lon1 = std::bit_cast<float>(read_u32(p + at));
        e.lat1 = std::bit_cast<float>(read_u32(p + at + 4));
        e.lon2 = std::bit_cast<float>(read_u32(p + at + 8));
        e.lat2 = std::bit_cast<float>(read_u32(p + at + 12));
        at += kEdgeRecordBytes;
    }

    out.coast_numbers_.assign(kLandCells, kNoCoast);
    uint64_t found = 0;
    for (size_t i = 0; i < kLandCells; ++i) {
        uint8_t b = out.grid_[i];
        if (b == 2) {
            out.coast_numbers_[i] = static_cast<uint32_t>(found);
            ++found;
        } else if (b > 2) {
            return core::failf("{}: grid cell {} holds {} (0 water, 1 land, 2 coast)", path, i, b);
        }
    }
    if (found != coast_count) return core::failf("{}: {} coast cells in the grid, {} stored", path, found, coast_count);

    for (uint32_t r : out.edge_refs_)
        if (r >= edge_count) return core::failf("{}: an edge reference is out of range", path);

    // Every offset that a lookup can reach must name references inside the list, in order.
    for (size_t k = 0; k < out.subcell_offsets_.size(); ++k) {
        uint32_t o = out.subcell_offsets_[k];
        if (o > ref_count || (k > 0 && o < out.subcell_offsets_[k - 1]))
            return core::failf("{}: the sub-cell offsets decrease or run past the edge references", path);
    }
    for (const auto& c : out.coast_cells_) {
        if (c.mixed == 0) continue;
        uint64_t last = uint64_t(c.first) + static_cast<uint64_t>(std::popcount(c.mixed));
        if (last >= offset_count) return core::failf("{}: a coast cell's sub-cells run past the sub-cell offsets", path);
    }

    out.land_edge_count_ = static_cast<uint32_t>(land_edges & 0xFFFFFFFFu);
    return out;
}

bool LandIndex::is_land(double lat, double lon) const {
    // A position that is not a number lies outside the grid, where there is no land.
    if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
    lon = norm180(lon);
    size_t col = index_of(std::floor((lon + 180) * 10), kLandCols - 1);
    size_t row = index_of(std::floor((90 - lat) * 10), kLandRows - 1);
    size_t cell = row * kLandCols + col;
    uint8_t byte = grid_[cell];
    if (byte == 0) return false;
    if (byte == 1) return true;
    const CoastCell& cc = coast_cells_[coast_numbers_[cell]];
    size_t sub_col = index_of(std::floor((lon + 180) * 80), kLandCols * 8 - 1);
    size_t sub_row = index_of(std::floor((90 - lat) * 80), kLandRows * 8 - 1);
    unsigned b = static_cast<unsigned>((sub_row % 8) * 8 + sub_col % 8);
    uint64_t bit = uint64_t(1) << b;
    if (cc.full & bit) return true;
    if (!(cc.mixed & bit)) return false;
    bool parity = (cc.centre & bit) != 0;
    size_t k = size_t(cc.first) + static_cast<size_t>(std::popcount(cc.mixed & (bit - 1)));
    double cx = (static_cast<double>(sub_col) + 0.5) / 80 - 180;
    double cy = 90 - (static_cast<double>(sub_row) + 0.5) / 80;
    for (uint32_t r = subcell_offsets_[k]; r < subcell_offsets_[k + 1]; ++r) {
        uint32_t ref = edge_refs_[r];
        if (ref >= land_edge_count_) continue;
        const CoastEdge& e = edges_[ref];
        double x1 = e.lon1, y1 = e.lat1, x2 = e.lon2, y2 = e.lat2;
        if ((line_side(x1, y1, x2, y2, cx, cy) > 0) != (line_side(x1, y1, x2, y2, lon, lat) > 0) &&
            (line_side(cx, cy, lon, lat, x2, y2) > 0) != (line_side(cx, cy, lon, lat, x1, y1) > 0))
            parity = !parity;
    }
    if (parity) return true;
    for (const auto& c : closures_)
        if (point_in_polygon(c.polygon, lon, lat)) return true;
    return false;
}

bool LandIndex::coast_piece_touches(size_t cell, int64_t cx, int64_t cy, int64_t col, double lat1, double lon1,
                                    double lat2, double lon2, double t_in, double t_out) const {
    const CoastCell& cc = coast_cells_[coast_numbers_[cell]];
    const double s = static_cast<double>(cx - col) / 10;  // whole turns onto the stored longitudes
    const double d = lon2 - lon1;
    const double pa_lat = lat1 + t_in * (lat2 - lat1), pa_lon = lon1 + t_in * d - s;
    const double pb_lat = lat1 + t_out * (lat2 - lat1), pb_lon = lon1 + t_out * d - s;
    const double x0 = (pa_lon + 180) * 80, y0 = (90 - pa_lat) * 80;
    const double x1 = (pb_lon + 180) * 80, y1 = (90 - pb_lat) * 80;
    SquareWalk w(x0, y0, x1 - x0, y1 - y0, x0, y0, x1, y1);
    const double w1x = lon1 - s, w2x = lon2 - s;
    for (int64_t v = 0; v < w.visits; ++v) {
        const double t_out_sub = std::min({w.t_x, w.t_y, 1.0});
        const int64_t bx = w.cx - 8 * col, by = w.cy - 8 * cy;
        if (bx >= 0 && bx < 8 && by >= 0 && by < 8) {
            unsigned b = static_cast<unsigned>(by * 8 + bx);
            uint64_t bit = uint64_t(1) << b;
            if (cc.full & bit) return true;
            if (cc.mixed & bit) {
                size_t k = size_t(cc.first) + static_cast<size_t>(std::popcount(cc.mixed & (bit - 1)));
                for (uint32_t r = subcell_offsets_[k]; r < subcell_offsets_[k + 1]; ++r) {
                    const CoastEdge& e = edges_[edge_refs_[r]];
                    if (segment_touches(w1x, lat1, w2x, lat2, e.lon1, e.lat1, e.lon2, e.lat2)) return true;
                }
            }
        }
        if (t_out_sub >= 1) break;
        w.advance();
    }
    return false;
}

bool LandIndex::walk(double lat1, double lon1, double lat2, double lon2, double t_lo, double t_hi) const {
    const double x0 = (lon1 + 180) * 10, y0 = (90 - lat1) * 10;
    const double x1 = (lon2 + 180) * 10, y1 = (90 - lat2) * 10;
    const double dx = x1 - x0, dy = y1 - y0;
    SquareWalk w(x0, y0, dx, dy, x0 + t_lo * dx, y0 + t_lo * dy, x0 + t_hi * dx, y0 + t_hi * dy);
    double t_in = t_lo;
    for (int64_t v = 0; v < w.visits; ++v) {
        const double t_out = std::min({w.t_x, w.t_y, t_hi});
        if (w.cy >= 0 && w.cy < static_cast<int64_t>(kLandRows)) {
            int64_t col = w.cx % static_cast<int64_t>(kLandCols);
            if (col < 0) col += kLandCols;
            size_t cell = static_cast<size_t>(w.cy) * kLandCols + static_cast<size_t>(col);
            uint8_t byte = grid_[cell];
            if (byte == 1) return true;
            if (byte == 2 && coast_piece_touches(cell, w.cx, w.cy, col, lat1, lon1, lat2, lon2, t_in, t_out)) return true;
        }
        if (t_out >= t_hi) break;
        w.advance();
        t_in = t_out;
    }
    return false;
}

bool LandIndex::segment_crosses_land(double lat1, double lon1, double lat2, double lon2) const {
    // A leg whose ends are not numbers cannot be walked: it is refused rather than let through.
    if (!std::isfinite(lat1) || !std::isfinite(lon1) || !std::isfinite(lat2) || !std::isfinite(lon2)) return true;
    lon1 = norm180(lon1);
    const double d = norm180(lon2 - lon1);
    lon2 = lon1 + d;
    double t_lo = 0, t_hi = 1;
    if (std::fabs(lat1) > 90 || std::fabs(lat2) > 90) {
        // Only the part of the segment within the grid's rows can touch land; clipping keeps the
        // walk short for latitudes far beyond the poles.
        const double y0 = (90 - lat1) * 10, dy = (lat1 - lat2) * 10;
        if (dy == 0) return false;
        double ta = (0 - y0) / dy, tb = (static_cast<double>(kLandRows) - y0) / dy;
        if (ta > tb) std::swap(ta, tb);
        t_lo = std::max(0.0, ta);
        t_hi = std::min(1.0, tb);
        if (!(t_lo < t_hi)) return false;
    }
    return walk(lat1, lon1, lat2, lon2, t_lo, t_hi);
}

bool LandIndex::box_is_clear(double lat_south, double lat_north, double lon_west, double lon_east) const {
    if (!std::isfinite(lat_south) || !std::isfinite(lat_north) || !std::isfinite(lon_west) || !std::isfinite(lon_east))
        return false;
    const double row_n = std::floor((90 - lat_north - 1e-6) * 10);
    const double row_s = std::floor((90 - lat_south + 1e-6) * 10);
    const double col_w = std::floor((lon_west - 1e-6 + 180) * 10);
    const double col_e = std::floor((lon_east + 1e-6 + 180) * 10);
    if (row_n < 0 || row_s >= static_cast<double>(kLandRows)) return false;
    if ((row_s - row_n + 1) * (col_e - col_w + 1) > 400) return false;
    if (row_s < row_n || col_e < col_w) return true;
    // Both ranges are now small: reduce the first column by whole turns before any integer use.
    double w = std::fmod(col_w, static_cast<double>(kLandCols));
    if (w < 0) w += kLandCols;
    const int64_t first_col = static_cast<int64_t>(w);
    const int64_t span = static_cast<int64_t>(col_e - col_w);
    for (int64_t r = static_cast<int64_t>(row_n); r <= static_cast<int64_t>(row_s); ++r) {
        const uint8_t* line = grid_.data() + static_cast<size_t>(r) * kLandCols;
        for (int64_t k = 0; k <= span; ++k) {
            size_t c = static_cast<size_t>((first_col + k) % static_cast<int64_t>(kLandCols));
            if (line[c] != 0) return false;
        }
    }
    return true;
}

}  // namespace orvane::route
