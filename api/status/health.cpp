// GET /api/health: whether the local API is up, its own version and the land index it has.

#include "api/status/handlers.h"

#include "core/json/writer.h"

namespace orvane::api::status {

Answer get_health(const Sources& sources) {
    std::string body;
    core::json::Writer w(body);
    w.begin_object().member("status", "ok").member("version", kApiVersion).member("land", sources.land_name());
    w.end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status
