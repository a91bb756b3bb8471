/*
 * Describes a finished route or search front: it counts the orders given inside time windows or
 * before a time, and turns fronts into drawable lines. Both counts share order_differs, which
 * compares a point with the one before it. For the lines, isochrone_lines thins and joins a
 * front's points, and cut_isochrones passes each line to cut_isochrone_line to be split at land
 * and zones.
 */
#include "route/summary.h"

#include "route/land.h"
#include "route/zones.h"

namespace orvane::route {

namespace {
bool inside_any(const std::vector<NightWindow>& windows, double t) {
    for (const auto& w : windows)
        if (w.contains(t)) return true;
    return false;
}
}  // namespace

bool order_differs(const RoutePoint& previous, const RoutePoint& point, bool autosail) {
    if (point.steer != previous.steer) return true;
    // A value that is not a number never equals another, so it counts as an order.
    if (!(point.held() == previous.held())) return true;
    // With autosail on, a change of sail alone is not an order.
    return !autosail && point.sail != previous.sail;
}

OrderCounts count_changes_in_windows(const std::vector<NightWindow>& windows, const std::vector<RoutePoint>& points,
                                     bool autosail) {
    OrderCounts c;
    const size_t n = points.size();
    if (n < 2) return c;
    // Point 0 has no predecessor to compare with, and the last point starts no leg, so with 4
    // points only 1 and 2 are tested.
    for (size_t j = 1; j + 1 < n; ++j)
        if (inside_any(windows, points[j].t) && order_differs(points[j - 1], points[j], autosail)) ++c.inside;
    // Starts at 0, since a sail change is read from the point's own flags and needs no
    // predecessor.
    for (size_t k = 0; k + 1 < n; ++k)
        if (inside_any(windows, points[k].t) && (points[k].manoeuvres & kSailChange)) ++c.sail_changes;
    return c;
}

uint64_t count_changes_before(const std::vector<RoutePoint>& points, bool autosail, double time) {
    const size_t n = points.size();
    if (n < 2) return 0;
    // The first point counts as an order by itself. Comparisons are strict, so an order given
    // exactly at `time` is left out.
    uint64_t count = time > points[0].t ? 1 : 0;
    for (size_t j = 1; j + 1 < n; ++j)
        if (time > points[j].t && order_differs(points[j - 1], points[j], autosail)) ++count;
    return count;
}

// Expects points of one target and sector to be adjacent, with sectors rising inside a target:
// only neighbours are grouped, and only an upward jump starts a new line.
std::vector<Polyline> isochrone_lines(const Front& front) {
    std::vector<Polyline> lines;
    const auto& pts = front.points;
    size_t i = 0;
    bool have_run = false;
    uint8_t last_target = 0;
    uint16_t last_sector = 0;
    while (i < pts.size()) {
        size_t best = i, j = i + 1;
        while (j < pts.size() && pts[j].sector == pts[i].sector && pts[j].target == pts[i].target) {
            // On equal reach the earlier point is kept.
            if (pts[j].reach > pts[best].reach) best = j;
            ++j;
        }
        // Sectors 4, 6 and 9 give one line with 4 and 6 and a new one at 9, since 9 is over 6 + 2.
        // The sum is done in int, so it cannot wrap at the top of uint16_t.
        if (!have_run || pts[i].target != last_target || pts[i].sector > last_sector + 2) lines.emplace_back();
        lines.back().emplace_back(pts[best].lon, pts[best].lat);
        have_run = true;
        last_target = pts[i].target;
        last_sector = pts[i].sector;
        i = j;
    }
    std::erase_if(lines, [](const Polyline& l) { return l.size() < 2; });
    return lines;
}

void cut_isochrone_line(const Polyline& points, const LandIndex* land, const std::vector<RestrictedZone>* zones,
                        std::vector<Polyline>& out) {
    Polyline piece;
    for (const auto& p : points) {
        if (!piece.empty()) {
            const auto& q = piece.back();
            // Points are stored as (lon, lat) but the tests take latitude first, hence second
            // before first.
            bool blocked = land && land->segment_crosses_land(q.second, q.first, p.second, p.first);
            if (!blocked && zones)
                for (const auto& z : *zones)
                    if (zone_blocks_segment(z, q.second, q.first, p.second, p.first)) {
                        blocked = true;
                        break;
                    }
            // The blocked segment is left out whole, not trimmed at the shore. With B to C
            // blocked, A B C D becomes A B and C D; a piece left with one point is dropped.
            if (blocked) {
                if (piece.size() >= 2) out.push_back(std::move(piece));
                // Also brings the vector back to a known empty state after the move, so it can be
                // filled again.
                piece.clear();
            }
        }
        piece.push_back(p);
    }
    if (piece.size() >= 2) out.push_back(std::move(piece));
}

std::vector<Polyline> cut_isochrones(const Front& front, const LandIndex* land,
                                     const std::vector<RestrictedZone>* zones) {
    auto lines = isochrone_lines(front);
    // With nothing to cut against, the lines are returned as they are, without testing segments.
    if (!land && (!zones || zones->empty())) return lines;
    std::vector<Polyline> out;
    for (const auto& l : lines) cut_isochrone_line(l, land, zones, out);
    return out;
}

}  // namespace orvane::route
