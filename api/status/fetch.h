#pragma once
// GET /api/fetch: what the background downloads are doing now, polled by the page: the running
// passes, the entries whose last download failed, and the land index's state.

#include "api/error.h"
#include "api/fetching/ondemand.h"
#include "api/fetching/status.h"
#include "api/sources.h"

namespace orvane::api::status {

// A land index is due from the file host: an address is set, the resolution is the one it offers,
// and none is loaded yet ("land lock" is taken only when the first two hold).
bool land_pending(const Sources& sources);

// {"passes": [Download...], "errors": [{"model", "error"}...], "land": text or null, "landPending"}.
// The parts are read one after another ("fetch status" twice, "land lock" up to twice), so they are
// not one moment's picture. Cannot fail.
Answer get_fetch(const Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand);

}  // namespace orvane::api::status
