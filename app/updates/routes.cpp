#include "app/updates/routes.h"

#include "api/error.h"
#include "app/updates/install.h"
#include "app/updates/manager.h"

namespace orvane::updates {

namespace {

http::Response status_answer(Updates& updates) {
    std::string body;
    updates.status_snapshot().write_json(body);
    return http::Response::json(200, std::move(body));
}

}  // namespace

http::Router update_routes(const std::shared_ptr<Updates>& updates, http::RouteOptions options,
                           const HandlerWrap& wrap) {
    auto wrapped = [&wrap](http::Handler h) { return wrap ? wrap(std::move(h)) : h; };
    http::Router router;
    router.get("/api/app/update", wrapped(api::handler([updates](http::Request&) -> api::Answer {
                   return status_answer(*updates);
               })),
               options);
    // The check waits on the network for up to its time-out: off the io threads.
    http::RouteOptions blocking = options;
    blocking.blocking();
    router.post("/api/app/update/check", wrapped(api::handler([updates](http::Request&) -> api::Answer {
                    check_for_update(updates, false, false);
                    return status_answer(*updates);
                })),
                blocking);
    router.post("/api/app/update/install", wrapped(api::handler([updates](http::Request&) -> api::Answer {
                    if (!updates->has_pending()) return std::unexpected(api::ApiError::not_found("no update is out"));
                    // A second request while one installation runs starts nothing and gets the same answer.
                    start_install(updates);
                    return http::Response::json(202, R"({"installing":true})");
                })),
                options);
    return router;
}

}  // namespace orvane::updates
