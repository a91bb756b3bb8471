/*
 * Turns the fronts of a finished search into linked rows and answers lookups on them.
 * index_isochrones first walks the fronts serially in time order, filling the CellMap with first
 * times and carrying parent links across dropped fronts. A parallel pass then fills the rows, and
 * it may only read that map. extreme_point and nearest_point each pick a point within a row, while
 * path_to and sails_to follow the parent links back through walk_back and reverse what they
 * collect.
 */
#include "route/isochrone_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "route/gate.h"
#include "route/geodesy.h"

namespace orvane::route {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The limits are tested before the cast because converting an out-of-range double to an integer is
// undefined.
int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

int32_t saturating_add(int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

double mark_distance(const Mark& mark, double lat, double lon) {
    if (const auto* c = std::get_if<CircleMark>(&mark)) return haversine_nm(lat, lon, c->lat, c->lon);
    return gate_distance_nm(std::get<Gate>(mark), lat, lon);
}

// What the values `left` and `away` of a row's points need of the course.
struct Course {
    // Held by reference, so a Course must not outlive the marks it was built from.
    const std::vector<Mark>& marks;
    std::vector<double> left_after;  // course left after each mark
    double start_lat = 0, start_lon = 0;
};

// Fills `left` and `away` for a point heading for marks[mark_index]. An index past the end, as
// after the last mark, falls back to the last mark.
void course_values(const Course& course, size_t mark_index, double lat, double lon, IndexPoint& out) {
    if (course.marks.empty()) {
        out.left = kNaN;
        out.away = kNaN;
        return;
    }
    const size_t m = std::min(mark_index, course.marks.size() - 1);
    const Mark& mark = course.marks[m];
    out.left = static_cast<float>(mark_distance(mark, lat, lon) + course.left_after[m]);

    // The leg's origin is the previous mark, or the start for the first one. It serves only the
    // direction test below; `away` itself is measured from the start of the whole course.
    const auto [o_lat, o_lon] =
        m == 0 ? std::pair{course.start_lat, course.start_lon} : mark_point(course.marks[m - 1]);
    const auto [m_lat, m_lon] = mark_point(mark);
    const double to_point = initial_bearing(o_lat, o_lon, lat, lon);
    const double to_mark = initial_bearing(o_lat, o_lon, m_lat, m_lon);
    // norm180 makes the difference work across north: bearings 350 and 20 differ by 30, not 330,
    // and so pass the 45 degree limit.
    out.away = std::fabs(norm180(to_point - to_mark)) <= 45
                   ? static_cast<float>(haversine_nm(course.start_lat, course.start_lon, lat, lon))
                   : kNaN;
}

}  // namespace

// Rounding comes first, so 7199.6 counts as the hour 7200, while 7201 does not.
bool whole_hour(double t) { return std::fmod(std::round(t), 3600.0) == 0; }

size_t IsochroneIndex::memory_bytes() const {
    // Capacities are counted rather than sizes, since spare room in the vectors occupies memory
    // too.
    size_t n = rows.capacity() * sizeof(IndexRow);
    for (const auto& r : rows) n += r.points.capacity() * sizeof(IndexPoint);
    return n;
}

Cell cell_of(double lat, double lon) {
    const double l = norm180(lon);
    // 60 arc minutes times 0.5 gives two-minute steps, and floor keeps cells equally wide across
    // zero: latitude 10.05 gives 301, latitude -0.01 gives -1. The cosine shrinks longitude, so
    // 10.05 degrees east at 60 N gives y = 150.
    return {saturate_i32(std::floor(lat * 60 * 0.5)),
            saturate_i32(std::floor(std::cos(lat * kDegToRad) * l * 60 * 0.5))};
}

uint64_t cell_key(int32_t x, int32_t y) {
    // Both halves go through uint32_t so that a negative y does not sign-extend over x: (1, -1)
    // becomes 0x00000001FFFFFFFF.
    return (uint64_t{static_cast<uint32_t>(x)} << 32) | uint64_t{static_cast<uint32_t>(y)};
}

namespace {
// splitmix64's finaliser: neighbouring cells spread over the table.
uint64_t mix(uint64_t k) {
    // slot keeps only the low bits of the result. The low half of a key is y alone, so without
    // mixing, cells that differ only in x would all start probing at the same slot.
    k ^= k >> 30;
    k *= 0xbf58476d1ce4e5b9ULL;
    k ^= k >> 27;
    k *= 0x94d049bb133111ebULL;
    return k ^ (k >> 31);
}
}  // namespace

// Makes room for `cells` entries at no more than half load and never shrinks. The slot count stays
// a power of two, which the mask in slot relies on: 20 cells need 40 slots and get 64.
void CellMap::reserve(size_t cells) {
    size_t want = 16;
    while (want < cells * 2) want *= 2;
    if (want <= keys_.size()) return;
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<double> times = std::move(times_);
    keys_.assign(want, 0);
    times_.assign(want, std::numeric_limits<double>::quiet_NaN());
    size_ = 0;
    // Slots depend on the table size, so entries are inserted anew instead of copied across.
    for (size_t i = 0; i < keys.size(); ++i)
        if (!std::isnan(times[i])) insert_first(keys[i], times[i]);
}

// Passing the slot count as the cell count makes reserve at least double the table.
void CellMap::grow() { reserve(std::max<size_t>(16, keys_.size())); }

size_t CellMap::slot(uint64_t key) const {
    const size_t mask = keys_.size() - 1;
    size_t i = mix(key) & mask;
    while (!std::isnan(times_[i]) && keys_[i] != key) i = (i + 1) & mask;
    return i;
}

void CellMap::insert_first(uint64_t key, double time) {
    // Checked before slot is called, so the first insertion also creates the table. With 16 slots
    // the ninth cell triggers growth to 32.
    if ((size_ + 1) * 2 > keys_.size()) grow();
    const size_t i = slot(key);
    if (!std::isnan(times_[i])) return;
    keys_[i] = key;
    times_[i] = time;
    ++size_;
}

const double* CellMap::find(uint64_t key) const {
    // Also keeps slot away from a table that has no slots yet. The pointer returned below is valid
    // only until the table next grows.
    if (size_ == 0) return nullptr;
    const size_t i = slot(key);
    return std::isnan(times_[i]) ? nullptr : &times_[i];
}

// Tests one column of three neighbours; the caller runs dx over -1, 0 and 1 to cover the 3 by 3
// block. For t = 7200 a first time of 3600 counts and one of 3601 does not.
bool cell_reached_before(const CellMap& cells, Cell cell, int32_t dx, double t) {
    if (cells.empty()) return false;
    const int32_t x = saturating_add(cell.x, dx);
    for (int32_t dy : {-1, 0, 1}) {
        const double* first = cells.find(cell_key(x, saturating_add(cell.y, dy)));
        if (first && *first <= t - 3600) return true;
    }
    return false;
}

IsochroneIndex index_isochrones(const RouteResult& result, const std::vector<Mark>& marks) {
    IsochroneIndex index;
    const auto& fronts = result.fronts;
    if (!fronts.empty() && !fronts.front().points.empty()) {
        index.start_lat = fronts.front().points.front().lat;
        index.start_lon = fronts.front().points.front().lon;
    } else if (!result.points.empty()) {
        index.start_lat = result.points.front().lat;
        index.start_lon = result.points.front().lon;
    }

    const Course course{marks, course_left(marks), index.start_lat, index.start_lon};
    bool any_passed = false;
    size_t all_points = 0;
    for (const auto& f : fronts) {
        all_points += f.points.size();
        for (const auto& p : f.points) any_passed = any_passed || p.target != 0;
    }

    // One pass in time order: each cell's first time, the rows kept and their points' ancestors in the
    // row before (through the fronts left out).
    struct Kept {
        size_t front = 0;
        bool leg_start = false;
        bool flags = false;  // fresh flags are computed (a whole hour after the first front)
        std::vector<uint32_t> parents;
    };
    std::vector<Kept> kept;
    CellMap cells;
    // Only a first guess at the number of distinct cells; insert_first enlarges the table if there
    // are more.
    cells.reserve(all_points / 4);
    std::vector<uint32_t> ancestor, next_ancestor;
    for (size_t i = 0; i < fronts.size(); ++i) {
        const Front& front = fronts[i];
        for (const auto& p : front.points) {
            const Cell c = cell_of(p.lat, p.lon);
            cells.insert_first(cell_key(c.x, c.y), front.time);
        }
        next_ancestor.resize(front.points.size());
        // `ancestor` maps a point of the previous front to its index in the last kept row. If a
        // dropped front's point 1 came from kept point 0, a child with parent 1 gets 0. Before a
        // row is kept, or for a parent out of range, there is no link.
        for (size_t k = 0; k < front.points.size(); ++k) {
            const uint32_t parent = front.points[k].parent;
            next_ancestor[k] = !kept.empty() && parent < ancestor.size() ? ancestor[parent] : kNoParent;
        }
        bool leg_start = false;
        if (front.points.size() == 1)
            for (const auto& pass : result.passes)
                if (std::fabs(front.time - pass.time) <= 0.001) leg_start = true;
        const bool hour = whole_hour(front.time);
        if (!leg_start && !hour) {
            ancestor.swap(next_ancestor);
            continue;
        }
        kept.push_back({i, leg_start, i > 0 && hour, next_ancestor});
        // This front is now the last kept row, so the next front's parents refer to it directly
        // and the map restarts as the identity.
        ancestor.resize(front.points.size());
        for (size_t k = 0; k < ancestor.size(); ++k) ancestor[k] = static_cast<uint32_t>(k);
    }

    // The rows themselves, in parallel: each reads the finished cell map. A cell counts against a
    // front when its first time is an hour or more before the front's, which only earlier fronts give.
    index.rows.resize(kept.size());
    // Tasks need no lock: each writes only its own row, already allocated, and the inner loop only
    // its own points. The cell map, course and kept list must stay unchanged while this runs.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, kept.size()), [&](const tbb::blocked_range<size_t>& range) {
        for (size_t r = range.begin(); r != range.end(); ++r) {
            const Kept& k = kept[r];
            const Front& front = fronts[k.front];
            // Marks passed by this front's time. The millisecond of tolerance lets a front that
            // begins a leg count the mark it starts from.
            size_t passed = 0;
            for (const auto& pass : result.passes)
                if (pass.time <= front.time + 0.001) ++passed;
            IndexRow& row = index.rows[r];
            row.time = front.time;
            row.leg_start = k.leg_start;
            row.points.resize(front.points.size());
            tbb::parallel_for(tbb::blocked_range<size_t>(0, front.points.size(), 512),
                              [&](const tbb::blocked_range<size_t>& pts) {
                                  for (size_t j = pts.begin(); j != pts.end(); ++j) {
                                      const FrontPoint& fp = front.points[j];
                                      uint8_t fresh = 1;
                                      if (k.flags) {
                                          const Cell c = cell_of(fp.lat, fp.lon);
                                          for (int32_t dx : {-1, 0, 1})
                                              if (cell_reached_before(cells, c, dx, front.time)) fresh = 0;
                                      }
                                      IndexPoint p{.lat = static_cast<float>(fp.lat),
                                                   .lon = static_cast<float>(fp.lon),
                                                   .parent = k.parents[j],
                                                   .heading = fp.heading,
                                                   .twa = static_cast<float>(fp.twa),
                                                   .speed = fp.speed,
                                                   .twd = fp.twd,
                                                   .tws = fp.tws,
                                                   .stamina = fp.stamina,
                                                   .penalty = fp.penalty,
                                                   .sail = fp.sail,
                                                   .tack = fp.side,
                                                   .fresh = fresh};
                                      // If no point in any front has a nonzero target, the targets
                                      // tell nothing about progress, so the count of passes
                                      // chooses the mark for the whole row.
                                      course_values(course, any_passed ? fp.target : passed, fp.lat, fp.lon, p);
                                      row.points[j] = p;
                                  }
                              });
        }
    });
    return index;
}

std::optional<size_t> extreme_point(const std::vector<IndexRow>& rows, size_t row, Extreme choice) {
    std::optional<size_t> best;
    float best_value = 0;
    const auto& points = rows[row].points;
    for (size_t k = 0; k < points.size(); ++k) {
        const IndexPoint& p = points[k];
        const float v = choice == Extreme::LeastLeft ? p.left : p.away;
        if (p.fresh != 1 || !std::isfinite(v)) continue;
        // Strict comparisons keep the earlier point on a tie: `left` values 12, 10, 10 select
        // index 1.
        if (!best || (choice == Extreme::LeastLeft ? v < best_value : v > best_value)) {
            best = k;
            best_value = v;
        }
    }
    return best;
}

std::optional<RowPoint> nearest_point(const std::vector<IndexRow>& rows, double t, double lat, double lon) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const IndexRow& row = rows[r];
        if (row.leg_start || !(std::fabs(row.time - t) < 1)) continue;
        // Scales longitude differences to the parallel, so at 60 N a degree of longitude weighs
        // half a degree of latitude. Squared degrees suffice for ranking, without a root.
        const double c = std::cos(lat * kDegToRad);
        std::optional<size_t> best;
        double best_d2 = 0;
        for (size_t k = 0; k < row.points.size(); ++k) {
            const IndexPoint& p = row.points[k];
            const double dlat = lat - static_cast<double>(p.lat);
            const double dlon = norm180(lon - static_cast<double>(p.lon)) * c;
            const double d2 = dlat * dlat + dlon * dlon;
            if (!best || d2 < best_d2) {
                best = k;
                best_d2 = d2;
            }
        }
        if (!best) return std::nullopt;
        return RowPoint{r, *best};
    }
    return std::nullopt;
}

namespace {

// Calls f(point) from the given point back through its ancestors, ending at row 0 or a point
// without a parent.
template <class F>
void walk_back(const std::vector<IndexRow>& rows, size_t row, size_t point, F&& f) {
    size_t r = row, k = point;
    // Both indices are checked on every step, so a row or point out of range ends the walk; if the
    // first is out of range, path_to returns just the start and sails_to nothing.
    while (r < rows.size() && k < rows[r].points.size()) {
        const IndexPoint& p = rows[r].points[k];
        f(p);
        if (r == 0 || p.parent == kNoParent) break;
        k = p.parent;
        --r;
    }
}

}  // namespace

std::vector<std::array<double, 2>> path_to(const IsochroneIndex& index, size_t row, size_t point) {
    std::vector<std::array<double, 2>> out;
    walk_back(index.rows, row, point, [&](const IndexPoint& p) {
        out.push_back({static_cast<double>(p.lon), static_cast<double>(p.lat)});
    });
    // The walk runs from the point backwards, so the start goes in last and the reversal puts it
    // first.
    out.push_back({index.start_lon, index.start_lat});
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> sails_to(const std::vector<IndexRow>& rows, size_t row, size_t point) {
    std::vector<uint8_t> out;
    walk_back(rows, row, point, [&](const IndexPoint& p) { out.push_back(p.sail); });
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace orvane::route
