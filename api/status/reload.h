#pragma once
// POST /api/reload: the GFS runs read from the catalogue again, the manual way to pick up runs that
// another process put there. No body is read.

#include "api/error.h"
#include "api/fetching/context.h"
#include "api/sources.h"
#include "wind/loading.h"

namespace orvane::api::status {

// Run on the blocking pool: it decodes GRIB files. The reload task holds "catalogue lock" and then
// "runs lock" for writing for the whole load (every reader of the runs waits meanwhile), loads the
// newest complete cycles not yet held up to run_count and drops the oldest held runs down to it.
// A failure answers 500 with its causes, an exception escaping the task "reload task: {what}"; runs
// inserted before a failure stay. On success the other models' cached runs are dropped (`others`,
// when there is a cache) and the answer is {"loaded": runs read now, "cycles": the held cycles, oldest
// first}.
Answer post_reload(Sources& sources, fetching::OtherRunsCache* others, const wind::LoadOptions& load);

}  // namespace orvane::api::status
