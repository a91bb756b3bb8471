#pragma once
// GET /api/downloads: one overview for the page's downloads dialog: for every weather model whether
// it is fetched, what its fetch is doing, what the catalogue holds of it on disk and which GFS runs are
// in memory; the land index and the coast tiles with their source; the fetch plan's keeping rules.

#include "api/error.h"
#include "api/fetching/ondemand.h"
#include "api/fetching/status.h"
#include "api/sources.h"

namespace orvane::api::status {

// The coast tile archives: "osm" is coast.pmtiles, "gshhg" coast-gshhg.pmtiles, each "disk" when the
// data directory's folder "map" holds it now, else "storage" when the file host relays it, else null.
inline constexpr std::pair<std::string_view, std::string_view> kCoastFiles[] = {
    {"osm", "coast.pmtiles"}, {"gshhg", "coast-gshhg.pmtiles"}};

// {"now", "fetching", "keepDays", "keepGfs", "displayOnDemand", "models": [per model of the registry,
// in its order: "id", "fetched", "retiring", "status", "onDemand", "disk", "inMemory"], "land":
// {"source", "pending", "status"}, "coast": {"osm", "gshhg"}, "storage"}. Each lock is taken alone for
// a copy (catalogue, plan, fetch status, runs, on-demand, land); only the catalogue's summary can
// fail (500).
Answer get_downloads(Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand,
                     core::Instant now);

}  // namespace orvane::api::status
