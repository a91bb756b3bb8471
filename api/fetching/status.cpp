/*
 * Holds the state of the weather and land downloads in one map behind one mutex. The setters that
 * return nothing change an entry through with_entry, apart from remove; the two plan setters take
 * the lock in a checked way and can return an error. A download record is set when a pass starts,
 * replaced whole by each progress report, and cleared when the pass ends, the model is disabled,
 * or the land work finishes or fails. Readers get copies, so nothing they hold points into the map
 * once the lock is gone.
 */
#include "api/fetching/status.h"

#include <cmath>
#include <limits>

#include "core/json/writer.h"

namespace orvane::api::fetching {

// The view returned refers to the registry's or a constant's text, not to the argument, so it
// stays valid after the caller's string is gone.
std::optional<std::string_view> static_name(std::string_view name) {
    for (const fetch::Model* m : fetch::MODELS)
        if (m->id == name) return m->id;
    for (std::string_view s : {kLandEntry, kWhatWind, kWhatDisplay, kWhatLoad, kWhatLand})
        if (s == name) return s;
    return std::nullopt;
}

namespace {

// An unknown name becomes empty text, so that a record does not keep a view into memory owned by
// the caller.
std::string_view static_or_empty(std::string_view name) { return static_name(name).value_or(std::string_view{}); }

// The land index belongs to no forecast cycle, so the cycle and both hour fields stay empty. A
// total of 0 stands for a size not known.
Download land_record(std::string_view what, uint64_t done, uint64_t total, uint64_t bytes, core::Instant since) {
    return Download{.model = kLandEntry, .cycle = std::nullopt, .what = what, .done = done, .total = total,
                    .bytes = bytes, .since = since, .hours = std::nullopt, .to_hours = std::nullopt};
}

}  // namespace

uint64_t land_megabytes(uint64_t bytes) {
    // Rounds to the nearest whole megabyte: 1,499,999 bytes give 1 and 1,500,000 give 2.
    double mb = std::round(static_cast<double>(bytes) / 1e6);
    // 2^64 as a double: anything at or above it saturates.
    if (mb >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(mb);
}

// The caller must hold the lock, and may use the reference only as long as it does. The map's
// transparent comparison lets the lookup work on the view; a string is built only when an entry is
// added.
ModelFetchState& FetchStatus::entry(FetchStatusMap& entries, std::string_view name) {
    auto it = entries.find(name);
    if (it == entries.end()) it = entries.emplace(std::string(name), ModelFetchState{}).first;
    return it->second;
}

void FetchStatus::set_last_check(std::string_view name, core::Instant time) {
    with_entry(name, [&](ModelFetchState& e) { e.last_check = time; });
}

void FetchStatus::begin_cycle(std::string_view name, core::Instant cycle) {
    with_entry(name, [&](ModelFetchState& e) {
        // Beginning the same cycle again keeps its counts, so a repeated pass over a partly
        // fetched cycle does not fall back to zero.
        if (e.cycle == cycle) return;
        e.cycle = cycle;
        e.leads = 0;
        e.complete = false;
    });
}

void FetchStatus::cycle_progress(std::string_view name, core::Instant cycle, uint64_t leads, uint64_t expected,
                                 bool complete) {
    with_entry(name, [&](ModelFetchState& e) {
        // Takes the cycle as given, without the comparison begin_cycle makes, because all counts
        // that go with it are set in the same step.
        e.cycle = cycle;
        e.leads = leads;
        e.expected = expected;
        e.complete = complete;
        e.last_error.reset();
    });
}

void FetchStatus::display_progress(std::string_view name, uint64_t count) {
    with_entry(name, [&](ModelFetchState& e) { e.display_leads = count; });
}

void FetchStatus::pass_started(const fetch::Model& model, core::Instant cycle, std::string_view what, uint64_t total,
                               core::Instant since, std::optional<uint32_t> hours, std::optional<uint32_t> to_hours) {
    // The record is built before the lock is taken. The model's id comes from the model itself,
    // while the text for what is fetched is first exchanged for its constant.
    Download d{.model = model.id, .cycle = cycle, .what = static_or_empty(what), .done = 0, .total = total,
               .bytes = 0, .since = since, .hours = hours, .to_hours = to_hours};
    with_entry(model.id, [&](ModelFetchState& e) { e.pass = d; });
}

void FetchStatus::progress(std::string_view name, const fetch::DownloadProgress& p) {
    Download d{.model = static_or_empty(p.model), .cycle = p.cycle, .what = static_or_empty(p.what), .done = p.done,
               .total = p.total, .bytes = p.bytes, .since = p.since, .hours = p.hours, .to_hours = p.to_hours};
    // The entry is chosen by the name passed in, and the record's model by the report; the two are
    // looked up separately.
    with_entry(name, [&](ModelFetchState& e) { e.pass = d; });
}

void FetchStatus::land_loading(std::string_view name) {
    with_entry(name, [&](ModelFetchState& e) {
        // Changes only the label and leaves the counts as they are. Without a running download no
        // record is made up.
        if (e.pass) e.pass->what = kWhatLoad;
    });
}

void FetchStatus::end_pass(std::string_view name) {
    with_entry(name, [&](ModelFetchState& e) { e.pass.reset(); });
}

void FetchStatus::set_error(std::string_view name, const core::Error& error) {
    // The text is put together outside the lock and then moved in, which keeps the locked part
    // short.
    std::string text = error.to_string();
    with_entry(name, [&](ModelFetchState& e) { e.last_error = std::move(text); });
}

void FetchStatus::set_last_loaded(std::string_view name, core::Instant time) {
    with_entry(name, [&](ModelFetchState& e) { e.last_loaded = time; });
}

void FetchStatus::enable(std::string_view name, uint64_t expected) {
    with_entry(name, [&](ModelFetchState& e) {
        e.enabled = true;
        e.expected = expected;
    });
}

void FetchStatus::disable(std::string_view name) {
    with_entry(name, [&](ModelFetchState& e) {
        e.enabled = false;
        // A disabled model shows no running download, even if its pass has not yet called
        // end_pass.
        e.pass.reset();
    });
}

void FetchStatus::remove(std::string_view name) {
    // Locks directly and not through with_entry, which would first create a missing entry.
    auto entries = entries_.lock();
    if (auto it = entries->find(name); it != entries->end()) entries->erase(it);
}

void FetchStatus::land_load_started(core::Instant since) {
    with_entry(kLandEntry, [&](ModelFetchState& e) {
        e.enabled = true;
        // Nothing is counted while the index is read, so done, total and bytes are all 0.
        e.pass = land_record(kWhatLoad, 0, 0, 0, since);
    });
}

void FetchStatus::land_download_started(core::Instant since) {
    with_entry(kLandEntry, [&](ModelFetchState& e) {
        e.enabled = true;
        e.pass = land_record(kWhatLand, 0, 0, 0, since);
    });
}

void FetchStatus::land_progress(uint64_t bytes, std::optional<uint64_t> total, core::Instant since) {
    // Done and total are in megabytes, while the exact byte count travels beside them: 12,400,000
    // of 50,000,000 bytes show as 12 of 50. A missing total becomes 0.
    Download d = land_record(kWhatLand, land_megabytes(bytes), total ? land_megabytes(*total) : 0, bytes, since);
    with_entry(kLandEntry, [&](ModelFetchState& e) { e.pass = d; });
}

void FetchStatus::land_finished() {
    with_entry(kLandEntry, [&](ModelFetchState& e) {
        // Success clears an earlier error along with the record; land_failed sets the error and
        // clears the record under the same lock, so a reader does not see one without the other.
        e.pass.reset();
        e.last_error.reset();
    });
}

void FetchStatus::land_failed(const core::Error& error) {
    std::string text = error.to_string();
    with_entry(kLandEntry, [&](ModelFetchState& e) {
        e.last_error = std::move(text);
        e.pass.reset();
    });
}

core::Status FetchStatus::model_enabled(std::string_view model, uint32_t expected) {
    // A lock that cannot be had is returned as an error before anything changes. The guard then
    // lives to the end of the function, which keeps the reference below valid.
    ORVANE_TRY(auto entries, entries_.lock_checked());
    ModelFetchState& e = entry(*entries, model);
    e.enabled = true;
    e.expected = expected;
    return {};
}

core::Status FetchStatus::model_disabled(std::string_view model) {
    ORVANE_TRY(auto entries, entries_.lock_checked());
    ModelFetchState& e = entry(*entries, model);
    e.enabled = false;
    e.pass.reset();
    return {};
}

// The temporary guard lasts until the return value has been copied, so the whole map is of one
// moment.
FetchStatusMap FetchStatus::copy() const { return *entries_.lock(); }

std::optional<ModelFetchState> FetchStatus::find(std::string_view name) const {
    auto entries = entries_.lock();
    auto it = entries->find(name);
    if (it == entries->end()) return std::nullopt;
    return it->second;
}

std::vector<Download> FetchStatus::downloads() const {
    std::vector<Download> out;
    // One lock spans the walk, so the records listed belong to the same moment.
    auto entries = entries_.lock();
    for (const auto& [name, e] : *entries)
        if (e.pass) out.push_back(*e.pass);
    return out;
}

std::vector<ModelError> FetchStatus::errors() const {
    std::vector<ModelError> out;
    auto entries = entries_.lock();
    for (const auto& [name, e] : *entries)
        if (e.last_error) out.push_back(ModelError{name, *e.last_error});
    return out;
}

std::string to_json(const Download& download) {
    std::string out;
    core::json::Writer w(out);
    wire::write_json(w, download);
    return out;
}

std::string to_json(const ModelFetchState& state) {
    std::string out;
    core::json::Writer w(out);
    wire::write_json(w, state);
    return out;
}

}  // namespace orvane::api::fetching
