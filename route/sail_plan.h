#pragma once
// The sail simulation: a boat sailed for up to a day under a program of settings (a fixed heading or
// a fixed TWA, changed at given times) or along a held route's own orders, in a chosen wind with an
// optional user offset, stopped where it would cross land; and the report read from it: points at a
// reporting interval with the wind, sail, speed, running penalty, stamina and the margins to the next
// sail crossovers, the sail changes, tacks and gybes with their penalties, what the penalties cost,
// the closest brush with a crossover, and, when a held route is sailed, how far the boat is from the
// route's own replay.
//
// It is pure (a boat context, a wind source and the land in; a report out) and never fails: a wind
// that ends or land in the way is a reason in the report. The sail endpoint checks the request, builds
// a SailJob, runs sail_task on the blocking pool and writes the report as its answer: the rounding of
// the numbers, the time texts and the key order are the answer's. Times are UTC seconds (f64).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boat/rules.h"
#include "route/gate.h"
#include "route/replay.h"
#include "route/request.h"
#include "route/result.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

class LandIndex;

// Where the best sail changes near |twa|, within `range` degrees each way, at 0.1° resolution: the
// offsets and the sails found there (sail 0 when it does not change within the range, or before 0 or
// 180, the offset then being the range searched).
struct SailCrossover {
    double below = 0;
    uint8_t sail_below = 0;
    double above = 0;
    uint8_t sail_above = 0;
};
SailCrossover sail_crossover_twa(const BoatContext& context, double twa, double tws, double range);

// The held route of a sail plan in route mode: its points from the start on, as route_from_time cuts
// them, and where it heads.
struct SailRoute {
    std::vector<RoutePoint> points{};
    std::optional<std::vector<GateLine>> gate{};  // the lines of its final gate, when it heads for one
    double dest_lat = 0, dest_lon = 0;            // else its destination
};

// What the sail endpoint hands over, built with designated initialisers; the wind and the context are
// required. Route mode when `route` is set.
struct SailJob {
    WindSource wind;  // the chosen wind, without the offset
    BoatContext context;
    BoatState start;
    double end = 0;                       // the start plus the hours sailed
    OrderKind steering = OrderKind::Twa;  // the first setting: a fixed heading or a fixed TWA
    double value = 0;                     // its heading or TWA, degrees
    std::vector<ReplayOrder> orders{};    // the later settings, or the held route's orders
    std::optional<WindOffset> offset{};   // the user's offset on the wind, from the start
    std::shared_ptr<const LandIndex> land{};  // none: no land test
    double every = 300;                   // seconds between reported points
    bool pick_start_sail = false;         // the start sail is the best sail of the first setting
    bool tack_from_setting = false;       // the start tack, TWA and heading are the first setting's
    std::optional<SailRoute> route{};
};

enum class SailEnd : uint8_t { Length = 0, Land = 1, Wind = 2 };
// The wire name: "length", "land" or "wind".
std::string_view sail_end_name(SailEnd end);

struct SailSimulation {
    std::vector<ReplaySample> samples;    // the start first; at least the start
    std::optional<std::string> stop_text; // the wind lookup's text when a sample failed
    SailEnd end = SailEnd::Length;
};

// The held route's own replay, to compare the simulation with, and where the route heads.
struct RouteReplay {
    ReplayResult replay;
    ReplayTarget target;  // refers to the SailRoute it was made from
};

// The next sail crossover in one direction of |TWA|.
struct SailMargin {
    double deg = 0;    // degrees of TWA to it
    uint8_t sail = 0;  // the best sail beyond it; 0 when there is none within 45 degrees
};

// How far the simulated boat is from the held route's replay at the same time (route mode).
struct RouteGap {
    double behind = 0;  // NM farther from the route's destination (not a number without one)
    double apart = 0;   // NM between the two boats
};

// One reported point: the time, position, penalty and stamina of its sample; the heading, wind, sail
// and speed of the step that sample describes (for the first point, of the first step).
struct SailPoint {
    double time = 0, lat = 0, lon = 0;
    double heading = 0, twa = 0;
    double twd = 0, tws = 0;  // 0 without wind
    uint8_t sail = 1;
    double speed = 0;
    double penalty = 0;  // seconds still running
    double stamina = 0;
    SailMargin lower;   // toward smaller |TWA|
    SailMargin higher;  // toward larger |TWA|
    std::optional<RouteGap> route;
};

// A sail change or a manoeuvre, dated by the start of the step in which it was made.
struct SailChange {
    double time = 0;
    uint8_t from = 0, to = 0;
    double seconds = 0;  // penalty seconds of the manoeuvres begun in the step
};
struct SailManoeuvre {
    double time = 0;
    boat::ManeuverKind kind = boat::ManeuverKind::Tack;  // Tack or Gybe
    double seconds = 0;
};

// The smallest crossover margin met, when it was met (the start of the step) and the sail beyond it.
struct SailClosest {
    double deg = 0;
    double time = 0;
    uint8_t sail = 0;
};

struct SailReport {
    double start = 0;     // time of the first sample
    SailEnd end = SailEnd::Length;
    double hours = 0;     // from the first sample to the last
    double distance = 0;  // NM sailed
    std::vector<SailPoint> points;
    std::vector<SailChange> changes;
    std::vector<SailManoeuvre> manoeuvres;
    double slowed = 0;  // minutes spent in steps that lost distance to penalties
    double lost = 0;    // NM lost to penalties
    std::optional<SailClosest> closest;  // none when no step had a crossover within 45 degrees
    std::optional<std::string> stopped;  // the simulation's stop text
};

// The whole simulation of a job: the route replay in route mode (the wind without the offset, no
// land test, no start adjustment), the simulation in the wind with the offset, and the report.
SailReport sail_task(SailJob job);

// Sails `start` from its time to `end` under the first setting (steering, value) and the orders, on
// whole minutes: the start sail chosen and the start tack taken from the first setting when asked, and
// the samples cut before the first step that crosses land.
SailSimulation step_fixed_course(double value, double end, const BoatContext& context, const WindSource& wind,
                                 const LandIndex* land, BoatState start, bool pick_start_sail, bool tack_from_setting,
                                 OrderKind steering, std::span<const ReplayOrder> orders);

// The report of a simulation, its points every `every` seconds of UTC time (and the first and last),
// compared with the route replay when there is one.
SailReport compute_sail_plan(double every, const BoatContext& context, const SailSimulation& simulation,
                             const RouteReplay* route);

}  // namespace orvane::route
