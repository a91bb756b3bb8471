#pragma once
// Programs: a computed route turned into the few timed orders that the game lets a player enter,
// neighbouring orders merged within a tolerance that grows until the program is short enough; the
// program checked by sailing it against the route's own orders; and a held route cut at a later time.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "route/gate.h"
#include "route/replay.h"
#include "route/result.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

struct ProgramOrder {
    double time = 0;
    double twa = 0;      // meaningful when it holds the TWA
    double heading = 0;  // meaningful when it holds the heading
    uint8_t manoeuvres = 0;
    uint8_t sail = 1;
    Steer steer = Steer::Twa;

    // The value the order holds: its heading or its TWA.
    double held() const { return steer == Steer::Heading ? heading : twa; }
    bool operator==(const ProgramOrder&) const = default;
};

struct Program {
    std::vector<ProgramOrder> orders;
    double tolerance = 0;
    double end = 0;       // the program covers the route up to here
    uint64_t points = 0;  // N: at most N + 1 orders
    bool complete = true; // false when it had to be cut to N + 1 orders

    static Program from_route(const RouteResult& route, bool autosail, uint64_t n, double hours);
};

// The steering a route starts with: its first point's heading or TWA; a TWA of 0 without points.
std::pair<OrderKind, double> first_steering(const std::vector<RoutePoint>& points);
// One order per route point except the last.
std::vector<ReplayOrder> orders_from_points(const std::vector<RoutePoint>& points, bool autosail);
std::vector<ProgramOrder> program_orders(const std::vector<RoutePoint>& points, bool autosail, double tolerance,
                                         double end);

// The route from time t on and the boat at t; the route and start unchanged when t is within 1 s of
// the start, within 60 s of the end, or the route has fewer than 2 points.
std::pair<RouteResult, BoatState> route_from_time(const RouteResult& route, const BoatState& start, double t);

struct ReplayOutcome {
    bool arrived = false;
    double value = 0;  // the arrival time, or the distance (NM) to the target
};

struct ReplayComparison {
    ReplayOutcome route_outcome;
    ReplayOutcome program_outcome;
    double compare_time = 0;
    double apart = 0;
    double behind = 0;
    double route_drift = 0;
};

ReplayOutcome replay_outcome(const RouteResult& route, const std::vector<ReplaySample>& samples,
                             const ReplayTarget& target);
// Fails only with "a replay has its start" for a replay without samples.
core::Result<ReplayComparison> replay_program(const BoatContext& context, const WindSource& wind, const RouteResult& route,
                                              const BoatState& start, const ReplayTarget& target, const Program& program);

// What the program endpoint hands over: the held route's parts that the job reads. Built with
// designated initialisers; the wind is required.
struct ProgramJob {
    WindSource wind;
    std::shared_ptr<const RouteResult> route{};
    BoatState start;
    std::shared_ptr<const boat::Boat> boat{};
    uint16_t options = 0;
    uint32_t rules = 0;
    std::optional<std::vector<GateLine>> final_gate{};
    double dest_lat = 0, dest_lon = 0, dest_radius = 0;
    uint64_t points = 0;
    double hours = 0;
    std::optional<double> from{};
};

struct ProgramAnswer {
    ReplayComparison comparison;
    Program program;
    bool autosail = false;
};

core::Result<ProgramAnswer> program_job(const ProgramJob& job);

}  // namespace orvane::route
