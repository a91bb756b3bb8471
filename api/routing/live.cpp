/*
 * Lets a client follow and stop a search while it runs. RoutingGuard::open enters a named session
 * in the shared map, get_routing writes its live state as JSON, and post_routing_stop raises its
 * cancel flag. Dropping the guard raises the same flag and takes the name out of the map, so a
 * session can be found no longer than its request holds it.
 */
#include "api/routing/live.h"

#include <algorithm>
#include <span>
#include <utility>

#include "api/read_failure.h"
#include "api/routing/answer.h"
#include "api/wire/job_bodies.h"

namespace orvane::api::routing {

namespace {

constexpr std::string_view kNoSession = "no route under way by this name: it has ended, or not begun yet";

// Returns a shared handle copied under the lock, so the session stays valid for the caller even if
// its guard drops it meanwhile.
std::shared_ptr<RoutingSession> find_session(RoutingState& state, std::string_view name) {
    auto sessions = state.sessions.lock();
    auto it = sessions->find(std::string(name));
    return it == sessions->end() ? nullptr : it->second;
}

}  // namespace

bool is_live_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    // Tested by ASCII ranges, so the locale has no say and bytes of accented letters are refused.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

RoutingGuard RoutingGuard::open(core::NamedMutex<SessionMap>& sessions, std::optional<std::string> name,
                                std::shared_ptr<route::CancelFlag> cancel, std::shared_ptr<route::LiveRoute> live) {
    // Without a name no session is made and the map is untouched; the guard then just carries the
    // cancel flag.
    auto shared = std::make_shared<Shared>(sessions, std::move(name), nullptr, std::move(cancel));
    if (shared->name) {
        shared->session = std::make_shared<RoutingSession>(RoutingSession{shared->cancel, std::move(live)});
        auto map = sessions.lock();
        (*map)[*shared->name] = shared->session;
    }
    return RoutingGuard(std::move(shared));
}

RoutingGuard::~RoutingGuard() { drop(); }

void RoutingGuard::drop() {
    if (shared_) shared_->drop();
}

void RoutingGuard::Shared::drop() {
    // The exchange lets the first call through and turns later ones away, so an explicit drop
    // followed by the destructor does the work once.
    if (dropped.exchange(true)) return;
    // Raised before the name is looked at, so an unnamed search is cancelled too.
    cancel->store(true);
    if (!name) return;
    auto map = sessions.lock();
    auto it = map->find(*name);
    // Only this request's own session: a later request may have taken the name over.
    if (it != map->end() && it->second == session) map->erase(it);
}

core::Status write_live_json(core::json::Writer& w, route::LiveRoute& live, std::optional<uint32_t> search,
                             std::optional<uint64_t> from) {
    // Held until the function returns, so the pass, the isochrones and the path all belong to one
    // moment of the search.
    auto g = live.lock_checked();
    if (!g) return std::unexpected(std::move(g).error());
    const route::LiveState& st = **g;
    const uint32_t current = static_cast<uint32_t>(st.pass);
    // A client sends the pass it knows and the count it has. With 55 isochrones, from 40 yields
    // the last 15 and from 90 is cut to 55, an empty list; another pass starts again at 0.
    size_t first = 0;
    if (search && *search == current && from)
        first = static_cast<size_t>(std::min<uint64_t>(*from, st.isochrones.size()));
    // With no path yet the current time stands in, which makes the hours 0.
    const double start = st.path.empty() ? st.t : st.path.front().t;

    w.begin_object();
    w.member("search", current);
    w.member("phase", st.label ? *st.label : std::string_view("route"));
    write_time(w, "t", st.t);
    write_rounded(w, "hours", (st.t - start) / 3600, 3);
    write_rounded(w, "toGo", st.to_go, 1);
    w.member("from", uint64_t{first});
    w.key("isochrones");
    write_live_isochrones(w, std::span(st.isochrones).subspan(first), start);
    w.key("path").begin_array();
    for (const route::PathPoint& p : st.path) write_lon_lat(w, p.lon, p.lat, 5);
    w.end_array();
    w.end_object();
    return {};
}

Answer get_routing(RoutingState& state, const http::Request& request) {
    auto query = wire::from_query<wire::RoutingQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    auto session = find_session(state, request.param("name").value_or(""));
    if (!session) return std::unexpected(ApiError::not_found(std::string(kNoSession)));
    std::string body;
    core::json::Writer w(body);
    auto written = write_live_json(w, *session->live, query->search, query->from);
    if (!written) core::fatal(written.error().message());
    return http::Response::json(200, std::move(body));
}

Answer post_routing_stop(RoutingState& state, const http::Request& request) {
    auto session = find_session(state, request.param("name").value_or(""));
    if (!session) return std::unexpected(ApiError::not_found(std::string(kNoSession)));
    // The session stays in the map until its guard drops it, so this answer may come before the
    // search has ended.
    session->cancel->store(true);
    return http::Response::empty(204);
}

}  // namespace orvane::api::routing
