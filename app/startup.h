#pragma once
// The spine of the process: set-up turns a bare process into the running application in one fixed
// order (the umask kept from letting others write, the player's own directories, logging, settings, data directory, the page and the rules on disk, the API's
// configuration and state, the listener, the fetch loop, the update manager, the shell's state, the
// merged routes, the server and the window). Everything it starts lives until the process ends; there is no shutdown.

#include <memory>
#include <string>

#include "api/listener.h"
#include "api/state.h"
#include "app/descriptor.h"
#include "app/desktop.h"
#include "app/dirs.h"
#include "app/shell.h"
#include "app/updates/manager.h"
#include "core/error.h"
#include "core/log.h"
#include "http/server.h"

namespace orvane::app {

// The window "main" as set-up opens it.
struct MainWindowSpec {
    std::string url;  // http://127.0.0.1:{port}/
    std::string title = "Orvane";
    int width = 1440, height = 900;          // inner size, logical pixels
    int min_width = 360, min_height = 480;  // the smallest inner size
    // Runs in the page before its own scripts, at every load.
    std::string init_script = "window.__ZEL_APP__ = true;";
    // The page key of this start, put in the window's cookie store as kPageCookie for the address's
    // host before the page loads; none when empty.
    std::string page_key;
    const WindowIcon* icon = nullptr;
};

// The window shell that set-up drives: its desktop (usable from set-up on), and the window.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual std::shared_ptr<Desktop> desktop() = 0;
    // Builds the window on the main thread; fails with the shell's reason.
    virtual core::Status open_main_window(const MainWindowSpec& spec) = 0;
    // Tells the player, who may have started the program from the desktop's menu and sees no
    // terminal, why it cannot start ("{heading}: {reason}" as the standard error stream has it): a
    // dialog on the display, back once it is closed. Nothing without a display.
    virtual void show_start_refusal(const std::string& heading, const std::string& reason) {
        (void)heading;
        (void)reason;
    }
};

struct SetupOptions {
    // Tests that run set-up inside their own process keep their logging.
    bool install_logging = true;
    http::ServerOptions server;
    api::ListenerOptions listener;
};

// What set-up leaves running for the life of the process.
struct Running {
    std::shared_ptr<ShellState> shell;
    std::shared_ptr<updates::Updates> updates;
    api::ApiStart api;
    std::unique_ptr<http::Server> server;
};

// The set-up, on the main thread before the window shell's loop runs. A failing step stops it: the
// error, its chain joined by ": ", is logged (once logging is installed) and written to the
// standard error stream as "Orvane cannot start: {chain}", then returned. A settings file that does
// not read (the player's own, which the program never replaces) is also shown in the window shell's
// refusal dialog, which names the file, before set-up returns.
core::Result<Running> setup(WindowShell& window, const Environment& env, const AppDescriptor& descriptor,
                            const SetupOptions& options = {});

// The default log filter: info, and the request tracing at warn.
inline constexpr std::string_view kDefaultLogFilter = "info,orvane_http::trace=warn";

// The filter of the environment's ORVANE_LOG; the default when it is unset, not UTF-8 or not a
// filter.
core::log::Filter start_log_filter(const Environment& env);

}  // namespace orvane::app
