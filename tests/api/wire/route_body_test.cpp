// The route request body: what each key reads as, and the exact texts of what cannot be read.

#include "api/wire/route_body.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/api/wire/outcome.h"

namespace orvane::api::wire {
namespace {

using namespace testing;

// Drops the position from a refusal, so a case need not count columns. WholeTextsWithPosition
// below checks the positions.
std::string read(std::string_view body) { return outcome(route_body_from_json(kJson, body)); }

// Reads a body that is expected to be valid. A failure is recorded with EXPECT, because a fatal
// ASSERT cannot be used in a function that returns a value.
RouteBody body_of(std::string_view text) {
    auto r = route_body_from_json(kJson, text);
    EXPECT_TRUE(r) << r.error().text;
    // After a failure the caller gets a default body, so its remaining checks run and fail
    // normally instead of reading a value that is not there.
    return r ? *r : RouteBody{};
}

// The start of every case that needs a valid body around the key it tests.
const std::string kBase = R"({"boat":"imoca","from":{"lat":46.5,"lon":-1.75},"to":[47,-3])";
// Adds at least one member after the three required ones and closes the object. Naming boat, from
// or to here would make a duplicate key.
std::string with(std::string_view members) { return kBase + "," + std::string(members) + "}"; }

// The tail of the refusal for an unknown top-level key, in declared order. That order is also the
// array form: from is index 5 and to is index 6, the lengths named by the array cases below, and
// the count of keys is the 25 in their text.
const std::string kRouteKeys =
    "one of `boat`, `options`, `sail`, `tack`, `stamina`, `from`, `to`, `radius`, `viaRadius`, `time`, `days`, "
    "`model`, `cycle`, `clamp`, `gybeRule`, `simple`, `noStamina`, `via`, `race`, `isochrones`, `noLand`, "
    "`settings`, `night`, `destAfter`, `live`";
// The same for the settings object, with its 17 keys. It is kept apart because an unknown key is
// answered with the keys of the object it was found in.
const std::string kSettingsKeys =
    "one of `steps`, `sectors`, `maxSectors`, `labels`, `tackKey`, `fan`, `boxMargin`, `latMin`, `latMax`, "
    "`refine`, `substep`, `orderCost`, `wholeDegrees`, `course`, `markStep`, `midpoint`, `windStep`";

TEST(RouteBody, SmallestBodyLeavesEveryOtherKeyNone) {
    RouteBody b = body_of(kBase + "}");
    EXPECT_EQ(b.boat, "imoca");
    EXPECT_EQ(b.options, "");
    EXPECT_EQ(b.from, (Position{46.5, -1.75}));
    EXPECT_EQ(b.to, (Position{47, -3}));
    // Comparing with a default body that has just the three required fields set covers all the
    // fields the lines above do not name, including ones added later, as long as they take part in
    // the equality.
    RouteBody expected;
    expected.boat = "imoca";
    expected.from = {46.5, -1.75};
    expected.to = {47, -3};
    EXPECT_EQ(b, expected);
}

TEST(RouteBody, EveryKeyReadsIntoItsField) {
    // Each value differs from what an absent key would give, save for passed and the null step
    // limit of other entries, so a key that was accepted but not stored shows up below. The two
    // places use different forms, and to names lon before lat, since object keys are matched by
    // name and not by order.
    RouteBody b = body_of(R"({"boat":"imoca","options":"foil,hull","sail":"C0","tack":"port","stamina":80,
        "from":[46.5,-1.75],"to":{"lon":-3,"lat":47},"radius":0.5,"viaRadius":2,"time":"now","days":3.5,
        "model":"gfs","cycle":"2026-09-10T12Z","clamp":true,"gybeRule":"turn","simple":false,"noStamina":true,
        "via":[{"lat":45,"lon":-5,"gate":2,"passed":true},[44,-6]],"race":"123_1","isochrones":"all","noLand":false,
        "settings":{"steps":[[6,10],[24,20],[null,60]],"sectors":720,"maxSectors":3000,"labels":2,"tackKey":true,
          "fan":90,"boxMargin":10,"latMin":-60,"latMax":70,"refine":2,"substep":30,"orderCost":0.1,
          "wholeDegrees":false,"course":true,"markStep":5,"midpoint":false,"windStep":1},
        "night":{"windows":[{"from":"2026-09-10T20:00:00Z","to":"2026-09-11T06:00:00+01:00"}],"orders":16,"compare":true},
        "destAfter":2,"live":"page-1"})");
    EXPECT_EQ(b.options, "foil,hull");
    EXPECT_EQ(b.sail, "C0");
    EXPECT_EQ(b.tack, "port");
    // Sent as the integer 80, which a floating point field accepts. The integer keys do not accept
    // the reverse, so destAfter refuses 1.0.
    EXPECT_EQ(b.stamina, 80.0);
    EXPECT_EQ(b.to, (Position{47, -3}));
    EXPECT_EQ(b.radius, 0.5);
    EXPECT_EQ(b.via_radius, 2.0);
    EXPECT_EQ(b.time, "now");
    EXPECT_EQ(b.days, 3.5);
    EXPECT_EQ(b.model, "gfs");
    EXPECT_EQ(b.cycle, "2026-09-10T12Z");
    EXPECT_EQ(b.clamp, true);
    EXPECT_EQ(b.gybe_rule, "turn");
    EXPECT_EQ(b.simple, false);
    EXPECT_EQ(b.no_stamina, true);
    // The test must stop here if the list is absent, because the next line dereferences it.
    ASSERT_TRUE(b.via);
    // Both waypoint forms may be mixed in one list. The short array [44,-6] leaves gate without a
    // value but sets passed to false, because passed has a default and is not optional.
    EXPECT_EQ(*b.via, (std::vector<Via>{{45, -5, 2u, true}, {44, -6, std::nullopt, false}}));
    EXPECT_EQ(b.race, "123_1");
    EXPECT_EQ(b.isochrones, "all");
    EXPECT_EQ(b.no_land, false);
    ASSERT_TRUE(b.settings);
    // A reference into b, so it stays valid as long as b is not changed. The check above has to
    // come first, as there is nothing to refer to when settings is absent.
    const SettingsBody& s = *b.settings;
    // A tier is a pair whose first number may be null and whose second may not: [null,60] gives a
    // tier with no first value, while [6,null] is among the refusals below.
    EXPECT_EQ(s.steps, (std::vector<StepTier>{{6.0, 10.0}, {24.0, 20.0}, {std::nullopt, 60.0}}));
    EXPECT_EQ(s.sectors, 720u);
    EXPECT_EQ(s.max_sectors, 3000u);
    EXPECT_EQ(s.labels, 2u);
    EXPECT_EQ(s.tack_key, true);
    EXPECT_EQ(s.fan, 90.0);
    EXPECT_EQ(s.box_margin, 10.0);
    EXPECT_EQ(s.lat_min, -60.0);
    EXPECT_EQ(s.lat_max, 70.0);
    EXPECT_EQ(s.refine, 2.0);
    EXPECT_EQ(s.substep, 30.0);
    EXPECT_EQ(s.order_cost, 0.1);
    EXPECT_EQ(s.whole_degrees, false);
    EXPECT_EQ(s.course, true);
    EXPECT_EQ(s.mark_step, 5.0);
    EXPECT_EQ(s.midpoint, false);
    EXPECT_EQ(s.wind_step, 1u);
    ASSERT_TRUE(b.night);
    // Guards the two lines that index windows[0].
    ASSERT_EQ(b.night->windows.size(), 1u);
    // The end given at +01:00 is stored in UTC.
    EXPECT_EQ(b.night->windows[0].from, core::Instant::from_ymd_hms(2026, 9, 10, 20));
    EXPECT_EQ(b.night->windows[0].to, core::Instant::from_ymd_hms(2026, 9, 11, 5));
    EXPECT_EQ(b.night->orders, 16);  // read; the endpoint refuses it
    EXPECT_EQ(b.night->compare, true);
    EXPECT_EQ(b.dest_after, 2u);
    EXPECT_EQ(b.live, "page-1");
}

TEST(RouteBody, NullAbsentAndEmpty) {
    // null reads as none for an optional key, while a defaulted or required key refuses it.
    RouteBody nulls = body_of(with(R"("sail":null,"settings":null,"via":null,"night":null,"destAfter":null)"));
    // These keys were present with null, and the result is the same as if they had been left out.
    EXPECT_FALSE(nulls.sail);
    EXPECT_FALSE(nulls.settings);
    EXPECT_FALSE(nulls.via);
    EXPECT_FALSE(nulls.night);
    // The counterpart of the nulls above: an empty object or list is a value, and must not be
    // folded into none.
    RouteBody empty = body_of(with(R"("settings":{},"via":[],"night":{"windows":[]})"));
    // An optional without a value is never equal to a SettingsBody, so this proves both that
    // settings is present and that its fields are at their defaults.
    EXPECT_EQ(empty.settings, SettingsBody{});
    EXPECT_EQ(empty.via, std::vector<Via>{});
    ASSERT_TRUE(empty.night);
    EXPECT_TRUE(empty.night->windows.empty());
    EXPECT_FALSE(empty.night->orders);
    // A body that is an array may stop after its last required position.
    RouteBody short_array = body_of(R"(["imoca","foil",null,null,null,[1,2],[3,4]])");
    // Seven values for 25 positions. The four nulls are sail, tack, stamina and so on only up to
    // the required places, so the list ends exactly at to.
    EXPECT_EQ(short_array.options, "foil");
    EXPECT_EQ(short_array.to, (Position{3, 4}));
    EXPECT_FALSE(short_array.live);
}

TEST(RouteBody, RefusalTexts) {
    // Missing keys are found at the closing brace, but unknown and duplicate keys are refused as
    // soon as they are met: the body with Boat reports that key although from and to are missing
    // too. A wrong JSON type is an invalid type, while a number outside the field's range is an
    // invalid value. A tuple of steps that is too short is a data failure, yet one that is too
    // long is a syntax failure. After the body whitespace is accepted, but a second object is not.
    const std::pair<std::string, std::string> cases[] = {
        // required keys, checked at the closing brace in declared order
        {"{}", bad_data("missing field `boat`")},
        {R"({"to":[1,2],"from":[1,2]})", bad_data("missing field `boat`")},
        {R"({"boat":"x","to":[1,2]})", bad_data("missing field `from`")},
        {R"({"boat":"x","from":[1,2]})", bad_data("missing field `to`")},
        {R"({"boat":"x","boat":"y"})", bad_data("duplicate field `boat`")},
        {R"({"boat":"x","from":{"lat":1}})", bad_data("from: missing field `lon`")},
        {R"({"boat":"x","from":{"lat":1,"lon":2,"alt":3}})", bad_data("from.alt: unknown field `alt`, expected `lat` or `lon`")},
        {R"({"boat":"x","from":null})", bad_data("from: invalid type: null, expected struct Position")},
        {R"({"boat":"x","from":"here"})", bad_data("from: invalid type: string \"here\", expected struct Position")},
        {R"({"boat":"x","from":[1]})", bad_data("from: invalid length 1, expected struct Position with 2 elements")},
        {R"({"boat":"x","options":null})", bad_data("options: invalid type: null, expected a string")},
        {R"({"boat":"x","Boat":1})", bad_data("Boat: unknown field `Boat`, expected " + kRouteKeys)},
        {with(R"("time":5)"), bad_data("time: invalid type: integer `5`, expected a string")},
        {with(R"("days":"3")"), bad_data("days: invalid type: string \"3\", expected f64")},
        {with(R"("clamp":1)"), bad_data("clamp: invalid type: integer `1`, expected a boolean")},
        {with(R"("destAfter":1.0)"), bad_data("destAfter: invalid type: floating point `1.0`, expected usize")},
        {with(R"("destAfter":-1)"), bad_data("destAfter: invalid value: integer `-1`, expected usize")},
        {with(R"("via":{})"), bad_data("via: invalid type: map, expected a sequence")},
        // waypoints
        {with(R"("via":[{"lat":1,"lon":2,"passed":null}])"), bad_data("via[0].passed: invalid type: null, expected a boolean")},
        {with(R"("via":[{"lat":1,"lon":2},{"lat":"1","lon":2}])"), bad_data("via[1].lat: invalid type: string \"1\", expected f64")},
        {with(R"("via":[{"lat":1,"lon":2,"gate":-1}])"), bad_data("via[0].gate: invalid value: integer `-1`, expected u32")},
        {with(R"("via":[{"lat":1,"lon":2,"gate":3.0}])"), bad_data("via[0].gate: invalid type: floating point `3.0`, expected u32")},
        {with(R"("via":[{"lat":1}])"), bad_data("via[0]: missing field `lon`")},
        {with(R"("via":[{"lat":1,"lon":2,"name":"x"}])"),
         bad_data("via[0].name: unknown field `name`, expected one of `lat`, `lon`, `gate`, `passed`")},
        {with(R"("via":[[1]])"), bad_data("via[0]: invalid length 1, expected struct Via with 4 elements")},
        // settings
        {with(R"("settings":{"foo":1})"), bad_data("settings.foo: unknown field `foo`, expected " + kSettingsKeys)},
        {with(R"("settings":[null,null])"), bad_data("settings: invalid length 2, expected struct SettingsBody with 17 elements")},
        {with(R"("settings":{"steps":[[6]]})"), bad_data("settings.steps[0]: invalid length 1, expected a tuple of size 2")},
        {with(R"("settings":{"steps":[[6,10,1]]})"), bad_syntax("settings.steps[0]: trailing characters")},
        {with(R"("settings":{"steps":[[6,null]]})"), bad_data("settings.steps[0][1]: invalid type: null, expected f64")},
        {with(R"("settings":{"steps":{}})"), bad_data("settings.steps: invalid type: map, expected a sequence")},
        {with(R"("settings":{"windStep":-3})"), bad_data("settings.windStep: invalid value: integer `-3`, expected u32")},
        {with(R"("settings":true)"), bad_data("settings: invalid type: boolean `true`, expected struct SettingsBody")},
        // night rules
        {with(R"("night":{})"), bad_data("night: missing field `windows`")},
        {with(R"("night":{"windows":[],"orders":300})"), bad_data("night.orders: invalid value: integer `300`, expected u8")},
        {with(R"("night":{"windows":[],"every":1})"),
         bad_data("night.every: unknown field `every`, expected one of `windows`, `orders`, `compare`")},
        {with(R"("night":[])"), bad_data("night: invalid length 0, expected struct NightBody with 3 elements")},
        {with(R"("night":{"windows":[{"from":"tonight","to":"2026-09-11T06:00:00Z"}]})"),
         bad_data("night.windows[0].from: input contains invalid characters")},
        {with(R"("night":{"windows":[{"from":"2026-09-10T20:00:00Z","to":"2026-09-11T06:00:00"}]})"),
         bad_data("night.windows[0].to: premature end of input")},
        {with(R"("night":{"windows":[{"from":"2026-09-10T20:00:00Z"}]})"), bad_data("night.windows[0]: missing field `to`")},
        {with(R"("night":{"windows":[{"from":"2026-09-10T20:00:00Z","to":"2026-09-11T06:00:00Z","at":1}]})"),
         bad_data("night.windows[0].at: unknown field `at`, expected `from` or `to`")},
        {with(R"("night":{"windows":[["2026-09-10T20:00:00Z"]]})"),
         bad_data("night.windows[0]: invalid length 1, expected struct WindowBody with 2 elements")},
        // the array form: positions 1 to 4 may be left off, 5 may not
        {R"(["x"])", bad_data("invalid length 5, expected struct RouteBody with 25 elements")},
        {R"(["x","",null,null,null,[1,2]])", bad_data("invalid length 6, expected struct RouteBody with 25 elements")},
        {R"([])", bad_data("invalid length 0, expected struct RouteBody with 25 elements")},
        {"5", bad_data("invalid type: integer `5`, expected struct RouteBody")},
        {kBase + "} {}", bad_syntax("trailing characters")},
        {kBase + "}\n  ", "ok"},
    };
    // Each row runs on its own and prints its body on a mismatch, so one changed text does not
    // hide the others.
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;
}

TEST(RouteBody, WholeTextsWithPosition) {
    // Unlike read, this keeps the position and takes the content type as an argument, so the whole
    // answer can be compared.
    auto text = [](std::optional<std::string_view> type, std::string_view body) {
        auto r = route_body_from_json(type, body);
        return r ? std::string("ok") : r.error().text;
    };
    // Nothing was read, so the column is 0 while the line is already 1.
    EXPECT_EQ(text(kJson, ""), "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0");
    // Column 7 is the closing quote of the key: the brace is column 1 and the six characters of
    // the quoted name follow. The refusal comes before the value is read.
    EXPECT_EQ(text(kJson, R"({"Boat":1})"),
              "Failed to deserialize the JSON body into the target type: Boat: unknown field `Boat`, expected " +
                  kRouteKeys + " at line 1 column 7");
    // Lines are counted from the newlines in the body. On the third, column 16 is the brace that
    // closes from, the point where the missing lon becomes certain, and not the brace of the whole
    // body.
    EXPECT_EQ(text(kJson, "{\n\"boat\":\"x\",\n\"from\":{\"lat\":1}}"),
              "Failed to deserialize the JSON body into the target type: from: missing field `lon` at line 3 column 16");
    // An absent content type and a wrong one give the same text, even though the body itself is
    // valid.
    EXPECT_EQ(text(std::nullopt, kBase + "}"), "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(text("text/plain", kBase + "}"), "Expected request with `Content-Type: application/json`");
    // The type is compared without regard to case and its parameters are ignored. The next line
    // shows that a type ending in +json is accepted as well.
    EXPECT_EQ(text("Application/JSON; charset=utf-8", kBase + "}"), "ok");
    EXPECT_EQ(text("application/vnd.example+json", kBase + "}"), "ok");
    // The closing brace adds one byte to kBase and the padding fills up the limit, so the total is
    // the limit plus one.
    std::string big = kBase + "}" + std::string(core::json::kBodyLimit - kBase.size(), ' ');
    EXPECT_EQ(text(kJson, big), "Failed to buffer the request body: length limit exceeded");
    // Taking off one space brings the body to exactly the limit, which is still accepted. The
    // padding is trailing whitespace, so it does not disturb the parse.
    big.pop_back();
    EXPECT_EQ(text(kJson, big), "ok");
}

}  // namespace
}  // namespace orvane::api::wire
