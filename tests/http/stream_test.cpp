// Answers whose body is made while it is sent: framed by an announced length or as chunks, kept
// alive after, cut when the source breaks off, and the source let go when the client leaves.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "http/server.h"

namespace orvane::http {
namespace {

using testing::Connection;
using testing::exchange;
using testing::request_text;
using namespace std::chrono_literals;

// Gives its pieces in order, then the end; or an error in place of the piece at `fail_at`.
class Pieces final : public BodySource {
public:
    Pieces(std::vector<std::string> pieces, std::optional<size_t> fail_at, std::shared_ptr<std::atomic<int>> alive)
        : pieces_(std::move(pieces)), fail_at_(fail_at), alive_(std::move(alive)) {
        ++*alive_;
    }
    ~Pieces() override { --*alive_; }
    core::Result<std::string> next() override {
        if (fail_at_ && next_ == *fail_at_) return core::fail("the producer broke off");
        if (next_ == pieces_.size()) return std::string();
        return pieces_[next_++];
    }

private:
    std::vector<std::string> pieces_;
    std::optional<size_t> fail_at_;
    size_t next_ = 0;
    std::shared_ptr<std::atomic<int>> alive_;
};

// One piece, then waits until the client has gone (as a relay waits for its upstream).
class UntilGone final : public BodySource {
public:
    UntilGone(core::CancelToken gone, std::shared_ptr<std::atomic<int>> alive)
        : gone_(std::move(gone)), alive_(std::move(alive)) {
        ++*alive_;
    }
    ~UntilGone() override { --*alive_; }
    core::Result<std::string> next() override {
        if (first_) {
            first_ = false;
            return std::string(1000, 'x');
        }
        while (!gone_.cancelled()) std::this_thread::sleep_for(5ms);
        return core::fail("cancelled");
    }

private:
    core::CancelToken gone_;
    bool first_ = true;
    std::shared_ptr<std::atomic<int>> alive_;
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 13) % 26);
    return s;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto router = std::make_shared<Router>();
        auto stream_route = [this](std::optional<uint64_t> length, std::optional<size_t> fail_at) {
            return [this, length, fail_at](Request&) {
                Response r;
                r.headers.set("content-type", "application/octet-stream");
                r.stream = StreamBody{std::make_shared<Pieces>(pieces_, fail_at, alive_), length};
                return r;
            };
        };
        router->get("/known", stream_route(whole_.size(), std::nullopt), RouteOptions::api().blocking());
        router->get("/chunked", stream_route(std::nullopt, std::nullopt), RouteOptions::api().blocking());
        router->get("/broken", stream_route(whole_.size(), 2), RouteOptions::api().blocking());
        router->get("/short", stream_route(whole_.size() + 10, std::nullopt), RouteOptions::api().blocking());
        router->get("/long", stream_route(whole_.size() - 10, std::nullopt), RouteOptions::api().blocking());
        router->get("/nobody", [this](Request&) {
            Response r;
            r.status = 304;
            r.stream = StreamBody{std::make_shared<Pieces>(pieces_, std::nullopt, alive_), whole_.size()};
            return r;
        }, RouteOptions::api().blocking());
        router->get("/wait", [this](Request& req) {
            Response r;
            r.stream = StreamBody{std::make_shared<UntilGone>(req.cancel(), alive_), std::nullopt};
            return r;
        }, RouteOptions::api().blocking());
        router->get("/plain", [](Request&) { return Response::text(200, "plain"); });
        auto server = Server::start(router, "127.0.0.1", 0);
        ASSERT_TRUE(server) << server.error().to_string();
        server_ = std::move(*server);
        port_ = server_->port();
    }

    // Waits for the condition; the limit only ends a hung test.
    template <class F>
    static bool eventually(F condition) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!condition() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
        return condition();
    }
    bool sources_released() {
        return eventually([&] { return alive_->load() == 0; });
    }
    // The source is made and the server has begun to answer on the connection.
    bool answering(const Connection& c) {
        if (!eventually([&] { return alive_->load() != 0; })) return false;
        pollfd p{c.fd(), POLLIN, 0};
        return ::poll(&p, 1, 60'000) == 1;
    }

    std::vector<std::string> pieces_{pattern(70'000), pattern(5), pattern(300'000), pattern(1)};
    std::string whole_ = pieces_[0] + pieces_[1] + pieces_[2] + pieces_[3];
    std::shared_ptr<std::atomic<int>> alive_ = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<Server> server_;
    uint16_t port_ = 0;
};

TEST_F(StreamTest, AnnouncedLengthAndChunksBothCarryTheWholeBodyAndKeepTheConnection) {
    for (std::string path : {"/known", "/chunked"}) {
        Connection c(port_);
        ASSERT_TRUE(c.send(request_text(port_, "GET", path, {{"Accept-Encoding", "gzip"}})));
        auto a = c.read();
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a->status, 200);
        EXPECT_TRUE(a->body == whole_) << path << ": " << a->body.size() << " bytes";
        // Never compressed: the body is not there to compress when the layers run.
        EXPECT_FALSE(a->header("content-encoding")) << path;
        if (path == "/known") {
            EXPECT_EQ(a->header("content-length"), std::to_string(whole_.size()));
        } else {
            EXPECT_EQ(a->header("transfer-encoding"), "chunked");
            EXPECT_FALSE(a->header("content-length"));
        }
        EXPECT_EQ(a->header("access-control-allow-origin"), "*") << "the route's layers apply";
        // The connection serves the next request.
        ASSERT_TRUE(c.send(request_text(port_, "GET", "/plain")));
        auto b = c.read();
        ASSERT_TRUE(b) << path;
        EXPECT_EQ(b->body, "plain");
    }
    EXPECT_TRUE(sources_released());
}

TEST_F(StreamTest, HttpTenWithoutALengthEndsTheBodyByClosing) {
    Connection c(port_);
    ASSERT_TRUE(c.send("GET /chunked HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
    auto a = c.read();
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->header("transfer-encoding"));
    EXPECT_TRUE(a->body == whole_) << a->body.size();
    EXPECT_TRUE(sources_released());
}

TEST_F(StreamTest, ASourceThatBreaksOffOrMissesItsLengthCutsTheConnection) {
    for (std::string path : {"/broken", "/short", "/long"}) {
        Connection c(port_);
        ASSERT_TRUE(c.send(request_text(port_, "GET", path)));
        // The header went out with the whole length; the body stops short and the connection closes.
        EXPECT_FALSE(c.read()) << path;
        EXPECT_TRUE(c.closed_by_peer()) << path;
    }
    EXPECT_TRUE(sources_released());
}

TEST_F(StreamTest, HeadAndBodilessAnswersNeverAskTheSource) {
    auto head = exchange(port_, "HEAD", "/known");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(whole_.size()));
    auto chunked_head = exchange(port_, "HEAD", "/chunked");
    EXPECT_EQ(chunked_head.status, 200);
    EXPECT_FALSE(chunked_head.header("content-length"));
    auto not_modified = exchange(port_, "GET", "/nobody");
    EXPECT_EQ(not_modified.status, 304);
    EXPECT_TRUE(not_modified.body.empty());
    EXPECT_TRUE(sources_released());
}

TEST_F(StreamTest, AClientThatLeavesMidBodyTellsTheSourceAndLetsItGo) {
    {
        Connection c(port_);
        ASSERT_TRUE(c.send(request_text(port_, "GET", "/wait")));
        // The answer begins to arrive; then the client hangs up.
        ASSERT_TRUE(answering(c));
        c.close();
    }
    EXPECT_TRUE(sources_released());
    // The server goes on serving.
    EXPECT_EQ(exchange(port_, "GET", "/plain").body, "plain");
}

TEST_F(StreamTest, StoppingTheServerEndsAWaitingSource) {
    Connection c(port_);
    ASSERT_TRUE(c.send(request_text(port_, "GET", "/wait")));
    ASSERT_TRUE(answering(c));
    // The source waits until its client goes: the stop must end that wait, or it never returns.
    server_->stop();
    server_.reset();
    EXPECT_TRUE(sources_released());
}

}  // namespace
}  // namespace orvane::http
