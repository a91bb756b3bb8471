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
constexpr int64_t kSubCols = kLandCols * 8, kSubRows = kLandRows * 8;  // sub-cells round the world, pole to pole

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

// A floored coordinate as a square index, bounded so that no conversion overflows (coordinates
// that far out lie beyond the grid, where nothing is read).
int64_t square_of(double v) {
    constexpr double kFar = 1e15;
    return static_cast<int64_t>(std::floor(std::clamp(v, -kFar, kFar)));
}

// The first of two lines crossed at one t: the one that leads into the square the point of the
// crossing belongs to (the point test floors, so a corner belongs to the squares toward increasing
// x and y): x first when x increases.
bool x_first(double t_x, double t_y, int64_t step_x) { return t_x < t_y || (t_x == t_y && step_x > 0); }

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

// One axis of a segment on the sub-cell scale (80 to the degree, so that cell lines are the multiples
// of 8): the segment's parameter t at which it crosses a line. Every crossing, of a cell's line or of
// a sub-cell's, comes from at(), so the walk over the cells and the walk inside a coast cell agree on
// when each line is crossed, and a sub-cell is never reached from a cell the segment is not in.
struct LandIndex::Axis {
    double origin, delta;
    double inv;  // 0 when the segment runs along the axis (or moves less than 1 / inv could say)
    int64_t step;
    int64_t ahead;  // 1 when the segment moves toward increasing indices: a square is left by its far line

    Axis(double from, double by) : origin(from), delta(by), inv(0), step(by > 0 ? 1 : -1), ahead(by > 0) {
        const double r = 1 / delta;
        if (delta != 0 && std::isfinite(r)) inv = r;
    }
    double position(double t) const { return origin + t * delta; }
    bool moves() const { return inv != 0; }
    // For an axis the segment moves along; one it does not move along is never crossed.
    double at(int64_t line) const { return (static_cast<double>(line) - origin) * inv; }
    double first_at(int64_t line) const { return moves() ? at(line) : std::numeric_limits<double>::infinity(); }
    // The lines by which the segment enters and leaves square i of `side` sub-cells (1 or 8).
    int64_t entry_line(int64_t i, int64_t side) const { return (i + 1 - ahead) * side; }
    int64_t exit_line(int64_t i, int64_t side) const { return (i + ahead) * side; }
    // The sub-cell in lo..hi that the segment is in at t (entering a cell by the other axis's line),
    // from a first guess: the earlier of two when t is on a line between them, so that the walk
    // goes through both.
    int64_t settle(int64_t guess, int64_t lo, int64_t hi, double t) const {
        int64_t s = std::clamp(guess, lo, hi);
        if (!moves()) return s;  // constant along the segment: the start's own, as clamped there
        const int64_t first = step > 0 ? lo : hi, last = step > 0 ? hi : lo;
        while (s != first && at(entry_line(s, 1)) >= t) s -= step;
        while (s != last && at(exit_line(s, 1)) < t) s += step;
        return s;
    }
};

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
    if (size > kLandMaxBytes)
        return core::failf("{} is larger than a land index may be ({} bytes, {} at most)", path, size, kLandMaxBytes);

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

int64_t LandIndex::cell_row(double lat) { return square_of((90 - lat) * 80) >> 3; }
int64_t LandIndex::cell_col(double lon) { return square_of((lon + 180) * 80) >> 3; }

bool LandIndex::is_land(double lat, double lon) const {
    // A position that is not a number lies outside the grid, where there is no land.
    if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
    lon = norm180(lon);
    // The cell is the sub-cell's: one scale, so that the two never fall on two sides of a line.
    const size_t sub_col = index_of(std::floor((lon + 180) * 80), kSubCols - 1);
    const size_t sub_row = index_of(std::floor((90 - lat) * 80), kSubRows - 1);
    size_t cell = sub_row / 8 * kLandCols + sub_col / 8;
    uint8_t byte = grid_[cell];
    if (byte == 0) return false;
    if (byte == 1) return true;
    const CoastCell& cc = coast_cells_[coast_numbers_[cell]];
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

bool LandIndex::coast_piece_touches(size_t cell, int64_t cx, int64_t cy, int64_t col, const Axis& ax,
                                    const Axis& ay, Entry entry, double t_in, double t_out, double lat1, double lon1,
                                    double lat2, double lon2) const {
    const CoastCell& cc = coast_cells_[coast_numbers_[cell]];
    const double s = static_cast<double>(cx - col) / 10;  // whole turns onto the stored longitudes
    const double w1x = lon1 - s, w2x = lon2 - s;
    const int64_t lo_x = cx * 8, hi_x = lo_x + 7, lo_y = cy * 8, hi_y = lo_y + 7;
    // The first sub-cell: the start's own, or on the side of the cell the walk came in by, and along
    // that side where the crossings of the sub-cell lines put the segment at t_in.
    int64_t sx = entry.sx, sy = entry.sy;
    if (entry.by == Entry::kX) {
        sx = ax.step > 0 ? lo_x : hi_x;
        sy = ay.settle(square_of(ay.position(t_in)), lo_y, hi_y, t_in);
    } else if (entry.by == Entry::kY) {
        sy = ay.step > 0 ? lo_y : hi_y;
        sx = ax.settle(square_of(ax.position(t_in)), lo_x, hi_x, t_in);
    }
    // The last sub-cell each way (the first again along an axis the segment does not move along),
    // and the next sub-cell line inside the cell: the cell's own lines are the cell walk's.
    const int64_t last_x = !ax.moves() ? sx : ax.step > 0 ? hi_x : lo_x;
    const int64_t last_y = !ay.moves() ? sy : ay.step > 0 ? hi_y : lo_y;
    const double inf = std::numeric_limits<double>::infinity();
    double nx = sx != last_x ? ax.at(ax.exit_line(sx, 1)) : inf, nx2 = ax.at(ax.exit_line(sx + ax.step, 1));
    double ny = sy != last_y ? ay.at(ay.exit_line(sy, 1)) : inf, ny2 = ay.at(ay.exit_line(sy + ay.step, 1));
    for (;;) {
        const uint64_t bit = uint64_t(1) << ((sy - lo_y) * 8 + (sx - lo_x));
        if (cc.full & bit) return true;
        if (cc.mixed & bit) {
            size_t k = size_t(cc.first) + static_cast<size_t>(std::popcount(cc.mixed & (bit - 1)));
            for (uint32_t r = subcell_offsets_[k]; r < subcell_offsets_[k + 1]; ++r) {
                const CoastEdge& e = edges_[edge_refs_[r]];
                if (segment_touches(w1x, lat1, w2x, lat2, e.lon1, e.lat1, e.lon2, e.lat2)) return true;
            }
        }
        // On across the next line, up to and including one crossed at t_out.
        if (nx > t_out && ny > t_out) return false;
        if (x_first(nx, ny, ax.step)) {
            sx += ax.step;
            nx = sx != last_x ? nx2 : inf;
            nx2 = ax.at(ax.exit_line(sx + ax.step, 1));
        } else {
            sy += ay.step;
            ny = sy != last_y ? ny2 : inf;
            ny2 = ay.at(ay.exit_line(sy + ay.step, 1));
        }
    }
}

bool LandIndex::walk(double lat1, double lon1, double lat2, double lon2, double t_lo, double t_hi) const {
    // The way along each axis from the segment's own differences, not from two rounded ends: a
    // segment that moves by an ulp still moves (off a line it started on, or over 180°).
    const Axis ax((lon1 + 180) * 80, (lon2 - lon1) * 80);
    const Axis ay((90 - lat1) * 80, (lat1 - lat2) * 80);
    // The first sub-cell is the point test's: the start floored, and on the grid's far edges (180°
    // itself, 90° south) the last column and row, where the point test clamps them.
    const double x_start = ax.position(t_lo);
    Entry entry{Entry::kStart, x_start == static_cast<double>(kSubCols) ? kSubCols - 1 : square_of(x_start),
                std::clamp<int64_t>(square_of(ay.position(t_lo)), 0, kSubRows - 1)};
    int64_t cx = entry.sx >> 3, cy = entry.sy >> 3;  // floored: sx is negative past 180° west
    // cx round the world (the start lies less than half a turn outside it), kept as the walk goes.
    int64_t col = cx < 0 ? cx + kLandCols : cx >= static_cast<int64_t>(kLandCols) ? cx - kLandCols : cx;
    // Where the next line of each axis is crossed, and the line after it: computed a line ahead, so
    // that the choice of the next cell waits on no arithmetic. An axis the segment does not move
    // along is never crossed, so never advanced.
    double t_x = ax.first_at(ax.exit_line(cx, 8)), t_y = ay.first_at(ay.exit_line(cy, 8));
    double t_x2 = ax.first_at(ax.exit_line(cx + ax.step, 8)), t_y2 = ay.first_at(ay.exit_line(cy + ay.step, 8));
    double t_in = t_lo;
    // A segment within the grid's rows and half the world wide crosses fewer lines than this; the
    // bound holds the walk short only where rounding has stopped t from growing (latitudes far
    // beyond the poles).
    constexpr size_t kMostCells = kLandRows + kLandCols + 4;
    for (size_t v = 0; v < kMostCells; ++v) {
        const double t_next = std::min(t_x, t_y);
        if (cy >= 0 && cy < static_cast<int64_t>(kLandRows)) {
            size_t cell = static_cast<size_t>(cy) * kLandCols + static_cast<size_t>(col);
            uint8_t byte = grid_[cell];
            if (byte == 1) return true;
            if (byte == 2 && coast_piece_touches(cell, cx, cy, col, ax, ay, entry, t_in, std::min(t_next, t_hi), lat1,
                                                 lon1, lat2, lon2))
                return true;
        }
        // A line crossed at t_hi itself still leads into a square that the segment's end touches.
        if (t_next > t_hi) break;
        if (x_first(t_x, t_y, ax.step)) {
            cx += ax.step;
            col += ax.step;
            if (col == static_cast<int64_t>(kLandCols)) col = 0;
            else if (col < 0) col = kLandCols - 1;
            t_x = t_x2;
            t_x2 = ax.at(ax.exit_line(cx + ax.step, 8));
            entry.by = Entry::kX;
        } else {
            cy += ay.step;
            t_y = t_y2;
            t_y2 = ay.at(ay.exit_line(cy + ay.step, 8));
            entry.by = Entry::kY;
        }
        t_in = t_next;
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
