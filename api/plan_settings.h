#pragma once
// Changing the fetch loop's plan while the application runs: when the user saves new settings, the
// plan is swapped under "plan lock", the fetch status brought in line model by model, the change
// logged, and the fetch loop woken.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "fetch/model.h"

namespace orvane::api {

class Sources;

struct PlanChange {
    std::vector<std::string> added;    // model ids now in the plan that were not
    std::vector<std::string> removed;  // model ids no longer in the plan
    bool leads_changed = false;
    bool keep_days_changed = false;

    bool operator==(const PlanChange&) const = default;
};

// What the plan settings report to the fetch status, one model at a time; a failure (a poisoned
// "fetch status") ends the call with it.
class PlanStatusSink {
public:
    virtual ~PlanStatusSink() = default;
    // The model's entry (made when missing) is enabled, with the leads of a complete run.
    virtual core::Status model_enabled(std::string_view model, uint32_t expected) = 0;
    // The model's entry (made when missing) is disabled and its current pass cleared.
    virtual core::Status model_disabled(std::string_view model) = 0;
};

// The leads of a complete run: for GFS the count of the plan's lead hours, for another model the
// leads of its schedule at the first of its fetched cycle hours.
uint32_t expected_leads(const fetch::Model& model, std::span<const uint32_t> gfs_leads);

// The models of `first`, then those named, in order and each once (compared by id). An unknown name
// fails with "unknown model {}".
core::Result<std::vector<const fetch::Model*>> resolve_models(std::span<const std::string> names,
                                                              std::vector<const fetch::Model*> first = {});

// Checks the lead schedule and the model ids first; with the fetch loop off it changes nothing and
// reports nothing changed. Otherwise swaps the plan's models, lead hours and days kept, moves the
// models taken out to the retired list (and those put back out of it), updates the fetch status,
// logs a change, and always wakes the fetch loop. "plan lock" and the fetch status are never held
// together.
core::Result<PlanChange> apply_fetch_settings(Sources& sources, PlanStatusSink& status,
                                              std::span<const std::string> models, std::string_view leads,
                                              uint32_t keep_days);

}  // namespace orvane::api
