#include "fetch/latest.h"

#include "core/log.h"

namespace orvane::fetch {

using core::Instant;

Instant Model::latest_cycle(Instant t) const {
    core::CivilTime c = t.civil();
    Instant day = Instant::from_ymd_hms(c.year, c.month, c.day);
    for (auto it = fetched_cycles.rbegin(); it != fetched_cycles.rend(); ++it)
        if (*it <= c.hour) return day.plus_seconds(static_cast<int64_t>(*it) * 3600);
    return day.plus_seconds(-86400 + static_cast<int64_t>(fetched_cycles.back()) * 3600);
}

void log_newer_cycle_unchecked(const Model& model, Instant cycle, const core::Error& error) {
    LOG_WARN("zel_fetch::latest", fmt::format("a newer cycle could not be checked: working on {}", core::format_cycle(cycle)),
             {"model", model.id}, {"error", error.to_string()});
}

}  // namespace orvane::fetch
