/*
 * Inserting keeps the runs sorted by cycle, so the lookups by time and by length can walk back
 * from the newest and stop at the first match.
 */
#include "wind/store.h"

#include <algorithm>

#include "fetch/plan.h"

namespace orvane::wind {

core::Instant expected_cycle(core::Instant time, std::chrono::seconds delay) {
    // With a 6 h delay, 13:00 becomes 07:00, which falls in the 06:00 cycle.
    return fetch::cycle_of(time.plus_seconds(-delay.count()));
}

RunHandle WindStore::get(core::Instant cycle) const {
    for (const auto& r : runs_)
        if (r->cycle() == cycle) return r;
    return nullptr;
}

RunHandle WindStore::insert(Run run) { return insert(std::make_shared<const Run>(std::move(run))); }

RunHandle WindStore::insert(RunHandle run) {
    // `run` is held by value, so it survives this erase even when the same handle was already
    // stored.
    std::erase_if(runs_, [&](const RunHandle& r) { return r->cycle() == run->cycle(); });
    runs_.push_back(run);
    std::stable_sort(runs_.begin(), runs_.end(), [](const RunHandle& a, const RunHandle& b) { return a->cycle() < b->cycle(); });
    return run;
}

void WindStore::remove(core::Instant cycle) {
    std::erase_if(runs_, [&](const RunHandle& r) { return r->cycle() == cycle; });
}

RunHandle WindStore::run_at(core::Instant now) const {
    if (runs_.empty()) return nullptr;
    core::Instant c = expected_cycle(now, delay_);
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if ((*it)->cycle() <= c) return *it;
    return runs_.front();
}

RunHandle WindStore::latest_long() const {
    if (runs_.empty()) return nullptr;
    // A run ending at exactly 47 h is passed over; back() needs a non-empty lead list.
    for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
        if ((*it)->leads().back() > 47) return *it;
    return runs_.back();
}

}  // namespace orvane::wind
