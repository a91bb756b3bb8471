/*
 * Turns saved fetch settings into a new plan for the running fetch loop. The input is parsed and
 * resolved before any lock is taken, so a bad value leaves the plan as it was. The differences are
 * then worked out and the new values stored under one write lock; after its release the status
 * sink hears about each model and the loop is notified.
 */
#include "api/plan_settings.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/sources.h"
#include "core/log.h"
#include "fetch/plan.h"

namespace orvane::api {

namespace {

bool holds(const std::vector<const fetch::Model*>& models, const fetch::Model* m) {
    return std::any_of(models.begin(), models.end(), [&](const fetch::Model* x) { return x->id == m->id; });
}

}  // namespace

uint32_t expected_leads(const fetch::Model& model, std::span<const uint32_t> gfs_leads) {
    if (model.id == fetch::GFS.id) return static_cast<uint32_t>(gfs_leads.size());
    // The schedule is taken at the first fetched cycle, so a model other than GFS must have at
    // least one.
    return static_cast<uint32_t>(model.leads(model.fetched_cycles.front()).size());
}

core::Result<std::vector<const fetch::Model*>> resolve_models(std::span<const std::string> names,
                                                              std::vector<const fetch::Model*> first) {
    std::vector<const fetch::Model*> out = std::move(first);
    for (const auto& name : names) {
        const fetch::Model* m = fetch::model_by_name(name);
        if (!m) return core::failf("unknown model {}", name);
        // Keeps the first occurrence: GFS named in the list adds nothing when `first` already
        // holds it.
        if (!holds(out, m)) out.push_back(m);
    }
    return out;
}

core::Result<PlanChange> apply_fetch_settings(Sources& sources, PlanStatusSink& status,
                                              std::span<const std::string> models, std::string_view leads,
                                              uint32_t keep_days) {
    ORVANE_TRY(std::vector<uint32_t> gfs_leads, fetch::parse_leads(leads));
    // GFS is always in the plan, whatever the list says.
    ORVANE_TRY(std::vector<const fetch::Model*> next, resolve_models(models, {&fetch::GFS}));
    PlanChange change;
    // The settings are validated even when there is no fetch switch, so bad input still fails
    // here.
    if (!sources.fetch_switch()) return change;
    {
        ORVANE_TRY(auto plan, sources.plan_lock().write_checked());
        // The comparisons from here to the days kept need the old plan, so they must come before
        // the assignments below.
        for (const fetch::Model* m : next)
            if (!holds(plan->models, m)) change.added.emplace_back(m->id);
        std::vector<const fetch::Model*> gone;
        for (const fetch::Model* m : plan->models)
            if (!holds(next, m)) gone.push_back(m);
        for (const fetch::Model* m : gone) change.removed.emplace_back(m->id);
        change.leads_changed = plan->gfs_leads != gfs_leads;
        change.keep_days_changed = plan->keep_days != keep_days;

        // Keeps a model from being both planned and retired: one put back leaves the retired list,
        // one taken out enters it once.
        std::erase_if(plan->retired_models, [&](const fetch::Model* m) { return holds(next, m); });
        for (const fetch::Model* m : gone)
            if (!holds(plan->retired_models, m)) plan->retired_models.push_back(m);
        plan->models = next;
        plan->gfs_leads = gfs_leads;
        plan->keep_days = keep_days;
    }
    // The plan's lock ended with the block above. Every model of the new plan is reported, not
    // just the added ones, because a change of lead hours alters the expected count of a model
    // that stayed.
    for (const fetch::Model* m : next) ORVANE_TRY_STATUS(status.model_enabled(m->id, expected_leads(*m, gfs_leads)));
    for (const auto& id : change.removed) ORVANE_TRY_STATUS(status.model_disabled(id));
    if (!change.added.empty() || !change.removed.empty() || change.leads_changed || change.keep_days_changed)
        LOG_INFO(kApiTarget, "the fetch loop's plan changed", {"added", fmt::format("{}", fmt::join(change.added, ","))},
                 {"removed", fmt::format("{}", fmt::join(change.removed, ","))}, {"steps", gfs_leads.size()},
                 {"keep_days", keep_days});
    sources.plan_changed().notify();
    return change;
}

}  // namespace orvane::api
