#pragma once
// A running search as other threads see it: the live route it publishes (isochrones so far, the path
// to the best point, the time and distance to go), the flag that stops it, and the thread slots
// through which the search finds both. The routing endpoints create the live route and the flag, read
// the one under "live lock" and set the other; the route task binds both to its thread.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/lock.h"
#include "route/result.h"

namespace orvane::route {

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

// ---- thread slots ---------------------------------------------------------------------------------

struct LiveSlots {
    std::shared_ptr<CancelFlag> cancel;
    std::shared_ptr<LiveRoute> live;
};

// Replaces both slots of the calling thread; returns what was installed before.
LiveSlots install_live_state(LiveSlots slots);
// The slots of the calling thread.
const LiveSlots& live_slots();
// True when the calling thread's cancel slot holds a flag that is set.
bool is_cancelled();
// Stores the phase label under "live lock"; a poisoned lock is an error with its name.
core::Status set_live_label(LiveRoute& live, std::string_view label);

// ---- pace -----------------------------------------------------------------------------------------

// A cap on how fast every search of the process advances, in hours of route time per second of wall
// time; 0 (the default) is none. It changes no result, only when fronts appear: it lets the page's
// browser tests watch a live search grow and stop it halfway on a machine that would finish it
// between two polls.
void set_search_pace(double hours_per_second);
double search_pace();

}  // namespace orvane::route
