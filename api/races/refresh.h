#pragma once
// The race list refresh: a background task that keeps races/list.json no older than a day. At start it
// downloads when the saved list is missing or more than a day old; then every day at 00:00:30 UTC; and
// every hour while a download fails, except in the UTC hour 23 (the daily download follows within the
// hour). A failed download from the source falls back to the copy on the maker's file host. The bytes
// reach races/list.json only through races/list.part and a rename, so readers see the old list or the
// new one; the race store notices the new file by its modification time.
//
// It exists only when the race store has a source address. Thread rules: it runs on a thread of its
// own and takes the race store's mutex only to record an outcome, never during a download or a write.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "api/races/store.h"
#include "core/cancel.h"
#include "core/error.h"

namespace orvane::api::races {

inline constexpr int64_t kListFreshSeconds = 86'400;
inline constexpr int64_t kRetrySeconds = 3'600;

// From now to 00:00:30 UTC of the next day.
std::chrono::nanoseconds next_refresh_wait(core::Instant now);
// now minus the file's modification time; none when the file cannot be examined or its time lies ahead.
std::optional<std::chrono::nanoseconds> file_age(const std::filesystem::path& path, core::Instant now);

// What the task runs on; tests put their own clock, sleeper and download in.
struct RefreshHooks {
    UtcClock clock;
    // Waits the duration; false when the task is to stop. Real time when unset.
    std::function<bool(std::chrono::nanoseconds)> sleep;
    // The list's bytes from an address (fetch::fetch_race_list when unset).
    std::function<core::Result<std::string>(std::string_view)> fetch;
};

// One download cycle with its hourly retries: ends after a good download, after a failed one in the
// UTC hour 23, or when a sleep says stop (then false).
bool download_race_list(RaceStore& store, const std::filesystem::path& data_dir, const RefreshHooks& hooks);
// The task: the start check, then a download every day, until a sleep says stop.
void refresh_race_list(RaceStore& store, const std::filesystem::path& data_dir, const RefreshHooks& hooks);

// The task on its own thread; stopping it (or the destructor) ends any sleep at once and joins.
class RaceListRefresh {
public:
    // The store and the data directory must outlive the task. `hooks.sleep` is replaced by the task's
    // own stoppable sleep when unset.
    static std::unique_ptr<RaceListRefresh> start(RaceStore& store, std::filesystem::path data_dir,
                                                  RefreshHooks hooks = {});
    ~RaceListRefresh();
    RaceListRefresh(const RaceListRefresh&) = delete;
    RaceListRefresh& operator=(const RaceListRefresh&) = delete;

    void stop();

private:
    RaceListRefresh() = default;

    core::CancelToken cancel_;
    std::thread thread_;
};

}  // namespace orvane::api::races
