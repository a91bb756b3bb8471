/*
 * Keeps a table of path patterns and turns each request into a response in three steps: match()
 * picks the route and either a handler or a ready answer, run() calls the handler, and finish()
 * compresses, adds CORS headers, applies the HEAD rule and traces. The Match made by the first
 * step carries the route's options to the other two, so an early 404 or 405 still passes through
 * the layers. Routes are registered before requests are matched, since a Match points into the
 * table. Checks on the Origin header decide which requests a route may refuse.
 */
#include "http/router.h"

#include <stdexcept>

#include <fmt/format.h>

#include "core/log.h"
#include "http/compress.h"
#include "core/text.h"
#include "http/safe_path.h"
#include "http/server.h"

namespace orvane::http {

namespace {

constexpr std::string_view kOnRequest = "orvane_http::trace::on_request";
constexpr std::string_view kOnResponse = "orvane_http::trace::on_response";
constexpr std::string_view kOnFailure = "orvane_http::trace::on_failure";
// The target of the server's refusals, as the Host check logs them.
constexpr std::string_view kServerTarget = "zel_api";

// matches() writes the same three numbers into its score by hand, so a change of order here does
// not change which route wins.
enum class SegKind : uint8_t { Literal = 0, Param = 1, Rest = 2 };

struct Segment {
    SegKind kind = SegKind::Literal;
    std::string text;  // the literal, or the parameter's name
};

struct Entry {
    Method method;
    Handler handler;
    RouteOptions options;
};

// The pattern's exact text identifies a route: "/a/{x}" and "/a/{y}" are two routes, though they
// match the same paths. Each route holds at least one entry and at most one for a method, which
// add() ensures and match() relies on.
struct Route {
    std::string pattern;
    std::vector<Segment> segments;
    std::vector<Entry> entries;
};

// "/api/boats/{id}" without its leading "/", split at each "/".
std::vector<std::string_view> split_path(std::string_view path) {
    // The result is never empty: "" and "/" both give one empty part, and "/a/" gives "a" and "",
    // so a trailing slash makes a different path. The parts are views into the argument, which
    // must outlive them.
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        // At the last part slash is npos, and substr cuts the oversized count to the end of the
        // text.
        out.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

std::vector<Segment> parse_pattern(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '/')
        throw std::invalid_argument(fmt::format("route pattern {} does not start with /", pattern));
    std::vector<Segment> segs;
    auto parts = split_path(pattern);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view p = parts[i];
        // "{id}" becomes a Param named "id" and "{*path}" a Rest named "path". "{}" and "{*}" also
        // enter this branch, and are rejected once nothing is left for a name.
        if (p.size() >= 2 && p.front() == '{' && p.back() == '}') {
            std::string_view inner = p.substr(1, p.size() - 2);
            bool rest = !inner.empty() && inner.front() == '*';
            if (rest) inner.remove_prefix(1);
            if (inner.empty() || inner.find_first_of("{}*/") != std::string_view::npos)
                throw std::invalid_argument(fmt::format("route pattern {} has a malformed parameter", pattern));
            // matches() returns as soon as it meets a Rest, so a segment after one would never be
            // compared.
            if (rest && i + 1 != parts.size())
                throw std::invalid_argument(fmt::format("route pattern {}: {{*{}}} must come last", pattern, inner));
            segs.push_back({rest ? SegKind::Rest : SegKind::Param, std::string(inner)});
        } else {
            // A parameter must fill its whole segment: "v{id}" throws here, as does a lone "{".
            if (p.find_first_of("{}") != std::string_view::npos)
                throw std::invalid_argument(fmt::format("route pattern {} has a malformed segment", pattern));
            segs.push_back({SegKind::Literal, std::string(p)});
        }
    }
    return segs;
}

// Whether the route matches; `score` gets the kind of each segment used (lower is more literal).
bool matches(const Route& r, const std::vector<std::string_view>& parts, std::vector<uint8_t>& score) {
    // The caller reuses one vector for all routes, so the previous route's score must go first.
    // After a false result it holds only part of a score.
    score.clear();
    for (size_t i = 0; i < r.segments.size(); ++i) {
        const Segment& s = r.segments[i];
        if (s.kind == SegKind::Rest) {
            if (i >= parts.size()) return false;
            // The rest must hold at least one character.
            if (parts.size() - i == 1 && parts[i].empty()) return false;
            score.push_back(2);
            // The rest takes all remaining parts, however many, so the count check at the end does
            // not apply to it.
            return true;
        }
        if (i >= parts.size()) return false;
        if (s.kind == SegKind::Literal) {
            // Compares the raw text, case and percent signs included: "/%61pi" does not match the
            // literal "api".
            if (parts[i] != s.text) return false;
            score.push_back(0);
        } else {
            if (parts[i].empty()) return false;
            score.push_back(1);
        }
    }
    // Parts left over mean the path is longer than the pattern, as "/a/b/c" is for "/a/{x}".
    return parts.size() == r.segments.size();
}

std::string version_text(unsigned v) { return v == 10 ? "HTTP/1.0" : "HTTP/1.1"; }

void add_cors(Response& r) {
    r.headers.set("access-control-allow-origin", "*");
    r.headers.set("access-control-expose-headers", "*");
    // Appends because the response may already have a Vary, such as the accept-encoding that
    // finish() adds just before.
    r.headers.append_list("vary", "origin, access-control-request-method, access-control-request-headers");
}

// finish() knows this answer by its access-control-allow-methods header, and then adds no further
// CORS headers; keep that header if the answer changes.
Response preflight() {
    Response r = Response::empty(200);
    r.headers.set("access-control-allow-origin", "*");
    r.headers.set("access-control-allow-methods", "*");
    r.headers.set("access-control-allow-headers", "*");
    r.headers.append_list("vary", "origin, access-control-request-method, access-control-request-headers");
    return r;
}

// The 403 of a foreign origin, without CORS headers (a Vary of Origin only: the answer depends on it).
Response origin_refusal(const Request& req, std::string_view origin) {
    LOG_WARN(kServerTarget, "refused a request from another web site", {"origin", origin}, {"uri", req.target});
    // The message goes into the JSON unescaped, so its text must hold no quotes or backslashes.
    Response r = Response::json(403, fmt::format("{{\"error\":\"{}\"}}", kForeignOriginMessage));
    r.headers.append_list("vary", "origin");
    return r;
}

}  // namespace

bool is_foreign_web_origin(std::string_view origin, uint16_t port) {
    for (std::string_view scheme : {"chrome-extension://", "moz-extension://", "safari-web-extension://"})
        if (origin.size() > scheme.size() && core::ascii_iequals(origin.substr(0, scheme.size()), scheme))
            return false;
    constexpr std::string_view kHttp = "http://";
    if (origin.size() <= kHttp.size() || !core::ascii_iequals(origin.substr(0, kHttp.size()), kHttp)) return true;
    std::string_view host = origin.substr(kHttp.size());
    // An origin names no path; a port of 80 is never the page's own, so "http://localhost" is foreign.
    return port == 0 || port == 80 || host.find('/') != std::string_view::npos || !host_is_local(host, port);
}

std::optional<std::string_view> foreign_site(const Request& request) {
    if (auto origin = request.headers.get("origin")) {
        if (is_foreign_web_origin(*origin, request.local_port)) return *origin;
        // An Origin that is the player's own settles the matter; Sec-Fetch-Site is not consulted.
        return std::nullopt;
    }
    // Browsers mark every request with the site that made it; "same-origin" and "none" (typed in,
    // a bookmark) are the player's own.
    if (auto site = request.headers.get("sec-fetch-site");
        site && (core::ascii_iequals(*site, "cross-site") || core::ascii_iequals(*site, "same-site")))
        return kUnnamedSite;
    return std::nullopt;
}

struct Router::Table {
    std::vector<Route> routes;
    std::optional<Entry> fallback;
    RouteOptions unmatched;
};

Router::Router() : table_(std::make_unique<Table>()) {}
// Defaulted here, not in the header, because unique_ptr needs the complete Table to delete it.
Router::~Router() = default;
// The source is left with a null table_, so it may only be destroyed or assigned to before further
// use.
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::add(Method method, std::string_view pattern, Handler handler, RouteOptions options) {
    auto segs = parse_pattern(pattern);
    Route* route = nullptr;
    for (auto& r : table_->routes)
        if (r.pattern == pattern) route = &r;
    if (!route) {
        // The push may move the whole vector, so the pointer is taken from back() afterwards.
        table_->routes.push_back({std::string(pattern), std::move(segs), {}});
        route = &table_->routes.back();
    }
    // Replacing a method's entry moves it to the end of the list, which changes the order in Allow
    // and can change which entry's options a 405 uses.
    std::erase_if(route->entries, [&](const Entry& e) { return e.method == method; });
    route->entries.push_back({method, std::move(handler), options});
    return *this;
}

Router& Router::add(std::initializer_list<Method> methods, std::string_view pattern, Handler handler,
                    RouteOptions options) {
    // The handler is passed as an lvalue, so each method stores its own copy, with its own
    // captured state.
    for (Method m : methods) add(m, pattern, handler, options);
    return *this;
}

Router& Router::merge(Router&& other) {
    // All pairs are checked before anything moves, so a conflict throws with both routers
    // unchanged.
    for (const auto& theirs : other.table_->routes)
        for (const auto& ours : table_->routes)
            if (ours.pattern == theirs.pattern)
                for (const auto& e : theirs.entries)
                    for (const auto& mine : ours.entries)
                        if (mine.method == e.method)
                            throw std::logic_error(fmt::format("two routes for {} {}", method_name(e.method),
                                                               theirs.pattern));
    for (auto& theirs : other.table_->routes)
        for (auto& e : theirs.entries) add(e.method, theirs.pattern, std::move(e.handler), e.options);
    other.table_->routes.clear();
    return *this;
}

Router& Router::fallback(Handler handler, RouteOptions options) {
    // The method stored here is not consulted; match() itself limits the fallback to GET and HEAD.
    table_->fallback = Entry{Method::Get, std::move(handler), options};
    return *this;
}

Router& Router::unmatched_options(RouteOptions options) {
    table_->unmatched = options;
    return *this;
}

Router::Match Router::match(Request& req) const {
    Match m;
    auto parts = split_path(req.path);
    const Route* best = nullptr;
    std::vector<uint8_t> score, best_score;
    for (const auto& r : table_->routes) {
        if (!matches(r, parts, score)) continue;
        // Vectors compare from the left: for "/tiles/coast.pmtiles" the literal route scores {0,0}
        // and "/tiles/{name}" {0,1}, so the first wins. The strict comparison keeps the earlier
        // route on a tie. The method plays no part: if the best route lacks it the answer is 405,
        // even when a less literal route has it.
        if (!best || score < best_score) {
            best = &r;
            best_score = score;
        }
    }
    bool is_preflight = req.method == Method::Options && req.headers.has("access-control-request-method");

    auto trace_start = [&](const RouteOptions& o) {
        if (o.trace)
            LOG_DEBUG(kOnRequest, "started processing request", {"method", req.method_text}, {"uri", req.target},
                      {"version", version_text(req.version)});
    };

    if (!best) {
        m.options = table_->fallback ? table_->fallback->options : table_->unmatched;
        trace_start(m.options);
        // Comes before the 404 and 405 cases, so with CORS on, a preflight for an unknown path is
        // still answered 200.
        if (is_preflight && m.options.cors) {
            m.early = preflight();
        } else if (!table_->fallback) {
            m.early = Response::empty(404);
        } else if (req.method != Method::Get && req.method != Method::Head) {
            m.early = Response::empty(405);
            m.early->headers.set("allow", "GET,HEAD");
        } else {
            m.handler = &table_->fallback->handler;
        }
        return m;
    }

    const Entry* entry = nullptr;
    for (const auto& e : best->entries)
        if (e.method == req.method) entry = &e;
    // A HEAD handler registered for the route wins; GET stands in only when there is none.
    if (!entry && req.method == Method::Head)
        for (const auto& e : best->entries)
            if (e.method == Method::Get) entry = &e;
    // With no entry for the method, the first one registered lends its options to the refusal
    // check, the preflight and the 405.
    m.options = entry ? entry->options : best->entries.front().options;
    trace_start(m.options);
    // Must precede the preflight answer below, or a foreign site's preflight would be granted.
    if (m.options.foreign_origins_refused) {
        auto origin = req.headers.get("origin");
        if (origin && is_foreign_web_origin(*origin, req.local_port)) {
            m.early = origin_refusal(req, *origin);
            m.origin_refused = true;
            return m;
        }
    }
    // A route with its own OPTIONS handler answers preflights itself.
    if (is_preflight && m.options.cors && !entry) {
        m.early = preflight();
        return m;
    }
    if (!entry) {
        std::string allow;
        bool get = false;
        for (const auto& e : best->entries) {
            if (!allow.empty()) allow += ',';
            allow += method_name(e.method);
            get = get || e.method == Method::Get;
        }
        if (get) allow += ",HEAD";
        m.early = Response::empty(405);
        m.early->headers.set("allow", allow);
        return m;
    }

    req.params.clear();
    // Segment i lines up with part i, and matches() has already ensured that each segment has its
    // part.
    for (size_t i = 0; i < best->segments.size(); ++i) {
        const Segment& s = best->segments[i];
        if (s.kind == SegKind::Literal) continue;
        std::string raw;
        // Joins the parts again with their slashes: "/files/{*path}" asked as "/files/a/b" gives
        // "a/b".
        if (s.kind == SegKind::Rest) {
            for (size_t j = i; j < parts.size(); ++j) {
                if (j > i) raw += '/';
                raw += parts[j];
            }
        } else {
            raw = parts[i];
        }
        // Decoding follows the split, so "a%2Fb" reaches the handler as one parameter "a/b"; a
        // handler must not assume that a parameter has no slash.
        auto decoded = decode_path(raw);
        if (!decoded) {
            m.early = Response::text(400, fmt::format("Invalid URL: the path parameter `{}` is not percent-encoded UTF-8", s.text));
            return m;
        }
        req.params.emplace_back(s.text, std::move(*decoded));
    }
    // Points into the table, so the router must stay alive and unchanged until run() is done with
    // the Match.
    m.handler = &entry->handler;
    return m;
}

Response Router::run(Request& req, const Match& m) const {
    // The early answer is copied because the Match is const and finish() still looks at it. A
    // Match with neither answer nor handler gives 404.
    if (m.early || !m.handler) return m.early ? *m.early : Response::empty(404);
    try {
        return (*m.handler)(req);
    } catch (const std::exception& e) {
        return Response::text(500, e.what());
    } catch (...) {
        return Response::text(500, "the handler failed");
    }
}

void Router::finish(const Request& req, const Match& m, Response& res) const {
    const RouteOptions& o = m.options;
    bool is_preflight = m.early && req.method == Method::Options && res.headers.has("access-control-allow-methods");
    bool plain = is_preflight || m.origin_refused;

    if (o.compress && !res.file && !res.stream && res.status != 204 && res.status != 206 && res.status != 304 &&
        !res.headers.has("content-encoding") && !res.headers.has("content-range") &&
        compressible(res.headers.get("content-type"), res.body.size())) {
        // Set even when no encoding is chosen, since the choice depends on the request and caches
        // must keep the variants apart.
        res.headers.append_list("vary", "accept-encoding");
        if (auto enc = choose_encoding(req.headers.get("accept-encoding"))) {
            res.body = compress(*enc, res.body);
            res.headers.set("content-encoding", encoding_name(*enc));
        }
    }
    if (o.cors && !plain) add_cors(res);
    // Follows compression, so HEAD reports the length of the compressed body, as GET would send
    // it. The size must be read before the body and file are dropped.
    if (req.method == Method::Head) {
        // A stream of unknown length would go out chunked: its header has no length to tell. The
        // stream itself is left for the server to let go.
        bool unknown = res.stream && !res.stream->length;
        if (!unknown && !res.headers.has("content-length") && res.status != 204 && res.status != 304)
            res.headers.set("content-length", std::to_string(res.body_size()));
        res.body.clear();
        res.file.reset();
    }
    if (o.trace) {
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - req.received).count();
        // Three significant digits, not three decimals: 12.345 is logged as "12.3 ms".
        std::string latency = fmt::format("{:.3} ms", ms);
        LOG_DEBUG(kOnResponse, "finished processing request", {"latency", latency}, {"status", res.status});
        if (res.status >= 500)
            LOG_ERROR(kOnFailure, "response failed", {"classification", fmt::format("Status code: {}", res.status)},
                      {"latency", latency});
    }
}

Response Router::handle(Request& req) const {
    Match m = match(req);
    Response res = run(req, m);
    finish(req, m, res);
    return res;
}

}  // namespace orvane::http
