#pragma once
// The routes the API keeps after answering them, so that the page can ask about a route without
// sending it back: the six most recently routed or used, each with the compact index of its
// isochrones that the router builds (route/isochrone_index.h; the fronts themselves are large and are
// let go), the boat, its settings, its start and destination, and the description of its wind (the
// cycles, never the runs, which the fetch loop may retire).
//
// Any web page can route here, so the routes are kept per caller: the player's own side (the page,
// the extension, callers without an Origin) keeps its six, and other web sites keep six between them
// (http::foreign_site), each finding only its own. No number of another site's routes drops the page's.
//
// Thread rules: a HeldRoute never changes once stored; readers share it by handle. "routes lock" is
// held only to find, move, insert and trim; never across a computation.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "boat/boat.h"
#include "core/lock.h"
#include "core/time.h"
#include "http/message.h"
#include "route/isochrone_index.h"
#include "route/request.h"
#include "route/result.h"
#include "route/step.h"

namespace orvane::api::routing {

inline constexpr std::string_view kRoutesLock = "routes lock";

// The four switches of the boat model, in the order the router's rule word takes them.
struct Switches {
    uint8_t gybe_rule = 0;  // 0 end angle, 1 turn
    bool clamp = true;
    bool simple = false;
    bool stamina_on = true;

    uint32_t rules() const { return route::rules_word(gybe_rule, clamp, simple, stamina_on); }
    bool operator==(const Switches&) const = default;
};

struct HeldRoute {
    std::string id;
    route::IsochroneIndex index;
    route::RouteResult route;              // without its fronts
    std::optional<route::Gate> dest_gate;  // the destination when it is the race's finishing gate
    // The game's wind: the cycles of its runs in order, its delay and step; none for one run.
    std::optional<std::vector<core::Instant>> game_cycles;
    std::chrono::seconds switch_delay{0};
    uint32_t wind_step = 3;
    route::BoatState start_state;  // its sail the route's first
    std::shared_ptr<const boat::Boat> boat;
    std::string model;
    core::Instant cycle;
    double dest_lat = 0, dest_lon = 0;
    double dest_radius = 0;
    Switches switches;
    uint16_t options = 0;
};

class HeldRoutes {
public:
    static constexpr size_t kKept = 6;

    // Whose a route is: empty for the player's own side, else the other site's name
    // (http::foreign_site).
    using Caller = std::string_view;

    // At the front; the oldest of its side beyond six dropped.
    void push(std::shared_ptr<const HeldRoute> route, Caller caller = {});
    // Found among the caller's own by its id (byte for byte) and moved to the front; else 404 "this
    // route is no longer held (zel-api restarted, or routed many times since): route again".
    ApiResult<std::shared_ptr<const HeldRoute>> get(std::string_view id, Caller caller = {});
    // The caller's ids from the front, for diagnostics and tests.
    std::vector<std::string> ids(Caller caller = {});

private:
    struct Kept {
        std::string caller;
        std::shared_ptr<const HeldRoute> route;
    };
    core::NamedMutex<std::deque<Kept>> routes_{std::string(kRoutesLock)};
};

// The caller of a request as the held routes know it.
std::string_view held_caller(const http::Request& request);

}  // namespace orvane::api::routing
