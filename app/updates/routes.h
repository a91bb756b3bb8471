#pragma once
// The update routes of the local API: GET /api/app/update (the status), POST /api/app/update/check (one
// check, answered when it ended) and POST /api/app/update/install (202 {"installing":true} when an
// update is pending, else 404 "no update is out"). No route reads a query or a body.

#include <memory>

#include "http/router.h"

namespace orvane::updates {

class Updates;

// Adds the three routes to the router as desktop shell routes (outside the API's layers). `options`
// lets the shell add its own checks of the caller.
void add_update_routes(http::Router& router, const std::shared_ptr<Updates>& updates,
                       http::RouteOptions options = http::RouteOptions::shell());

}  // namespace orvane::updates
