#pragma once
// The desktop shell's own routes: GET /api/app, the window gestures, the language notice and the
// settings (GET and PUT /api/settings). They sit outside the API's compression, CORS and tracing,
// run on the light lane (some wait for the desktop's main thread), and answer only the
// application's own page: a request with an Origin other than the API's own, or from a caller that
// is not on this machine, is refused with 403 (the server refuses a foreign Host before routing).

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

// Whether a request may use a shell route of the API on `port`: its Origin, when present, is
// http://127.0.0.1:{port} or http://localhost:{port}, and its caller is on this machine.
bool from_own_page(const http::Request& request, uint16_t port);

// The 403 answer of a refused caller.
http::Response refused_caller();

// api::handler behind the own-page check. The update routes (app/updates/) take it too.
template <class F>
    requires std::is_invocable_r_v<api::Answer, F&, http::Request&>
http::Handler shell_handler(uint16_t port, F f) {
    return [port, h = api::handler(std::move(f))](http::Request& req) -> http::Response {
        if (!from_own_page(req, port)) return refused_caller();
        return h(req);
    };
}

// GET /api/app, POST /api/app/drag, POST /api/app/zoom, POST /api/app/language/{lang},
// GET and PUT /api/settings.
http::Router settings_router(std::shared_ptr<ShellState> state);

// The application object of GET /api/app, keys in order: app, version, platform, port, wantedPort,
// dataDir, defaultDataDir, logDir, settingsPath, land, restart, fullscreen.
std::string app_info_json(ShellState& state);

// A path as JSON text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace orvane::app
