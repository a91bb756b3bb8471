#pragma once
// The pieces of what a player does with a route or a course, for the handlers and their tests: the
// programme answer, a projection's line, the projections' two angles, the sail plan's program read
// from the request's points and the simulation's report written as the answer's first members.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/error.h"
#include "api/wire/job_bodies.h"
#include "core/json/writer.h"
#include "route/program.h"
#include "route/projection.h"
#include "route/replay.h"
#include "route/request.h"
#include "route/sail_plan.h"

namespace orvane::api::routing {

// The programme answer of a held route: its orders, the budget and hours asked, the replays compared.
std::string program_json(const route::ProgramAnswer& answer, uint64_t budget, double hours);

// The heading pointing at the aimed point rounded to a whole degree in [0, 360) (359.5 gives 0), and
// the TWA it has in a wind from `twd`, rounded to a whole degree in (-180, 180] (-179.6 gives 180).
std::pair<double, double> projection_angles(double bearing, double twd);

// One line of the projections: its end, hours, distance and closest approach after t0, the track
// thinned to its first point in each 10-minute slot from t0 (and its last point), and the hour marks
// interpolated on it. The track holds its start point.
void write_projection_line(core::json::Writer& w, std::string_view kind, const route::Projection& projection,
                           double t0);

// The first setting (a fixed heading or a fixed TWA and its sail code) and the later ones as orders.
// Sail codes: 0 none given, 1 to 7 that sail, 8 automatic.
struct SailProgram {
    route::OrderKind steering = route::OrderKind::Twa;
    double value = 0;
    uint8_t sail = 0;
    std::vector<route::ReplayOrder> orders{};
};

// At most 100 points and one at least; each with one of twa (|twa| <= 180, -180 read as 180) or a
// finite heading (brought into [0, 360)), a sail the options allow, and after the first a time not
// before the one before (by more than 1e-6 s) and before the end. The first point's time is not read.
ApiResult<SailProgram> program_from_points(double start, double end, const std::vector<wire::PointBody>& points,
                                           uint16_t options);

// "start" to "stopped" of the report into an open object, with `hours` (the hours asked) in place of
// the hours sailed.
void write_sail_report_members(core::json::Writer& w, const route::SailReport& report, double hours);

}  // namespace orvane::api::routing
