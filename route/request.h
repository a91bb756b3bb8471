#pragma once
// What a route search is asked: the boat's state at the start, the course marks, the night rules and
// the request record that the routing endpoint builds. Read-only during a search.
//
// Times are UTC seconds since the Unix epoch (f64); positions are degrees (f64), longitudes of a
// search kept unwrapped near the start's longitude; headings 0..360; true wind angles signed,
// TWA = twd - heading in (-180, 180], positive with the wind over starboard; tack side 1 starboard,
// 0 port; speeds in knots; distances in NM. Field orders are fixed: results are compared as data.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "route/gate.h"

namespace orvane::route {

class LandIndex;
struct RestrictedZone;

// Sail orders: 1..7 set that sail; 8 automatic; 9 keep the current sail.
inline constexpr uint8_t kSailAuto = 8;
inline constexpr uint8_t kSailKeep = 9;
// Manoeuvre flags.
inline constexpr uint8_t kTack = 1;
inline constexpr uint8_t kGybe = 2;
inline constexpr uint8_t kSailChange = 4;

// What a steering order holds: a heading, a true wind angle, or (before the first order) nothing.
// Orders, replays and arrivals code it so; a held route's legs code it as Steer, below.
enum class OrderKind : uint8_t { Heading = 0, Twa = 1, None = 2 };
// The same as front points, route points and programs store it (the byte values of their records).
enum class Steer : uint8_t { Twa = 0, Heading = 1, None = 2 };

constexpr Steer steer_of(OrderKind k) {
    return k == OrderKind::Heading ? Steer::Heading : k == OrderKind::Twa ? Steer::Twa : Steer::None;
}
constexpr OrderKind order_kind_of(Steer s) {
    return s == Steer::Heading ? OrderKind::Heading : s == Steer::Twa ? OrderKind::Twa : OrderKind::None;
}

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

struct CircleMark {
    double lat = 0, lon = 0;
    double radius = 0;  // NM
    bool operator==(const CircleMark&) const = default;
};

// A course mark: a circle or a gate.
using Mark = std::variant<CircleMark, Gate>;

// A mark's point: a circle's centre, a gate's first line's first end.
std::pair<double, double> mark_point(const Mark& mark);
// The sum of the distances between the points of marks i, i + 1, ..., n - 1, per mark.
std::vector<double> course_left(const std::vector<Mark>& marks);

struct NightWindow {
    double from = 0, to = 0;
    // Strictly inside, by more than 1e-6 s at each end: a time on an edge is outside.
    bool contains(double t) const { return from + 1e-6 < t && t < to - 1e-6; }
    bool operator==(const NightWindow&) const = default;
};

// Time windows in which orders are limited.
struct NightRules {
    std::vector<NightWindow> windows{};
    bool limit = false;  // the orders inside a window are limited
    uint8_t orders = 0;  // orders allowed per window
};

// Built by the routing endpoint; read-only during a search.
struct RouteRequest {
    std::optional<double> schedule_origin{};  // the step tiers count from here; the start time when absent
    BoatState start;
    std::vector<Mark> extra_gates{};          // further gates every target's gate list includes
    std::shared_ptr<const LandIndex> land{};  // land to avoid; none for no land test
    std::shared_ptr<const std::vector<RestrictedZone>> zones{};  // zones to avoid; none for none
    double dest_lat = 0, dest_lon = 0;
    double dest_radius = 0;                   // NM; also the radius given to gate targets
    std::optional<Mark> dest_gate{};          // a gate that is the destination
    std::optional<Mark> last_gate{};          // the gate passed last before the start
    double end = 0;                           // latest time of the route
    std::optional<NightRules> night{};
    bool free_sail = false;  // the request gave no start sail (first step only)
    bool free_tack = false;  // the request gave no start tack (first step only)
};

}  // namespace orvane::route
