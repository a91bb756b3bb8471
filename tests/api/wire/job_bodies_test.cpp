// The projection, sail-plan and program bodies, and the live-search and near query strings.

#include "api/wire/job_bodies.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/api/wire/outcome.h"

namespace orvane::api::wire {
namespace {

using namespace testing;
using core::json::from_query;

// The list that closes an unknown-field refusal, in declared order. The same order gives the array
// positions: from is index 6 and to is index 7, which are the lengths named in the array cases
// below. Its fifteen keys match the "15 elements" there, so a new key changes both texts.
const std::string kProjectionKeys =
    "one of `boat`, `options`, `sail`, `tack`, `stamina`, `noStamina`, `from`, `to`, `time`, `hours`, `model`, "
    "`cycle`, `windStep`, `noLand`, `clip`";

TEST(ProjectionsBody, ReadsAndRefuses) {
    auto read = [](std::string_view body) { return outcome(projections_body_from_json(kJson, body)); };
    // Lacks its closing brace, as the cases add members to it. One coordinate pair per place is
    // enough, since a position may be an array of lat and lon.
    const std::string base = R"({"boat":"imoca","from":[46,-2],"to":[47,-3])";
    // Puts a comma before the members and a brace after them, so the argument must hold at least
    // one member.
    auto with = [&](std::string_view m) { return base + "," + std::string(m) + "}"; };
    // An unknown key such as speed is refused here, where a game boat skips it. Null is fine for
    // an optional key like sail but not for options, which is a plain string with a default. When
    // a struct has just two keys the text says `lat` or `lon` instead of "one of". An array with
    // boat alone reports length 6, because positions 1 to 5 may be left off and from may not. Text
    // after the closing brace is a syntax failure even though the object before it is complete.
    const std::pair<std::string, std::string> cases[] = {
        {base + "}", "ok"},
        {with(R"("sail":null,"tack":null,"hours":12)"), "ok"},
        {with(R"("windStep":3)"), "ok"},
        {"{}", bad_data("missing field `boat`")},
        {R"({"boat":"x","to":[1,2]})", bad_data("missing field `from`")},
        {with(R"("options":null)"), bad_data("options: invalid type: null, expected a string")},
        {with(R"("windStep":3.0)"), bad_data("windStep: invalid type: floating point `3.0`, expected u32")},
        {with(R"("windStep":-1)"), bad_data("windStep: invalid value: integer `-1`, expected u32")},
        {with(R"("hours":"12")"), bad_data("hours: invalid type: string \"12\", expected f64")},
        {with(R"("speed":1)"), bad_data("speed: unknown field `speed`, expected " + kProjectionKeys)},
        {R"({"boat":"x","from":[1,2],"to":{"lat":1,"lon":2,"x":0}})", bad_data("to.x: unknown field `x`, expected `lat` or `lon`")},
        {R"([])", bad_data("invalid length 0, expected struct ProjectionsBody with 15 elements")},
        {R"(["imoca"])", bad_data("invalid length 6, expected struct ProjectionsBody with 15 elements")},
        {R"(["imoca","",null,null,null,null,[1,2]])", bad_data("invalid length 7, expected struct ProjectionsBody with 15 elements")},
        {R"(["imoca","",null,null,null,null,[1,2],[3,4]])", "ok"},
        {"\"imoca\"", bad_data("invalid type: string \"imoca\", expected struct ProjectionsBody")},
        {base + "} x", bad_syntax("trailing characters")},
    };
    // The body goes into the message so that a failing row can be found in the table.
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;

    auto b = projections_body_from_json(kJson, with(R"("hours":12,"clip":true)"));
    ASSERT_TRUE(b);
    // An absent options key becomes an empty string, while the absent sail and windStep below stay
    // without a value.
    EXPECT_EQ(b->options, "");
    EXPECT_EQ(b->hours, 12.0);
    EXPECT_EQ(b->clip, true);
    EXPECT_FALSE(b->sail);
    EXPECT_FALSE(b->wind_step);
    // The array form puts latitude first, so [47,-3] is 47 north and 3 west.
    EXPECT_EQ(b->to, (Position{47, -3}));
}

TEST(SailBody, EverythingMayBeLeftOut) {
    auto read = [](std::string_view body) { return outcome(sail_body_from_json(kJson, body)); };
    // An empty array is accepted because no position is required. Optional keys take null, but
    // points is a list that defaults to empty and refuses it. The same holds one level down:
    // offset may be null, its tws may not. Being optional does not loosen what is inside: a from
    // that is given must still have both coordinates.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "ok"},
        {"[]", "ok"},
        {R"(["r1",null,null])", "ok"},
        {R"({"boat":null,"options":null,"from":null,"offset":null})", "ok"},
        {R"({"points":null})", bad_data("points: invalid type: null, expected a sequence")},
        {R"({"points":[{"twa":40},{"time":"12:00","heading":200,"sail":"C0"}]})", "ok"},
        {R"({"points":[{"twa":40,"tws":12}]})",
         bad_data("points[0].tws: unknown field `tws`, expected one of `time`, `twa`, `heading`, `sail`")},
        {R"({"points":[[null,40]]})", "ok"},
        {R"({"offset":{}})", "ok"},
        {R"({"offset":{"tws":null}})", bad_data("offset.tws: invalid type: null, expected f64")},
        {R"({"offset":{"tws":1,"gust":2}})",
         bad_data("offset.gust: unknown field `gust`, expected one of `tws`, `twd`, `fadeHours`")},
        {R"({"offset":[]})", "ok"},
        {R"({"from":{"lat":1}})", bad_data("from: missing field `lon`")},
        {R"({"windStep":1.5})", bad_data("windStep: invalid type: floating point `1.5`, expected u32")},
        {R"({"route":"r","route":"s"})", bad_data("duplicate field `route`")},
        {"null", bad_data("invalid type: null, expected struct SailBody")},
        {R"({"offset":"x"})", bad_data("offset: invalid type: string \"x\", expected struct OffsetBody")},
        {R"({"points":[1]})", bad_data("points[0]: invalid type: integer `1`, expected struct PointBody")},
    };
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;

    auto empty = sail_body_from_json(kJson, "{}");
    ASSERT_TRUE(empty);
    // A default SailBody is the exact result of an empty object, so a default that the reader set
    // by itself would fail here.
    EXPECT_EQ(*empty, SailBody{});
    auto offset = sail_body_from_json(kJson, R"({"offset":{},"points":[[null,40]]})");
    ASSERT_TRUE(offset);
    // An offset object without keys still counts as an offset: both shifts are 0 and the fade time
    // has no value.
    EXPECT_EQ(offset->offset, (OffsetBody{0, 0, std::nullopt}));
    ASSERT_EQ(offset->points.size(), 1u);
    // Two values for a struct of four: null leaves time empty, 40 goes to twa, and the missing
    // heading and sail are empty as well.
    EXPECT_EQ(offset->points[0], (PointBody{std::nullopt, 40.0, std::nullopt, std::nullopt}));
    auto faded = sail_body_from_json(kJson, R"({"offset":{"tws":-2,"twd":10,"fadeHours":1.5}})");
    ASSERT_TRUE(faded);
    EXPECT_EQ(faded->offset, (OffsetBody{-2, 10, 1.5}));
}

TEST(ProgramBody, ReadsItsTimeAsADateTime) {
    auto read = [](std::string_view body) { return outcome(program_body_from_json(kJson, body)); };
    // The object form may leave out any key, but the array form must hold all three positions,
    // with null for what is not wanted: [15,24] stops at length 2. That differs from the sail
    // body, where an empty array is accepted. The three bad texts for from show separate stages:
    // characters that cannot start a date, extra text after a complete date, and a value that is
    // no string.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "ok"},
        {R"([null,null,null])", "ok"},
        {R"([])", bad_data("invalid length 0, expected struct ProgramBody with 3 elements")},
        {R"([15,24])", bad_data("invalid length 2, expected struct ProgramBody with 3 elements")},
        {R"({"Boat":1})", bad_data("Boat: unknown field `Boat`, expected one of `points`, `hours`, `from`")},
        {R"({"points":-1})", bad_data("points: invalid value: integer `-1`, expected usize")},
        {R"({"from":"tomorrow"})", bad_data("from: input contains invalid characters")},
        {R"({"from":"2026-09-10T12:00:00Z junk"})", bad_data("from: trailing input")},
        {R"({"from":1700000000})", bad_data("from: invalid type: integer `1700000000`, expected an RFC 3339 formatted date and time string")},
    };
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;

    auto b = program_body_from_json(kJson, R"({"points":15,"hours":24,"from":"2026-09-10 14:30:00+02:00"})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->points, 15u);
    EXPECT_EQ(b->hours, 24.0);
    // A space is accepted in place of the T between date and time, and the offset is taken off:
    // 14:30 at +02:00 is stored as 12:30 UTC.
    EXPECT_EQ(b->from, core::Instant::from_ymd_hms(2026, 9, 10, 12, 30));
}

TEST(JobQueries, RoutingAndNear) {
    // In a query string a plus sign stands for a space, so +2 arrives as a space and a 2 and is
    // refused, while %2B2 arrives as +2 and reads as 2. A key without an equals sign counts as an
    // empty value. 4294967296 is 2 to the power 32, one more than the field can hold. A minus sign
    // is reported as a bad digit and not as a range failure, unlike in the JSON bodies.
    const std::pair<std::string, std::string> routing[] = {
        {"", "ok"},
        {"search=2&from=5&foo=bar", "ok"},
        {"search=%2B2", "ok"},
        {"search=+2", "Failed to deserialize query string: search: invalid digit found in string"},
        {"from=abc", "Failed to deserialize query string: from: invalid digit found in string"},
        {"search=", "Failed to deserialize query string: search: cannot parse integer from empty string"},
        {"search", "Failed to deserialize query string: search: cannot parse integer from empty string"},
        {"search=-1", "Failed to deserialize query string: search: invalid digit found in string"},
        {"search=4294967296", "Failed to deserialize query string: search: number too large to fit in target type"},
        {"search=1&search=2", "Failed to deserialize query string: duplicate field `search`"},
    };
    for (const auto& [q, expect] : routing) EXPECT_EQ(outcome(from_query<RoutingQuery>(q)), expect) << q;
    // Checks the value behind the "ok" above: the explicit sign is dropped, and both numbers land
    // in their own fields.
    EXPECT_EQ(*from_query<RoutingQuery>("search=%2B2&from=5"), (RoutingQuery{2u, 5u}));

    // Missing keys are reported in declared order, t before lat, whatever the query holds. A float
    // may start with its point or carry an exponent, and unknown keys such as zoom are skipped.
    const std::pair<std::string, std::string> near[] = {
        {"t=now&lat=45.5&lon=-3", "ok"},
        {"lon=1", "Failed to deserialize query string: missing field `t`"},
        {"t=now&lon=1", "Failed to deserialize query string: missing field `lat`"},
        {"t=1&t=2&lat=1&lon=2", "Failed to deserialize query string: duplicate field `t`"},
        {"t=now&lat=north&lon=1", "Failed to deserialize query string: lat: invalid float literal"},
        {"t=now&lat=&lon=1", "Failed to deserialize query string: lat: cannot parse float from empty string"},
        {"t=now&lat=.5&lon=1e1&zoom=3", "ok"},
    };
    for (const auto& [q, expect] : near) EXPECT_EQ(outcome(from_query<NearQuery>(q)), expect) << q;
    // The time stays as text, with just the query escapes undone: the plus becomes a space and %3A
    // a colon. The number 1e1 becomes 10.
    EXPECT_EQ(*from_query<NearQuery>("t=2026-09-10+12%3A00Z&lat=.5&lon=1e1"),
              (NearQuery{"2026-09-10 12:00Z", 0.5, 10.0}));
}

}  // namespace
}  // namespace orvane::api::wire
