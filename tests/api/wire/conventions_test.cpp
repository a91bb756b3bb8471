// How each endpoint answers a request it cannot read.

#include "api/wire/conventions.h"

#include <gtest/gtest.h>

#include "api/wire/game_bodies.h"
#include "api/wire/job_bodies.h"
#include "api/wire/route_body.h"

namespace orvane::api::wire {
namespace {

using Form = ReadFailureAnswer::Form;

// The same kinds of failure, from wrong content type to missing field, go through each answer
// function, so a difference in status or form comes from the endpoint's convention and not from
// the reading.
TEST(ReadFailureAnswers, ByEndpointConvention) {
    // This is one byte over the limit and holds only spaces. It is not valid JSON either, so
    // getting the limit message shows that the size is checked before parsing.
    const std::string big(kBodyLimit + 1, ' ');
    const std::string type_text = "Expected request with `Content-Type: application/json`";
    const std::string limit_text = "Failed to buffer the request body: length limit exceeded";
    const std::string syntax_text = "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0";
    const std::string data_text =
        "Failed to deserialize the JSON body into the target type: missing field `boat` at line 1 column 2";

    // The routing and weather bodies: 400 with the JSON error, whatever the kind.
    EXPECT_EQ(json_error_answer(route_body_from_json(std::nullopt, "{}").error()), (ReadFailureAnswer{400, Form::JsonError, type_text}));
    EXPECT_EQ(json_error_answer(route_body_from_json("application/json", big).error()),
              (ReadFailureAnswer{400, Form::JsonError, limit_text}));
    EXPECT_EQ(json_error_answer(route_body_from_json("application/json", "").error()),
              (ReadFailureAnswer{400, Form::JsonError, syntax_text}));
    // An empty body fails as syntax at column 0, while {} parses and fails only for the missing
    // boat, at column 2 after both characters.
    EXPECT_EQ(json_error_answer(route_body_from_json("application/json", "{}").error()),
              (ReadFailureAnswer{400, Form::JsonError, data_text}));

    // The game bodies: plain text, the status by kind.
    EXPECT_EQ(plain_text_answer(game_boat_from_json(std::nullopt, "{}").error()), (ReadFailureAnswer{415, Form::PlainText, type_text}));
    EXPECT_EQ(plain_text_answer(game_fleet_from_json("application/json", big).error()),
              (ReadFailureAnswer{413, Form::PlainText, limit_text}));
    // A body that broke off for another reason answers 400 with that reason, where one over the
    // limit answers 413.
    EXPECT_EQ(plain_text_answer(core::json::buffer_failure("connection reset", false)),
              (ReadFailureAnswer{400, Form::PlainText, "Failed to buffer the request body: connection reset"}));
    EXPECT_EQ(plain_text_answer(game_wind_from_json("application/json", "").error()),
              (ReadFailureAnswer{400, Form::PlainText, syntax_text}));
    // This JSON is well formed but does not fit the target type, which sets 422 apart from the 400
    // for broken syntax.
    EXPECT_EQ(plain_text_answer(game_boat_from_json("application/json", R"({"lat":1,"lon":2})").error()).status, 422);

    // Queries: plain text with the detail, or for the boat queries the JSON error without it.
    auto near = from_query<NearQuery>("t=now&lat=x&lon=1");
    // One failed query serves both checks below, so they differ only in the answer function.
    ASSERT_FALSE(near);
    EXPECT_EQ(plain_text_answer(near.error()),
              (ReadFailureAnswer{400, Form::PlainText, "Failed to deserialize query string: lat: invalid float literal"}));
    EXPECT_EQ(bare_json_error_answer(near.error()), (ReadFailureAnswer{400, Form::JsonError, "Failed to deserialize query string"}));
}

}  // namespace
}  // namespace orvane::api::wire
