#pragma once
// Front expansion, the search's hot loop: for every point of a chunk of a front, the steering orders
// worth trying, the boat stepped under each with each sail choice, the leg tested against the mark,
// barrier lines, zones and land, and the surviving legs offered to the calling thread's sector table.

#include <cstdint>
#include <vector>

#include "boat/table.h"
#include "route/options.h"
#include "route/search_records.h"
#include "route/sectors.h"
#include "route/step.h"
#include "route/water.h"
#include "route/wind.h"

namespace orvane::route {

struct SearchBox {
    double lat_min = -89, lat_max = 89;
    double lon_min = -180, lon_max = 180;
    bool contains(double lat, double lon) const {
        return lat >= lat_min && lat <= lat_max && lon >= lon_min && lon <= lon_max;
    }
};

// The context of one expansion job: one group of a front (the points heading for one target).
struct GroupJob {
    const std::vector<FrontPoint>* front = nullptr;  // the whole current front
    const Target* next_target = nullptr;              // none at the last mark
    double t = 0;                                     // the front's time
    double dt = 0;                                    // the step length
    uint64_t parts = 1;
    double part = 0;                                  // dt / parts
    uint64_t sectors = 1;
    uint64_t classes = 1;
    const BoatContext* context = nullptr;
    const WindSource* wind = nullptr;
    const RouteRequest* request = nullptr;
    const RouteOptions* options = nullptr;
    const boat::SpeedTable* rows = nullptr;  // the boat's best-sail table with its TWS rows
    const Target* target = nullptr;
    // The distance over water to the target and to the next one, where land hides them; none where it
    // hides them from no candidate (the table then has no shadowed slots for that target).
    const WaterField* water = nullptr;
    const WaterField* next_water = nullptr;
    // The target's front found no way by its water field (it emptied): candidates in the shadow
    // farther over water than the leg origin go to the table's reserve slots instead of being
    // dropped, and points with land within reach try angles down to the smallest one.
    bool explore = false;
    SearchBox box;
    bool in_window = false;       // the step starts inside a night window
    bool limit = false;           // ... whose orders are limited
    uint8_t max_orders = 0;       // ... to this many
    bool ends_in_window = false;  // the step ends inside that window
    bool free_sail = false;       // the first step chooses the start sail
    bool free_tack = false;       // ... and the start tack
};

struct GroupResult {
    Arrival arrival;                   // kind None when none
    std::vector<SlotCandidate> kept;   // for this group's target, in the order the table drained them
    std::vector<SlotCandidate> passed; // legs that passed the mark, in the next target's frame
    uint64_t points = 0;               // points whose wind was sampled
    uint64_t steps = 0;                // boat steps computed
    double seconds = 0;
};

// Expands the chunk `states` (front points from `offset` on) into `table`, which must be configured
// for the step; the table is left empty.
void expand_front_group(const GroupJob& job, const BoatState* states, size_t count, size_t offset, SectorTable& table,
                        GroupResult& result);

// How far below the upwind VMG angle the coarse angles of a point go: not at all, to half of it, or
// to the smallest angle tried (legs that make little way, which may be what times the next leg
// through a passage that a leg of the step cannot pass).
enum class Tighter : uint8_t { No, Half, Close };

// How far past the VMG angles the coarse angles of a point reach; the plain list stops at both.
struct TwaReach {
    Tighter tighter = Tighter::No;
    bool deeper = false;  // out to a dead run
};

// The true wind angles tried from a point: between the upwind and downwind VMG angles, coarse, and
// fine near both bounds and near the point's own angle; sorted, without near-duplicates. With a
// reach past the bounds the coarse angles go on below the upwind one and above the downwind one,
// and the fine ones near the point's own angle follow it there.
void twa_list(double upwind, double downwind, double current_twa, const RouteOptions& options, std::vector<double>& out,
              TwaReach reach = {});

// Where a leg arrives at a circle, on a local plane around the mark: the fraction of the leg, or a
// negative value when it does not (exposed for the traceback and tests).
double circle_arrival_fraction(double mark_lat, double mark_lon, double radius, double lat1, double lon1, double lat2,
                               double lon2);

}  // namespace orvane::route
