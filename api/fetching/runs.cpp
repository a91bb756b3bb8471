/*
 * Links the catalogue's record of fetched leads with the GFS runs held in memory. The small
 * queries tell how much of a cycle is there and whether a second, older run is still needed;
 * load_fetched_run then brings a run in. It looks at the store under a read lock, decodes with no
 * lock held, and puts the result in under a write lock. Held runs are shared and constant, so
 * extending one means building a new run from it, and readers of the old one are not disturbed.
 */
#include "api/fetching/runs.h"

#include <algorithm>

#include <fmt/format.h>

#include "api/fetching/status.h"
#include "api/sources.h"
#include "core/log.h"
#include "core/number.h"

namespace orvane::api::fetching {

namespace {

// The log text for a partial run below names the same 48 h, so the two have to change together.
constexpr uint32_t kShortRunHours = 48;

std::string_view role_message(LoadedRunRole role) {
    switch (role) {
        case LoadedRunRole::Complete:
            return "the newest GFS run is loaded, complete: the map and the router are on it";
        case LoadedRunRole::Partial:
            return "the newest GFS run is loaded as far as it has come: the map and the router take it once it "
                   "reaches 48 h, or at once with no run before it";
        case LoadedRunRole::RunBefore:
            return "the run before is loaded: the game sails it until the newest is blended in";
    }
    // Reached only by a value outside the enumerators; each role returns in the switch.
    return {};
}

bool lists(const wind::LeadVariables& entry, std::string_view name) {
    return std::find(entry.variables.begin(), entry.variables.end(), name) != entry.variables.end();
}

}  // namespace

core::Result<std::vector<wind::LeadVariables>> cycle_entries(fetch::Catalogue& catalogue, const fetch::Model& model,
                                                             core::Instant cycle) {
    // Reads the first product only, so the model must have at least one. A catalogue error is
    // returned to the caller from here.
    ORVANE_TRY(auto leads, catalogue.leads_of_cycle(model.id, model.products[0], cycle));
    std::vector<wind::LeadVariables> out;
    out.reserve(leads.size());
    for (auto& [lead, variables] : leads) out.push_back(wind::LeadVariables{lead, std::move(variables)});
    return out;
}

bool is_complete_lead(const wind::LeadVariables& entry) {
    return wire::lists_wind_and_pressure(entry.variables);
}

uint64_t count_complete_leads(const fetch::Model& model, std::span<const wind::LeadVariables> entries) {
    std::vector<fetch::Quantity> display = fetch::resolve_variables(model);
    // Without this return the test below would give the same count, as all_of over nothing is
    // true; it saves the walk.
    if (display.empty()) return entries.size();
    uint64_t n = 0;
    for (const auto& entry : entries) {
        bool all = std::all_of(display.begin(), display.end(), [&](const fetch::Quantity& q) {
            const fetch::Variable* var = model.variable(q.key);
            // A quantity the model does not know, or one that starts at a later lead, does not
            // hold an entry back. With first_lead 3, the entry at lead 0 counts without the
            // quantity, while the entry at lead 3 has to list it.
            bool due = var && entry.lead >= var->first_lead;
            return !due || lists(entry, q.param);
        });
        n += all ? 1 : 0;
    }
    return n;
}

std::optional<uint32_t> last_complete_lead(fetch::Catalogue& catalogue, const fetch::Model& model,
                                           core::Instant cycle) {
    auto entries = cycle_entries(catalogue, model, cycle);
    if (!entries) return std::nullopt;
    std::vector<uint32_t> complete = wind::complete_leads(model, cycle, *entries);
    // The list's last element is taken as the highest lead. A result of 0 can mean that no lead is
    // complete or that lead 0 is the last complete one; a failed read is told apart by the empty
    // optional above.
    return complete.empty() ? 0 : complete.back();
}

std::optional<RunBeforeNeed> run_before_need(core::Instant newest, core::Instant now,
                                             std::chrono::seconds switch_delay, uint64_t max_runs) {
    if (max_runs < 2) return std::nullopt;
    // The older run must last until the newest is fully blended in. For a newest cycle of 12:00
    // and a delay of 90 minutes the horizon is 16:30.
    core::Instant horizon = newest.plus_seconds(switch_delay.count() + 3 * 3600);
    if (now >= horizon) return std::nullopt;
    // One second is taken off because asking at the newest cycle's own time would give that cycle
    // again.
    core::Instant before = fetch::GFS.latest_cycle(newest.plus_seconds(-1));
    int64_t minutes = horizon.seconds_since(before) / 60;
    // Adding 59 before the division rounds up to whole hours. From a cycle of 06:00 to a horizon
    // of 16:30 there are 630 minutes, and 689 / 60 gives 11 hours, so the half hour is covered.
    int64_t hours = (minutes + 59) / 60;
    return RunBeforeNeed{before, static_cast<uint32_t>(std::clamp<int64_t>(hours, 0, UINT32_MAX))};
}

bool newest_run_short(const wind::WindStore& store, core::Instant cycle) {
    // With a newer run held, this cycle is no longer the newest, and its length does not matter.
    for (const auto& run : store.runs())
        if (run->cycle() > cycle) return false;
    wind::RunHandle held = store.get(cycle);
    if (!held) return true;
    // The empty check must come first, as back() needs an element. A last lead of 47 is short, one
    // of 48 is not.
    return held->leads().empty() || held->leads().back() < kShortRunHours;
}

core::Status load_fetched_run(const FetchContext& context, fetch::Catalogue& catalogue, core::Instant cycle,
                              size_t wanted_leads, bool needs_pressure, LoadedRunRole role) {
    Sources& sources = context.sources;
    const uint64_t max_runs = sources.run_count();
    // This handle keeps the held run alive after the read lock goes, so it can serve as the base
    // for decoding even if the store drops it meanwhile.
    wind::RunHandle held;
    bool full_and_older = false;
    {
        auto runs = sources.runs().read();
        held = runs->get(cycle);
        // A cycle older than all runs of a full store would be the first one dropped after its
        // insertion, so decoding it would be wasted. With room for two and 06:00 and 12:00 held, a
        // request for 00:00 ends here.
        full_and_older = runs->runs().size() >= max_runs &&
                         std::all_of(runs->runs().begin(), runs->runs().end(),
                                     [&](const wind::RunHandle& r) { return cycle < r->cycle(); });
    }
    // Compares the number of leads, not which ones they are. Pressure can force a reload even when
    // the number is reached.
    if (held && held->leads().size() >= wanted_leads && (!needs_pressure || held->has_msl())) return {};
    if (!held && (wanted_leads == 0 || full_and_older)) return {};

    // A steady clock measures the load's duration, so a change of the system time cannot distort
    // the logged seconds.
    auto start = std::chrono::steady_clock::now();
    // A lead that does not decode is dropped from the catalogue there, to be fetched again.
    ORVANE_TRY(wind::Run run, wind::load_catalogued_run(sources.archive_dir(), catalogue, fetch::GFS, cycle,
                                                        context.options.load, held.get()));
    // Only leads that did not decode came in: the held run stands as it is.
    if (held && run.leads() == held->leads() && run.has_msl() == held->has_msl()) return {};
    wind::RunHandle loaded = std::make_shared<const wind::Run>(std::move(run));
    {
        auto runs = sources.runs().write();
        // Insertion and trimming share one write lock, so readers do not see the store above its
        // bound.
        runs->insert(loaded);
        while (runs->runs().size() > max_runs) runs->remove(runs->runs().front()->cycle());
    }
    context.status.set_last_loaded(fetch::GFS.id, context.options.clock.utc_now());

    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reads through the local handle, which stays valid whatever happens to the run in the store
    // after the lock is released.
    const auto& leads = loaded->leads();
    LOG_INFO(kFetchTarget, role_message(role), {"cycle", core::format_cycle(loaded->cycle())}, {"leads", leads.size()},
             {"to_h", leads.empty() ? 0u : leads.back()},
             {"mb", core::format_fixed(static_cast<double>(loaded->stored_bytes()) / 1e6, 0)},
             {"secs", core::format_fixed(secs, 2)});
    return {};
}

}  // namespace orvane::api::fetching
