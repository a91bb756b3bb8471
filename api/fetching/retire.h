#pragma once
// Letting weather go: every round the fetch loop deletes the catalogued cycles older than the plan's
// days kept, for all six models (GFS kept whole with keep_gfs, and never below the oldest run it
// holds), and deletes everything of the models a settings change took out of the plan. Both run on
// the fetch loop's thread with its own catalogue connection, and never fail as a whole: a model's
// failure is logged and the next model taken.

#include "api/fetching/context.h"
#include "fetch/catalogue.h"
#include "fetch/services.h"

namespace orvane::api::fetching {

// Nothing when keep_days is 0.
void retire_runs(const FetchContext& context, fetch::Catalogue& catalogue, const fetch::FetchLoopPlan& plan);

// Drains the plan's retired models; for each (GFS never, nor one planned again): its cached runs,
// its catalogued cycles and archive files, its emptied archive folders, and its fetch status entry.
void delete_unfetched_models(const FetchContext& context, fetch::Catalogue& catalogue);

}  // namespace orvane::api::fetching
