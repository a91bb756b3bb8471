#pragma once
// The state that the desktop shell's routes share, built once at start: the desktop, the settings
// read at start and the current ones (behind "settings lock"), the folders, the local API's state,
// the port that the listener bound and the key by which the window's page proves itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/state.h"
#include "app/desktop.h"
#include "app/settings.h"
#include "core/lock.h"

namespace orvane::app {

// The cookie that carries the page key. Set-up makes a new key at each start and the window puts it
// in its own cookie store for the API's address before the page loads (HttpOnly, SameSite=Strict, for
// this session only): every request of the window's page then carries it, and nothing else on the
// machine has it, neither another browser nor another process on the loopback.
inline constexpr std::string_view kPageCookie = "orvane-page";

// The update manager as the shell sees it (app/updates/ builds it at start).
class UpdateChecks {
public:
    virtual ~UpdateChecks() = default;
    // The menu's check-updates: one check in the background, not at start, interactive (it tells
    // the user in a dialog when no update is out or when the check fails). Returns at once.
    virtual void check_in_background() = 0;
};

struct ShellState {
    ShellState(std::shared_ptr<Desktop> desktop, Settings settings, std::filesystem::path settings_path,
               uint16_t port, std::filesystem::path data_dir, std::filesystem::path log_dir,
               std::optional<std::filesystem::path> default_data_dir, std::shared_ptr<api::ApiState> api,
               std::string page_key = {})
        : desktop(std::move(desktop)),
          settings_at_start(settings),
          settings_path(std::move(settings_path)),
          data_dir(std::move(data_dir)),
          log_dir(std::move(log_dir)),
          default_data_dir(std::move(default_data_dir)),
          api(std::move(api)),
          port(port),
          page_key(std::move(page_key)),
          settings("settings lock", std::move(settings)) {}

    const std::shared_ptr<Desktop> desktop;
    const Settings settings_at_start;  // never changed: compared with `settings` for needs_restart
    const std::filesystem::path settings_path;
    const std::filesystem::path data_dir;
    const std::filesystem::path log_dir;
    // The application data directory (app_data_dir), none when it did not resolve.
    const std::optional<std::filesystem::path> default_data_dir;
    const std::shared_ptr<api::ApiState> api;
    const uint16_t port;
    // The window page's key of this start (64 hex digits); empty, no caller is the window's page.
    const std::string page_key;
    // The current settings, held by PUT /api/settings from reading them to the file's save.
    core::NamedMutex<Settings> settings;
    // The update manager, once it runs; none before.
    std::shared_ptr<UpdateChecks> updates;
};

}  // namespace orvane::app
