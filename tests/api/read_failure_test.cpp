// A request that cannot be read, answered as its endpoint answers it.

#include "api/read_failure.h"

#include <gtest/gtest.h>

#include "api/wire/game_bodies.h"
#include "api/wire/route_body.h"

namespace orvane::api {
namespace {

TEST(ReadFailureResponse, JsonErrorOrPlainText) {
    http::Request req;
    req.method = http::Method::Post;
    req.headers.set("Content-Type", "application/json");
    req.body_over_limit = true;  // the server stopped reading the body at its limit

    auto route = wire::route_body_from_json(req.content_type(), req.body, req.body_over_limit);
    ASSERT_FALSE(route);
    http::Response json = read_failure_response(wire::json_error_answer(route.error()));
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.headers.get("content-type"), "application/json");
    EXPECT_EQ(json.body, R"({"error":"Failed to buffer the request body: length limit exceeded"})");

    auto fleet = wire::game_fleet_from_json(req.content_type(), req.body, req.body_over_limit);
    ASSERT_FALSE(fleet);
    http::Response plain = read_failure_response(wire::plain_text_answer(fleet.error()));
    EXPECT_EQ(plain.status, 413);
    EXPECT_EQ(plain.headers.get("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(plain.body, "Failed to buffer the request body: length limit exceeded");

    // The content type is checked before the length.
    req.headers.set("Content-Type", "text/plain");
    auto boat = wire::game_boat_from_json(req.content_type(), req.body, req.body_over_limit);
    ASSERT_FALSE(boat);
    EXPECT_EQ(read_failure_response(wire::plain_text_answer(boat.error())).status, 415);

    auto query = wire::from_query<wire::LeaveQuery>("why=gone");
    ASSERT_FALSE(query);
    http::Response bad_query = read_failure_response(wire::plain_text_answer(query.error()));
    EXPECT_EQ(bad_query.status, 400);
    EXPECT_EQ(bad_query.body,
              "Failed to deserialize query string: why: unknown variant `gone`, expected one of `none`, `closed`, "
              "`left`, `silent`, `quiet`");
    http::Response bare = read_failure_response(wire::bare_json_error_answer(query.error()));
    EXPECT_EQ(bare.body, R"({"error":"Failed to deserialize query string"})");
}

}  // namespace
}  // namespace orvane::api
