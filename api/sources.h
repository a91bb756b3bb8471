#pragma once
// The data behind the local API, each changing part behind its own named lock: the catalogue, the
// runs in memory, the land index and the fetch loop's plan, with the boats and the settings taken at
// start as plain values. Endpoint groups take this facade, never the whole API state. A lock is held
// only while its field is read or changed; what a handler needs beyond that it takes out as a shared
// handle or a copy (land(), plan(), runs_snapshot()). Where two are held together, "catalogue lock"
// comes before "runs lock": with_catalogue_and_runs is the one place that takes both.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boat/boats.h"
#include "core/lock.h"
#include "core/wake.h"
#include "fetch/catalogue.h"
#include "fetch/services.h"
#include "route/land.h"
#include "wind/store.h"

namespace orvane::api {

// The log target of the API's own events.
inline constexpr std::string_view kApiTarget = "zel_api";

// The fetch loop's plan, under "plan lock": models GFS first, the GFS lead hours, the models taken
// out whose data the loop still has to let go, the days kept, the keep-GFS flag set at start.
using FetchLoopPlan = fetch::FetchLoopPlan;

class Sources final : public fetch::PlanSource {
public:
    // What the state's construction hands over, built in its steps.
    struct Parts {
        std::filesystem::path data_dir;
        fetch::Catalogue catalogue;
        wind::WindStore runs;
        std::shared_ptr<const boat::Boats> boats;
        route::SharedLand land;                // none until loaded
        std::optional<std::string> files_url;  // never blank
        FetchLoopPlan plan;
        std::optional<std::filesystem::path> lab_dir;
        uint64_t run_count = 1;  // 0 is raised to 1
        int64_t started_at = 0;  // whole seconds since 1970
        bool land_auto_fetch = false;
        bool fetch_switch = false;
    };

    explicit Sources(Parts parts);
    Sources(const Sources&) = delete;
    Sources& operator=(const Sources&) = delete;

    // Plain values, never changed.
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // The directory handed to run loading: the data directory again.
    const std::filesystem::path& archive_dir() const { return data_dir_; }
    std::filesystem::path catalogue_path() const { return data_dir_ / "catalogue.sqlite3"; }
    const boat::Boats& boats() const { return *boats_; }
    const std::shared_ptr<const boat::Boats>& boats_handle() const { return boats_; }
    // The file host's base address (land download, coast tiles).
    const std::optional<std::string>& files_url() const { return files_url_; }
    const std::optional<std::filesystem::path>& lab_dir() const { return lab_dir_; }
    // GFS runs kept in memory, at least 1 (run reloads use it).
    uint64_t run_count() const { return run_count_; }
    int64_t started_at() const { return started_at_; }
    // The land resolution is exactly "f", the one the file host offers.
    bool land_auto_fetch() const { return land_auto_fetch_; }
    // This process runs the fetch loop.
    bool fetch_switch() const { return fetch_switch_; }

    // "catalogue lock": one SQLite connection.
    core::NamedMutex<fetch::Catalogue>& catalogue() { return catalogue_; }
    // "runs lock": the GFS runs in memory and the game's switch delay.
    core::NamedRwLock<wind::WindStore>& runs() { return runs_; }
    // A copy of the store (shared run handles and the delay), taken under the read lock.
    wind::WindStore runs_snapshot() const;
    // Calls f(Catalogue&, WindStore&) holding "catalogue lock", then "runs lock" for writing.
    template <class F>
    decltype(auto) with_catalogue_and_runs(F&& f) {
        auto catalogue = catalogue_.lock();
        auto runs = runs_.write();
        return std::forward<F>(f)(*catalogue, *runs);
    }

    // "land lock": a copy of the handle, none until an index is loaded.
    route::SharedLand land() const;
    // The loaded index's source text, or none.
    std::optional<std::string> land_name() const;
    // Swaps the handle in under the write lock; holders of the old one keep it.
    void replace_land(route::SharedLand land);
    // True the first time only: the land download runs at most once in a process.
    bool claim_land_download() { return !land_download_claimed_.exchange(true); }

    // "plan lock": a copy of the whole plan, or of its GFS lead hours.
    FetchLoopPlan plan() const override;
    std::vector<uint32_t> plan_leads() const;
    core::NamedRwLock<FetchLoopPlan>& plan_lock() { return plan_; }
    // Poked when the plan changes, or the archive lost files that a reload took out of the
    // catalogue, so that a waiting fetch loop starts a round at once; a poke that finds nobody
    // waiting is kept for the next wait.
    core::WakeSignal& plan_changed() { return plan_changed_; }

    // The lock names, in the order the locks are declared.
    static constexpr std::string_view kCatalogueLock = "catalogue lock";
    static constexpr std::string_view kRunsLock = "runs lock";
    static constexpr std::string_view kLandLock = "land lock";
    static constexpr std::string_view kPlanLock = "plan lock";

    // Later: the runs of other models read for display, under "others lock".

private:
    std::filesystem::path data_dir_;
    mutable core::NamedMutex<fetch::Catalogue> catalogue_;
    mutable core::NamedRwLock<wind::WindStore> runs_;
    std::shared_ptr<const boat::Boats> boats_;
    mutable core::NamedRwLock<route::SharedLand> land_;
    std::optional<std::string> files_url_;
    mutable core::NamedRwLock<FetchLoopPlan> plan_;
    std::optional<std::filesystem::path> lab_dir_;
    uint64_t run_count_;
    int64_t started_at_;
    bool land_auto_fetch_;
    bool fetch_switch_;
    core::WakeSignal plan_changed_;
    std::atomic<bool> land_download_claimed_{false};
};

}  // namespace orvane::api
