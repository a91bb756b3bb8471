/*
 * Keeps the saved race list fresh from a background thread. The loop checks the file's age,
 * downloads if needed, then alternates between sleeping to the next daily time and running a
 * download cycle with its retries. Outcomes go into the store's cache, while the list itself
 * travels through the file. Clock, sleep and download all pass through the hooks, and a sleep that
 * returns false is what ends the loop.
 */
#include "api/races/refresh.h"

#include <fmt/format.h>

#include "core/file.h"
#include "core/log.h"
#include "fetch/http.h"
#include "fetch/races.h"

namespace orvane::api::races {

namespace fs = std::filesystem;
using namespace std::chrono;
using core::Instant;

nanoseconds next_refresh_wait(Instant now) {
    int64_t s = now.unix_seconds() % 86'400;
    // The remainder is negative for times before 1970; this brings it back into 0 to 86399.
    if (s < 0) s += 86'400;
    const int64_t n = now.subsec_nanos();
    if (n == 0) return seconds(86'400 - s + 30);
    // A started second leaves one whole second less plus the rest of its nanoseconds. At
    // 23:59:50.25 that is 39 s + 0.75 s = 39.75 s, against 40 s at 23:59:50 exactly.
    return seconds(86'400 - s + 29) + nanoseconds(1'000'000'000 - n);
}

std::optional<nanoseconds> file_age(const fs::path& path, Instant now) {
    auto t = file_time(path);
    if (!t) return std::nullopt;
    const int64_t age = (now.unix_seconds() - t->secs) * 1'000'000'000 + (now.subsec_nanos() - t->nanos);
    // A file dated in the future has no usable age, which makes the start check download.
    if (age < 0) return std::nullopt;
    return nanoseconds(age);
}

namespace {

core::Result<std::string> fetch_with(const RefreshHooks& hooks, std::string_view address) {
    return hooks.fetch ? hooks.fetch(address) : fetch::fetch_race_list(address);
}

bool sleep_with(const RefreshHooks& hooks, nanoseconds d) {
    if (hooks.sleep) return hooks.sleep(d);
    std::this_thread::sleep_for(d);
    return true;
}

}  // namespace

bool download_race_list(RaceStore& store, const fs::path& data_dir, const RefreshHooks& hooks) {
    const std::string& source = *store.source_url();
    while (true) {
        std::string used = source;
        core::Result<std::string> bytes = fetch_with(hooks, source);
        if (!bytes && store.copy_url()) {
            LOG_WARN(kRacesTarget, fmt::format("the race list from {}: {}; the storage's copy",
                                               fetch::without_credentials(source), bytes.error().to_string()));
            auto copy = fetch_with(hooks, *store.copy_url());
            if (copy) {
                bytes = std::move(copy);
                // Remembers which address delivered, so the log names the copy and not the source.
                used = *store.copy_url();
            } else {
                bytes = core::fail(std::move(copy).error().context(fmt::format("{}; and the copy", bytes.error().to_string())));
            }
        }
        // One status covers both the download and the write, so a failed write is recorded and
        // retried like a failed download.
        core::Status saved = bytes ? core::store_part(data_dir / "races" / "list.json", *bytes)
                                   : core::Status(std::unexpected(bytes.error()));
        {
            auto cache = store.cache().lock();
            if (saved) {
                LOG_INFO(kRacesTarget, fmt::format("the race list fetched from {}", fetch::without_credentials(used)),
                         {"kb", bytes->size() / 1000});
                cache->fetched = now_from(hooks.clock);
                cache->error.reset();
            } else {
                cache->error = store.shown_error(saved.error().to_string());
            }
        }
        if (saved) return true;
        LOG_WARN(kRacesTarget, fmt::format("the race list: {}; again in an hour", saved.error().to_string()));
        int64_t second_of_day = now_from(hooks.clock).unix_seconds() % 86'400;
        if (second_of_day < 0) second_of_day += 86'400;
        // An hour's sleep from here would overrun the daily download. Returning true hands over to
        // the caller's daily wait: after a failure at 23:10:00 the next attempt comes in 50 min 30
        // s.
        if (second_of_day >= 23 * 3'600) return true;
        if (!sleep_with(hooks, seconds(kRetrySeconds))) return false;
    }
}

void refresh_race_list(RaceStore& store, const fs::path& data_dir, const RefreshHooks& hooks) {
    auto age = file_age(store.list_path(), now_from(hooks.clock));
    // A missing file, one dated ahead and one older than the limit all lead to a download at once.
    if (!(age && *age <= seconds(kListFreshSeconds)))
        if (!download_race_list(store, data_dir, hooks)) return;
    while (sleep_with(hooks, next_refresh_wait(now_from(hooks.clock))))
        if (!download_race_list(store, data_dir, hooks)) return;
}

std::unique_ptr<RaceListRefresh> RaceListRefresh::start(RaceStore& store, fs::path data_dir, RefreshHooks hooks) {
    std::unique_ptr<RaceListRefresh> task(new RaceListRefresh());
    core::CancelToken cancel = task->cancel_;
    // Inverted because the token's sleep reports cancellation, while the hook reports whether to
    // go on. A sleep given by the caller is not tied to the token: it must return false by itself,
    // or stop() waits in the join.
    if (!hooks.sleep) hooks.sleep = [cancel](nanoseconds d) { return !cancel.sleep_for(d); };
    if (!hooks.fetch)
        hooks.fetch = [cancel](std::string_view address) { return fetch::fetch_race_list(address, cancel); };
    // The store is captured by reference, the path and hooks by value, so only the store has to
    // outlive the thread.
    task->thread_ = std::thread([&store, data_dir = std::move(data_dir), hooks = std::move(hooks)] {
        refresh_race_list(store, data_dir, hooks);
    });
    return task;
}

RaceListRefresh::~RaceListRefresh() { stop(); }

void RaceListRefresh::stop() {
    cancel_.cancel();
    // The check allows a second call, such as an explicit stop followed by the destructor.
    if (thread_.joinable()) thread_.join();
}

}  // namespace orvane::api::races
