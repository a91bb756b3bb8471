#pragma once
// The routes the API keeps after answering them, so that the page can ask about a route without
// sending it back: the six most recently routed or used, each with a compact index of its isochrones
// (the fronts themselves are large and are let go), the boat, its settings, its start and destination,
// and the description of its wind (the cycles, never the runs, which the fetch loop may retire).
//
// The isochrone index keeps the fronts at whole UTC hours and the single-point fronts that begin a
// leg at a mark, each point in 32-bit values with the index of its ancestor in the row before (through
// the fronts left out), and three values the queries use: `left` (distance still to sail along the
// course), `away` (distance made good from the start while heading roughly for the current mark) and
// `fresh` (the point lies on water that no front reached an hour or more earlier).
//
// Thread rules: a HeldRoute never changes once stored; readers share it by handle. "routes lock" is
// held only to find, move, insert and trim; never across a computation.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "boat/boat.h"
#include "core/lock.h"
#include "core/time.h"
#include "route/request.h"
#include "route/result.h"
#include "route/step.h"

namespace orvane::api::routing {

inline constexpr std::string_view kRoutesLock = "routes lock";

// ---- the isochrone index --------------------------------------------------------------------------

struct IndexPoint {
    float lat = 0, lon = 0;
    uint32_t parent = route::kNoParent;  // in the previous row; kNoParent in row 0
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
IsochroneIndex index_isochrones(const route::RouteResult& result, const std::vector<route::Mark>& marks);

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

// ---- held routes ----------------------------------------------------------------------------------

// The four switches of the boat model, in the order the router's rule word takes them.
struct Switches {
    uint8_t gybe_rule = 0;  // 0 end angle, 1 turn
    bool clamp = true;
    bool simple = false;
    bool stamina_on = true;

    uint32_t rules() const { return route::rules_word(gybe_rule, clamp, simple, stamina_on); }
    bool operator==(const Switches&) const = default;
};

struct HeldRoute {
    std::string id;
    IsochroneIndex index;
    route::RouteResult route;              // without its fronts
    std::optional<route::Gate> dest_gate;  // the destination when it is the race's finishing gate
    // The game's wind: the cycles of its runs in order, its delay and step; none for one run.
    std::optional<std::vector<core::Instant>> game_cycles;
    std::chrono::seconds switch_delay{0};
    uint32_t wind_step = 3;
    route::BoatState start_state;  // its sail the route's first
    std::shared_ptr<const boat::Boat> boat;
    std::string model;
    core::Instant cycle;
    double dest_lat = 0, dest_lon = 0;
    double dest_radius = 0;
    Switches switches;
    uint16_t options = 0;
};

class HeldRoutes {
public:
    static constexpr size_t kKept = 6;

    // At the front; the oldest beyond six dropped.
    void push(std::shared_ptr<const HeldRoute> route);
    // Found by its id (byte for byte) and moved to the front; else 404 "this route is no longer held
    // (zel-api restarted, or routed many times since): route again".
    ApiResult<std::shared_ptr<const HeldRoute>> get(std::string_view id);
    // The ids from the front, for diagnostics and tests.
    std::vector<std::string> ids();

private:
    core::NamedMutex<std::deque<std::shared_ptr<const HeldRoute>>> routes_{std::string(kRoutesLock)};
};

}  // namespace orvane::api::routing
