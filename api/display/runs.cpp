/*
 * Finds the one loaded run that a display request needs. select_model_run parses the two texts,
 * takes a GFS run straight from the shared store and sends other models to read_other_model_run,
 * which settles the cycle, tries OtherRuns, then loads from the archive and inserts the result for
 * later requests. OtherRuns keeps its entries in order of use, oldest first, and both the lookup
 * and the eviction rely on that order. The small helpers at the end turn an absent run, grid or
 * lead into an API error.
 */
#include "api/display/runs.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/display/handlers.h"
#include "api/wind_choice.h"
#include "core/log.h"
#include "core/number.h"

namespace orvane::api::display {

wind::RunHandle OtherRuns::get(std::string_view model, core::Instant cycle) {
    auto entries = entries_.lock();
    auto it = std::find_if(entries->begin(), entries->end(),
                           [&](const Entry& e) { return e.run->model() == model && e.run->cycle() == cycle; });
    if (it == entries->end()) return nullptr;
    // The handle is moved out before its slot is erased, and the entry goes back at the end with a
    // fresh time. This keeps the vector ordered from least to most recently used, which insert
    // needs when it evicts from the front.
    Entry entry{std::move(it->run), now()};
    entries->erase(it);
    entries->push_back(std::move(entry));
    return entries->back().run;
}

// Takes the vector instead of locking, because insert calls it while already holding the lock.
// Ages are cut to whole seconds, so an entry idle for 1799.9 s counts as 1799 and stays, while one
// at 1800 s goes.
void OtherRuns::drop_idle(std::vector<Entry>& entries) const {
    const auto t = now();
    std::erase_if(entries, [&](const Entry& e) {
        return std::chrono::duration_cast<std::chrono::seconds>(t - e.since) >= kIdle;
    });
}

// The handle must not be null, since its model and cycle are read to find the entry it replaces.
void OtherRuns::insert(wind::RunHandle run) {
    auto entries = entries_.lock();
    std::erase_if(*entries,
                  [&](const Entry& e) { return e.run->model() == run->model() && e.run->cycle() == run->cycle(); });
    entries->push_back({std::move(run), now()});
    // The new entry has just been stamped and sits last, so the idle pass leaves it and trimming
    // from the front removes older runs first.
    drop_idle(*entries);
    while (entries->size() > kKept) entries->erase(entries->begin());
}

void OtherRuns::forget_idle() { drop_idle(*entries_.lock()); }

// Drops a held run once the catalogue can offer more than it contains, so that the next request
// loads it again. With 40 leads held and complete_leads at 41 it goes; with equal counts it goes
// only if pressure has become available and the run lacks it.
void OtherRuns::forget_stale(std::string_view model, core::Instant cycle, size_t complete_leads, bool has_pressure) {
    auto entries = entries_.lock();
    std::erase_if(*entries, [&](const Entry& e) {
        return e.run->model() == model && e.run->cycle() == cycle &&
               (e.run->leads().size() < complete_leads || (has_pressure && !e.run->has_msl()));
    });
}

// The comparison is strict: a held run of the given cycle itself stays.
void OtherRuns::forget_before(std::string_view model, core::Instant cycle) {
    auto entries = entries_.lock();
    std::erase_if(*entries, [&](const Entry& e) { return e.run->model() == model && e.run->cycle() < cycle; });
}

void OtherRuns::clear() { entries_.lock()->clear(); }

// Returns copies of the handles, so a caller can go on using the runs after the lock is released,
// even if they are evicted meanwhile.
std::vector<wind::RunHandle> OtherRuns::held() {
    auto entries = entries_.lock();
    std::vector<wind::RunHandle> out;
    for (const auto& e : *entries) out.push_back(e.run);
    return out;
}

ApiResult<std::optional<core::Instant>> newest_complete_cycle(Sources& sources, const fetch::Model& model) {
    auto catalogue = sources.catalogue().lock();
    auto listed = wind::list_catalogued_cycles(*catalogue, model);
    if (!listed) return std::unexpected(ApiError::internal(listed.error()));
    const auto complete = wind::complete_cycles(model, *listed);
    if (complete.empty()) return std::nullopt;
    for (auto it = complete.rbegin(); it != complete.rend(); ++it) {
        const auto& [cycle, leads] = *it;
        // The remainder is folded twice so that times before 1970 also give an hour from 0 to 23:
        // -3600 s becomes 82800 s, hour 23.
        const auto hour = static_cast<uint32_t>(((cycle.unix_seconds() % 86400) + 86400) % 86400 / 3600);
        const auto planned = model.leads(hour);
        // A plan ending at lead 120 gives a threshold of 48, one ending at 36 gives 36, and an
        // empty plan gives 0, which any cycle with a lead meets.
        const uint32_t threshold = planned.empty() ? 0 : std::min<uint32_t>(planned.back(), 48);
        if (!leads.empty() && leads.back() >= threshold) return cycle;
    }
    // No cycle reaches far enough, so the last one in the list is shown despite its short range.
    return complete.back().first;
}

ApiResult<wind::RunHandle> read_other_model_run(const RunSelection& selection, const fetch::Model& model,
                                                std::optional<core::Instant> cycle) {
    if (!cycle) {
        auto newest = newest_complete_cycle(selection.sources, model);
        if (!newest) return std::unexpected(std::move(newest.error()));
        if (!*newest)
            return std::unexpected(ApiError::unavailable(fmt::format(
                "no run of {} in the archive (zel-api --fetch, or zel-fetch latest --model {})", model.label, model.id)));
        cycle = **newest;
    }
    if (auto held = selection.others.get(model.id, *cycle)) return held;
    // The lambda limits the catalogue lock to the file lookup; it is released before the slow
    // decode below.
    auto files = [&] {
        auto catalogue = selection.sources.catalogue().lock();
        return wind::catalogued_run_files(selection.sources.archive_dir(), *catalogue, model, *cycle,
                                          selection.load.dropped);
    }();
    if (!files) return std::unexpected(ApiError::not_found(files.error().to_string()));
    const auto start = std::chrono::steady_clock::now();
    // Placeholder error that gives the variable a value outside the try block; the load overwrites
    // it.
    core::Result<wind::Run> loaded = core::fail("reading the run: not run");
    try {
        loaded = wind::load_run_from_files(*files, selection.load);
    } catch (const std::exception& e) {
        // An exception from the decoder becomes a 500 answer here instead of unwinding into the
        // caller.
        return std::unexpected(ApiError{fmt::format("reading the run: {}", e.what()), 500});
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!loaded) return std::unexpected(ApiError::internal(loaded.error()));
    auto run = std::make_shared<const wind::Run>(std::move(*loaded));
    LOG_INFO(kModelsTarget, "read a run of another model than GFS", {"model", model.id},
             {"cycle", core::format_cycle(*cycle)}, {"secs", core::format_fixed(secs, 2)});
    // No lock is held between the lookup and this insert, so two threads that both missed may each
    // load the run. The later insert replaces the earlier entry, and each thread still returns its
    // own handle.
    selection.others.insert(run);
    return run;
}

ApiResult<wind::RunHandle> run_or_unavailable(wind::RunHandle run) {
    if (!run) return std::unexpected(ApiError::unavailable("no run is loaded"));
    return run;
}

ApiResult<wind::RunHandle> select_model_run(const RunSelection& selection, std::optional<std::string_view> model_text,
                                            std::optional<std::string_view> cycle_text) {
    auto model = parse_model_id(model_text);
    if (!model) return std::unexpected(std::move(model.error()));
    auto parsed = parse_cycle_param(cycle_text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    const std::optional<core::Instant> cycle = *parsed;
    if ((*model)->id != fetch::GFS.id) return read_other_model_run(selection, **model, cycle);
    wind::RunHandle run;
    {
        auto store = selection.sources.runs().read();
        run = cycle ? store->get(*cycle) : store->latest_long();
    }
    // A named cycle that is absent gives 404, whereas an empty store with no cycle named falls
    // through to the 503 below.
    if (cycle && !run)
        return std::unexpected(ApiError::not_found(fmt::format("cycle {} is not loaded", core::format_cycle(*cycle))));
    return run_or_unavailable(std::move(run));
}

ApiResult<std::vector<float>> require_msl_grid(std::optional<std::vector<float>> grid) {
    if (!grid) return std::unexpected(ApiError::not_found("this run has no mean sea level pressure"));
    return std::move(*grid);
}

ApiResult<size_t> require_lead(const wind::Run& run, uint32_t lead) {
    auto [found, index] = run.lead_index(lead);
    if (!found)
        return std::unexpected(ApiError::not_found(
            fmt::format("lead {} h is not in the run (leads [{}])", lead, fmt::join(run.leads(), ", "))));
    return index;
}

ApiResult<wind::RunHandle> read_other_run(Sources& sources, DisplayState& state, const wind::LoadOptions& load,
                                          const fetch::Model& model, std::optional<core::Instant> cycle) {
    return read_other_model_run(RunSelection{sources, state.others, load}, model, cycle);
}

}  // namespace orvane::api::display
