// GET /api/downloads: one overview for the page's downloads dialog: for every weather model whether
// it is fetched, what its fetch is doing, what the catalogue holds of it on disk and which GFS runs are
// in memory; the land index and the coast tiles with their source; the fetch plan's keeping rules.

#include "api/status/handlers.h"

#include <algorithm>
#include <system_error>

#include "core/json/writer.h"
#include "fetch/http.h"
#include "fetch/on_disk.h"

namespace orvane::api::status {

namespace {

// The coast tile archives: "osm" is coast.pmtiles, "gshhg" coast-gshhg.pmtiles, each "disk" when the
// data directory's folder "map" holds it now, else "storage" when the file host relays it, else null.
constexpr std::pair<std::string_view, std::string_view> kCoastFiles[] = {
    {"osm", "coast.pmtiles"}, {"gshhg", "coast-gshhg.pmtiles"}};

bool listed(std::span<const fetch::Model* const> models, std::string_view id) {
    return std::any_of(models.begin(), models.end(), [&](const fetch::Model* m) { return m->id == id; });
}

template <class T>
void write_or_null(core::json::Writer& w, const std::optional<T>& v) {
    if (v) wire::write_json(w, *v);
    else w.null();
}

}  // namespace

Answer get_downloads(Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand,
                     core::Instant now) {
    ApiResult<std::vector<fetch::CatalogueFile>> files = or_internal(sources.catalogue().lock()->files());
    if (!files) return std::unexpected(files.error());
    // What the rows claim is counted as far as their files are there: an archive removed under the
    // running program is not reported as held on disk. The disk is asked once the lock is let go.
    const std::vector<fetch::CatalogueSummary> on_disk = fetch::summary_on_disk(sources.data_dir(), *files);
    FetchLoopPlan plan = sources.plan();
    fetching::FetchStatusMap entries = status.copy();
    std::vector<core::Instant> in_memory;
    wind::WindStore held = sources.runs_snapshot();
    for (const auto& run : held.runs()) in_memory.push_back(run->cycle());
    std::optional<wire::Download> busy = on_demand ? on_demand->status() : std::nullopt;

    std::string body;
    core::json::Writer w(body);
    w.begin_object()
        .member("now", now)
        .member("fetching", sources.fetch_switch())
        .member("keepDays", plan.keep_days)
        .member("keepGfs", plan.keep_gfs)
        .member("displayOnDemand", on_demand != nullptr)
        .key("models")
        .begin_array();
    for (const fetch::Model* model : fetch::MODELS) {
        std::string_view id = model->id;
        w.begin_object()
            .member("id", id)
            .member("fetched", listed(plan.models, id))
            .member("retiring", listed(plan.retired_models, id))
            .key("status");
        auto entry = entries.find(id);
        write_or_null(w, entry != entries.end() ? std::optional(entry->second) : std::nullopt);
        w.key("onDemand");
        write_or_null(w, busy && busy->model == id ? busy : std::nullopt);
        w.key("disk");
        auto row = std::find_if(on_disk.begin(), on_disk.end(), [&](const auto& s) { return s.model == id; });
        if (row == on_disk.end()) w.null();
        else
            w.begin_object()
                .member("cycles", row->cycles)
                .member("bytes", static_cast<uint64_t>(std::max<int64_t>(row->bytes, 0)))
                .member("oldest", row->oldest)
                .member("newest", row->newest)
                .end_object();
        w.key("inMemory").begin_array();
        if (model == &fetch::GFS)
            for (core::Instant cycle : in_memory) w.value(cycle);
        w.end_array().end_object();
    }
    w.end_array();

    w.key("land").begin_object().member("source", sources.land_name()).member("pending", land_pending(sources)).key("status");
    auto land = entries.find(kLandEntry);
    write_or_null(w, land != entries.end() ? std::optional(land->second) : std::nullopt);
    w.end_object();

    w.key("coast").begin_object();
    for (const auto& [key, file] : kCoastFiles) {
        std::error_code ec;
        bool on_disk = std::filesystem::exists(sources.data_dir() / "map" / file, ec);
        if (on_disk) w.member(key, "disk");
        else if (sources.files_url()) w.member(key, "storage");
        else w.key(key).null();
    }
    w.end_object();
    // Any site may read this answer: the host's address goes without a user or password it carries.
    std::optional<std::string> storage;
    if (sources.files_url()) storage = fetch::without_credentials(*sources.files_url());
    w.member("storage", storage).end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status
