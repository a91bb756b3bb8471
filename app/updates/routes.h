#pragma once
// The update routes of the local API: GET /api/app/update (the status), POST /api/app/update/check (one
// check, answered when it ended) and POST /api/app/update/install (202 {"installing":true} when an
// update is pending, else 404 "no update is out"). No route reads a query or a body.

#include <functional>
#include <memory>

#include "http/router.h"

namespace orvane::updates {

class Updates;

// Wraps each route's handler: the shell puts its own checks of the caller in front (only the
// application's own page may start an installation).
using HandlerWrap = std::function<http::Handler(http::Handler)>;

// The three routes as desktop shell routes (outside the API's layers), for the shell to merge into
// the API's router. Without `wrap` the handlers answer every caller the server lets through.
http::Router update_routes(const std::shared_ptr<Updates>& updates,
                           http::RouteOptions options = http::RouteOptions::shell(), const HandlerWrap& wrap = {});

}  // namespace orvane::updates
