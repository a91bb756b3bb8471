#include "api/routing/handlers.h"

#include <atomic>
#include <bit>
#include <ctime>
#include <utility>

#include <fmt/format.h>

namespace orvane::api::routing {

void add_routes(http::Router& router, std::shared_ptr<Routing> routing) {
    const auto api = http::RouteOptions::api();
    router.post("/api/route", handler([routing](http::Request& r) { return post_route(*routing, r); }),
                http::RouteOptions::api().blocking());
    router.get("/api/routing/{name}", handler([routing](http::Request& r) { return get_routing(routing->state, r); }),
               api);
    router.post("/api/routing/{name}/stop",
                handler([routing](http::Request& r) { return post_routing_stop(routing->state, r); }), api);
    router.get("/api/route/{id}/best",
               handler([routing](http::Request& r) { return get_route_best(routing->state, r); }), api);
    router.get("/api/route/{id}/near",
               handler([routing](http::Request& r) { return get_route_near(routing->state, r); }), api);
}

std::string route_id(uint64_t nanos, uint64_t counter) {
    return fmt::format("{:016x}", std::rotl(nanos, 17) ^ (counter * 0x9e3779b97f4a7c15ULL));
}

std::string new_route_id() {
    static std::atomic<uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t n =
        ts.tv_sec < 0 ? 0 : static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
    return route_id(n, counter.fetch_add(1));
}

}  // namespace orvane::api::routing
