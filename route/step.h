#pragma once
// The boat step: one boat state moved forward by a time under one steering order, the way the game
// sails it. The order resolves into a heading and a true wind angle; the sail is chosen (sail orders
// 1..7 set a sail, 8 automatic, 9 keep); a change of tack side is a tack or a gybe by the gybe rule; the
// manoeuvres charge their penalty and stamina; the distance is sailed with the penalty's speed loss;
// and the position moves on the sphere. Before stepping from a point, manoeuvre_costs_at evaluates
// once, at the wind found there, what every manoeuvre would cost.
//
// These run for every candidate of every front: no allocation, no lock, no virtual call. TWA angles on
// the tenth-of-a-degree grid take their sine and cosine from a shared table built once.

#include <cstdint>
#include <memory>
#include <vector>

#include "boat/boat.h"
#include "boat/table.h"
#include "route/request.h"
#include "route/wind.h"

namespace orvane::route {

// A penalty: seconds, and the fraction of the boat speed kept while it runs.
struct Penalty {
    double seconds = 0;
    double factor = 1;
    bool operator==(const Penalty&) const = default;
};

// Everything a manoeuvre would cost at one point, at the wind found there, and the trigonometry the
// step needs (built by manoeuvre_costs_at).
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

// The boat as the router steps it. Built once per request.
struct BoatContext {
    bool use_tables = false;     // speeds from the tables below, else from the boat's polar
    bool cap_max_speed = false;  // speeds capped at the boat's maxSpeed
    uint16_t options = 0;       // option bits (light 1 ... lounge 512)
    std::shared_ptr<const boat::SpeedTable> table;      // best sail per cell, and the rows per TWS
    std::shared_ptr<const boat::SailTable> sail_table;  // the seven sail grids
    std::shared_ptr<const boat::Boat> boat;
    double change_tolerance = 1;  // the automatic sail change's speed ratio
    uint8_t gybe_rule = 0;        // 0 the end-angle rule, 1 the turn rule
    bool fixed_penalties = false;  // the boat's fixed penalty pairs replace the rules curve
    bool stamina = false;          // stamina is spent and regained
    uint8_t allowed_sails = 3;    // bit s - 1 for sail s

    // `rules` is the request's rule word: its bytes, lowest first, are the gybe rule, cap_max_speed,
    // fixed_penalties and stamina (each 0 or 1). With tables, the boat's cached tables for (options,
    // cap_max_speed) are taken (built on first use).
    static BoatContext make(std::shared_ptr<const boat::Boat> boat, uint16_t options, uint32_t rules, bool with_tables);
};

// The rule word of the four switches.
constexpr uint32_t rules_word(uint8_t gybe_rule, bool cap_max_speed, bool fixed_penalties, bool stamina) {
    return uint32_t{gybe_rule} | (uint32_t{cap_max_speed} << 8) | (uint32_t{fixed_penalties} << 16) |
           (uint32_t{stamina} << 24);
}

struct SpeedsAt {
    double best_speed = 0;
    double current_speed = 0;
    uint8_t best_sail = 1;
};

// Speeds at |twa| (any sign and size) and tws: the best sail and its speed, and the current sail's.
SpeedsAt speeds_at(const BoatContext& context, double twa, double tws, uint8_t current_sail);
// The best sail at a wind angle (any sign) and speed: the table's nearest cell, or the polar's
// fastest allowed sail without tables.
uint8_t best_sail_at(const BoatContext& context, double twa, double tws);
// The bilinear speed of one sail at a cell of the grids; 0 when that sail's grid is empty or the sail
// is not 1..7.
double sail_grid_speed(const boat::SailTable& grids, uint8_t sail, const boat::TableCell& cell);

// The costs of every manoeuvre at one point, at its wind, with the trigonometry the step needs.
StepContext manoeuvre_costs_at(const BoatContext& context, const BoatState& state, double twd, double tws);

// The wind a step sails in: its context's own, or the one found at the middle of the step.
struct StepWind {
    double twd = 0, tws = 0;
    double sin_twd = 0, cos_twd = 1;
};
inline StepWind wind_of(const StepContext& sc) { return {sc.twd, sc.tws, sc.sin_twd, sc.cos_twd}; }
inline StepContext with_wind(StepContext sc, const StepWind& w) {
    sc.twd = w.twd;
    sc.tws = w.tws;
    sc.sin_twd = w.sin_twd;
    sc.cos_twd = w.cos_twd;
    return sc;
}

struct StepOutcome {
    double speed = 0;          // boat speed of the sail chosen, before any penalty
    double distance = 0;       // NM sailed
    double penalty_added = 0;  // seconds of penalty this step's manoeuvres added
    double penalized = 0;      // seconds of this step sailed under a penalty
    double factor = 1;         // speed factor in force during those seconds
    double dlat = 0, dlon = 0; // radians
    BoatState end;
    uint8_t manoeuvres = 0;
};

// The seconds into a step (speed v, distance, the factor k in force during its q penalised seconds,
// as a StepOutcome gives them) at which the fraction u of its distance is sailed; +infinity when the
// boat does not move.
double arrival_offset(double u, double speed, double distance, double factor, double penalized);

// One stretch of dt seconds at the wind of `sc`, from sc.start, holding `value`: a signed TWA for
// OrderKind::Twa, else a heading. Sail orders other than 1..8 keep the sail. Cannot fail.
StepOutcome boat_step(double value, double dt, const BoatContext& context, const StepContext& sc, OrderKind kind,
                      uint8_t sail_order);
// The same step in another wind: what boat_step gives on a copy of `sc` that holds `wind` instead of
// its own, without making that copy.
StepOutcome boat_step(double value, double dt, const BoatContext& context, const StepContext& sc, const StepWind& wind,
                      OrderKind kind, uint8_t sail_order);

// One part recorded by boat_step_parts.
struct StepPart {
    StepOutcome outcome;
    BoatState start;
    StepContext context;
    uint8_t sail_order = kSailKeep;
};

struct PartsOutcome {
    StepOutcome outcome;  // the first part's, with the distance, penalty, dlat and dlon of all parts,
                          // the last part's end state and the manoeuvres of all parts
    double last_speed = 0;
};

// `sc` with the wind at the middle of a first stretch of h seconds, when `midpoint` is set and h is
// over 600 s: a half step under the same order, the wind sampled where and when it ends. A sample that
// fails or is calm leaves `sc` as it is.
StepContext midpoint_context(double value, double h, const BoatContext& context, const WindSource& wind,
                             const StepContext& sc, OrderKind kind, uint8_t sail_order, bool midpoint);
// midpoint_context in its three parts, for a caller that steps many legs at once (h over 600 s):
// where the wind is sampled (the end of the half step), the wind there (through the wind prepared for
// that time, or its source when the times differ), and `mid` set to `sc` with that wind.
BoatState midpoint_state(double value, double h, const BoatContext& context, const StepContext& sc, OrderKind kind,
                         uint8_t sail_order);
wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const BoatState& at);
void set_midpoint_wind(StepContext& mid, const StepContext& sc, const wind::Lookup<WindAt>& w);
// The parts of midpoint_state a search needs, without the rest of the end state: where and when the
// half step ends; and the wind that set_midpoint_wind puts in `mid`, without copying the context.
struct MidPosition {
    double lat = 0, lon = 0, time = 0;
};
MidPosition midpoint_position(double value, double h, const BoatContext& context, const StepContext& sc, OrderKind kind,
                              uint8_t sail_order);
wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const MidPosition& at);
wind::Lookup<WindAt> midpoint_wind(const WindSource::AtTime& wind, const MidPosition& at, wind::CornerCache& cache);
StepWind midpoint_step_wind(const StepContext& sc, const wind::Lookup<WindAt>& w);

// A step of dt cut into parts of `part` seconds (the last may be shorter); the wind is sampled again
// at the start of every later part, where the sail order becomes automatic with the autosail option
// and keep otherwise. `parts` is cleared and gets one entry per part (reserve it once to keep the
// loop free of allocation). Fails with the lookup error when a later part's wind cannot be sampled.
// A part that is not positive, or longer than dt, means one part.
wind::Lookup<PartsOutcome> boat_step_parts(double value, double dt, double part, const BoatContext& context,
                                           const WindSource& wind, const StepContext& sc, OrderKind kind,
                                           uint8_t sail_order, bool midpoint, std::vector<StepPart>& parts);

}  // namespace orvane::route
