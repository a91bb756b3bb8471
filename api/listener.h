#pragma once
// The local API's listener and server task. The API listens on 127.0.0.1 only. The companion browser
// extension posts the game's data to one fixed port, so the listener tries hard to get that port and
// falls back to the next ones, loudly, when something else holds it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "http/router.h"
#include "http/server.h"

namespace orvane::api {

inline constexpr std::string_view kShellTarget = "zel_app_lib";

struct ApiListener {
    http::ListenSocket socket;  // bound and listening, close-on-exec, without SO_REUSEPORT
    uint16_t port = 0;
};

struct ListenerOptions {
    // How long a connection attempt may take before the port counts as not answering.
    std::chrono::milliseconds probe_timeout{300};
};

// Each port from `wanted` up to 19 above it (never above 65534), in order: a port that answers a
// connection within the probe time is held by another server and skipped; otherwise the bind decides
// (in use: the next port; any other failure: "binding 127.0.0.1:{port}" with the OS error). A port
// other than the wanted one is logged as a warning. All taken: "no free port from {} to {}".
core::Result<ApiListener> bind_api_listener(uint16_t wanted, const ListenerOptions& options = {});

// The server task: serves the router on the listener, each request with its caller's address, until
// the process ends. A failure to serve is logged ("the server stopped: {}") and returned.
core::Result<std::unique_ptr<http::Server>> run_api_server(ApiListener listener,
                                                           std::shared_ptr<const http::Router> router,
                                                           http::ServerOptions options = {});

}  // namespace orvane::api
