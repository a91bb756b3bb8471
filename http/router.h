#pragma once
// The route table: method + path pattern → handler, with the layers each route sits in.
//
// Patterns are absolute paths of segments: a literal ("api"), a parameter of one segment ("{id}") or, as
// the last segment, the rest of the path ("{*path}", which takes at least one character). When several
// patterns match a path, the one whose segments are more literal wins, segment by segment from the left
// (literal before {x} before {*rest}), so "/tiles/coast.pmtiles" is chosen over "/tiles/{name}"; between
// equal patterns the first registered wins. Segments are matched before decoding ("%2F" never splits a
// segment) and parameters are percent-decoded; one that does not decode answers 400 in plain text.
//
// A path that a route names, asked with a method none of its routes has, answers 405 with an Allow
// header. HEAD is answered by a GET route (the body is left out, its length kept). A path no route names
// goes to the fallback when one is set (GET and HEAD; other methods 405), else answers 404 with an empty
// body.
//
// Layers, chosen per route by its flags (RouteOptions), applied around the handler's answer:
//   compression  gzip, deflate, br or zstd by the request's Accept-Encoding and its q-values; not for
//                bodies under 32 bytes, streamed files and bodies, image/* except image/svg+xml, application/grpc*
//                except application/grpc-web, text/event-stream, nor answers that carry a range or an
//                encoding already.
//   cors         permissive: Access-Control-Allow-Origin "*", every response header exposed, a Vary of
//                Origin, Access-Control-Request-Method and Access-Control-Request-Headers; a preflight
//                (OPTIONS with Access-Control-Request-Method) is answered 200 by the layer, any method and
//                header allowed, no credentials, no max age.
//   trace        debug events "started processing request" and "finished processing request" (with the
//                latency) under "orvane_http::trace::on_request" / "...on_response", and an error event
//                "response failed" under "orvane_http::trace::on_failure" for a 5xx answer.
// The desktop shell's routes take RouteOptions::shell(): none of the three.
//
// Every web page the player opens can reach 127.0.0.1, so a route that reads or changes the player's own
// game data takes RouteOptions::refusing_foreign_origins(): a request whose Origin is present and is
// neither the page's own ("http://" and a host the server's Host check accepts, with the bound port) nor
// a browser extension's ("chrome-extension://", "moz-extension://", "safari-web-extension://") is
// answered 403 {"error":"…"} before its handler runs, with no CORS headers; its preflight too, so the
// browser never lets the other site send the request. A request with no Origin is served.
//
// An exception that escapes a handler answers 500 in plain text with its what(). The router is
// immutable once it serves; share it as a const value between connections.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

namespace orvane::http {

using Handler = std::function<Response(Request&)>;

// The request-body limit of every route unless its options say otherwise (2 MiB).
inline constexpr size_t kDefaultBodyLimit = 2'097'152;

// Where a handler runs. Io: on the connection's io thread, for answers that take microseconds and wait
// on nothing. Blocking: on the server's blocking pool, for anything that reads files at length, decodes
// or searches. Light: on a small pool of its own, for the short requests the player waits on (the
// game's posts, the desktop's routes, the status the page polls) that may still wait a moment on a
// file, a database or the window, so that no number of searches or grids queued on the blocking pool
// holds them. Off the io thread, the io thread watches the socket and fires Request::gone when the
// client leaves.
enum class Runs : uint8_t { Io, Blocking, Light };

struct RouteOptions {
    bool compress = false;
    bool cors = true;
    bool trace = true;
    // The largest body read for this route; none reads any length.
    std::optional<size_t> body_limit = kDefaultBodyLimit;
    Runs runs = Runs::Io;
    // Refuse a present Origin that is another web site's (see above).
    bool foreign_origins_refused = false;

    // An /api route: compressed, CORS, traced.
    static RouteOptions api() { return {.compress = true}; }
    // A route of the desktop shell, outside all three layers.
    static RouteOptions shell() { return {.compress = false, .cors = false, .trace = false}; }
    RouteOptions& blocking() { runs = Runs::Blocking; return *this; }
    RouteOptions& light() { runs = Runs::Light; return *this; }
    RouteOptions& no_body_limit() { body_limit.reset(); return *this; }
    RouteOptions& refusing_foreign_origins() { foreign_origins_refused = true; return *this; }
};

// Whether an Origin header value is a web origin other than the page's own at this port: the page's own
// is "http://127.0.0.1:{port}", "http://localhost:{port}" or "http://[::1]:{port}"; browser-extension
// origins are not web origins; anything else present ("null", another scheme or host) is foreign.
bool is_foreign_web_origin(std::string_view origin, uint16_t port);

// The other web site a request comes from, or none for the player's own side (the page, the browser
// extension, and callers that send no Origin: scripts, curl). A present Origin decides, by
// is_foreign_web_origin, and names the site. Without one, a browser's "Sec-Fetch-Site" of
// "cross-site" or "same-site" marks a request that another site's page made without an Origin (an
// image or a link): kUnnamedSite then. The server runs such requests on the lane for other sites, and
// the stores the API keeps per caller hold them apart from the page's.
std::optional<std::string_view> foreign_site(const Request& request);
inline constexpr std::string_view kUnnamedSite = "(another site)";

// The text of the 403 answer to a foreign origin.
inline constexpr std::string_view kForeignOriginMessage =
    "only the application's own page and the browser extension may use this route";

class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // Registers a handler for a method and pattern. A second registration of the same method and pattern
    // replaces the first. The pattern must start with "/" and be well formed (else std::invalid_argument).
    Router& add(Method method, std::string_view pattern, Handler handler, RouteOptions options = {});
    Router& add(std::initializer_list<Method> methods, std::string_view pattern, Handler handler,
                RouteOptions options = {});
    Router& get(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Method::Get, pattern, std::move(handler), options);
    }
    Router& post(std::string_view pattern, Handler handler, RouteOptions options = {}) {
        return add(Method::Post, pattern, std::move(handler), options);
    }

    // Takes over every route of `other`, which claims paths and methods of its own: a method and
    // pattern that this router has already throws std::logic_error (a programming error). The
    // fallback and unmatched options of `other` are not taken.
    Router& merge(Router&& other);

    // The service of every path no route names (GET and HEAD only). Its options give the layers of all
    // such answers, the 404 of a router without a fallback included (then only cors and trace count).
    Router& fallback(Handler handler, RouteOptions options = {});
    // The layers of unmatched paths when no fallback is set (default: cors and trace).
    Router& unmatched_options(RouteOptions options);

    // What the server does with a request once its header is read.
    struct Match {
        // The route's options (the fallback's, or the unmatched options): body limit, where it runs, layers.
        RouteOptions options;
        // The handler to run; null when the router answers at once (`early`).
        const Handler* handler = nullptr;
        // 404, 405, a preflight, a path parameter that does not decode, a refused origin.
        std::optional<Response> early;
        // The early answer refuses the request's origin: no CORS headers go with it.
        bool origin_refused = false;
    };
    // Finds the route and fills request.params. Cheap; runs on the io thread.
    Match match(Request& request) const;
    // Runs the matched handler (or takes the early answer), catching what escapes it.
    Response run(Request& request, const Match& match) const;
    // Applies the layers and the HEAD rule to the answer, and traces it.
    void finish(const Request& request, const Match& match, Response& response) const;

    // match, run and finish in one, on the calling thread: for tests that need no socket.
    Response handle(Request& request) const;

    struct Table;

private:
    std::unique_ptr<Table> table_;
};

}  // namespace orvane::http
