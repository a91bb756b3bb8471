/*
 * Binds the routing endpoints to their handlers and holds what they share: the wind of a held
 * route, the answer for a failed computation and the making of route ids. A held route stores a
 * description of its wind, so held_route_wind looks the runs up again on each call and answers 409
 * when its game or GFS runs can't be had.
 */
#include "api/routing/handlers.h"

#include <atomic>
#include <bit>
#include <ctime>
#include <utility>

#include <fmt/format.h>

namespace orvane::api::routing {

void add_routes(http::Router& router, std::shared_ptr<Routing> routing) {
    // Each lambda copies the shared pointer, so the Routing lives as long as any handler that
    // refers to it.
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
    router.post("/api/route/{id}/program",
                handler([routing](http::Request& r) { return post_route_program(*routing, r); }),
                http::RouteOptions::api().blocking());
    router.post("/api/projections", handler([routing](http::Request& r) { return post_projections(*routing, r); }),
                http::RouteOptions::api().blocking());
    router.post("/api/sail", handler([routing](http::Request& r) { return post_sail(*routing, r); }),
                http::RouteOptions::api().blocking());
}

ApiError thread_failure(std::string_view whose, std::string_view text) {
    return ApiError{fmt::format("{} thread: {}", whose, text), 500};
}

ApiResult<route::WindSource> held_route_wind(const HeldRoute& held, Sources& sources, const OtherRunReader& other_runs) {
    if (held.game_cycles) {
        // The store stays locked for reading through the rebuild, so the runs can't change between
        // one cycle and the next.
        auto store = sources.runs().read();
        auto wind = rebuild_route_wind(*held.game_cycles, held.switch_delay, held.wind_step, *store);
        if (!wind) return std::unexpected(ApiError{fmt::format("{}: route again", wind.error().to_string()), 409});
        return std::move(*wind);
    }
    if (held.model == "gfs") {
        // The read lock is a temporary that ends with this statement; the handle then keeps the
        // run alive by itself.
        wind::RunHandle run = find_run_of_cycle(*sources.runs().read(), held.cycle);
        if (!run)
            return std::unexpected(ApiError{
                fmt::format("the route's run, {}, is no longer loaded: route again", core::format_cycle(held.cycle)),
                409});
        return route::WindSource::from_run(std::move(run));
    }
    ORVANE_TRY(const fetch::Model* model, parse_model_id(held.model));
    ORVANE_TRY(wind::RunHandle run, read_other_model_run(other_runs, *model, held.cycle));
    return route::WindSource::from_run(std::move(run));
}

// The multiplier is odd, so different counters give different products modulo 2^64 and two ids
// made in the same nanosecond still differ. With nanos 1 and counter 0 the id is 0000000000020000.
std::string route_id(uint64_t nanos, uint64_t counter) {
    return fmt::format("{:016x}", std::rotl(nanos, 17) ^ (counter * 0x9e3779b97f4a7c15ULL));
}

std::string new_route_id() {
    static std::atomic<uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // A negative second count cast to unsigned would become a huge number, hence the 0. One second
    // and 5 ns give 1000000005.
    const uint64_t n =
        ts.tv_sec < 0 ? 0 : static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(ts.tv_nsec);
    return route_id(n, counter.fetch_add(1));
}

}  // namespace orvane::api::routing
