// POST /api/reload: the GFS runs read from the catalogue again, the manual way to pick up runs that
// another process put there. No body is read.

#include "api/status/handlers.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/writer.h"
#include "core/log.h"
#include "fetch/on_disk.h"

namespace orvane::api::status {

namespace {

// The files of one cycle that the archive lost.
struct GoneCycle {
    core::Instant cycle;
    std::vector<fetch::CatalogueFile> files;
    std::vector<uint32_t> catalogued;  // the leads of the cycle's rows, ascending
    bool held = false;                 // a run of the cycle is in memory
};

// What the archive lost of the runs held or due: the reload says so rather than that all is well.
struct Gone {
    core::Error error;
    // Their rows could not be taken out (the error says why): the reload went no further.
    bool stopped = false;
};

struct Reloaded {
    size_t loaded = 0;
    std::optional<Gone> gone;
};

// Leads in spans of the cycle's catalogued leads: "0-2, 5, 9-384" (leads next to each other among
// those of the cycle written by the span's ends).
std::string lead_spans(std::span<const uint32_t> catalogued, std::span<const uint32_t> leads) {
    auto next_of = [&](uint32_t lead) -> std::optional<uint32_t> {
        auto at = std::upper_bound(catalogued.begin(), catalogued.end(), lead);
        if (at == catalogued.end()) return std::nullopt;
        return *at;
    };
    std::vector<std::string> spans;
    for (size_t i = 0; i < leads.size();) {
        size_t j = i;
        while (j + 1 < leads.size() && next_of(leads[j]) == leads[j + 1]) ++j;
        spans.push_back(j == i ? fmt::format("{}", leads[i]) : fmt::format("{}-{}", leads[i], leads[j]));
        i = j + 1;
    }
    return fmt::format("{}", fmt::join(spans, ", "));
}

// "9 files of gfs 2025-03-01T06Z (3 leads: 0-2; its run is still in memory)", "1 file of gfs
// 2025-03-01T06Z (lead 5)"
std::string lost_text(const GoneCycle& gone) {
    std::vector<uint32_t> leads;
    for (const auto& f : gone.files) leads.push_back(f.lead_h);
    std::sort(leads.begin(), leads.end());
    leads.erase(std::unique(leads.begin(), leads.end()), leads.end());
    const std::string which = leads.size() == 1 ? fmt::format("lead {}", leads.front())
                                                : fmt::format("{} leads: {}", leads.size(), lead_spans(gone.catalogued, leads));
    return fmt::format("{} file{} of {} {} ({}{})", gone.files.size(), gone.files.size() == 1 ? "" : "s", fetch::GFS.id,
                       core::format_cycle(gone.cycle), which, gone.held ? "; its run is still in memory" : "");
}

// The GFS cycles whose files a reload looks at: those of the runs held and the newest complete ones
// it may load, oldest first.
core::Result<std::vector<core::Instant>> cycles_due(fetch::Catalogue& catalogue, const wind::WindStore& store,
                                                    size_t count) {
    ORVANE_TRY(auto catalogued, wind::list_catalogued_cycles(catalogue, fetch::GFS));
    auto complete = wind::complete_cycles(fetch::GFS, catalogued);
    std::vector<core::Instant> out;
    for (const auto& run : store.runs()) out.push_back(run->cycle());
    for (auto it = complete.rbegin(); it != complete.rend() && count > 0; ++it, --count) out.push_back(it->first);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Takes out of the catalogue the rows of the due cycles whose files are gone from the archive, so
// that the loads below do not count them and the fetch loop fetches them again.
core::Result<std::optional<Gone>> forget_gone(Sources& sources, fetch::Catalogue& catalogue,
                                              const wind::WindStore& store, size_t count) {
    ORVANE_TRY(std::vector<core::Instant> due, cycles_due(catalogue, store, count));
    std::vector<GoneCycle> lost;
    for (core::Instant cycle : due) {
        ORVANE_TRY(auto files, fetch::gone_messages(sources.archive_dir(), catalogue, fetch::GFS.id,
                                                    fetch::GFS.products.front(), cycle));
        if (files.empty()) continue;
        ORVANE_TRY(auto leads, catalogue.leads_of_cycle(fetch::GFS.id, fetch::GFS.products.front(), cycle));
        GoneCycle& g = lost.emplace_back(GoneCycle{cycle, std::move(files), {}, store.get(cycle) != nullptr});
        for (const auto& [lead, variables] : leads) g.catalogued.push_back(lead);
    }
    if (lost.empty()) return std::optional<Gone>{};
    std::vector<std::string> parts;
    for (const auto& g : lost) parts.push_back(lost_text(g));
    const std::string what = fmt::format("the archive lost {}", fmt::join(parts, " and "));
    for (const auto& g : lost)
        for (const auto& f : g.files)
            if (auto s = catalogue.delete_message(f.model, f.product, f.cycle, f.lead_h, f.variable, f.level); !s)
                return std::optional(Gone{std::move(s).error().context("taking them out of the catalogue").context(what),
                                          true});
    return std::optional(Gone{core::Error(fmt::format("{}: taken out of the catalogue{}", what,
                                                      sources.fetch_switch() ? ", to be fetched again" : "")),
                              false});
}

core::Result<Reloaded> reload_task(Sources& sources, const wind::LoadOptions& load) {
    try {
        return sources.with_catalogue_and_runs([&](fetch::Catalogue& catalogue,
                                                   wind::WindStore& store) -> core::Result<Reloaded> {
            size_t count = static_cast<size_t>(sources.run_count());
            Reloaded out;
            ORVANE_TRY(out.gone, forget_gone(sources, catalogue, store, count));
            if (out.gone && out.gone->stopped) return out;
            ORVANE_TRY(out.loaded, store.load_from_catalogue(sources.archive_dir(), catalogue, count, load));
            while (store.runs().size() > count) store.remove(store.runs().front()->cycle());
            return out;
        });
    } catch (const std::exception& e) {
        return core::fail(core::Error(e.what()).context("reload task"));
    } catch (...) {
        return core::fail(core::Error("the task failed").context("reload task"));
    }
}

// The archive lost files: the log keeps it and the fetch status says what until they are fetched
// again; once their rows are out, a waiting fetch loop starts its round now rather than at its next.
void tell_gone(Sources& sources, fetching::FetchStatus& status, const Gone& gone) {
    LOG_WARN(kApiTarget, gone.error.to_string());
    status.set_error(fetch::GFS.id, gone.error);
    if (!gone.stopped) sources.plan_changed().notify();
}

}  // namespace

Answer post_reload(Sources& sources, fetching::FetchStatus& status, fetching::OtherRunsCache* others,
                   const wind::LoadOptions& load) {
    auto reloaded = reload_task(sources, load);
    if (!reloaded) return std::unexpected(ApiError::internal(reloaded.error()));
    if (reloaded->gone) tell_gone(sources, status, *reloaded->gone);
    if (reloaded->gone && reloaded->gone->stopped) return std::unexpected(ApiError::internal(reloaded->gone->error));
    if (others) others->clear();
    // The runs in memory still serve; the answer says what went missing under them.
    if (reloaded->gone) return std::unexpected(ApiError::internal(reloaded->gone->error));
    wind::WindStore held = sources.runs_snapshot();
    std::string body;
    core::json::Writer w(body);
    w.begin_object().member("loaded", static_cast<uint64_t>(reloaded->loaded)).key("cycles").begin_array();
    for (const auto& run : held.runs()) w.value(run->cycle());
    w.end_array().end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status
