#pragma once
// One model fetch pass of the fetch loop: the newest published cycle, for GFS the run before, the
// newest cycle's wind and pressure (for a short GFS run its first hours first, each part loaded at
// once), the cycle's progress, its display fields, then the load into the wind store (GFS) or the
// pruning of the cached runs (other models). Every download runs through fetch_with_plan_watch,
// which shows it in the fetch status and stops it within about a second once its model leaves the
// plan. All of it runs on the fetch loop's thread, with the loop's own catalogue connection.

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/fetching/context.h"
#include "api/fetching/settings.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/client.h"
#include "fetch/fetch.h"
#include "fetch/model.h"
#include "fetch/services.h"

namespace orvane::api::fetching {

// What every step of a pass runs with.
struct PassEnv {
    const FetchContext& context;
    const FetchLoopSettings& settings;
    fetch::Catalogue& catalogue;  // the loop's own connection
    core::CancelToken cancel;     // the loop's stop: ends downloads and probes in flight
};

// A publishing pass downloads at most this many units of the newest cycle.
inline constexpr size_t kPublishingUnits = 12;

// The download of the units (files of one cycle of the model, in lead order), shown in the model's
// fetch status from its start and after each unit. A model that leaves the plan ends it within
// about a second with "{} is no longer fetched: its download stopped".
core::Result<fetch::PlanReport> fetch_with_plan_watch(const PassEnv& env, std::vector<fetch::Unit> units,
                                                      const fetch::Model& model, std::string_view what,
                                                      const fetch::Client& client, core::Instant cycle);

// The run before the newest GFS cycle, downloaded up to the hours the game still sails it, with its
// display fields unless they are fetched on demand, and loaded. Its failures are the caller's to log.
core::Status fetch_run_before(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Client& client,
                              core::Instant newest, core::Instant now);

// One pass over one model; the failure of any step but the run before ends it with that error. The
// model's download record is removed on every way out once its cycle is known.
core::Status fetch_model_pass(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Model& model,
                              const fetch::Client& client, bool publishing_pass);

// The planned leads of a model's cycle: the plan's GFS lead hours for GFS, else the model's schedule
// for the cycle's hour.
std::vector<uint32_t> planned_leads(const fetch::FetchLoopPlan& plan, const fetch::Model& model, core::Instant cycle);

}  // namespace orvane::api::fetching
