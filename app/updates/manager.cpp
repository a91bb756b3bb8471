/*
 * Keeps what is known about updates: a status for the window and the pending update for the
 * installer, each behind its own lock, and a flag for the install turn. update_init builds the
 * object and, given a usable address, starts a thread that calls check_for_update at intervals. A
 * check stores its outcome through the setters, and each status setter goes through change, which
 * also sends the new status to the window.
 */
#include "app/updates/manager.h"

#include <fmt/format.h>

#include "api/config.h"
#include "core/log.h"
#include "core/text.h"
#include "fetch/http.h"

namespace orvane::updates {

// The status takes its version from config_, not from the moved-from parameter, so config_ must be
// declared before status_ in the class.
Updates::Updates(std::shared_ptr<UpdateShell> shell, UpdaterConfig config, std::optional<std::string> endpoint,
                 std::string channel)
    : shell_(std::move(shell)),
      config_(std::move(config)),
      endpoint_(std::move(endpoint)),
      status_("updates lock", UpdateStatus{.current = config_.current_version, .channel = std::move(channel)}),
      pending_("updates lock") {}

Updates::~Updates() {
    // Comes before the join: the thread may be in a wait of hours, and the join would last as
    // long.
    stop_.cancel();
    if (!schedule_.joinable()) return;
    // The schedule's thread may itself have held the last reference.
    if (schedule_.get_id() == std::this_thread::get_id()) schedule_.detach();
    else schedule_.join();
}

// Runs `f` under the lock and sends a copy after releasing it, so a slow window does not hold up
// other users of the status. `f` should be short and must not call the status methods itself.
template <class F>
void Updates::change(F&& f) {
    UpdateStatus copy;
    {
        auto status = status_.lock();
        f(*status);
        copy = *status;
    }
    shell_->eval_in_window(update_status_script(copy));
}

UpdateStatus Updates::status_snapshot() { return *status_.lock(); }

void Updates::set_checking() {
    change([](UpdateStatus& s) { s.checking = true; });
}

void Updates::set_available(AvailableUpdate update, bool at_start) {
    change([&](UpdateStatus& s) {
        s.available = std::move(update);
        // Stays true once set: an update found at start and found again by a later check still
        // counts as found at start.
        s.at_start = s.at_start || at_start;
        s.error.reset();
    });
}

void Updates::set_no_update() {
    change([](UpdateStatus& s) {
        s.available.reset();
        s.error.reset();
    });
}

void Updates::set_check_error(const core::Error& failure) {
    // `available` is left alone, so an update found earlier stays on offer after a failed check.
    change([&](UpdateStatus& s) { s.error = failure.to_string(); });
}

void Updates::set_checked() {
    change([](UpdateStatus& s) {
        s.checking = false;
        s.last_check = core::Instant::now();
    });
}

void Updates::set_install_started() {
    change([](UpdateStatus& s) {
        s.installing = InstallProgress{};
        s.error.reset();
    });
}

void Updates::set_install_progress(uint64_t got, std::optional<uint64_t> total) {
    change([&](UpdateStatus& s) { s.installing = InstallProgress{got, total}; });
}

void Updates::set_install_failed(const core::Error& failure) {
    change([&](UpdateStatus& s) {
        s.error = failure.to_string();
        // check_for_update returns early while this is set, so clearing it lets checks run again.
        s.installing.reset();
    });
}

std::optional<PendingUpdate> Updates::pending_copy() { return *pending_.lock(); }

bool Updates::has_pending() { return pending_.lock()->has_value(); }

void Updates::set_pending(std::optional<PendingUpdate> update) { *pending_.lock() = std::move(update); }

// exchange gives the old value: the first caller gets false and so the turn, a second gets true
// and is refused until end_install.
bool Updates::begin_install() { return !installing_.exchange(true); }

void Updates::end_install() { installing_.store(false); }

void Updates::start_schedule() {
    if (schedule_.joinable()) return;
    // A strong reference held by the thread would keep the object alive for good, and its
    // destructor would never stop the schedule.
    std::weak_ptr<Updates> weak = weak_from_this();
    // The thread works on its own copies because, once detached by the destructor, it still tests
    // `stop` after the object is gone.
    schedule_ = std::thread([weak, stop = stop_, first = config_.first_check, every = config_.check_every] {
        bool at_start = true;
        // Each wait starts when the previous check ended, so the schedule drifts by the checks' length.
        for (auto wait = first; !stop.sleep_for(wait); wait = every) {
            // Held for one check only and dropped before the next wait, so the object can go while
            // the thread sleeps.
            auto self = weak.lock();
            if (!self) return;
            check_for_update(self, at_start, false);
            at_start = false;
        }
    });
}

std::string default_update_address(std::string_view channel) {
    return fetch::join_url(api::kMakerFilesUrl, fmt::format("app/{}/latest.json", channel));
}

std::shared_ptr<Updates> update_init(std::shared_ptr<UpdateShell> shell, UpdaterConfig config,
                                     std::string_view channel, std::string_view address_setting) {
    std::string_view trimmed = core::trim_unicode(address_setting);
    // A setting of nothing but white space counts as unset and gives the channel's default.
    std::string address = trimmed.empty() ? default_update_address(channel) : std::string(trimmed);
    std::optional<std::string> endpoint;
    if (auto url = fetch::parse_url(address)) endpoint = std::move(url->text);
    else
        LOG_WARN(kLogTarget, fmt::format("the update address {}: {}", fetch::without_credentials(address),
                                         url.error().to_string()));

    // The endpoint is copied, not moved, since it is read again below. Without one the object
    // still serves its status, but no schedule starts.
    auto updates = std::make_shared<Updates>(std::move(shell), std::move(config), endpoint, std::string(channel));
    if (!endpoint) return updates;
    // An address may carry a password for the host: the log never gets it.
    LOG_INFO(kLogTarget, "updates checked at start and every 6 h", {"url", fetch::without_credentials(*endpoint)});
    updates->start_schedule();
    return updates;
}

void check_for_update(const std::shared_ptr<Updates>& updates, bool at_start, bool interactive) {
    using Kind = UpdateShell::DialogKind;
    UpdateShell& shell = updates->shell();
    if (!updates->endpoint()) {
        if (interactive)
            shell.show_dialog(std::string(kDialogTitle), "Updates are not checked in a development build.", Kind::Info);
        return;
    }
    // A check during an installation would change the status that shows its progress.
    if (updates->status_snapshot().installing) return;

    updates->set_checking();
    auto outcome = query_update(updates->config(), *updates->endpoint());
    if (!outcome) {
        std::string text = outcome.error().to_string();
        LOG_WARN(kLogTarget, fmt::format("the update check: {}", text));
        updates->set_check_error(outcome.error());
        if (interactive)
            shell.show_dialog(std::string(kDialogTitle), fmt::format("The update could not be checked: {}", text),
                              Kind::Warning);
    } else if (*outcome) {
        PendingUpdate& found = **outcome;
        LOG_INFO(kLogTarget, "an update is out", {"version", found.version});
        // Copied out before `found` is moved from on the next line. The pending update is stored
        // before the status offers it, so an installation started from the window finds it.
        AvailableUpdate available{found.version, found.notes, found.date_text};
        updates->set_pending(std::move(found));
        updates->set_available(std::move(available), at_start);
    } else {
        updates->set_pending(std::nullopt);
        updates->set_no_update();
        if (interactive)
            shell.show_dialog(std::string(kDialogTitle),
                              fmt::format("{} {} is the newest version.", kAppName, updates->config().current_version),
                              Kind::Info);
    }
    // Reached after all three outcomes, a failure included; a return in a branch above would leave
    // `checking` set.
    updates->set_checked();
}

}  // namespace orvane::updates
