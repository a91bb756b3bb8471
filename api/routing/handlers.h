#pragma once
// The routing endpoints as the route table binds them. Each takes the request and the slice of the
// API it reads: the sources (boats, runs, land), the group's own state (held routes and sessions), and
// the few services of other groups behind small seams (other models' runs, the race store, the game
// log), so that the group never sees the whole API state.
//
//   POST /api/route                   post_route           on the blocking pool (it runs the search)
//   GET  /api/routing/{name}          get_routing          live.h
//   POST /api/routing/{name}/stop     post_routing_stop    live.h
//   GET  /api/route/{id}/best         get_route_best
//   GET  /api/route/{id}/near         get_route_near
//   POST /api/route/{id}/program      post_route_program   on the blocking pool (two replays of the route)
//   POST /api/projections             post_projections     on the blocking pool (three projections)
//   POST /api/sail                    post_sail            on the blocking pool (one or two simulations)

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "api/error.h"
#include "api/routing/live.h"
#include "api/routing/state.h"
#include "api/sources.h"
#include "api/time_params.h"
#include "api/wind_choice.h"
#include "boat/races.h"
#include "http/message.h"
#include "http/router.h"

namespace orvane::api::routing {

// A copy of the race of that id (the race store), or none.
using RaceFinder = std::function<std::optional<boat::Race>(std::string_view id)>;

// The game log's "route" record. `enabled` says whether the log is on; nothing of the record is
// built when it is off. `record` is given the answer without its isochrones and writes
// {"route", "gameBoat", "gameBoatAt"} when the game's own boat was received at most 150 s before
// (it reads the game state itself, after the search). Either may be empty: no record then.
struct RouteLog {
    std::function<bool()> enabled;
    std::function<void(std::string_view route)> record;
};

struct Routing {
    std::shared_ptr<const void> owner;  // keeps what the references below point into alive
    Sources& sources;
    RoutingState& state;
    OtherRunReader other_runs{};  // models other than GFS
    RaceFinder find_race{};       // empty: no race is known
    RouteLog route_log{};
    UtcClock clock{};  // the wind choice's current time
};

// POST /api/route: checks the body, runs the search on the calling thread (a blocking-pool thread),
// answers the route and holds it. A client that goes away stops the search; nothing is held or
// logged then.
Answer post_route(Routing& routing, http::Request& request);

// GET /api/route/{id}/best: for the hour marks 6, 12, 18, 24, 48, ... of a held route, where the
// route stands and the best points of the isochrone there.
Answer get_route_best(RoutingState& state, const http::Request& request);
// GET /api/route/{id}/near?t=&lat=&lon=: the isochrone point at t nearest a position.
Answer get_route_near(RoutingState& state, const http::Request& request);

// POST /api/route/{id}/program: the held route as the game's programmed points within a budget, and
// the replays of the route's own orders and of the programme compared.
Answer post_route_program(Routing& routing, http::Request& request);
// POST /api/projections: a heading, a TWA and the great circle toward a point, held from the boat.
Answer post_projections(Routing& routing, http::Request& request);
// POST /api/sail: the boat sailed under a program of settings, or along a held route's orders.
Answer post_sail(Routing& routing, http::Request& request);

// The wind a held route sailed, again, from the runs loaded now: the game's wind rebuilt from its
// cycles (409 "{}: route again"), its one GFS run (409 "the route's run, {cycle}, is no longer
// loaded: route again"), or another model's run through the reader (its answers unchanged). Only
// shared handles leave "runs lock".
ApiResult<route::WindSource> held_route_wind(const HeldRoute& held, Sources& sources, const OtherRunReader& other_runs);

// The 500 answer of a computation that failed or threw: "{whose} thread: {text}", `whose` being
// "the route's", "the programme's", "the projections'" or "the way's".
ApiError thread_failure(std::string_view whose, std::string_view text);

// The routes above on their handlers, for the route table (and for tests and benchmarks that
// serve the group alone).
void add_routes(http::Router& router, std::shared_ptr<Routing> routing);

// The 16 lower-case hex digits of a route's id from the wall clock in nanoseconds and the process's
// counter: (nanos rotated left by 17) XOR (counter × 0x9e3779b97f4a7c15).
std::string route_id(uint64_t nanos, uint64_t counter);
// route_id of the real-time clock (0 before the epoch) and the next value of the counter (from 0).
std::string new_route_id();

}  // namespace orvane::api::routing
