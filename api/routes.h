#pragma once
// The one route table of the local API. Each endpoint group registers its routes here, each handler
// bound to the slice of the state it needs; then the local coast tile files and the page's files as
// the fallback. The desktop shell merges its own routes into the result, outside the API's layers.

#include <filesystem>
#include <memory>
#include <optional>

#include "api/state.h"
#include "core/error.h"
#include "http/router.h"

namespace orvane::api {

// Fails with "no index.html in {}: build the web app first (...)" when `web_dir` is given and holds
// no index.html.
core::Result<http::Router> build_router(const std::shared_ptr<ApiState>& state,
                                        const std::optional<std::filesystem::path>& web_dir);

}  // namespace orvane::api
