#pragma once
// The routing group's own state, kept by the API state for the process's life: the held routes
// ("routes lock") and the searches under way by the names the page chose ("routing lock").
//
// Thread rules: "routing lock" is held only to insert, find or remove a session; a session's live
// route is read under its own "live lock", never while "routing lock" is held.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "api/routing/held.h"
#include "core/lock.h"
#include "route/live.h"

namespace orvane::api::routing {

inline constexpr std::string_view kRoutingLock = "routing lock";

// One named search under way, shared by its route request, the search's thread and the live endpoints.
struct RoutingSession {
    std::shared_ptr<route::CancelFlag> cancel;
    std::shared_ptr<route::LiveRoute> live;
};

using SessionMap = std::unordered_map<std::string, std::shared_ptr<RoutingSession>>;

struct RoutingState {
    HeldRoutes held;
    core::NamedMutex<SessionMap> sessions{std::string(kRoutingLock)};
};

}  // namespace orvane::api::routing
