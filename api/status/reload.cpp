// POST /api/reload: the GFS runs read from the catalogue again, the manual way to pick up runs that
// another process put there. No body is read.

#include "api/status/handlers.h"

#include <exception>

#include "core/json/writer.h"

namespace orvane::api::status {

namespace {

core::Result<size_t> reload_task(Sources& sources, const wind::LoadOptions& load) {
    try {
        return sources.with_catalogue_and_runs([&](fetch::Catalogue& catalogue,
                                                   wind::WindStore& store) -> core::Result<size_t> {
            size_t count = static_cast<size_t>(sources.run_count());
            ORVANE_TRY(size_t loaded, store.load_from_catalogue(sources.archive_dir(), catalogue, count, load));
            while (store.runs().size() > count) store.remove(store.runs().front()->cycle());
            return loaded;
        });
    } catch (const std::exception& e) {
        return core::fail(core::Error(e.what()).context("reload task"));
    } catch (...) {
        return core::fail(core::Error("the task failed").context("reload task"));
    }
}

}  // namespace

Answer post_reload(Sources& sources, fetching::OtherRunsCache* others, const wind::LoadOptions& load) {
    auto loaded = reload_task(sources, load);
    if (!loaded) return std::unexpected(ApiError::internal(loaded.error()));
    if (others) others->clear();
    wind::WindStore held = sources.runs_snapshot();
    std::string body;
    core::json::Writer w(body);
    w.begin_object().member("loaded", static_cast<uint64_t>(*loaded)).key("cycles").begin_array();
    for (const auto& run : held.runs()) w.value(run->cycle());
    w.end_array().end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status
