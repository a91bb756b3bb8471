#pragma once
// The records of a route search: what it reads (the request, its marks and targets), what it builds
// (boat states, front points and fronts, candidates, arrivals), what it returns (route points, mark
// passages, the result and its end reason) and the live state that a running search publishes.
//
// Times are UTC seconds since the Unix epoch (f64); positions are degrees (f64), longitudes of a
// search kept unwrapped near the start's longitude; headings 0..360; true wind angles signed,
// TWA = twd - heading in (-180, 180], positive with the wind over starboard; tack side 1 starboard,
// 0 port; speeds in knots; distances in NM. Field orders are fixed: results are compared as data.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/lock.h"
#include "route/gate.h"
#include "route/geodesy.h"

namespace orvane::route {

class LandIndex;
struct RestrictedZone;

inline constexpr uint32_t kNoParent = 0xFFFFFFFF;

// Sail orders: 1..7 set that sail; 8 automatic; 9 keep the current sail.
inline constexpr uint8_t kSailAuto = 8;
inline constexpr uint8_t kSailKeep = 9;
// Manoeuvre flags.
inline constexpr uint8_t kTack = 1;
inline constexpr uint8_t kGybe = 2;
inline constexpr uint8_t kSailChange = 4;

// A boat at one instant.
struct BoatState {
    double time = 0;
    double lat = 0;
    double lon = 0;
    double heading = 0;
    double twa = 0;
    double penalty = 0;  // penalty seconds left
    double factor = 1;   // speed factor while the penalty runs
    double stamina = 100;
    uint8_t sail = 1;    // 1..7
    uint8_t side = 1;    // tack side
    uint32_t spare32 = 0;  // carried unchanged by the boat step
    uint16_t spare16 = 0;  // carried unchanged by the boat step

    bool operator==(const BoatState&) const = default;
};

// A penalty: seconds, and the fraction of the boat speed kept while it runs.
struct Penalty {
    double seconds = 0;
    double factor = 1;
    bool operator==(const Penalty&) const = default;
};

// Everything a manoeuvre would cost at one point, at the wind found there, and the trigonometry the
// step needs (built by manoeuvre_costs_at, route/step.h).
struct StepContext {
    double twd = 0;  // degrees the wind comes from
    double tws = 0;  // knots
    Penalty tack;
    Penalty gybe;
    Penalty sail_change;
    double stamina_tack = 0;
    double stamina_gybe = 0;
    double stamina_sail = 0;
    double recovery = 0;  // stamina points regained per second
    double sin_twd = 0, cos_twd = 1;
    double lat_rad = 0;
    double sin_lat = 0, cos_lat = 1;
    BoatState start;

    // By manoeuvre number: 0 tack, 1 gybe, 2 sail change.
    const Penalty& penalty(int manoeuvre) const { return manoeuvre == 0 ? tack : manoeuvre == 1 ? gybe : sail_change; }
    bool operator==(const StepContext&) const = default;
};

// One point of a front.
struct FrontPoint {
    double lat = 0, lon = 0;
    double twa = 0;              // signed TWA of the leg leading here
    uint32_t parent = kNoParent; // index in the previous front; kNoParent for the start
    float heading = 0;           // of the leg leading here, 0..360
    uint32_t orders = 0;         // orders given since the start
    float speed = 0;             // boat speed of the leg (knots)
    float twd = std::numeric_limits<float>::quiet_NaN();  // wind of the leg (NaN at the start)
    float tws = std::numeric_limits<float>::quiet_NaN();
    float charged = 0;           // penalty seconds added by the leg's manoeuvres
    float penalty = 0;           // penalty seconds left here
    float stamina = 100;
    float extent = 0;            // direction from the target's frame origin (frame angle + bearing), 0..360
    float reach = 0;             // distance from the target's frame origin (NM), negated when reached
    float pass_offset = -1;      // seconds after the previous front at which the leg passed a mark; -1 none
    uint16_t sector = 0;
    uint8_t window_orders = 0;   // orders given inside the current night window
    uint8_t manoeuvres = 0;
    uint8_t target = 0;
    uint8_t sail = 1;
    uint8_t order_kind = 2;      // 0 the order holds the TWA, 1 the heading, 2 none yet
    uint8_t side = 1;

    bool operator==(const FrontPoint&) const = default;
};

// One isochrone: its points and its time. Front 0 is the start (one point); a point's parent indexes
// the front before it.
struct Front {
    std::vector<FrontPoint> points;
    double time = 0;
    bool operator==(const Front&) const = default;
};

struct CircleMark {
    double lat = 0, lon = 0;
    double radius = 0;  // NM
    bool operator==(const CircleMark&) const = default;
};

// A course mark: a circle or a gate.
using Mark = std::variant<CircleMark, Gate>;

struct NightWindow {
    double from = 0, to = 0;
    // Strictly inside, by more than 1e-6 s at each end: a time on an edge is outside.
    bool contains(double t) const { return from + 1e-6 < t && t < to - 1e-6; }
    bool operator==(const NightWindow&) const = default;
};

// Time windows in which orders are limited.
struct NightRules {
    std::vector<NightWindow> windows;
    uint8_t limit = 0;   // 1: the orders inside a window are limited
    uint8_t orders = 0;  // orders allowed per window
};

// Built by the routing endpoint; read-only during a search.
struct RouteRequest {
    std::optional<double> schedule_origin;  // the step tiers count from here; the start time when absent
    BoatState start;
    std::vector<Mark> extra_gates;          // further gates every target's gate list includes
    std::shared_ptr<const LandIndex> land;  // land to avoid; none for no land test
    std::shared_ptr<const std::vector<RestrictedZone>> zones;  // zones to avoid; none for none
    double dest_lat = 0, dest_lon = 0;
    double dest_radius = 0;                 // NM; also the radius given to gate targets
    std::optional<Mark> dest_gate;          // a gate that is the destination
    std::optional<Mark> last_gate;          // the gate passed last before the start
    double end = 0;                         // latest time of the route
    std::optional<NightRules> night;
    uint8_t free_sail = 0;  // the request gave no start sail (first step only)
    uint8_t free_tack = 0;  // the request gave no start tack (first step only)
};

// A sector frame: origin, the unit position vector of the leg origin; cross, the unit normal of the
// great circle from it toward the mark; forward, the unit direction of that great circle at the origin.
struct Frame {
    Vec3 origin;
    Vec3 cross;
    Vec3 forward;
    bool operator==(const Frame&) const = default;
};

// One per mark of a search.
struct Target {
    std::vector<Mark> gates;   // gates that candidates heading here are checked against
    std::optional<Gate> gate;  // the mark's gate; none for a circle
    double lat = 0, lon = 0;   // the mark's point, lon unwrapped near the start
    double radius = 0;
    Frame frame;
    double bearing = 0;        // initial great-circle bearing from the leg origin, 0..360
    double distance = 0;       // from the leg origin, for the destination circle with dest_distance; else 0
    double course_left = 0;    // course distance after this mark
    uint8_t reached = 0;       // 1: progress is the negated distance (a wide-fan search toward a gate stretch)
    uint8_t index = 0;
};

// What the sector table keeps: the progress criterion (larger is better), the state reached (its
// stamina is the second criterion) and the point to keep.
struct Candidate {
    double progress = 0;
    BoatState state;
    FrontPoint point;
};

// The earliest arrival at the last target found by one expansion job.
struct Arrival {
    uint8_t kind = 2;          // 0 a heading order, 1 a TWA order, 2 none
    double value = 0;          // the heading or the TWA
    double time = 0;
    uint32_t parent = kNoParent;  // index of the parent point in the newest front
    double twd = 0, tws = 0;   // wind at the parent
    double dt = 0;             // step length
    double part = 0;           // part length
    uint8_t sail_order = kSailKeep;
    StepContext context;       // to step the arrival leg again
};

// One point of a computed route. The leg values describe the leg leaving the point.
struct RoutePoint {
    double t = 0;
    double lat = 0, lon = 0;
    double heading = 0;
    double twa = 0;
    double speed = 0, twd = 0, tws = 0, charged = 0;
    double penalty = 0, stamina = 0;
    uint8_t manoeuvres = 0;
    uint8_t sail = 1;
    uint8_t steer = 0;  // 1 the leg holds its heading, 0 its TWA
    uint8_t side = 1;

    bool operator==(const RoutePoint&) const = default;
};

// The route point inserted at a mark passage (or the junction of two legs), and the passage time.
struct MarkPass {
    uint64_t index = 0;
    double time = 0;
    bool operator==(const MarkPass&) const = default;
};

enum class EndReason : uint8_t { Arrived = 0, LengthReached = 1, WindEnded = 2, NoRoute = 3, Stopped = 4 };

// The wire name: "arrived", "lengthReached", "windEnded", "noRoute", "stopped".
std::string_view end_reason_name(EndReason r);

struct RouteResult {
    std::vector<RoutePoint> points;  // start first, a point inserted at each mark passage
    std::vector<Front> fronts;       // every front, the start front first
    std::vector<MarkPass> passes;    // in time order
    BoatState final_state;
    double start = 0;
    double end = 0;
    double to_go = 0;        // from the end point to its target plus its course left; 0 when arrived
    uint64_t steps = 0;
    uint64_t candidates = 0;  // boat steps computed by the expansion
    uint64_t nodes = 0;       // points kept in fronts
    double millis = 0;
    double expand_millis = 0;
    double job_millis = 0;
    uint64_t best_index = 0;  // of the end point in the last front
    EndReason end_reason = EndReason::NoRoute;
    uint8_t window_orders = 0;
};

using LonLat = std::pair<double, double>;
using Polyline = std::vector<LonLat>;

struct Isochrone {
    double t = 0;
    std::vector<Polyline> lines;
};

struct PathPoint {
    double t = 0, lat = 0, lon = 0;
    bool operator==(const PathPoint&) const = default;
};

// The live state of a running search, read by the routing endpoints under "live lock".
struct LiveState {
    std::vector<Isochrone> isochrones;  // published in this pass
    std::vector<PathPoint> path;        // base_path, then the path to the best point of the newest front
    std::vector<PathPoint> base_path;   // earlier legs of a leg-by-leg search
    std::optional<std::string_view> label;  // none in the main search ("route"), "night" in the second pass
    double t = 0;
    double to_go = std::numeric_limits<double>::quiet_NaN();
    double base_to_go = 0;
    int32_t pass = 0;
};

class LiveRoute : public core::NamedMutex<LiveState> {
public:
    LiveRoute() : core::NamedMutex<LiveState>("live lock") {}
};

// Set by another thread to stop a search; read once per step.
using CancelFlag = std::atomic<bool>;

}  // namespace orvane::route
