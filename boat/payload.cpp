/*
 * Decides whether a polar is fit to build a boat from, stopping at the first fault. The checks run
 * from shape to content: axis lengths, axis values, sail ids, tables against the axes, then ratios
 * and penalties, and later steps index on the strength of earlier ones. The penalty rules depend
 * on is_current_form, which chooses between curves over a wind range and flat legacy values.
 */
#include "boat/payload.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "boat/number_text.h"
#include "boat/options.h"
#include "core/number.h"

namespace orvane::boat {

namespace {

// Needs a non-empty axis, since the first value is read at once; validate checks the sizes
// beforehand.
core::Status check_axis(const std::vector<double>& axis, std::string_view name) {
    // Comparisons are written so that a NaN fails them.
    if (!(axis[0] == 0)) return core::failf("the {} axis must start at 0, not {}", name, core::format_number(axis[0]));
    for (size_t i = 1; i < axis.size(); ++i)
        if (!(axis[i] > axis[i - 1]))
            return core::failf("the {} axis is not strictly increasing: {}", name, debug_list(axis));
    // Only an infinite last value can still be caught here, as in 0, 10, inf: a NaN fails the
    // comparisons above, and an infinity elsewhere breaks the increase.
    for (double v : axis)
        if (!std::isfinite(v)) return core::failf("the {} axis has a non-finite value", name);
    return {};
}

}  // namespace

std::string_view game_sail_name(unsigned id) {
    // sail_info indexes its table unchecked, so ids outside 1 to 7 must stop here.
    if (id < 1 || id > 7) return {};
    return sail_info(static_cast<Sail>(id)).name;
}

bool PolarPayload::is_current_form() const {
    return winch.lws && winch.hws && winch.tack.standard && winch.gybe.standard && winch.sail_change.standard;
}

core::Status PolarPayload::validate(const PolarPayload& p) {
    if (p.twa.size() < 2 || p.tws.size() < 2)
        return core::failf("axes need at least two values (twa {}, tws {})", p.twa.size(), p.tws.size());
    ORVANE_TRY_STATUS(check_axis(p.twa, "twa"));
    ORVANE_TRY_STATUS(check_axis(p.tws, "tws"));
    if (!(p.twa.back() <= 180)) return core::fail("the twa axis goes beyond 180°");
    if (p.sails.size() != 7) return core::failf("expected 7 sails, found {}", p.sails.size());
    std::vector<unsigned> ids;
    for (const auto& s : p.sails) ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    // Seven sorted ids equal to 1 to 7 leave no gap or duplicate: 1, 1, 3, 4, 5, 6, 7 fails at i =
    // 1. Only the copy is sorted; the sails may come in any order.
    for (unsigned i = 0; i < 7; ++i)
        if (ids[i] != i + 1) return core::failf("sail ids must be 1 to 7, found [{}]", fmt::join(ids, ", "));
    for (const auto& s : p.sails) {
        std::string_view expected = game_sail_name(s.id);
        if (s.name != expected)
            return core::failf("sail {} is named {}, expected {} (run the importer to normalise)", s.id, s.name,
                               expected);
        if (s.speed_table.size() != p.twa.size())
            return core::failf("sail {}: {} rows for {} twa values", s.name, s.speed_table.size(), p.twa.size());
        for (size_t i = 0; i < s.speed_table.size(); ++i) {
            const auto& row = s.speed_table[i];
            if (row.size() != p.tws.size())
                return core::failf("sail {}, twa {}: {} columns for {} tws values", s.name,
                                   core::format_number(p.twa[i]), row.size(), p.tws.size());
            for (double v : row)
                if (!std::isfinite(v))
                    return core::failf("sail {}, twa {}: a speed is not finite", s.name, core::format_number(p.twa[i]));
        }
    }
    if (!(p.global_speed_ratio > 0)) return core::fail("globalSpeedRatio must be positive");
    if (!(p.foil.ratio >= 1 && p.hull.ratio >= 1)) return core::fail("foil and hull ratios must be at least 1");
    // The merge width is taken off the lower end: a twa_min of 80 with a twa_merge of 10 starts at
    // 70, while 5 with 10 would start at -5 and is refused.
    if (!(p.foil.twa_min - p.foil.twa_merge >= 0 && p.foil.tws_min - p.foil.tws_merge >= 0))
        return core::fail("the foil ramps start below 0");
    if (!(p.auto_sail_change_tolerance >= 1 && p.bad_sail_tolerance >= 1))
        return core::fail("sail tolerances must be at least 1");
    if (p.max_speed && !(*p.max_speed > 0)) return core::fail("maxSpeed must be positive");
    if (p.is_current_form()) {
        if (!(*p.winch.hws > *p.winch.lws)) return core::fail("winch.lws must be below winch.hws");
    } else {
        // One missing standard curve or wind range end is enough to land here, and then all three
        // maneuvers need their flat standard pair. Pro values are not required in either form.
        const std::pair<std::string_view, const WinchManeuver*> maneuvers[] = {
            {"tack", &p.winch.tack}, {"gybe", &p.winch.gybe}, {"sailChange", &p.winch.sail_change}};
        for (const auto& [key, m] : maneuvers)
            if (!m->std_timer_sec || !m->std_ratio)
                return core::failf("legacy format: winch.{} lacks stdTimerSec or stdRatio", key);
    }
    return {};
}

}  // namespace orvane::boat
