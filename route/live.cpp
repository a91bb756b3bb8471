/*
 * Keeps each thread's stop flag and live route in thread-local slots, so they must be installed on
 * the thread that searches; the pace is one atomic for the process.
 */
#include "route/live.h"

#include <atomic>
#include <utility>

namespace orvane::route {

namespace {
thread_local LiveSlots tl_slots;
std::atomic<double> g_pace{0};
}  // namespace

LiveSlots install_live_state(LiveSlots slots) {
    LiveSlots before = std::move(tl_slots);
    tl_slots = std::move(slots);
    return before;
}

const LiveSlots& live_slots() { return tl_slots; }

bool is_cancelled() { return tl_slots.cancel && tl_slots.cancel->load(std::memory_order_relaxed); }

// Only the view is stored: the label's characters must outlive its use.
core::Status set_live_label(LiveRoute& live, std::string_view label) {
    auto g = live.lock_checked();
    if (!g) return std::unexpected(std::move(g).error());
    (*g)->label = label;
    return {};
}

void set_search_pace(double hours_per_second) {
    // Zero, negative and NaN all become 0.
    g_pace.store(hours_per_second > 0 ? hours_per_second : 0, std::memory_order_relaxed);
}

double search_pace() { return g_pace.load(std::memory_order_relaxed); }

}  // namespace orvane::route
