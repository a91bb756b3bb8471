// The API's error answers.

#include <gtest/gtest.h>

#include <stdexcept>

#include "api/error.h"
#include "core/lock.h"

namespace orvane::api {
namespace {

TEST(ApiError, JsonAnswers) {
    struct Case {
        ApiError error;
        int status;
        std::string body;
    } cases[] = {
        {ApiError::bad_request(""), 400, R"({"error":""})"},
        {ApiError::not_found("cycle 2026-09-10T06Z is not loaded"), 404, R"({"error":"cycle 2026-09-10T06Z is not loaded"})"},
        {ApiError::unavailable("no run is loaded"), 503, R"({"error":"no run is loaded"})"},
        {ApiError::bad_request("a \"quoted\" \\ back\nslash\ttab"), 400, R"({"error":"a \"quoted\" \\ back\nslash\ttab"})"},
        {ApiError::bad_request("\x01"), 400, R"({"error":"\u0001"})"},
        {ApiError::bad_request("été"), 400, R"({"error":"été"})"},
        {ApiError{"the boat from the game comes from this computer's browser only", 403}, 403,
         R"({"error":"the boat from the game comes from this computer's browser only"})"},
    };
    for (const auto& c : cases) {
        http::Response r = c.error.into_response();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.headers.get("content-type"), "application/json");
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(ApiError, InternalJoinsTheCauses) {
    // Each context() wraps the error so far, so the last one added, "reloading", comes first in
    // the message and the original cause last.
    core::Error e = core::Error("No such file or directory (os error 2)").context("opening runs.db").context("reloading");
    ApiError a = ApiError::internal(e);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.message, "reloading: opening runs.db: No such file or directory (os error 2)");
}

// Path and target are set together here and again for each case, so that they name the same route.
http::Request request() {
    http::Request r;
    r.method = http::Method::Get;
    r.path = r.target = "/api/x";
    return r;
}

// Errors reach the client in three ways: a handler returns one, it throws, or it finds a lock
// poisoned. Each must end as a JSON answer, with no exception leaving the router.
TEST(ApiHandler, ErrorsExceptionsAndPoisonedLocks) {
    core::NamedMutex<int> runs("runs lock", 0);
    try {
        // The guard has to be alive when the exception is thrown: unwinding destroys it, and that
        // is what poisons the lock. The catch therefore stands outside the guard's scope.
        auto g = runs.lock();
        throw std::runtime_error("left while held");
    } catch (const std::exception&) {
    }
    ASSERT_TRUE(runs.poisoned());

    http::Router router;
    router.get("/ok", handler([](http::Request&) -> Answer { return http::Response::json(200, "{}"); }));
    router.get("/missing", handler([](http::Request&) -> Answer { return std::unexpected(ApiError::not_found("no such boat")); }));
    // The wrapper turns the exception into a 500 carrying its text, with the quotes escaped in the
    // body.
    router.get("/throws", handler([](http::Request&) -> Answer { throw std::runtime_error("decoder \"g2c\" failed"); }));
    // The lock is captured by reference, so it must outlive the router; being declared first, it
    // is destroyed last.
    router.get("/locked", handler([&](http::Request&) -> Answer {
        // lock_checked() reports the poisoned lock as an error, which or_internal() makes a 500
        // whose message is the lock's name, "runs lock".
        auto g = or_internal(runs.lock_checked());
        if (!g) return std::unexpected(g.error());
        return http::Response::json(200, "{}");
    }));
    struct Case {
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"/ok", 200, "{}"},
        {"/missing", 404, R"({"error":"no such boat"})"},
        {"/throws", 500, R"({"error":"decoder \"g2c\" failed"})"},
        {"/locked", 500, R"({"error":"runs lock"})"},
    };
    for (const auto& c : cases) {
        http::Request req = request();
        req.path = req.target = c.path;
        // The router is called directly, so routing and error handling are tested without a server
        // or a socket.
        http::Response res = router.handle(req);
        EXPECT_EQ(res.status, c.status) << c.path;
        EXPECT_EQ(res.body, c.body) << c.path;
    }
}

}  // namespace
}  // namespace orvane::api
