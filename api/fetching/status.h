#pragma once
// The fetch status: what the system knows at any moment about its weather downloads, one entry per
// model of the fetch plan and one, "land", for the land index: the cycle worked on, how far it has
// come, when it last looked and loaded, its last error, whether GFS is publishing, and the download
// running for it now. One object of the API state behind the mutex "fetch status"; the fetch loop,
// the land download and the plan settings write it through the setters below, the status endpoints
// read it. Every setter finds its entry, making it with the defaults when absent, changes its fields
// and lets the lock go; none waits or takes another lock meanwhile.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/land.h"
#include "api/plan_settings.h"
#include "api/wire/status.h"
#include "core/error.h"
#include "core/lock.h"
#include "core/time.h"
#include "fetch/model.h"
#include "fetch/services.h"

namespace orvane::api::fetching {

using Download = wire::Download;
using ModelFetchState = wire::ModelFetchState;

// What a download fetches (its `what`).
inline constexpr std::string_view kWhatWind = "wind";        // a cycle's wind and pressure
inline constexpr std::string_view kWhatDisplay = "display";  // the fields for display
inline constexpr std::string_view kWhatLoad = "load";        // a GFS run or the land index being read
inline constexpr std::string_view kWhatLand = "land";        // the land index file

// The static text of an entry or download name: the registry's model id for a model's id, "land",
// or one of the `what` texts; none for any other text.
std::optional<std::string_view> static_name(std::string_view name);

// Entries by name, in ascending byte order of the names.
using FetchStatusMap = std::map<std::string, ModelFetchState, std::less<>>;

// One entry with a last error, for GET /api/fetch's "errors".
struct ModelError {
    std::string model;
    std::string error;
    bool operator==(const ModelError&) const = default;
};

class FetchStatus final : public fetch::FetchStatusSink, public LandStatusSink, public PlanStatusSink {
public:
    static constexpr std::string_view kLockName = "fetch status";

    FetchStatus() : entries_(std::string(kLockName)) {}

    // ---- the fetch loop's setters ----
    void set_last_check(std::string_view name, core::Instant time);
    // A cycle other than the entry's: it becomes the entry's cycle, with no leads and not complete.
    void begin_cycle(std::string_view name, core::Instant cycle);
    // Sets the four counts and clears the last error.
    void cycle_progress(std::string_view name, core::Instant cycle, uint64_t leads, uint64_t expected, bool complete);
    void display_progress(std::string_view name, uint64_t count);
    // A new download record with nothing done yet.
    void pass_started(const fetch::Model& model, core::Instant cycle, std::string_view what, uint64_t total,
                      core::Instant since, std::optional<uint32_t> hours, std::optional<uint32_t> to_hours);
    // The whole download record replaced (after each finished unit).
    void progress(std::string_view name, const fetch::DownloadProgress& progress) override;
    // The running download, when there is one, shows "load".
    void land_loading(std::string_view name);
    void end_pass(std::string_view name);
    // The last error: the error's text with its causes; the download record is left.
    void set_error(std::string_view name, const core::Error& error);
    void set_last_loaded(std::string_view name, core::Instant time);
    // In the plan, with the leads of a complete run.
    void enable(std::string_view name, uint64_t expected);
    // Out of the plan; its download record dropped.
    void disable(std::string_view name);
    // Removes the entry (a model taken out of the plan, once its runs are deleted).
    void remove(std::string_view name);

    // Runs f(ModelFetchState&) on the entry (made when absent) under the lock, and gives its result:
    // for a computation that must see and change one entry at once.
    template <class F>
    decltype(auto) with_entry(std::string_view name, F&& f) {
        auto entries = entries_.lock();
        return std::forward<F>(f)(entry(*entries, name));
    }

    // ---- the land download's setters (entry "land") ----
    void land_load_started(core::Instant since) override;
    void land_download_started(core::Instant since) override;
    void land_progress(uint64_t bytes, std::optional<uint64_t> total, core::Instant since) override;
    void land_loading() override { land_loading(kLandEntry); }
    void land_finished() override;  // FetchStatus::finish
    void land_failed(const core::Error& error) override;  // FetchStatus::fail

    // ---- the plan settings' setters ----
    core::Status model_enabled(std::string_view model, uint32_t expected) override;
    core::Status model_disabled(std::string_view model) override;

    // ---- readers ----
    // A copy of the whole map.
    FetchStatusMap copy() const;
    // A copy of one entry, none when it has none.
    std::optional<ModelFetchState> find(std::string_view name) const;
    // The running downloads of the entries, in name order.
    std::vector<Download> downloads() const;
    // The entries with a last error, in name order.
    std::vector<ModelError> errors() const;

private:
    static ModelFetchState& entry(FetchStatusMap& entries, std::string_view name);
    mutable core::NamedMutex<FetchStatusMap> entries_;
};

// The land download's megabytes: bytes / 1,000,000 rounded half away from zero.
uint64_t land_megabytes(uint64_t bytes);

// The JSON texts of the records (compact, keys in their order).
std::string to_json(const Download& download);
std::string to_json(const ModelFetchState& state);

}  // namespace orvane::api::fetching
