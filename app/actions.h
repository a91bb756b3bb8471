#pragma once
// The desktop actions: the application menu's entries (POST /api/app/menu/{id}), the alarm, and
// opening and saving files for the page. Every action is handed to the desktop without waiting for
// the user; a failure of the desktop is a warning in the log, not an HTTP error.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/desktop.h"
#include "app/shell.h"
#include "http/router.h"

namespace orvane::app {

// The largest body of POST /api/app/save.
inline constexpr size_t kSaveBodyLimit = 536'870'912;

// POST /api/app/menu/{id}, POST /api/app/open, POST /api/app/save, POST and DELETE /api/app/alarm.
http::Router actions_router(std::shared_ptr<ShellState> state);

// Carries out the menu entry; false for an id that names none (nothing done).
bool run_menu_action(ShellState& state, std::string_view id);

// Opens a web address with the desktop's default handler: only http and https addresses go out.
// A failure (or another kind of address) logs WARN "opening {}: {}".
void open_url(Desktop& desktop, std::string_view address);
// Opens one of the application's own folders with the desktop's default handler for folders.
void open_path(Desktop& desktop, const std::filesystem::path& folder);
// Opens the prepared mailto: address of a problem report; a failure logs WARN "opening the mail: {}".
void open_mail(Desktop& desktop, std::string_view mailto);

// The file:// address of an absolute path, its bytes percent-encoded but for unreserved ones and "/".
std::string file_uri(const std::filesystem::path& path);

// The save route's file name rule: trimmed of Unicode white space, then one ordinary file name
// (not empty, no "/", not "." or ".."), else none.
std::optional<std::string> check_save_name(std::string_view name);
// The save dialog's filter for the name: its extension (after the last ".", unless that dot is the
// first character) labelled in upper case; none without an extension.
std::optional<SaveFilter> save_filter(std::string_view name);

// Full Unicode upper-casing ("csv" gives "CSV", "ß" gives "SS").
std::string unicode_upper(std::string_view text);

}  // namespace orvane::app
