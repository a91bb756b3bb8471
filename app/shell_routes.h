#pragma once
// The desktop shell's own routes: GET /api/app, the window gestures, the language notice and the
// settings (GET and PUT /api/settings). They sit outside the API's compression, CORS and tracing,
// run on the light lane (some wait for the desktop's main thread), and answer only the window's
// own page, which carries the page key of this start in its cookie (shell.h): a request without the
// key, with an Origin other than the API's own, or from a caller that is not on this machine, is
// refused with 403 (the server refuses a foreign Host before routing). The page opened in another
// browser has no key, so it has no desktop routes; GET /api/app answers it 404, as an API without
// the shell does, which is how the page learns that it is not in the window.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/error.h"
#include "app/shell.h"
#include "http/router.h"

namespace orvane::app {

// The options of every shell route: no compression, no CORS, no tracing, on the light lane.
http::RouteOptions shell_route_options();

// The window's own page as the shell routes know it: the API's port and the page key of this start.
struct OwnPage {
    uint16_t port = 0;
    std::string key;  // empty: no caller is taken for the page
};
OwnPage own_page(const ShellState& state);

// A new page key: 32 bytes of the system's random source as 64 lower-case hex digits.
core::Result<std::string> new_page_key();

// Whether a request may use a shell route: its caller is on this machine, its Origin, when present,
// is http://127.0.0.1:{port} or http://localhost:{port}, and it carries the page key in the cookie
// kPageCookie.
bool from_own_page(const http::Request& request, const OwnPage& page);

// The 403 answer of a refused caller.
http::Response refused_caller();

// A handler behind the own-page check. The update routes (app/updates/) take it too.
http::Handler own_page_only(OwnPage page, http::Handler h);

// api::handler behind the own-page check.
template <class F>
    requires std::is_invocable_r_v<api::Answer, F&, http::Request&>
http::Handler shell_handler(OwnPage page, F f) {
    return own_page_only(std::move(page), api::handler(std::move(f)));
}

// GET /api/app (404 without the page key), POST /api/app/drag, POST /api/app/zoom,
// POST /api/app/language/{lang}, GET and PUT /api/settings.
http::Router settings_router(std::shared_ptr<ShellState> state);

// The application object of GET /api/app, keys in order: app, version, platform, port, wantedPort,
// dataDir, dataDirWritableByOthers (whether other accounts may write in the data folder in use, which
// the page warns of), defaultDataDir, logDir, settingsPath, land, restart, fullscreen.
std::string app_info_json(ShellState& state);

// A path as JSON text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace orvane::app
