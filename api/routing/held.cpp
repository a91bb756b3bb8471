#include "api/routing/held.h"

#include <utility>

namespace orvane::api::routing {

void HeldRoutes::push(std::shared_ptr<const HeldRoute> route) {
    auto routes = routes_.lock();
    routes->push_front(std::move(route));
    while (routes->size() > kKept) routes->pop_back();
}

ApiResult<std::shared_ptr<const HeldRoute>> HeldRoutes::get(std::string_view id) {
    auto routes = routes_.lock();
    for (auto it = routes->begin(); it != routes->end(); ++it)
        if ((*it)->id == id) {
            std::shared_ptr<const HeldRoute> found = *it;
            routes->erase(it);
            routes->push_front(found);
            return found;
        }
    return std::unexpected(ApiError::not_found(
        "this route is no longer held (zel-api restarted, or routed many times since): route again"));
}

std::vector<std::string> HeldRoutes::ids() {
    auto routes = routes_.lock();
    std::vector<std::string> out;
    for (const auto& r : *routes) out.push_back(r->id);
    return out;
}

}  // namespace orvane::api::routing
