#pragma once
// The tuning values of the isochrone search, with their defaults, and the three derivations that the
// routing endpoint applies to them from a request's settings. Every field is read-only during a search.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/error.h"

namespace orvane::route {

// One tier of the step schedule: the step applies while the time since the schedule origin is below `end`.
struct StepTier {
    double end = 0;   // seconds; +infinity for an open-ended last tier
    double step = 0;  // seconds

    bool operator==(const StepTier&) const = default;
};

// One tier as a request gives it: the end in hours (absent for an open-ended last tier) and the step
// in minutes.
struct StepRequest {
    std::optional<double> end_hours;
    double minutes = 0;
};

// Times in seconds, angles in degrees, distances in nautical miles.
struct RouteOptions {
    std::optional<double> lat_min;  // southern limit of the search box; the search uses -89 when absent
    std::optional<double> lat_max;  // northern limit; 89 when absent
    // 1 to 8 tiers, ends strictly increasing, only the last one +infinity. An empty list is allowed
    // internally: the search then steps by 1800 s.
    std::vector<StepTier> tiers{{21600, 600}, {86400, 1200}, {std::numeric_limits<double>::infinity(), 3600}};
    double first_step = 600;   // length of the very first step
    double twa_step = 5;       // coarse spacing of the angles tried
    double fine_step = 1;      // fine spacing near the bounds and the current angle; the smallest angle tried
    double fine_window = 5;    // width of the fine-spacing windows
    uint64_t sectors = 1440;   // sector count of the first step
    uint64_t sectors_growth = 40;
    uint64_t max_sectors = 6000;
    double short_step = 600;   // steps shorter than this get proportionally more sectors
    uint64_t labels = 1;       // candidates kept per sector slot (the table clamps it to 1..255)
    double tolerance = 1.0;    // stamina tolerance of the dominance rule
    double fan = 110;          // half-width of the fan of bearings around a target's direction
    double box_margin = 20;    // margin of the search box around the start and the marks
    double substep = 3600;     // longest sub-step inside one step; 0 = no sub-stepping
    double order_cost = 0.05;  // NM charged per order when candidates compete
    double keep_after_pass = 14400;   // a group heading to a mark is kept this long after the mark was passed
    double keep_after_reach = 86400;  // ... and at most this long after the mark was first reached
    double mark_step = 300;           // step near marks; 0 = never
    double mark_step_hold = 3600;     // mark steps go on this long after a mark was reached
    bool tack_key = true;       // the tack side is part of the sector key
    bool sail_choice = true;    // try the best sail of each angle
    bool sail_switch = false;   // always try both the current and the best sail
    bool midpoint = true;       // steps over 600 s sample the wind at the step's middle
    bool whole_degrees = true;  // angles tried are whole degrees
    bool dest_distance = true;  // the destination target records its initial distance
    bool course = true;         // search all marks in one search

    // The defaults (the same as a default-constructed value).
    static RouteOptions defaults() { return RouteOptions{}; }

    // A copy with the tiers of `steps`; the refusal texts are the ones the page shows after "settings.".
    core::Result<RouteOptions> with_steps(std::span<const StepRequest> steps) const;
    // A copy whose sector maximum is n, the base and the growth scaled in proportion.
    RouteOptions with_sectors(uint64_t n) const;
    // A copy whose time steps and angle steps are divided by `factor` (the fine window stays).
    RouteOptions refined(double factor) const;

    bool operator==(const RouteOptions&) const = default;
};

}  // namespace orvane::route
