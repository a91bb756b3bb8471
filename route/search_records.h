#pragma once
// The search's own working records, internal to route/: the targets of a search with their sector
// frames, the candidates that the sector table keeps, and the arrival found by an expansion job. The
// routing endpoints never include this header: they see a search through route/request.h,
// route/result.h, route/live.h and route/task.h.

#include <cstdint>
#include <optional>
#include <vector>

#include "route/gate.h"
#include "route/geodesy.h"
#include "route/request.h"
#include "route/result.h"
#include "route/step.h"

namespace orvane::route {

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
    bool reached = false;      // progress is the negated distance (a wide-fan search toward a gate stretch)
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
    OrderKind kind = OrderKind::None;  // none: no arrival
    double value = 0;          // the heading or the TWA
    double time = 0;
    uint32_t parent = kNoParent;  // index of the parent point in the newest front
    double twd = 0, tws = 0;   // wind at the parent
    double dt = 0;             // step length
    double part = 0;           // part length
    uint8_t sail_order = kSailKeep;
    StepContext context;       // to step the arrival leg again
};

}  // namespace orvane::route
