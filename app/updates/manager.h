#pragma once
// The update manager: one shared record for the process that holds the update address, the status the
// page shows and the update the last check found; the checks (at start, every six hours, from the menu
// and from the check route) and the status's setters, each of which pushes the whole status to the page.
//
// Threads: checks and installations run on the asynchronous runtime's threads (through
// UpdateShell::spawn) or inside a request; the schedule has a thread of its own. Two mutexes, both named
// "updates lock", guard the status and the pending update; each is held only to copy or change them,
// never while a request waits on the network or while a script is handed to the page.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/updates/manifest.h"
#include "app/updates/status.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/lock.h"

namespace orvane::updates {

inline constexpr std::string_view kLogTarget = "zel_app_lib::update";
inline constexpr std::string_view kDialogTitle = "Updates";
inline constexpr std::string_view kAppName = "Orvane";

// What the manager needs of the desktop application. Implementations may be called from any thread.
class UpdateShell {
public:
    virtual ~UpdateShell() = default;
    // Hands a script to the page of the window "main" without waiting for it.
    virtual void eval_in_window(std::string script) = 0;
    enum class DialogKind { Info, Warning };
    // Shows a message dialog with one OK button without waiting for the answer.
    virtual void show_dialog(std::string title, std::string text, DialogKind kind) = 0;
    // Runs the task in the background; nothing waits for it.
    virtual void spawn(std::function<void()> task) = 0;
    // Ends this process and starts the program in its place; returns only when that failed.
    virtual core::Error restart(const std::filesystem::path& program) = 0;
};

class Updates : public std::enable_shared_from_this<Updates> {
public:
    // Use update_init.
    Updates(std::shared_ptr<UpdateShell> shell, UpdaterConfig config, std::optional<std::string> endpoint,
            std::string channel);
    ~Updates();
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    // The update address as a URL text; none when the setting did not parse.
    const std::optional<std::string>& endpoint() const { return endpoint_; }
    const UpdaterConfig& config() const { return config_; }
    UpdateShell& shell() const { return *shell_; }

    // A copy of the whole status, taken under "updates lock".
    UpdateStatus status_snapshot();

    // The setters; each changes only its fields and pushes the whole status to the page.
    void set_checking();
    void set_available(AvailableUpdate update, bool at_start);
    void set_no_update();
    void set_check_error(const core::Error& failure);
    void set_checked();
    void set_install_started();
    void set_install_progress(uint64_t got, std::optional<uint64_t> total);
    void set_install_failed(const core::Error& failure);

    // The update the last check found, under its own "updates lock".
    std::optional<PendingUpdate> pending_copy();
    bool has_pending();
    void set_pending(std::optional<PendingUpdate> update);

    // One installation at a time: true when none ran and this caller now holds the turn.
    bool begin_install();
    void end_install();

    // Starts the schedule's thread: the first check after config().first_check, the next ones
    // config().check_every after the last ended. It stops when the record goes.
    void start_schedule();
    // Whether the schedule's thread was started.
    bool scheduled() const { return schedule_.joinable(); }

private:
    template <class F>
    void change(F&& f);

    std::shared_ptr<UpdateShell> shell_;
    UpdaterConfig config_;
    std::optional<std::string> endpoint_;
    core::NamedMutex<UpdateStatus> status_;
    core::NamedMutex<std::optional<PendingUpdate>> pending_;
    std::atomic<bool> installing_{false};
    core::CancelToken stop_;
    std::thread schedule_;
};

// "https://files.orvane.app/app/{channel}/latest.json"
std::string default_update_address(std::string_view channel);

// Builds the record from the `updateChannel` and `updateUrl` settings: the trimmed address, else the
// channel's default one. When it parses, logs INFO "updates checked at start and every 6 h" and starts
// the schedule; otherwise logs WARN "the update address {}: {}" and no check ever runs. Cannot fail.
std::shared_ptr<Updates> update_init(std::shared_ptr<UpdateShell> shell, UpdaterConfig config,
                                     std::string_view channel, std::string_view address_setting);

// One check. Every outcome goes into the status; an interactive check also tells the user in a dialog
// (but not of a found update, which the page shows). Does nothing while an installation runs.
void check_for_update(const std::shared_ptr<Updates>& updates, bool at_start, bool interactive);

}  // namespace orvane::updates
