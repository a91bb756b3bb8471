#pragma once
// The status endpoints: whether the API is up, what the background downloads are doing, the manual
// reload of the GFS runs, the downloads dialog's overview, the coast tiles relay and the lab's
// plug-ins. The weather display's own readouts (GET /api/wind, /api/runs, /api/frames) are the
// display group's.
//
// GET /api/health (health.cpp), GET /api/fetch (fetch.cpp), POST /api/reload (reload.cpp),
// GET /api/downloads (downloads.cpp), GET /tiles/{name} (tiles.cpp), GET /api/lab and
// GET /api/lab/{name}/{*path} (lab.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.h"
#include "api/fetching/context.h"
#include "api/fetching/ondemand.h"
#include "api/fetching/status.h"
#include "api/sources.h"
#include "core/time.h"
#include "http/message.h"
#include "http/router.h"
#include "wind/loading.h"

namespace orvane::api::status {

// The API's own version, not the application's.
inline constexpr std::string_view kApiVersion = "0.1.0";

// GET /api/health: {"status":"ok","version":"0.1.0","land":<the land index's source text, or null>}.
// Cannot fail.
Answer get_health(const Sources& sources);

// A land index is due from the file host: an address is set, the resolution is the one it offers,
// and none is loaded yet ("land lock" is taken only when the first two hold).
bool land_pending(const Sources& sources);

// GET /api/fetch, polled by the page: {"passes": [Download...], "errors": [{"model", "error"}...],
// "land": text or null, "landPending"}. The parts are read one after another ("fetch status" twice,
// "land lock" up to twice), so they are not one moment's picture. Cannot fail.
Answer get_fetch(const Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand);

// POST /api/reload: the GFS runs read from the catalogue again, the manual way to pick up runs that
// another process put there. No body is read.
// Run on the blocking pool: it decodes GRIB files. The reload task holds "catalogue lock" and then
// "runs lock" for writing for the whole load (every reader of the runs waits meanwhile), loads the
// newest complete cycles not yet held up to run_count and drops the oldest held runs down to it.
// A failure answers 500 with its causes, an exception escaping the task "reload task: {what}"; runs
// inserted before a failure stay. On success the other models' cached runs are dropped (`others`,
// when there is a cache) and the answer is {"loaded": runs read now, "cycles": the held cycles, oldest
// first}.
// First the files of the cycles of the held runs and of the newest complete ones are looked for on
// disk: the rows of those gone from the archive are taken out of the catalogue (so that the fetch
// loop, woken, fetches them again), and the reload, having loaded what remains, answers 500 with
// what was lost ("the archive lost 9 files of gfs 2025-03-01T06Z (3 leads: 0-2; its run is still in
// memory): taken out of the catalogue, to be fetched again"), which GFS's fetch status entry shows
// too. The runs in memory stay and still serve. When the rows cannot be taken out the reload stops
// there, with what was lost and why they could not be.
Answer post_reload(Sources& sources, fetching::FetchStatus& status, fetching::OtherRunsCache* others,
                   const wind::LoadOptions& load);

// GET /api/downloads: one overview for the page's downloads dialog: {"now", "fetching", "keepDays",
// "keepGfs", "displayOnDemand", "models": [per model of the registry, in its order: "id", "fetched",
// "retiring", "status", "onDemand", "disk", "inMemory"], "land": {"source", "pending", "status"},
// "coast": {"osm", "gshhg"}, "storage"}. Each lock is taken alone for a copy (catalogue, plan, fetch
// status, runs, on-demand, land); only reading the catalogue can fail (500). A model's "disk" counts
// the catalogued files that are there now (looked at once the catalogue's lock is let go), as they
// are: none when none is.
Answer get_downloads(Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand,
                     core::Instant now);

// GET /tiles/{name}: the coast tile archives relayed from the file host's folder "map/".
// Run on the blocking pool: it waits for the host. In the order of its checks: 404 with an empty body
// for another name or without a file host address (no request is sent); 500 in plain text when no
// HTTP client can be built; 502 in plain text "asking {url}: {cause}" or "reading {url}: {cause}"
// when the host cannot be reached or its body fails at once, with the warning "the coast tiles from
// {files_url}: {error}" under "zel_api::files" (both addresses without a user or password);
// otherwise the host's status, Accept-Ranges "bytes", Content-Type "application/octet-stream"
// whatever the host said, its Content-Range, ETag and Last-Modified (each only when sent in visible
// ASCII), X-Content-Type-Options "nosniff" and Content-Security-Policy "sandbox", and its body. The
// request's Range goes along only when it is visible ASCII (tab allowed).
http::Response get_tile(const std::optional<std::string>& files_url, const http::Request& request);

// GET /api/lab: {"host":1,"plugins":[...]}, run on the blocking pool; a scan that throws lists none.
Answer get_lab_plugins(const std::optional<std::filesystem::path>& lab_dir);

// GET /api/lab/{name}/{*path}: the file with its content type, Cache-Control "no-cache" and
// X-Content-Type-Options "nosniff", as a plain GET (the caller's validators and ranges are not passed
// on). 404 with an empty body without a lab directory, for a name or path the rules refuse (checked
// on the decoded parameters), a file whose real path, links followed, leads out of the lab folder, a
// missing file or a path through a file, a name too long or a loop of links; 500 in plain text
// "opening the lab file {name}/{path}: {os text}" for any other failure to open it (no absolute
// path: any web page may ask). A plug-in need not be usable to have its files served.
http::Response get_lab_file(const std::optional<std::filesystem::path>& lab_dir, const http::Request& request);

// The two lab routes over the lab directory, inside the CORS and tracing layers but not compressed.
void lab_routes(http::Router& router, const std::optional<std::filesystem::path>& lab_dir);

}  // namespace orvane::api::status
