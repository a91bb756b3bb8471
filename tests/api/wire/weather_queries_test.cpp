// The weather readout body, the weather and status query strings and the pressure centre's JSON.

#include "api/wire/weather_queries.h"

#include <cmath>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "tests/api/wire/outcome.h"

namespace orvane::api::wire {
namespace {

using namespace testing;
using core::json::from_query;

TEST(WeatherBody, ReadsAndRefuses) {
    // Brings a result down to one string, "ok" or the error's text, so that accepted and refused
    // bodies can share one table.
    auto read = [](std::string_view body) { return outcome(weather_body_from_json(kJson, body)); };
    const std::string point = R"({"time":"2026-09-10T12:00:00Z","lat":45,"lon":-3})";
    // Unknown keys pass at any depth, and null is as good as absent for the optional fields but
    // not for `points`. The time "t" is accepted, so this step does not check that a time is one.
    // An error starts with the path to the value, as in points[0].lat, and where both `time` and
    // `lon` are missing the first is named. For `windStep`, 3.0 is refused for its type although
    // it is whole, and 4294967296 is refused as one more than a u32 can hold.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"points":[]})", "ok"},
        {R"({"model":null,"cycle":null,"points":[)" + point + "]}", "ok"},
        {R"({"points":[],"extra":{"deep":[1,{"x":[]}]}})", "ok"},
        {R"({"points":[{"time":"t","lat":1,"lon":2,"alt":3}]})", "ok"},
        {R"({"points":[],"windStep":1})", "ok"},
        {"{}", bad_data("missing field `points`")},
        {R"({"points":null})", bad_data("points: invalid type: null, expected a sequence")},
        {R"({"points":[{"time":"t","lat":1}]})", bad_data("points[0]: missing field `lon`")},
        {R"({"points":[{"lat":1}]})", bad_data("points[0]: missing field `time`")},
        {R"({"points":[{"time":"t","lat":"1","lon":2}]})", bad_data("points[0].lat: invalid type: string \"1\", expected f64")},
        {R"({"points":["x"]})", bad_data("points[0]: invalid type: string \"x\", expected struct WeatherPoint")},
        {R"({"points":[],"windStep":3.0})", bad_data("windStep: invalid type: floating point `3.0`, expected u32")},
        {R"({"points":[],"windStep":4294967296})", bad_data("windStep: invalid value: integer `4294967296`, expected u32")},
        {R"({"points":[],"points":[]})", bad_data("duplicate field `points`")},
        {R"({"points":[],"wind":5})", bad_data("wind: invalid type: integer `5`, expected a string")},
        // The array form needs all five positions, the optional ones included.
        {R"(["gfs",null,[],"game"])", bad_data("invalid length 4, expected struct WeatherBody with 5 elements")},
        {R"(["gfs",null,[],"game",null])", "ok"},
        // In the array form the path names positions, not keys.
        {R"([null,null,[["t",1]],null,null])", bad_data("[2][0]: invalid length 2, expected struct WeatherPoint with 3 elements")},
    };
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;

    // One list mixes a point written as an object with one written as an array, and both must end
    // up as the same type. `model` is null and `cycle` is left out, and both read as empty.
    auto b = weather_body_from_json(kJson, R"({"model":null,"points":[)" + point + R"(,["now",1,2]],"wind":"game","windStep":1})");
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->model);
    EXPECT_FALSE(b->cycle);
    EXPECT_EQ(b->wind, "game");
    EXPECT_EQ(b->wind_step, 1u);
    EXPECT_EQ(b->points, (std::vector<WeatherPoint>{{"2026-09-10T12:00:00Z", 45, -3}, {"now", 1, 2}}));
}

TEST(WeatherQueries, ReadAndRefuse) {
    // These name the query type once each; the checks below then compare "ok" or the whole error
    // text.
    auto grid = [](std::string_view q) { return outcome(from_query<GridQuery>(q)); };
    auto centres = [](std::string_view q) { return outcome(from_query<CentresQuery>(q)); };
    auto wind = [](std::string_view q) { return outcome(from_query<WindQuery>(q)); };
    const std::string f = "Failed to deserialize query string: ";
    EXPECT_EQ(centres("model=gfs"), f + "missing field `lead`");
    // The field is unsigned, so the minus sign is reported as a bad digit and not as a number out
    // of range. The point in 6.0 fails the same way.
    EXPECT_EQ(centres("lead=-6"), f + "lead: invalid digit found in string");
    EXPECT_EQ(centres("lead=6.0"), f + "lead: invalid digit found in string");
    // This is all digits but above 4294967295, the largest u32, so it gets a message of its own.
    EXPECT_EQ(centres("lead=99999999999"), f + "lead: number too large to fit in target type");
    // A plus sign must come percent-encoded: a bare "+" in a query string is a blank.
    EXPECT_EQ(from_query<CentresQuery>("lead=%2B6")->lead, 6u);
    EXPECT_EQ(centres("lead=+6"), f + "lead: invalid digit found in string");
    // A known key given twice is refused, even though either value would read alone. An unknown
    // key, as in the next check, is ignored.
    EXPECT_EQ(grid("lead=6&lead=9"), f + "duplicate field `lead`");
    EXPECT_EQ(grid("lead=6&foo=1"), "ok");
    EXPECT_EQ(grid("lead=6&blend_share=half"), f + "blend_share: invalid float literal");
    // For a number, a key with an empty value is not the same as an absent key: it is an error.
    // For a text field such as `cycle` below it is a present, empty string.
    EXPECT_EQ(grid("lead=6&blend_lead="), f + "blend_lead: cannot parse integer from empty string");
    EXPECT_EQ(wind("lon=3"), f + "missing field `lat`");
    EXPECT_EQ(wind("lat=1"), f + "missing field `lon`");
    EXPECT_EQ(wind("lat=1&lon=2&step=x"), f + "step: invalid digit found in string");

    // Sets every field, so one that is read into the wrong place shows in the comparison. Each %2C
    // becomes a comma, which turns the bbox into 50,-10,40,0.
    auto g = from_query<GridQuery>("model=gfs&cmp=ecmwf-ifs&cycle=&lead=12&var=wind-diff&bbox=50%2C-10%2C40%2C0"
                                   "&format=png&blend_cycle=2026091006&blend_lead=18&blend_share=0.25");
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, (GridQuery{"gfs", "ecmwf-ifs", "", 12, "wind-diff", "50,-10,40,0", "png", "2026091006", 18u, 0.25}));
    // `lat` is read as a floating-point number, so 1e1 is 10, and %3A becomes the colon in the
    // time. The two std::nullopt values below belong to fields the query does not name.
    auto w = from_query<WindQuery>("lat=1e1&lon=3&time=2026-09-10T12%3A00%3A00Z&wind=game&step=1");
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, (WindQuery{10, 3, "2026-09-10T12:00:00Z", std::nullopt, std::nullopt, "game", 1u}));

    // Neither of these two queries has a required field, so an empty string gives the default
    // record.
    EXPECT_EQ(from_query<FramesQuery>(""), FramesQuery{});
    EXPECT_EQ(from_query<RunsQuery>(""), RunsQuery{});
    EXPECT_EQ(from_query<FramesQuery>("from=a&to=b&step=3")->step, 3u);
    // The trailing `x` has no equals sign; it is ignored like any other unknown key.
    EXPECT_EQ(from_query<RunsQuery>("model=icon-eu&x")->model, "icon-eu");
}

TEST(PressureCentre, WritesItsKeysInOrder) {
    // JSON has no form for NaN, so the second centre's `hpa` becomes null while its key stays.
    // Whole doubles keep a decimal: 12 is written as 12.0 and 40 as 40.0.
    const PressureCentre centres[] = {
        {"L", 52.25, -20.5, 985.4, 12},
        {"H", 40, 10.125, std::numeric_limits<double>::quiet_NaN(), 0.5},
    };
    std::string out;
    core::json::Writer w(out);
    // The array is passed whole, and write_json adds the brackets and commas itself.
    write_json(w, centres);
    EXPECT_EQ(out,
              R"([{"kind":"L","lat":52.25,"lon":-20.5,"hpa":985.4,"persistence":12.0},)"
              R"({"kind":"H","lat":40.0,"lon":10.125,"hpa":null,"persistence":0.5}])");
}

}  // namespace
}  // namespace orvane::api::wire
