#include "api/routes.h"

#include <fmt/format.h>

#include "api/error.h"
#include "api/status/health.h"
#include "core/log.h"
#include "http/static_files.h"

namespace orvane::api {

namespace {

using http::RouteOptions;
using State = std::shared_ptr<ApiState>;

// One endpoint group: its routes, in the table's order, each handler holding the state alive.
// A group that joins is one function here and one line in kGroups.
void status_routes(http::Router& r, const State& state) {
    r.get("/api/health", handler([s = ApiState::sources_of(state)](http::Request&) { return status::get_health(*s); }),
          RouteOptions::api());
}

using Group = void (*)(http::Router&, const State&);
constexpr Group kGroups[] = {status_routes};

// The coast tile archives kept in data_dir/map are served from disk; the others are relayed. A file
// that appears later is picked up the next time the router is built.
void local_tiles(http::Router& r, const State& state) {
    for (const char* name : {"coast.pmtiles", "coast-gshhg.pmtiles"}) {
        auto file = state->sources.data_dir() / "map" / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) r.get(fmt::format("/tiles/{}", name), http::serve_file(file));
    }
}

}  // namespace

core::Result<http::Router> build_router(const State& state, const std::optional<std::filesystem::path>& web_dir) {
    http::Router router;
    for (Group group : kGroups) group(router, state);
    local_tiles(router, state);
    if (web_dir) {
        ORVANE_TRY(http::Handler page, http::page_files(*web_dir));
        LOG_INFO(kApiTarget, fmt::format("serving the web app from {}", web_dir->string()));
        router.fallback(std::move(page));
    }
    return router;
}

}  // namespace orvane::api
