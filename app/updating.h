#pragma once
// The update manager (app/updates/) joined to the desktop shell: what the manager asks of the
// desktop, the menu's check, and the update routes as shell routes.

#include <cstdint>
#include <memory>

#include "app/desktop.h"
#include "app/shell.h"
#include "app/shell_routes.h"
#include "app/updates/manager.h"
#include "http/router.h"

namespace orvane::app {

// The manager's shell over the desktop: scripts go to the page as eval_in_window hands them, dialogs
// are the desktop's message dialogs, each task runs on a thread of its own that lives with the
// process, and the restart replaces the process with the installed program.
std::shared_ptr<updates::UpdateShell> desktop_update_shell(std::shared_ptr<Desktop> desktop);

// The menu's check-updates on the manager: one interactive check, not at start, in the background.
std::shared_ptr<UpdateChecks> menu_update_checks(std::shared_ptr<updates::Updates> updates);

// GET /api/app/update, POST /api/app/update/check and /install with the shell routes' options, each
// behind the own-page check.
http::Router update_router(const std::shared_ptr<updates::Updates>& updates, const OwnPage& page);

}  // namespace orvane::app
