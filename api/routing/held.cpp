#include "api/routing/held.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "route/gate.h"
#include "route/geodesy.h"
#include "route/marks.h"

namespace orvane::api::routing {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool whole_hour(double t) { return std::fmod(std::round(t), 3600.0) == 0; }

int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

int32_t saturating_add(int32_t a, int32_t b) {
    const int64_t s = int64_t{a} + b;
    return static_cast<int32_t>(std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

double mark_distance(const route::Mark& mark, double lat, double lon) {
    if (const auto* c = std::get_if<route::CircleMark>(&mark)) return route::haversine_nm(lat, lon, c->lat, c->lon);
    return route::gate_distance_nm(std::get<route::Gate>(mark), lat, lon);
}

// What the values `left` and `away` of a row's points need of the course.
struct Course {
    const std::vector<route::Mark>& marks;
    std::vector<double> left_after;  // course left after each mark
    double start_lat = 0, start_lon = 0;
};

void course_values(const Course& course, size_t mark_index, double lat, double lon, IndexPoint& out) {
    if (course.marks.empty()) {
        out.left = kNaN;
        out.away = kNaN;
        return;
    }
    const size_t m = std::min(mark_index, course.marks.size() - 1);
    const route::Mark& mark = course.marks[m];
    out.left = static_cast<float>(mark_distance(mark, lat, lon) + course.left_after[m]);

    const auto [o_lat, o_lon] =
        m == 0 ? std::pair{course.start_lat, course.start_lon} : route::mark_point(course.marks[m - 1]);
    const auto [m_lat, m_lon] = route::mark_point(mark);
    const double to_point = route::initial_bearing(o_lat, o_lon, lat, lon);
    const double to_mark = route::initial_bearing(o_lat, o_lon, m_lat, m_lon);
    out.away = std::fabs(route::norm180(to_point - to_mark)) <= 45
                   ? static_cast<float>(route::haversine_nm(course.start_lat, course.start_lon, lat, lon))
                   : kNaN;
}

}  // namespace

size_t IsochroneIndex::memory_bytes() const {
    size_t n = rows.capacity() * sizeof(IndexRow);
    for (const auto& r : rows) n += r.points.capacity() * sizeof(IndexPoint);
    return n;
}

Cell cell_of(double lat, double lon) {
    const double l = route::norm180(lon);
    return {saturate_i32(std::floor(lat * 60 * 0.5)),
            saturate_i32(std::floor(std::cos(lat * route::kDegToRad) * l * 60 * 0.5))};
}

uint64_t cell_key(int32_t x, int32_t y) {
    return (uint64_t{static_cast<uint32_t>(x)} << 32) | uint64_t{static_cast<uint32_t>(y)};
}

bool cell_reached_before(const CellMap& cells, Cell cell, int32_t dx, double t) {
    if (cells.empty()) return false;
    const int32_t x = saturating_add(cell.x, dx);
    for (int32_t dy : {-1, 0, 1}) {
        auto it = cells.find(cell_key(x, saturating_add(cell.y, dy)));
        if (it != cells.end() && it->second <= t - 3600) return true;
    }
    return false;
}

IsochroneIndex index_isochrones(const route::RouteResult& result, const std::vector<route::Mark>& marks) {
    IsochroneIndex index;
    const auto& fronts = result.fronts;
    if (!fronts.empty() && !fronts.front().points.empty()) {
        index.start_lat = fronts.front().points.front().lat;
        index.start_lon = fronts.front().points.front().lon;
    } else if (!result.points.empty()) {
        index.start_lat = result.points.front().lat;
        index.start_lon = result.points.front().lon;
    }

    const Course course{marks, route::course_left(marks), index.start_lat, index.start_lon};
    bool any_passed = false;
    for (const auto& f : fronts)
        for (const auto& p : f.points) any_passed = any_passed || p.target != 0;

    CellMap cells;
    std::vector<uint8_t> fresh;
    // For the front before, the index of each point's ancestor in the last kept front.
    std::vector<uint32_t> ancestor;
    std::vector<uint32_t> next_ancestor;
    bool kept_any = false;

    for (size_t i = 0; i < fronts.size(); ++i) {
        const route::Front& front = fronts[i];
        const bool hour = whole_hour(front.time);

        // The flags against the cells of the earlier fronts only.
        fresh.assign(front.points.size(), 1);
        if (i > 0 && hour)
            for (size_t k = 0; k < front.points.size(); ++k) {
                const Cell c = cell_of(front.points[k].lat, front.points[k].lon);
                if (cell_reached_before(cells, c, -1, front.time) || cell_reached_before(cells, c, 0, front.time) ||
                    cell_reached_before(cells, c, 1, front.time))
                    fresh[k] = 0;
            }
        for (const auto& p : front.points) {
            const Cell c = cell_of(p.lat, p.lon);
            cells.emplace(cell_key(c.x, c.y), front.time);
        }

        // The ancestors of this front's points in the last kept front.
        next_ancestor.resize(front.points.size());
        for (size_t k = 0; k < front.points.size(); ++k) {
            const uint32_t parent = front.points[k].parent;
            next_ancestor[k] = kept_any && parent < ancestor.size() ? ancestor[parent] : route::kNoParent;
        }

        bool leg_start = false;
        if (front.points.size() == 1)
            for (const auto& pass : result.passes)
                if (std::fabs(front.time - pass.time) <= 0.001) leg_start = true;
        const bool keep = leg_start || hour;
        if (!keep) {
            ancestor.swap(next_ancestor);
            continue;
        }

        size_t passed = 0;
        for (const auto& pass : result.passes)
            if (pass.time <= front.time + 0.001) ++passed;

        IndexRow row{.time = front.time, .leg_start = leg_start};
        row.points.reserve(front.points.size());
        for (size_t k = 0; k < front.points.size(); ++k) {
            const route::FrontPoint& fp = front.points[k];
            IndexPoint p{.lat = static_cast<float>(fp.lat),
                         .lon = static_cast<float>(fp.lon),
                         .parent = next_ancestor[k],
                         .heading = fp.heading,
                         .twa = static_cast<float>(fp.twa),
                         .speed = fp.speed,
                         .twd = fp.twd,
                         .tws = fp.tws,
                         .stamina = fp.stamina,
                         .penalty = fp.penalty,
                         .sail = fp.sail,
                         .tack = fp.side,
                         .fresh = fresh[k]};
            course_values(course, any_passed ? fp.target : passed, fp.lat, fp.lon, p);
            row.points.push_back(p);
        }
        index.rows.push_back(std::move(row));

        kept_any = true;
        ancestor.resize(front.points.size());
        for (size_t k = 0; k < ancestor.size(); ++k) ancestor[k] = static_cast<uint32_t>(k);
    }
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
        const double c = std::cos(lat * route::kDegToRad);
        std::optional<size_t> best;
        double best_d2 = 0;
        for (size_t k = 0; k < row.points.size(); ++k) {
            const IndexPoint& p = row.points[k];
            const double dlat = lat - static_cast<double>(p.lat);
            const double dlon = route::norm180(lon - static_cast<double>(p.lon)) * c;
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
    while (r < rows.size() && k < rows[r].points.size()) {
        const IndexPoint& p = rows[r].points[k];
        f(p);
        if (r == 0 || p.parent == route::kNoParent) break;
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

void HeldRoutes::push(std::shared_ptr<const HeldRoute> route) {
    auto routes = routes_.lock();
    routes->push_front(std::move(route));
    while (routes->size() > kKept) routes->pop_back();
}

ApiResult<std::shared_ptr<const HeldRoute>> HeldRoutes::get(std::string_view id) {
    auto routes = routes_.lock();
    for (auto it = routes->begin(); it != routes->end(); ++it)
        if ((*it)->id == id) {
            std::shared_ptr<const HeldRoute> found = *it;
            routes->erase(it);
            routes->push_front(found);
            return found;
        }
    return std::unexpected(ApiError::not_found(
        "this route is no longer held (zel-api restarted, or routed many times since): route again"));
}

std::vector<std::string> HeldRoutes::ids() {
    auto routes = routes_.lock();
    std::vector<std::string> out;
    for (const auto& r : *routes) out.push_back(r->id);
    return out;
}

}  // namespace orvane::api::routing
