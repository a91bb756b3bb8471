// The server over real loopback sockets: routing, keep-alive, HEAD, 100-continue, body limits, the Host
// check, the blocking pool and the client-gone signal.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client.h"
#include "http/server.h"
#include "tests/support/netns/netns.h"

namespace orvane::http {
namespace {

using testing::Answer;
using testing::Connection;
using testing::exchange;
using testing::request_text;
using namespace std::chrono_literals;

// What the handlers saw, for the tests to check.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    size_t body_size = 0;
    bool over_limit = false;
    int zone_calls = 0;
    int route_calls = 0;
    bool cancelled = false;
    bool flag_set = false;
    bool started = false;
    std::string peer;
    bool local = false;
    // The heavy lane's stand-in: how many of its handlers hold a thread, until `release`.
    int held = 0;
    bool release = false;
    int light_runs = 0;
    // The threads that held handlers ran on, and the thread of each other handler by the request's
    // X-Tag.
    std::set<std::thread::id> held_threads;
    std::map<std::string, std::thread::id> ran_on;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(ServerOptions options, const std::string& address = "127.0.0.1") {
        server_.reset();
        auto router = std::make_shared<Router>();
        router->get("/api/health", [](Request& r) {
            return Response::json(200, "{\"ok\":true,\"peer\":\"" + r.peer_address + "\"}");
        }, RouteOptions::api());
        router->add({Method::Get, Method::Post}, "/api/game/track", [](Request&) { return Response::json(200, "{}"); },
                    RouteOptions::api());
        router->post("/api/route", [this](Request& r) {
            std::lock_guard g(seen_.m);
            ++seen_.route_calls;
            seen_.body_size = r.body.size();
            seen_.over_limit = r.body_over_limit;
            seen_.peer = r.peer_address;
            seen_.local = r.peer_is_local;
            if (r.body_over_limit)
                return Response::json(400, "{\"error\":\"Failed to buffer the request body: length limit exceeded\"}");
            return Response::json(200, "{\"size\":" + std::to_string(r.body.size()) + "}");
        }, RouteOptions::api());
        router->post("/api/races/{id}/zones", [this](Request& r) {
            std::lock_guard g(seen_.m);
            ++seen_.zone_calls;
            seen_.body_size = r.body.size();
            seen_.over_limit = r.body_over_limit;
            return Response::json(200, "{}");
        }, RouteOptions::api().no_body_limit());
        // A long job on the blocking pool: it waits for the client to leave, or for release().
        router->get("/api/search", [this](Request& r) {
            auto flag = r.gone->flag();
            {
                std::lock_guard g(seen_.m);
                seen_.started = true;
            }
            seen_.cv.notify_all();
            bool cancelled = r.cancel().sleep_for(10s);
            {
                std::lock_guard g(seen_.m);
                seen_.cancelled = cancelled;
                seen_.flag_set = flag->load();
            }
            seen_.cv.notify_all();
            return Response::json(200, "{\"done\":true}");
        }, RouteOptions::api().blocking());
        router->get("/api/boom", [](Request&) -> Response { throw std::runtime_error("boom"); });
        // A grid or a search as the blocking pool sees it: it holds its thread until the test lets go.
        router->get("/api/held", [this](Request&) {
            std::unique_lock l(seen_.m);
            ++seen_.held;
            seen_.held_threads.insert(std::this_thread::get_id());
            seen_.cv.notify_all();
            seen_.cv.wait(l, [&] { return seen_.release; });
            return Response::json(200, "{\"held\":true}");
        }, RouteOptions::api().blocking());
        // Stand-ins of the player's light routes: the game's post and the window's settings read.
        auto light = [this](Request& r) {
            {
                std::lock_guard g(seen_.m);
                ++seen_.light_runs;
                seen_.ran_on[std::string(r.header("x-tag").value_or(""))] = std::this_thread::get_id();
            }
            seen_.cv.notify_all();
            return Response::json(200, "{\"light\":true}");
        };
        // A short job of the blocking pool, such as a weather readout.
        router->get("/api/weather", [this](Request& r) {
            {
                std::lock_guard g(seen_.m);
                seen_.ran_on[std::string(r.header("x-tag").value_or(""))] = std::this_thread::get_id();
            }
            seen_.cv.notify_all();
            return Response::json(200, "{\"weather\":true}");
        }, RouteOptions::api().blocking());
        router->post("/api/game/boat", light, RouteOptions::api().light());
        router->get("/api/settings", light, RouteOptions::shell().light());
        auto s = Server::start(router, address, 0, options);
        ASSERT_TRUE(s) << s.error().to_string();
        server_ = std::move(*s);
        port_ = server_->port();
    }

    template <class P>
    // The limit only ends a hung test: what is waited for is an event.
    bool wait_for(P pred, std::chrono::milliseconds d = 60s) {
        std::unique_lock l(seen_.m);
        return seen_.cv.wait_for(l, d, pred);
    }

    // Lets the held handlers go when it goes, whatever fails before, so that the server can stop.
    struct Release {
        Seen& seen;
        ~Release() {
            {
                std::lock_guard g(seen.m);
                seen.release = true;
            }
            seen.cv.notify_all();
        }
    };

    Seen seen_;
    std::unique_ptr<Server> server_;
    uint16_t port_ = 0;
};

TEST_F(ServerTest, StatusTable) {
    struct Case {
        std::string method, target;
        int status;
    } cases[] = {
        {"GET", "/api/health", 200},       {"HEAD", "/api/health", 200},   {"POST", "/api/health", 405},
        {"DELETE", "/api/game/track", 405}, {"POST", "/api/game/track", 200}, {"GET", "/nowhere", 404},
        {"GET", "/api/boom", 500},          {"BREW", "/api/health", 405},
    };
    for (const auto& c : cases) {
        Answer a = exchange(port_, c.method, c.target);
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    }
    Answer boom = exchange(port_, "GET", "/api/boom");
    EXPECT_EQ(boom.body, "boom");
    Answer missing = exchange(port_, "GET", "/nowhere");
    EXPECT_EQ(missing.body, "");
    EXPECT_EQ(missing.header("content-length"), "0");
}

TEST_F(ServerTest, MalformedRequestsAnswer400AndClose) {
    for (std::string junk : std::vector<std::string>{"GARBAGE\r\n\r\n", "GET /api/health HTTP/9.9\r\n\r\n",
                             "GET /api/health HTTP/1.1\r\nBad Header\r\n\r\n",
                             "GET /api/health HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'x') + "\r\n\r\n"}) {
        Connection c(port_);
        c.send(junk);
        auto a = c.read();
        ASSERT_TRUE(a) << junk.substr(0, 40);
        EXPECT_EQ(a->status, 400) << junk.substr(0, 40);
        EXPECT_TRUE(c.closed_by_peer());
    }
}

// Framing that two readers could take in two ways (a smuggled request behind a proxy): a transfer
// coding other than chunked alone, codings in an HTTP/1.0 request, a length beside a coding, two Host
// or two Origin fields, a coding whose blanks are not the header's own (a no-break space before
// "chunked": the parser does not read the body as chunks, so the chunks would be taken for a second
// request). Each is answered 400 and the connection closed, before any route sees the request.
TEST_F(ServerTest, AmbiguousFramingAnswers400AndCloses) {
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port_);
    const std::string own = fmt::format("Origin: http://127.0.0.1:{}\r\n", port_);
    const std::string chunk = "\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    struct Case {
        std::string text;
        int status;
    } cases[] = {
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked, identity" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 5" + chunk, 400},
        {"POST /api/route HTTP/1.0\r\n" + host + "Transfer-Encoding: chunked" + chunk, 400},
        {"GET /api/health HTTP/1.1\r\n" + host + host + "\r\n", 400},
        {"GET /api/health HTTP/1.1\r\n" + host + "host: evil.example\r\n\r\n", 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: \xC2\xA0" "chunked" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\xC2\xA0" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: \x0B" "chunked" + chunk, 400},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n chunked" + chunk, 400},
        {"GET /api/health HTTP/1.1\r\n" + host + own + "Origin: http://evil.example\r\n\r\n", 400},
        {"GET /api/health HTTP/1.1\r\n" + host + own + own + "\r\n", 400},
        // The forms that are read as they are meant.
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked" + chunk, 200},
        {"POST /api/route HTTP/1.1\r\n" + host + "Transfer-Encoding:  Chunked " + chunk, 200},
        {"POST /api/route HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 200},
        {"POST /api/route HTTP/1.1\r\n" + host + own + "Content-Length: 5\r\n\r\nhello", 200},
    };
    for (const auto& c : cases) {
        const std::string what = c.text.substr(0, c.text.find("\r\n\r\n"));
        Connection conn(port_);
        conn.send(c.text);
        auto a = conn.read();
        ASSERT_TRUE(a) << what;
        EXPECT_EQ(a->status, c.status) << what;
        if (c.status == 400) {
            EXPECT_TRUE(conn.closed_by_peer()) << what;
        } else {
            EXPECT_EQ(a->body, "{\"size\":5}") << what;
        }
    }
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.route_calls, 4);
}

// What a chunked body carries besides its data (a chunk's size line with its extensions, the last
// chunk's line, the trailer fields) is held whole until its line ends: each may be as long as a header
// may be, and one longer is answered 400 with the connection closed, however much more follows.
TEST_F(ServerTest, ChunkLinesPastTheHeaderLimitAnswer400AndClose) {
    const std::string head = fmt::format("POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n",
                                         port_);
    const std::string within(60 * 1024, 'x');
    const std::string past(70 * 1024, 'x');
    struct Case {
        std::string what, body;
        int status;
    } cases[] = {
        {"an extension", "5;e=" + past + "\r\nhello\r\n0\r\n\r\n", 400},
        {"a second chunk's extension", "5\r\nhello\r\n1;e=" + past + "\r\n!\r\n0\r\n\r\n", 400},
        {"a size of many zeros", std::string(70 * 1024, '0') + "5\r\nhello\r\n0\r\n\r\n", 400},
        {"the last chunk's extension", "5\r\nhello\r\n0;e=" + past + "\r\n\r\n", 400},
        {"a trailer field", "5\r\nhello\r\n0\r\nX-Trailer: " + past + "\r\n\r\n", 400},
        {"many trailer fields", "5\r\nhello\r\n0\r\n" + [] {
             std::string t;
             for (int i = 0; i < 2000; ++i) t += fmt::format("X-T{}: {}\r\n", i, std::string(40, 'y'));
             return t;
         }() + "\r\n", 400},
        {"a size that is no number", "zz\r\nhello\r\n0\r\n\r\n", 400},
        // Within the limit, extensions and trailers are read and let go.
        {"a long extension", "5;e=" + within + "\r\nhello\r\n0\r\n\r\n", 200},
        {"a long trailer", "5\r\nhello\r\n0\r\nX-Trailer: " + within + "\r\n\r\n", 200},
        {"short extensions", "2;a=1;b=\"q\"\r\nhe\r\n3;c\r\nllo\r\n0;d=2\r\nX-T: 1\r\n\r\n", 200},
    };
    int served = 0;
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.send(head + c.body);
        auto a = conn.read();
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(a->status, c.status) << c.what;
        if (c.status == 400) {
            EXPECT_TRUE(conn.closed_by_peer()) << c.what;
        } else {
            EXPECT_EQ(a->body, "{\"size\":5}") << c.what;
            ++served;
        }
    }
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.route_calls, served);
}

// A line that never ends is refused once it passes the limit, not held while it grows: the answer
// comes while the client is still sending.
TEST_F(ServerTest, AnEndlessChunkExtensionIsCutAtTheLimit) {
    Connection conn(port_);
    ASSERT_TRUE(conn.send(fmt::format("POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n5;e=",
                                      port_)));
    const std::string piece(64 * 1024, 'x');
    std::optional<Answer> a;
    // The server reads and drops what follows its answer for a moment before it closes: send until
    // the answer is there (a few pieces), with a bound far above that only to end a broken run.
    for (int i = 0; i < 1024 && !a; ++i) {
        if (!conn.send(piece)) break;
        pollfd p{conn.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) a = conn.read();
    }
    if (!a) a = conn.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400);
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.route_calls, 0);
}

TEST_F(ServerTest, KeepAliveHeadAndClose) {
    Connection c(port_);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.send(request_text(port_, "GET", "/api/health")));
        auto a = c.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->body, "{\"ok\":true,\"peer\":\"127.0.0.1\"}");
    }
    ASSERT_TRUE(c.send(request_text(port_, "HEAD", "/api/health")));
    auto head = c.read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), std::to_string(std::string_view("{\"ok\":true,\"peer\":\"127.0.0.1\"}").size()));
    EXPECT_EQ(head->body, "");
    // The HEAD answer carried no body: the next answer on the connection reads cleanly.
    ASSERT_TRUE(c.send(request_text(port_, "GET", "/api/health", {{"Connection", "close"}})));
    auto last = c.read();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, 200);
    EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
    Connection c(port_);
    ASSERT_TRUE(c.send(request_text(port_, "GET", "/api/health") + request_text(port_, "GET", "/nowhere") +
                       request_text(port_, "POST", "/api/route", {{"Content-Type", "application/json"}}, "{}")));
    EXPECT_EQ(c.read()->status, 200);
    EXPECT_EQ(c.read()->status, 404);
    EXPECT_EQ(c.read()->body, "{\"size\":2}");
}

TEST_F(ServerTest, ForeignHostsAreRefused) {
    std::string p = std::to_string(port_);
    struct Case {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + p, 200}, {"localhost:" + p, 200}, {"LocalHost:" + p, 200}, {"[::1]:" + p, 200},
        {"evil.example:" + p, 403}, {"127.0.0.1:1", 403}, {"127.0.0.1", 403}, {"localhost.evil:" + p, 403},
        {"127.0.0.2:" + p, 403}, {"[::2]:" + p, 403}, {"", 403},
    };
    for (const auto& c : cases) {
        Answer a = exchange(port_, "GET", "/api/health", {{"Host", c.host}});
        EXPECT_EQ(a.status, c.status) << c.host;
    }
    Connection c(port_);
    c.send("GET /api/health HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.read()->status, 403);
}

TEST(HostCheck, Table) {
    EXPECT_TRUE(host_is_local("127.0.0.1:8083", 8083));
    EXPECT_TRUE(host_is_local("localhost:8083", 8083));
    EXPECT_TRUE(host_is_local("[::1]:8083", 8083));
    EXPECT_TRUE(host_is_local("localhost", 80));
    EXPECT_FALSE(host_is_local("localhost", 8083));
    EXPECT_FALSE(host_is_local("::1:8083", 8083));
    EXPECT_FALSE(host_is_local("[::1]8083", 8083));
    EXPECT_FALSE(host_is_local("127.0.0.1:08083", 8083));
    EXPECT_FALSE(host_is_local("127.0.0.1:8083:8083", 8083));
}

TEST_F(ServerTest, BodyLimitsPerRoute) {
    std::string three_mib(3 * 1024 * 1024, 'z');
    std::string at_limit(kDefaultBodyLimit, 'a');
    std::string over_by_one(kDefaultBodyLimit + 1, 'a');
    std::vector<std::pair<std::string, std::string>> json = {{"Content-Type", "application/json"}};

    Answer zones = exchange(port_, "POST", "/api/races/r1/zones", json, three_mib);
    EXPECT_EQ(zones.status, 200);
    EXPECT_EQ(seen_.body_size, three_mib.size());
    EXPECT_FALSE(seen_.over_limit);

    Answer ok = exchange(port_, "POST", "/api/route", json, at_limit);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(seen_.body_size, at_limit.size());

    for (const std::string* body : {&over_by_one, &three_mib}) {
        Connection c(port_);
        c.send(request_text(port_, "POST", "/api/route", json, *body));
        auto a = c.read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 400);
        EXPECT_EQ(a->body, "{\"error\":\"Failed to buffer the request body: length limit exceeded\"}");
        EXPECT_TRUE(seen_.over_limit);
        EXPECT_EQ(seen_.body_size, 0u);
        EXPECT_TRUE(c.closed_by_peer());  // the unread body leaves the connection unusable
    }

    // A chunked body is cut when it passes the limit.
    Connection c(port_);
    std::string chunk(1024 * 1024, 'c');
    std::string req = "POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) req += "100000\r\n" + chunk + "\r\n";
    req += "0\r\n\r\n";
    c.send(req);
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400);
    EXPECT_TRUE(seen_.over_limit);
}

TEST_F(ServerTest, ExpectContinue) {
    Connection c(port_);
    std::string body = "{\"a\":1}";
    c.send("POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n");
    auto cont = c.read();
    ASSERT_TRUE(cont);
    EXPECT_EQ(cont->status, 100);
    c.send(body);
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "{\"size\":7}");

    // Over the limit: no 100, the refusal at once.
    Connection big(port_);
    big.send("POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
             "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 3145728\r\n\r\n");
    auto refused = big.read();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}

TEST_F(ServerTest, PeerAddressAndLocalCaller) {
    exchange(port_, "POST", "/api/route", {{"Content-Type", "application/json"}}, "{}");
    EXPECT_EQ(seen_.peer, "127.0.0.1");
    EXPECT_TRUE(seen_.local);
}

// A caller at an address that is not loopback, as one on another computer: inside a network
// namespace of the test's own, whose loopback device holds one more address, the server listens on
// it and the caller connects from it. Nothing leaves the namespace.
TEST_F(ServerTest, ACallerFromAnotherAddressIsNotLocal) {
    const std::string far = "10.20.30.40";
    std::optional<std::string> skipped;
    std::string answer;
    std::thread inside([&] {
        if ((skipped = support::enter_new_network()) || (skipped = support::add_loopback_address(far))) return;
        start({}, far);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        ::inet_pton(AF_INET, far.c_str(), &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            // The Host a browser on this computer would send: only the connection's address differs.
            std::string req = request_text(port_, "POST", "/api/route",
                                           {{"Content-Type", "application/json"}, {"Connection", "close"}}, "{}");
            ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
    });
    inside.join();
    if (skipped) GTEST_SKIP() << "no network namespace of the test's own (" << *skipped << ")";
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.peer, far);
    EXPECT_FALSE(seen_.local);
}

TEST_F(ServerTest, ClientThatLeavesFiresTheCancelToken) {
    auto c = std::make_unique<Connection>(port_);
    c->send(request_text(port_, "GET", "/api/search"));
    ASSERT_TRUE(wait_for([&] { return seen_.started; }));
    c.reset();  // closes the socket while the search runs
    // `cancelled`: the handler's 10 s wait was ended by the cancel, not by its time.
    ASSERT_TRUE(wait_for([&] { return seen_.cancelled; }));
    EXPECT_TRUE(seen_.flag_set);
}

TEST_F(ServerTest, ClientThatLeavesMidBodyRunsNoHandler) {
    Connection c(port_);
    c.send("POST /api/route HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"from\":");
    // The client closes its side: the server meets the end of the stream mid-body and closes the
    // connection without an answer, which the client reads as the end of the stream. (The limit
    // only ends a hung test.)
    ASSERT_EQ(::shutdown(c.fd(), SHUT_WR), 0);
    EXPECT_TRUE(c.closed_by_peer(60'000));
    EXPECT_EQ(exchange(port_, "GET", "/api/health").status, 200);
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.route_calls, 0);
}

TEST_F(ServerTest, BlockingHandlersLeaveTheIoThreadFree) {
    start({.io_threads = 1});
    Connection c(port_);
    c.send(request_text(port_, "GET", "/api/search"));
    ASSERT_TRUE(wait_for([&] { return seen_.started; }));
    // The one io thread still answers while the search holds a pool thread.
    EXPECT_EQ(exchange(port_, "GET", "/api/health").status, 200);
    {
        std::lock_guard g(seen_.m);
        EXPECT_FALSE(seen_.cancelled);
    }
    c.close();
    ASSERT_TRUE(wait_for([&] { return seen_.cancelled; }));
}

// However many heavy requests fill the blocking pool and wait behind it, from any caller, the light
// routes run on their own lane: a game post and a settings read are answered while every blocking
// thread is held.
TEST_F(ServerTest, LightRoutesAnswerWhileEveryBlockingThreadIsHeld) {
    start({.io_threads = 2, .blocking_threads = 2, .light_threads = 1});
    Release release{seen_};
    std::vector<std::unique_ptr<Connection>> heavy;
    for (int i = 0; i < 6; ++i) {
        heavy.push_back(std::make_unique<Connection>(port_));
        ASSERT_TRUE(heavy.back()->send(request_text(port_, "GET", "/api/held")));
    }
    ASSERT_TRUE(wait_for([&] { return seen_.held == 2; }));

    Connection post(port_), read(port_);
    ASSERT_TRUE(post.send(request_text(port_, "POST", "/api/game/boat", {{"Content-Type", "application/json"}}, "{}")));
    ASSERT_TRUE(read.send(request_text(port_, "GET", "/api/settings")));
    ASSERT_TRUE(wait_for([&] { return seen_.light_runs == 2; }));
    for (Connection* c : {&post, &read}) {
        auto a = c->read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->body, "{\"light\":true}");
    }
    {
        std::lock_guard g(seen_.m);
        EXPECT_EQ(seen_.held, 2);  // the heavy ones are still held, and four still wait their turn
        seen_.release = true;
    }
    seen_.cv.notify_all();
    for (auto& c : heavy) {
        auto a = c->read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "{\"held\":true}");
    }
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.held, 6);
}

// Another web site's searches and grids hold every thread of their lane and more wait behind them:
// the page's own requests (its origin, the extension's, a caller without an Origin, one the browser
// marks as the page's) still find the blocking and the light pools free, while that site's other
// requests (a light one, and one its page made without an Origin, which the browser marks
// cross-site) wait on its lane.
TEST_F(ServerTest, AnotherSitesWorkWaitsOnItsOwnLane) {
    start({.io_threads = 2, .blocking_threads = 2, .light_threads = 1, .foreign_threads = 2});
    Release release{seen_};
    const std::pair<std::string, std::string> other{"Origin", "https://other.example"};
    std::vector<std::unique_ptr<Connection>> heavy;
    for (int i = 0; i < 4; ++i) {
        heavy.push_back(std::make_unique<Connection>(port_));
        ASSERT_TRUE(heavy.back()->send(request_text(port_, "GET", "/api/held", {other})));
    }
    ASSERT_TRUE(wait_for([&] { return seen_.held == 2; }));
    Connection other_light(port_), other_unnamed(port_);
    ASSERT_TRUE(other_light.send(request_text(port_, "POST", "/api/game/boat", {other, {"X-Tag", "other light"}}, "{}")));
    ASSERT_TRUE(other_unnamed.send(
        request_text(port_, "GET", "/api/weather", {{"Sec-Fetch-Site", "cross-site"}, {"X-Tag", "other unnamed"}})));

    const std::string own = fmt::format("http://127.0.0.1:{}", port_);
    const std::vector<std::vector<std::pair<std::string, std::string>>> page{
        {{"X-Tag", "no origin"}},
        {{"Origin", own}, {"X-Tag", "own origin"}},
        {{"Origin", "chrome-extension://abcdefghijklmnop"}, {"X-Tag", "extension"}},
        {{"Sec-Fetch-Site", "same-origin"}, {"X-Tag", "same origin"}},
    };
    for (const auto& headers : page) {
        Answer a = exchange(port_, "GET", "/api/weather", headers);
        EXPECT_EQ(a.status, 200) << headers.back().second;
    }
    Answer light = exchange(port_, "POST", "/api/game/boat", {{"Origin", own}, {"X-Tag", "own light"}}, "{}");
    EXPECT_EQ(light.status, 200);
    {
        std::lock_guard g(seen_.m);
        EXPECT_EQ(seen_.held, 2);  // the other site's work still holds its lane
        seen_.release = true;
    }
    seen_.cv.notify_all();
    for (Connection* c : {&other_light, &other_unnamed}) {
        auto a = c->read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200);
    }
    for (auto& c : heavy) {
        auto a = c->read();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "{\"held\":true}");
    }
    std::lock_guard g(seen_.m);
    EXPECT_EQ(seen_.held, 4);
    ASSERT_EQ(seen_.held_threads.size(), 2u);  // the lane's two threads
    for (const auto& [tag, thread] : seen_.ran_on)
        EXPECT_EQ(seen_.held_threads.contains(thread), tag.starts_with("other")) << tag;
    EXPECT_EQ(seen_.ran_on.size(), 7u);
}

TEST_F(ServerTest, StopTellsRunningRequestsToGiveUp) {
    Connection c(port_);
    c.send(request_text(port_, "GET", "/api/search"));
    ASSERT_TRUE(wait_for([&] { return seen_.started; }));
    server_->stop();
    // Ended by the stop's cancel, not by the handler's 10 s.
    std::lock_guard g(seen_.m);
    EXPECT_TRUE(seen_.cancelled);
}

TEST_F(ServerTest, SocketsAreCloseOnExecWithoutReusePort) {
    Connection c(port_);
    c.send(request_text(port_, "GET", "/api/health"));
    ASSERT_TRUE(c.read());
    int sockets = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (ec || !target.string().starts_with("socket:")) continue;
        int fd = std::stoi(e.path().filename().string());
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
        int reuse = 0;
        socklen_t len = sizeof reuse;
        if (::getsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, &len) == 0) {
            EXPECT_EQ(reuse, 0);
        }
        ++sockets;
    }
    EXPECT_GE(sockets, 3);  // the listener, the accepted socket, our client
}

TEST(Listen, TakenPortFailsWithTheOsText) {
    auto first = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(first) << first.error().to_string();
    uint16_t port = first->port();
    auto second = listen_tcp("127.0.0.1", port);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string().rfind(fmt::format("binding 127.0.0.1:{}: Address already in use", port), 0), 0u)
        << second.error().to_string();
    EXPECT_FALSE(listen_tcp("not-an-address", 0));
}

TEST(Listen, AnOpenSocketIsHandedIn) {
    auto sock = listen_tcp("127.0.0.1", 0);
    ASSERT_TRUE(sock);
    uint16_t port = sock->port();
    auto router = std::make_shared<Router>();
    router->get("/x", [](Request&) { return Response::text(200, "x"); });
    auto server = Server::start(router, std::move(*sock));
    ASSERT_TRUE(server);
    EXPECT_EQ((*server)->port(), port);
    EXPECT_EQ(exchange(port, "GET", "/x").body, "x");
}

TEST_F(ServerTest, TimersAndBlockingTasks) {
    std::promise<std::thread::id> ran;
    server_->spawn_blocking([&] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());

    std::atomic<int> fired{0};
    server_->after(10ms, [&] { ++fired; });
    auto cancelled = server_->after(10ms, [&] { fired += 100; });
    cancelled.cancel();
    // A timer due after both: once it has fired, so would the cancelled one have.
    std::promise<void> later;
    server_->after(100ms, [&] { later.set_value(); });
    ASSERT_EQ(later.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(fired.load(), 1);
}

}  // namespace
}  // namespace orvane::http
