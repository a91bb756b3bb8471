// The route table and its layers, driven with Request values (no socket).

#include <gtest/gtest.h>

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

#include "core/log.h"
#include "http/compress.h"
#include "http/router.h"

namespace orvane::http {
namespace {

// Makes a handler whose body names the route that ran and the parameters it received, so one
// string comparison checks both. For "/api/boats/{id}" with the text "boat", the path
// "/api/boats/imoca" yields "boat id=imoca". The text is captured by copy, so the handler can
// outlive the call.
Handler says(std::string text) {
    return [text](Request& req) {
        std::string body = text;
        for (const auto& [k, v] : req.params) body += " " + k + "=" + v;
        return Response::text(200, body);
    };
}

// Fills a Request by hand, splitting the target at the first '?': "/api/health?x=1" gives the path
// "/api/health" and the query "x=1". The path stays percent-encoded, so any decoding a test sees
// was done behind handle.
Request make(Method m, std::string target, std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request r;
    r.method = m;
    r.method_text = std::string(method_name(m));
    r.target = target;
    size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (auto& [n, v] : headers) r.headers.add(n, v);
    return r;
}

// Routes shared by several tests, with overlaps on purpose: a literal beside a parameter, a longer
// path beside a shorter one, and different methods on sibling paths. Changing a method list here
// also changes the Allow header another test expects.
Router table() {
    Router r;
    r.get("/api/health", says("health"), RouteOptions::api());
    r.get("/api/boats/{id}", says("boat"), RouteOptions::api());
    r.get("/api/boats/{id}/polar", says("polar"), RouteOptions::api());
    r.add({Method::Get, Method::Post, Method::Delete}, "/api/game/boat", says("game boat"), RouteOptions::api());
    r.add({Method::Get, Method::Post}, "/api/game/track", says("track"), RouteOptions::api());
    r.post("/api/routing/{name}/stop", says("stop"), RouteOptions::api());
    r.get("/api/routing/{name}", says("routing"), RouteOptions::api());
    // The parameter route is registered before the literal "/tiles/coast.pmtiles", so when the
    // literal wins in the table test, registration order cannot be the reason.
    r.get("/tiles/{name}", says("relay"));
    r.get("/tiles/coast.pmtiles", says("local coast"));
    r.get("/api/lab/{name}/{*path}", says("lab"));
    r.get("/api/app", says("app"), RouteOptions::shell());
    return r;
}

// The rows fix the matching rules. A parameter covers one non-empty segment, so "/api/boats/" is a
// 404, while {*path} spans slashes but also needs at least one character. Splitting comes before
// decoding: "a%2Fb" stays one segment and arrives as "a/b". "%ff" does not decode to valid UTF-8
// and gives 400. A known path with the wrong method is a 405, an unknown path a 404.
TEST(Router, MethodAndPathTable) {
    Router r = table();
    struct Case {
        Method method;
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {Method::Get, "/api/health", 200, "health"},
        {Method::Get, "/api/health?x=1", 200, "health"},
        {Method::Get, "/api/boats/imoca", 200, "boat id=imoca"},
        {Method::Get, "/api/boats/ultim%20x", 200, "boat id=ultim x"},
        {Method::Get, "/api/boats/a%2Fb", 200, "boat id=a/b"},
        {Method::Get, "/api/boats/imoca/polar", 200, "polar id=imoca"},
        {Method::Get, "/api/boats/", 404, ""},
        {Method::Delete, "/api/game/boat", 200, "game boat"},
        {Method::Delete, "/api/game/track", 405, ""},
        {Method::Get, "/api/routing/r1/stop", 405, ""},
        {Method::Post, "/api/routing/r1/stop", 200, "stop name=r1"},
        {Method::Get, "/tiles/coast.pmtiles", 200, "local coast"},
        {Method::Get, "/tiles/coast-gshhg.pmtiles", 200, "relay name=coast-gshhg.pmtiles"},
        {Method::Get, "/api/lab/wind/js/main.js", 200, "lab name=wind path=js/main.js"},
        {Method::Get, "/api/lab/wind/", 404, ""},
        {Method::Get, "/api/lab/wind", 404, ""},
        {Method::Get, "/api/boats/%ff", 400, ""},
        {Method::Get, "/nothing", 404, ""},
        {Method::Post, "/nothing", 404, ""},
        {Method::Head, "/api/health", 200, ""},
    };
    for (const auto& c : cases) {
        Request req = make(c.method, c.target);
        Response res = r.handle(req);
        EXPECT_EQ(res.status, c.status) << method_name(c.method) << " " << c.target;
        // The body of a 400 is not compared, so the empty text in that row states no expectation.
        if (c.status != 400) {
            EXPECT_EQ(res.body, c.body) << c.target;
        }
    }
}

TEST(Router, AllowHeaderOn405AndHeadKeepsLength) {
    Router r = table();
    Request del = make(Method::Delete, "/api/game/track");
    // The registered methods come first, in their order and without spaces; HEAD is added because
    // GET is served.
    EXPECT_EQ(r.handle(del).headers.get("allow"), "GET,POST,HEAD");
    Request head = make(Method::Head, "/api/health");
    Response res = r.handle(head);
    EXPECT_EQ(res.body, "");
    // HEAD runs the GET route and drops the body but keeps its length: "health" is 6 bytes.
    EXPECT_EQ(res.headers.get("content-length"), "6");
}

// With a fallback set, a POST to an unknown path is a 405 that lists what the fallback accepts;
// the shared table has none, and there the same kind of request is a 404.
TEST(Router, FallbackTakesGetAndHeadOnly) {
    Router r = table();
    r.fallback(says("page"));
    Request get = make(Method::Get, "/some/page");
    EXPECT_EQ(r.handle(get).body, "page");
    Request post = make(Method::Post, "/some/page");
    Response res = r.handle(post);
    EXPECT_EQ(res.status, 405);
    EXPECT_EQ(res.headers.get("allow"), "GET,HEAD");
}

// A repeated method and pattern is not an error: the later handler takes the place of the earlier
// one.
TEST(Router, RegisteringAgainReplaces) {
    Router r;
    r.get("/a", says("one"));
    r.get("/a", says("two"));
    Request req = make(Method::Get, "/a");
    EXPECT_EQ(r.handle(req).body, "two");
}

// In turn: no leading slash, a catch-all that is not last, a parameter without a name, and a
// parameter sharing its segment with literal text. Each has to throw at registration, before any
// request is handled.
TEST(Router, MalformedPatternsAreRefused) {
    Router r;
    EXPECT_THROW(r.get("a", says("x")), std::invalid_argument);
    EXPECT_THROW(r.get("/a/{*rest}/b", says("x")), std::invalid_argument);
    EXPECT_THROW(r.get("/a/{}", says("x")), std::invalid_argument);
    EXPECT_THROW(r.get("/a/x{y}", says("x")), std::invalid_argument);
}

TEST(Router, CorsOnLayeredRoutesOnly) {
    Router r = table();
    Request api = make(Method::Get, "/api/health", {{"Origin", "https://game.example"}});
    Response a = r.handle(api);
    EXPECT_EQ(a.headers.get("access-control-allow-origin"), "*");
    EXPECT_EQ(a.headers.get("access-control-expose-headers"), "*");
    // The value is compared as one string, so the order and spacing of the names matter here.
    EXPECT_EQ(a.headers.get("vary"), "origin, access-control-request-method, access-control-request-headers");

    Request shell = make(Method::Get, "/api/app", {{"Origin", "https://game.example"}});
    Response s = r.handle(shell);
    EXPECT_EQ(s.status, 200);
    // A route with the shell options answers normally but gets none of the CORS headers, not even
    // Vary.
    EXPECT_FALSE(s.headers.has("access-control-allow-origin"));
    EXPECT_FALSE(s.headers.has("vary"));

    // The 404 of an unknown path sits inside the layer too.
    Request none = make(Method::Get, "/nothing");
    EXPECT_EQ(r.handle(none).headers.get("access-control-allow-origin"), "*");
}

// "/api/game/boat" does not register OPTIONS, yet the preflight gets 200 with an empty body, so
// the layer has to answer before the method check can turn it into a 405.
TEST(Router, PreflightIsAnsweredByTheLayer) {
    Router r = table();
    Request pre = make(Method::Options, "/api/game/boat",
                       {{"Origin", "chrome-extension://abc"}, {"Access-Control-Request-Method", "POST"},
                        {"Access-Control-Request-Headers", "content-type"}});
    Response p = r.handle(pre);
    EXPECT_EQ(p.status, 200);
    EXPECT_EQ(p.body, "");
    EXPECT_EQ(p.headers.get("access-control-allow-origin"), "*");
    EXPECT_EQ(p.headers.get("access-control-allow-methods"), "*");
    EXPECT_EQ(p.headers.get("access-control-allow-headers"), "*");
    EXPECT_FALSE(p.headers.has("access-control-max-age"));
    EXPECT_FALSE(p.headers.has("access-control-allow-credentials"));
    EXPECT_EQ(p.headers.get("vary"), "origin, access-control-request-method, access-control-request-headers");

    // The shell route has no such layer, so a complete preflight falls through to the method
    // check.
    Request shell = make(Method::Options, "/api/app", {{"Origin", "https://x"}, {"Access-Control-Request-Method", "GET"}});
    EXPECT_EQ(r.handle(shell).status, 405);
    // A plain OPTIONS is no preflight.
    Request plain = make(Method::Options, "/api/health");
    EXPECT_EQ(r.handle(plain).status, 405);
}

// Undoes one content coding so a test can compare the result with the original. A failed decode
// gives an empty string, which cannot equal a non-empty original, so the comparison fails there.
std::string inflate(Encoding e, const std::string& data) {
    std::string out;
    if (e == Encoding::Zstd) {
        // The output is sized from the frame header, so the frame has to record its content size.
        out.resize(ZSTD_getFrameContentSize(data.data(), data.size()));
        size_t n = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
        out.resize(ZSTD_isError(n) ? 0 : n);
        return out;
    }
    if (e == Encoding::Brotli) {
        // The buffer is a fixed 1 MiB, far above the 4000 bytes the test compresses. n goes in as
        // the capacity and comes back as the decoded length.
        out.resize(1 << 20);
        size_t n = out.size();
        if (BrotliDecoderDecompress(data.size(), reinterpret_cast<const uint8_t*>(data.data()), &n,
                                    reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
            return "";
        out.resize(n);
        return out;
    }
    z_stream zs{};
    // 15 is the largest window. Adding 16 makes zlib expect a gzip wrapper; plain 15 expects the
    // zlib wrapper, which is what HTTP calls deflate.
    inflateInit2(&zs, e == Encoding::Gzip ? 15 + 16 : 15);
    out.resize(1 << 20);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // The :: picks zlib's function over this helper of the same name. All input and output space
    // is given at once, so anything but Z_STREAM_END means the stream did not finish.
    int rc = ::inflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : "";
}

// The highest quality wins whatever the order in the header; at equal quality zstd comes before
// brotli, and brotli before gzip. A zero rules a coding out, and "*" stands for the codings not
// named, so "*, zstd;q=0" falls to brotli. A quality above 1 or an unknown parameter drops its
// entry, and with nothing left the answer is none.
TEST(Compression, EncodingChoice) {
    struct Case {
        std::optional<std::string_view> accept;
        std::optional<Encoding> chosen;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"identity", std::nullopt},
        {"gzip", Encoding::Gzip},
        {"GZIP", Encoding::Gzip},
        {"x-gzip", Encoding::Gzip},
        {"deflate", Encoding::Deflate},
        {"br", Encoding::Brotli},
        {"zstd", Encoding::Zstd},
        {"gzip, deflate, br, zstd", Encoding::Zstd},
        {"gzip, deflate, br", Encoding::Brotli},
        {"br;q=0, gzip", Encoding::Gzip},
        {"zstd;q=0, br;q=0, gzip;q=0, deflate;q=0", std::nullopt},
        {"gzip;q=0.8, deflate;q=0.9", Encoding::Deflate},
        {"gzip;q=1.0, br;q=0.999", Encoding::Gzip},
        {"*", Encoding::Zstd},
        {"*;q=0.5, gzip;q=0.6", Encoding::Gzip},
        {"*, zstd;q=0", Encoding::Brotli},
        {"gzip;q=2", std::nullopt},
        {"gzip;x=1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_encoding(c.accept), c.chosen) << (c.accept ? *c.accept : "(absent)");
}

// The 32 and 31 rows fix the size limit as inclusive; the other rows use 1000 bytes so that only
// the type decides. A missing type is compressed. Images are refused in any letter case, except
// SVG. "application/grpc" and its "+proto" form are refused while "application/grpc-web" is not,
// so a bare prefix test would be wrong.
TEST(Compression, ContentTypesAndSizes) {
    struct Case {
        std::optional<std::string_view> type;
        size_t size;
        bool compressed;
    } cases[] = {
        {"application/json", 32, true},
        {"application/json", 31, false},
        {"application/octet-stream", 1000, true},
        {std::nullopt, 1000, true},
        {"image/png", 1000, false},
        {"IMAGE/PNG", 1000, false},
        {"image/svg+xml", 1000, true},
        {"application/grpc", 1000, false},
        {"application/grpc+proto", 1000, false},
        {"application/grpc-web", 1000, true},
        {"text/event-stream", 1000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(compressible(c.type, c.size), c.compressed) << (c.type ? *c.type : "none");
}

TEST(Compression, LayerOnApiRoutes) {
    std::string big(4000, 'a');
    // Every seventh byte gets a letter from its index: 'a' at 0, 'h' at 7, 'o' at 14. The text
    // still shrinks well, but a decoder that loses or shifts bytes will not reproduce it.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    Router r;
    // The handlers hold big by reference, so it has to stay alive and unchanged until the last
    // request below.
    r.get("/api/json", [&](Request&) { return Response::json(200, big); }, RouteOptions::api());
    r.get("/api/small", [](Request&) { return Response::json(200, std::string(31, 'x')); }, RouteOptions::api());
    r.get("/api/png", [&](Request&) { return Response::bytes(200, "image/png", big); }, RouteOptions::api());
    r.get("/api/grid", [&](Request&) { return Response::bytes(200, "application/octet-stream", big); },
          RouteOptions::api());
    r.get("/page", [&](Request&) { return Response::bytes(200, "text/html", big); });
    r.get("/api/app", [&](Request&) { return Response::json(200, big); }, RouteOptions::shell());

    for (Encoding e : {Encoding::Gzip, Encoding::Deflate, Encoding::Brotli, Encoding::Zstd}) {
        for (std::string path : {"/api/json", "/api/grid"}) {
            Request req = make(Method::Get, path, {{"Accept-Encoding", std::string(encoding_name(e))}});
            Response res = r.handle(req);
            EXPECT_EQ(res.headers.get("content-encoding"), encoding_name(e)) << path;
            EXPECT_LT(res.body.size(), big.size());
            EXPECT_EQ(inflate(e, res.body), big) << encoding_name(e);
            // The compression layer's name stands ahead of the CORS ones, and the CORS names
            // appear although these requests carry no Origin.
            EXPECT_EQ(res.headers.get("vary"),
                      "accept-encoding, origin, access-control-request-method, access-control-request-headers");
        }
    }
    // Each path stays uncompressed for its own reason: 31 bytes is under the limit, PNG is an
    // excluded type, "/page" was registered without the api options, and "/api/app" has the shell
    // options.
    for (std::string path : {"/api/small", "/api/png", "/page", "/api/app"}) {
        Request req = make(Method::Get, path, {{"Accept-Encoding", "gzip, br, zstd"}});
        Response res = r.handle(req);
        EXPECT_FALSE(res.headers.has("content-encoding")) << path;
    }
    Request none = make(Method::Get, "/api/json", {{"Accept-Encoding", "gzip;q=0"}});
    Response res = r.handle(none);
    EXPECT_FALSE(res.headers.has("content-encoding"));
    EXPECT_EQ(res.body, big);
}

// Whose side a request is on: the Origin decides when there is one; without it, the browser's mark of
// the site that made the request.
TEST(ForeignSite, OriginOrTheBrowsersMark) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string_view> site;
    };
    // An empty site means the request counts as the server's own side. For an http origin that
    // takes a loopback host, in any letter case, and the server's own port; another port or https
    // makes it foreign, and so does the literal "null". A browser extension's origin counts as
    // own. Without an Origin, "cross-site" and "same-site" are foreign, but there is no name to
    // report, hence kUnnamedSite.
    const std::vector<Row> rows{
        {{}, std::nullopt},
        {{{"Origin", "http://127.0.0.1:8083"}}, std::nullopt},
        {{{"Origin", "http://LOCALHOST:8083"}}, std::nullopt},
        {{{"Origin", "http://[::1]:8083"}}, std::nullopt},
        {{{"Origin", "moz-extension://0c5b"}}, std::nullopt},
        {{{"Origin", "http://127.0.0.1:8084"}}, "http://127.0.0.1:8084"},
        {{{"Origin", "https://127.0.0.1:8083"}}, "https://127.0.0.1:8083"},
        {{{"Origin", "https://other.example"}}, "https://other.example"},
        {{{"Origin", "null"}}, "null"},
        // The Origin decides over the mark.
        {{{"Origin", "http://127.0.0.1:8083"}, {"Sec-Fetch-Site", "cross-site"}}, std::nullopt},
        {{{"Origin", "https://other.example"}, {"Sec-Fetch-Site", "same-origin"}}, "https://other.example"},
        {{{"Sec-Fetch-Site", "cross-site"}}, kUnnamedSite},
        {{{"Sec-Fetch-Site", "Same-Site"}}, kUnnamedSite},
        {{{"Sec-Fetch-Site", "same-origin"}}, std::nullopt},
        {{{"Sec-Fetch-Site", "none"}}, std::nullopt},
    };
    for (const Row& row : rows) {
        Request r = make(Method::Get, "/api/grid", row.headers);
        // make does not set the port. With 8083 here, the origin on 8083 is the server itself and
        // the one on 8084 is foreign.
        r.local_port = 8083;
        std::string shown;
        for (const auto& [n, v] : row.headers) shown += n + ": " + v + "; ";
        EXPECT_EQ(foreign_site(r), row.site) << shown;
    }
}

TEST(Router, EscapingExceptionIsA500WithItsText) {
    Router r;
    // The return type has to be spelled out: a lambda that only throws would be deduced as
    // returning void and would not fit a handler.
    r.get("/boom", [](Request&) -> Response { throw std::runtime_error("the wind store is gone"); });
    Request req = make(Method::Get, "/boom");
    Response res = r.handle(req);
    EXPECT_EQ(res.status, 500);
    // The exception does not leave handle; its what() text becomes the response body.
    EXPECT_EQ(res.body, "the wind store is gone");
}

// Three requests run but only two are traced, as the shell options keep "/quiet" out of the log.
// The 503 yields both a response event and a failure event, which gives the counts 2, 2 and 1.
TEST(Router, TracingEventsPerRequestAndFailure) {
    Router r;
    r.get("/ok", says("ok"));
    r.get("/fail", [](Request&) { return Response::text(503, "x"); });
    r.get("/quiet", says("quiet"), RouteOptions::shell());
    // The capture has to exist before the requests run, since its events are read back afterwards.
    core::log::Capture cap;
    for (std::string p : {"/ok", "/fail", "/quiet"}) {
        Request req = make(Method::Get, p);
        r.handle(req);
    }
    auto started = cap.events_of("orvane_http::trace::on_request");
    auto finished = cap.events_of("orvane_http::trace::on_response");
    auto failed = cap.events_of("orvane_http::trace::on_failure");
    // ASSERT stops the test when the count is off, so the indexing below cannot run past the end.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].field("uri"), "/ok");
    EXPECT_EQ(started[0].level, core::log::Level::Debug);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[1].field("status"), "503");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, core::log::Level::Error);
}

TEST(ClientGone, FlagsTokensAndCallbacksFireOnce) {
    ClientGone g;
    // The flag is taken before fire and still shows the change afterwards, so a holder can keep it
    // and poll it.
    auto flag = g.flag();
    int calls = 0;
    g.on_gone([&] { ++calls; });
    EXPECT_FALSE(flag->load());
    g.fire();
    // The second fire must not run the callback again, so calls stays at 1.
    g.fire();
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(g.token().cancelled());
    EXPECT_EQ(calls, 1);
    g.on_gone([&] { ++calls; });  // after the fact: at once
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace orvane::http
