#pragma once
// Live routing: a route request that names itself registers a session under that name, the page polls
// the search's progress (only the isochrones it has not seen yet) and may stop it.
//
// The session lives from its registration until its route request ends, however it ends: with its
// answer, with a refusal, or because the client went away. A later request under the same name takes
// the name over (the earlier search runs on, out of reach); each request removes only its own session
// when it ends, so the later search stays reachable until its own end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.h"
#include "api/routing/state.h"
#include "core/json/writer.h"
#include "http/message.h"
#include "route/live.h"

namespace orvane::api::routing {

// 1 to 64 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_live_name(std::string_view name);

// A request's hold on its cancel flag and its session. drop() runs once, from whichever comes first:
// the handler's end (the guard's destructor) or the client's going away (a copy of shared() in the
// client-gone callback). It sets the cancel flag and removes the session from the map when the map
// still holds this request's own session under the name.
class RoutingGuard {
public:
    struct Shared;

    // Registers {cancel, live} under the name when one is given (taking the name over from an earlier
    // session); without a name nothing is registered and `live` stays unused.
    static RoutingGuard open(core::NamedMutex<SessionMap>& sessions, std::optional<std::string> name,
                             std::shared_ptr<route::CancelFlag> cancel, std::shared_ptr<route::LiveRoute> live);
    ~RoutingGuard();
    RoutingGuard(RoutingGuard&&) noexcept = default;
    RoutingGuard& operator=(RoutingGuard&&) = delete;

    void drop();
    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    explicit RoutingGuard(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};

struct RoutingGuard::Shared {
    core::NamedMutex<SessionMap>& sessions;
    std::optional<std::string> name;
    std::shared_ptr<RoutingSession> session;
    std::shared_ptr<route::CancelFlag> cancel;
    std::atomic<bool> dropped{false};

    void drop();
};

// The live answer, written under "live lock": "search", "phase", "t", "hours", "toGo", "from", the
// isochrones from index `from` on when the query names the current search, else all of them, and the
// best partial "path". Fails only on a poisoned "live lock".
core::Status write_live_json(core::json::Writer& w, route::LiveRoute& live, std::optional<uint32_t> search,
                             std::optional<uint64_t> from);

// GET /api/routing/{name}?search=N&from=M: 404 "no route under way by this name: it has ended, or not
// begun yet"; a query that does not read: plain-text 400.
Answer get_routing(RoutingState& state, const http::Request& request);
// POST /api/routing/{name}/stop: sets the search's cancel flag and answers 204, or the 404 above.
Answer post_routing_stop(RoutingState& state, const http::Request& request);

}  // namespace orvane::api::routing
