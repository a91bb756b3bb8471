/*
 * Keeps the routes in one list, newest or last used first, which push, get and ids each lock for
 * the whole of their work.
 */
#include "api/routing/held.h"

#include <utility>

#include "http/router.h"

namespace orvane::api::routing {

void HeldRoutes::push(std::shared_ptr<const HeldRoute> route, Caller caller) {
    auto routes = routes_.lock();
    routes->push_front({std::string(caller), std::move(route)});
    // The oldest of the caller's side past the six goes: the page's own, or one of the other sites'.
    const bool own = caller.empty();
    // Routes of the other side are passed over uncounted, as the first test short-circuits. With
    // seven of this side, kept reaches 7 at the one furthest back, which is erased.
    size_t kept = 0;
    for (auto it = routes->begin(); it != routes->end();) {
        if (it->caller.empty() != own || ++kept <= kKept) {
            ++it;
            continue;
        }
        it = routes->erase(it);
    }
}

ApiResult<std::shared_ptr<const HeldRoute>> HeldRoutes::get(std::string_view id, Caller caller) {
    auto routes = routes_.lock();
    for (auto it = routes->begin(); it != routes->end(); ++it)
        if (it->route->id == id && it->caller == caller) {
            // Taken out before the erase, which invalidates the iterator; a copy goes to the front
            // and the handle is returned from this one.
            Kept found = std::move(*it);
            routes->erase(it);
            routes->push_front(found);
            return found.route;
        }
    return std::unexpected(ApiError::not_found(
        "this route is no longer held (zel-api restarted, or routed many times since): route again"));
}

std::vector<std::string> HeldRoutes::ids(Caller caller) {
    auto routes = routes_.lock();
    std::vector<std::string> out;
    for (const auto& r : *routes)
        if (r.caller == caller) out.push_back(r.route->id);
    return out;
}

std::string_view held_caller(const http::Request& request) { return http::foreign_site(request).value_or(""); }

}  // namespace orvane::api::routing
