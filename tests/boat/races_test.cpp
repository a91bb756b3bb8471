/*
 * Checks how a race is built from a game's leg in JSON, how a race is validated, and how a posted
 * list of zones is checked against an existing race. Most cases take the valid kLeg text and
 * replace one piece with the helper with, then compare the exact message. race_from_game_leg
 * returns the race together with notes on what it could not take over, so a leg can succeed and
 * still leave remarks. For posted zones, body wraps zones, checkpoints, start and id into one
 * request, and its defaults agree with the race from posted_race.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "boat/races.h"
#include "core/json/value.h"

namespace orvane::boat {
namespace {

namespace json = core::json;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Text that does not
// parse marks the test as failed and goes on with an empty value.
json::Value parse(const std::string& text) {
    auto v = json::parse_document(text);
    EXPECT_TRUE(v) << v.error().to_string();
    return v ? *v : json::Value();
}

// Start 1 Jan 2025 12:00 UTC at (47, -3), finish (17, -61); checkpoints in groups 2, 1, 2.
const std::string kLeg = R"({
  "name": "Route du Test",
  "start": {"lat": 47.5, "lon": 7, "date": 1735732800000},
  "end": {"lat": 17, "lon": -61, "date": 1737000000000},
  "checkpoints": [
    {"group": 2, "name": "B", "side": "stbd", "start": {"lat": 30, "lon": -20}, "end": {"lat": 30, "lon": -21}},
    {"group": 1, "name": "  A ", "side": "port", "start": {"lat": 40, "lon": -10}, "end": {"lat": 40, "lon": -11}, "rhumb": true},
    {"group": 2, "side": "starboard", "start": {"lat": 31, "lon": -20}, "end": {"lat": 31, "lon": -21}},
    {"group": 3, "name": "   ", "cvo": 1, "engine": false, "start": {"lat": 20, "lon": -30}, "end": {"lat": 20, "lon": -31}}
  ],
  "restrictedZones": [{"name": "", "vertices": [{"lat": 45, "lon": -5}, {"lat": 45, "lon": -6}, {"lat": 44, "lon": -6}]}],
  "boat": {"polar_id": 4},
  "gfsWinds": 0.25
})";

// Replaces the first occurrence only, so the searched text must be long enough to single out its
// place. Text that is not found fails the test; otherwise a case could pass on an unchanged leg.
std::string with(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Passes an empty boat list, and gives "ok" or the message so that cases can be compared as text.
std::string leg_fault(const std::string& text, std::optional<std::string_view> name = std::nullopt) {
    auto r = race_from_game_leg(parse(text), "779_1", name, {});
    return r ? "ok" : r.error().to_string();
}

TEST(RaceFromLeg, BuildsGatesZonesAndNotes) {
    auto r = race_from_game_leg(parse(kLeg), "779_1", std::nullopt, {"imoca"});
    ASSERT_TRUE(r) << r.error().to_string();
    const Race& race = r->race;
    EXPECT_EQ(race.name, "Route du Test");
    ASSERT_EQ(race.gates.size(), 4u);
    // Gates are sorted by group, and those of one group keep the order of the leg: groups 2, 1, 2,
    // 3 become A, B, the unnamed gate at latitude 31, then group 3.
    EXPECT_EQ(race.gates[0].group, 1u);
    // Names are trimmed, and one that is blank after that is dropped, as gates[3] shows.
    EXPECT_EQ(race.gates[0].name, "A");
    EXPECT_EQ(race.gates[0].side, GateSide::Port);
    EXPECT_TRUE(race.gates[0].rhumb);
    EXPECT_EQ(race.gates[1].name, "B");
    EXPECT_EQ(race.gates[1].side, GateSide::Starboard);
    EXPECT_EQ(race.gates[2].side, GateSide::Starboard);
    EXPECT_EQ(race.gates[2].from.lat, 31);
    EXPECT_FALSE(race.gates[3].name);
    // "engine": false makes a gate that is kept in the race but not enforced. Group 3 has no other
    // gate, so the group queries below leave it out and the last group is 2.
    EXPECT_FALSE(race.gates[3].enforced);
    EXPECT_EQ(Race::groups(race), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Race::gates_of_group(race, 2).size(), 2u);
    EXPECT_TRUE(Race::gates_of_group(race, 3).empty());
    EXPECT_EQ(Race::last_group(race), 2u);
    // One mark for each enforced group, taken from the start point of its first gate; the second
    // gate of group 2 adds none.
    EXPECT_EQ(Race::marks(race), (std::vector<LatLon>{{40, -10}, {30, -20}}));
    EXPECT_EQ(race.polar_id, 4u);
    EXPECT_EQ(race.wind_grid, "0.25");
    // The leg's dates are in milliseconds: 1735732800000 / 1000 = 1735732800.
    EXPECT_EQ(race.start_time.unix_seconds(), 1735732800);
    EXPECT_EQ(race.end_time->unix_seconds(), 1737000000);
    ASSERT_EQ(race.zones.size(), 1u);
    // An empty zone name is kept as an empty string, unlike a blank gate name.
    EXPECT_EQ(race.zones[0].name, "");
    // The note counts checkpoints from 1 in the order of the leg, before sorting.
    EXPECT_EQ(r->notes, std::vector<std::string>{
                            "checkpoint 4 (no name): its `cvo` key, not understood; imported as a line like the others"});
}

TEST(RaceFromLeg, Faults) {
    struct Case {
        std::string text, want;
    };
    // Checkpoints and zones are numbered from 1 as they stand in the leg. Groups must be whole and
    // not negative, and dates must be integers, so 1735732800000.0 counts as missing. An end equal
    // to the start is refused too. A boat object with an unusable polar id is a fault even when a
    // top-level polar_id is there; that one is read when the leg has no boat.
    const Case cases[] = {
        {"[]", "the leg has no start"},
        {R"({"start": {}})", "the leg has no end"},
        {with(kLeg, R"("start": {"lat": 47.5, "lon": 7,)", R"("start": {"lat": 47.5,)"), "the start has no lon"},
        {with(kLeg, R"("side": "stbd")", R"("side": "left")"), "checkpoint 1's side \"left\": port, stbd or any"},
        {with(kLeg, R"("group": 2, "name": "B")", R"("group": -2, "name": "B")"), "checkpoint 1 has no group"},
        {with(kLeg, R"("group": 2, "name": "B")", R"("group": 1.5, "name": "B")"), "checkpoint 1 has no group"},
        {with(kLeg, R"("start": {"lat": 40, "lon": -10}, )", ""), "checkpoint 2's start has no lat"},
        {with(kLeg, R"("vertices": [)", R"("vertex": [)"), "restricted zone 1 has no vertices"},
        {with(kLeg, R"({"lat": 44, "lon": -6}]}])", R"({"lat": 44}]}])"), "restricted zone 1 has no lon"},
        {with(kLeg, R"(, {"lat": 44, "lon": -6}]}])", "]}]"), "zone 1 has fewer than 3 points"},
        {with(kLeg, R"("name": "Route du Test",)", ""), "the leg has no name"},
        {with(kLeg, R"(, "date": 1735732800000)", ""), "the start has no date"},
        {with(kLeg, R"(, "date": 1735732800000)", R"(, "date": 1735732800000.0)"), "the start has no date"},
        {with(kLeg, R"(, "date": 1735732800000)", R"(, "date": 900000000000000000)"),
         "the start's date 900000000000000000 is not a time"},
        {with(kLeg, R"(1737000000000)", R"(1735732800000)"),
         "the end 2025-01-01 12:00:00 UTC is not after the start 2025-01-01 12:00:00 UTC"},
        {with(kLeg, R"(1737000000000)", R"(1735732799999)"),
         "the end 2025-01-01 11:59:59.999 UTC is not after the start 2025-01-01 12:00:00 UTC"},
        {with(kLeg, R"("lat": 17, "lon": -61)", R"("lat": 91, "lon": -61)"), "the finish's latitude 91: \u221290 to 90"},
        {with(kLeg, R"("boat": {"polar_id": 4})", R"("boat": {"polar_id": "4"}, "polar_id": 4)"), "no boat and no polar id"},
        {with(kLeg, R"("boat": {"polar_id": 4})", R"("polar_id": 4)"), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(leg_fault(c.text), c.want) << c.text;
    // A name passed by the caller stands in for the one missing from the leg.
    EXPECT_EQ(leg_fault(with(kLeg, R"("name": "Route du Test",)", ""), "Given"), "ok");
    // The upper-case X is what breaks this id; the hyphen is allowed.
    auto bad_id = race_from_game_leg(parse(kLeg), "779-1X", std::nullopt, {});
    EXPECT_EQ(bad_id.error().to_string(), "the id 779-1X: lowercase letters, digits, - and _");
    auto twice = race_from_game_leg(parse(kLeg), "779_1", std::nullopt, {"a", "b", "a"});
    EXPECT_EQ(twice.error().to_string(), "the boat a twice");
}

TEST(RaceFromLeg, CourseIceLimitsEndAndRadius) {
    auto notes = [](const std::string& text) {
        auto r = race_from_game_leg(parse(text), "1_1", std::nullopt, {});
        EXPECT_TRUE(r) << r.error().to_string();
        return r ? r->notes : std::vector<std::string>{};
    };
    const std::string course_note =
        "the drawn course: a point that is no place, or more than 1 000 points; the course goes by the marks";
    const std::string ice_note = "the ice limits: not in the race format yet, and the router does not keep to them";
    std::string one = with(kLeg, R"("gfsWinds": 0.25)", R"("course": [{"lat": 1, "lon": 2}])");
    // kLeg's cvo key leaves a note of its own, so it is removed wherever the test compares the
    // notes exactly.
    EXPECT_TRUE(notes(with(one, "\"cvo\": 1,", "")).empty());
    std::string many = "[";
    // 1001 points is one over the limit; i % 100 keeps the longitudes in range, so only the count
    // is at fault.
    for (int i = 0; i < 1001; ++i) many += fmt::format("{}{{\"lat\": 1, \"lon\": {}}}", i ? "," : "", i % 100);
    many += "]";
    std::string base = with(kLeg, "\"cvo\": 1,", "");
    EXPECT_EQ(notes(with(base, R"("gfsWinds": 0.25)", "\"course\": " + many)), std::vector<std::string>{course_note});
    // One impossible point, latitude 91, drops the whole course with a note; the race itself is
    // still built.
    EXPECT_EQ(notes(with(base, R"("gfsWinds": 0.25)",
                         R"("course": [{"lat": 1, "lon": 2}, {"lat": 91, "lon": 2}, {"lat": 3, "lon": 2}])")),
              std::vector<std::string>{course_note});
    auto three = race_from_game_leg(
        parse(with(base, R"("gfsWinds": 0.25)", R"("course": [{"lat": 0, "lon": 0}, {"lat": 0, "lon": 1}])")), "1_1",
        std::nullopt, {});
    EXPECT_EQ(three->race.course.size(), 2u);
    // The length follows the drawn course, not the far longer way from start to finish. One degree
    // on a sphere of 6371 km radius is 111.195 km, or 60.04 nautical miles; a flat 60 would miss
    // the tolerance.
    EXPECT_NEAR(Race::length_nm(three->race), 60.04, 0.005);
    // Limits lying at latitude 90 or -90 raise no note, while the single point at 89.9 in the next
    // case does.
    EXPECT_TRUE(notes(with(base, R"("gfsWinds": 0.25)", R"("ice_limits": {"north": [{"lat": 90}, {"lat": -90}]})")).empty());
    EXPECT_EQ(notes(with(base, R"("gfsWinds": 0.25)", R"("ice_limits": {"south": [{"lat": 90}, {"lat": 89.9}]})")),
              std::vector<std::string>{ice_note});
    // The replacement falls inside the leg's end object, so the finish gets a radius and loses its
    // date; the race then has no end time.
    auto circle = race_from_game_leg(parse(with(base, R"("date": 1737000000000)", R"("radius": 5)")), "1_1",
                                     std::nullopt, {});
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->race.finish_radius_nm, 5);
    EXPECT_FALSE(circle->race.end_time);
    // The same gates gave last group 2 without a radius; a finish circle leaves no last group.
    EXPECT_FALSE(Race::last_group(circle->race));
    auto zero = race_from_game_leg(parse(with(base, R"("date": 1737000000000)", R"("radius": 0)")), "1_1",
                                   std::nullopt, {});
    // A radius of 0 is stored as no radius at all.
    EXPECT_FALSE(zero->race.finish_radius_nm);
}

TEST(RaceLength, StraightCourse) {
    Race r;
    r.start = {0, 0};
    // With no gates and no course the length is the direct way from start to finish.
    r.finish = {0, 1};
    EXPECT_NEAR(Race::length_nm(r), 60.04, 0.005);
}

TEST(RaceValidate, GateOrderAndPoints) {
    Race r;
    r.id = "1_1";
    r.name = "x";
    r.polar_id = 1;
    r.gates = {{2, {}, {1, 1}, {1, 2}, GateSide::Any, {}, true, false},
               {1, {}, {1, 1}, {1, 2}, GateSide::Any, {}, true, false}};
    // validate does not sort: gates out of group order are an error here, whereas
    // race_from_game_leg puts them in order itself.
    EXPECT_EQ(Race::validate(r).error().to_string(),
              "gate 2 of group 1 after group 2: the gates go in the order of their groups");
    // Both groups become 0 so that the order is fine and only the lowest allowed group number is
    // broken.
    r.gates[1].group = 0;
    r.gates[0].group = 0;
    EXPECT_EQ(Race::validate(r).error().to_string(), "gate 1's group 0: 1 or more");
    r.gates = {{1, {}, {1, 1}, {1, 1}, GateSide::Any, {}, true, false}};
    EXPECT_EQ(Race::validate(r).error().to_string(), "gate 1's two ends are one point");
    r.gates[0].to.lon = 181;
    EXPECT_EQ(Race::validate(r).error().to_string(), "gate 1's longitude 181: \u2212180 to 180");
    r.gates.clear();
    r.finish_radius_nm = -1;
    EXPECT_EQ(Race::validate(r).error().to_string(), "the finish's radius -1: nautical miles, 0 or more");
    // The radius is cleared again so that the blank name is the fault left to report.
    r.finish_radius_nm.reset();
    r.name = " ";
    EXPECT_EQ(Race::validate(r).error().to_string(), "no name");
}

// ---- posted zones ----

Race posted_race() {
    auto r = race_from_game_leg(parse(with(kLeg, "\"cvo\": 1,", "")), "779_1", std::nullopt, {});
    EXPECT_TRUE(r) << r.error().to_string();
    return r->race;
}

// Only the counts matter here: the points repeat every 100 longitudes and form no real area. The
// JSON has no spaces, which keeps the largest list below the limit on the body's size.
std::string zone_list(int zones, int vertices) {
    std::string out = "[";
    for (int z = 0; z < zones; ++z) {
        out += z ? ",{\"vertices\":[" : "{\"vertices\":[";
        for (int v = 0; v < vertices; ++v) out += fmt::format("{}{{\"lat\":10,\"lon\":{}}}", v ? "," : "", v % 100);
        out += "]}";
    }
    return out + "]";
}

// The same gates as in kLeg, in the same unsorted order, with just the group and the two ends.
// Group 3 is included although it is not enforced.
const std::string kCheckpoints =
    R"([{"group": 2, "start": {"lat": 30, "lon": -20}, "end": {"lat": 30, "lon": -21}},
        {"group": 1, "start": {"lat": 40, "lon": -10}, "end": {"lat": 40, "lon": -11}},
        {"group": 2, "start": {"lat": 31, "lon": -20}, "end": {"lat": 31, "lon": -21}},
        {"group": 3, "start": {"lat": 20, "lon": -30}, "end": {"lat": 20, "lon": -31}}])";

// The default start is 0.0009 degrees off the race's 47.5, so each accepted body also shows that a
// small difference in position is tolerated.
std::string body(const std::string& zones, const std::string& checkpoints = kCheckpoints,
                 const std::string& start = R"({"date": 1735732800000, "lat": 47.5009, "lon": 7})",
                 const std::string& id = R"({"race_id": 779, "num": 1})") {
    return fmt::format(R"({{"leg": {{"_id": {}, "start": {}, "checkpoints": {}, "restrictedZones": {}}}}})", id, start,
                       checkpoints, zones);
}

std::string zones_fault(const std::string& b) {
    // The error of check_posted_zones is already a string, so no to_string is needed as for the
    // race functions. A success carries the number of zones.
    auto r = check_posted_zones(b, posted_race());
    return r ? fmt::format("ok {}", r->size()) : r.error();
}

TEST(PostedZones, ChecksInOrder) {
    const std::string three = R"([{"vertices": [{"lat": 90, "lon": -180}, {"lat": 1, "lon": 1}, {"lat": 2, "lon": 2}]}])";
    EXPECT_EQ(zones_fault(body(three)), "ok 1");
    EXPECT_EQ(zones_fault(body("[]")), "ok 0");
    auto zones = check_posted_zones(body(three), posted_race());
    // Latitude 90 and longitude -180 are the very limits, and both are allowed.
    EXPECT_EQ((*zones)[0].points[0], (LatLon{90, -180}));
    EXPECT_FALSE((*zones)[0].name);
    // rfind with position 0 tests whether the message starts with this text, which leaves the line
    // and column open.
    EXPECT_EQ(zones_fault(body(R"([{"vertices": [], "name": "x"}])")).rfind(
                  "the body is not a leg's zones: unknown field `name`, expected `vertices` at line ", 0),
              0u);
    // The start differs from the race's as well, yet the missing field is reported: the shape of
    // the body is settled before its contents are compared.
    EXPECT_EQ(zones_fault(R"({"leg": {"_id": {"race_id": 779, "num": 1}, "start": {"date": 1, "lat": 1, "lon": 1}, "checkpoints": []}})"),
              "the body is not a leg's zones: missing field `restrictedZones` at line 1 column 104");
    EXPECT_EQ(zones_fault(body("[]", kCheckpoints, R"({"date": 1735732800000, "lat": 47.5009, "lon": 7})",
                               R"({"race_id": 779, "num": 2})")),
              "the leg is 779_2, not 779_1");
    // 0.001 degrees off is already too far, where the default's 0.0009 passes.
    EXPECT_EQ(zones_fault(body("[]", kCheckpoints, R"({"date": 1735732800000, "lat": 47.5, "lon": 7.001})")),
              "the leg's start is not the race's");
    // Unlike the position, the date has no tolerance: one millisecond is enough to refuse it.
    EXPECT_EQ(zones_fault(body("[]", kCheckpoints, R"({"date": 1735732800001, "lat": 47.5, "lon": 7})")),
              "the leg's start is not the race's");
    // Latitude 47 does not match either, so this message shows that the place is checked before it
    // is compared with the race.
    EXPECT_EQ(zones_fault(body("[]", kCheckpoints, R"({"date": 1735732800000, "lat": 47, "lon": 180.5})")),
              "the start: 47, 180.5 is no place (latitude within ±90°, longitude within ±180°)");
    // Checkpoints: sorted by group they match; two of one group swapped do not; the drawn-only gate counts.
    std::string swapped = R"([{"group": 2, "start": {"lat": 31, "lon": -20}, "end": {"lat": 31, "lon": -21}},
        {"group": 1, "start": {"lat": 40, "lon": -10}, "end": {"lat": 40, "lon": -11}},
        {"group": 2, "start": {"lat": 30, "lon": -20}, "end": {"lat": 30, "lon": -21}},
        {"group": 3, "start": {"lat": 20, "lon": -30}, "end": {"lat": 20, "lon": -31}}])";
    EXPECT_EQ(zones_fault(body("[]", swapped)), "the leg's checkpoints are not the race's");
    // Cuts at the last line break, which removes the group 3 checkpoint.
    std::string without_drawn = kCheckpoints.substr(0, kCheckpoints.rfind(",\n")) + "]";
    EXPECT_EQ(zones_fault(body("[]", without_drawn)), "the leg's checkpoints are not the race's");
    std::string bad_end = with(kCheckpoints, R"("end": {"lat": 40, "lon": -11})", R"("end": {"lat": 40, "lon": -181})");
    // Checkpoints are numbered as posted, so the group 1 gate is number 2 even though it sorts
    // first.
    EXPECT_EQ(zones_fault(body("[]", bad_end)), "checkpoint 2's end: 40, -181 is no place (latitude within ±90°, longitude within ±180°)");
    std::string many = "[";
    for (int i = 0; i < 65; ++i) many += fmt::format("{}{{\"group\": 1, \"start\": {{\"lat\": 1, \"lon\": 1}}, \"end\": {{\"lat\": 1, \"lon\": 2}}}}", i ? "," : "");
    EXPECT_EQ(zones_fault(body("[]", many + "]")), "65 checkpoints: 64 at most");
    // Cutting many at its last ",{" leaves 64 checkpoints: the count is accepted and the
    // comparison with the race is what fails.
    EXPECT_EQ(zones_fault(body("[]", with(many, "{\"group\": 1,", "") .substr(0, 0) + many.substr(0, many.rfind(",{")) + "]")),
              "the leg's checkpoints are not the race's");
    EXPECT_EQ(zones_fault(body(zone_list(200, 3))), "ok 200");
    EXPECT_EQ(zones_fault(body(zone_list(201, 3))), "201 zones: 200 at most");
    EXPECT_EQ(zones_fault(body(zone_list(1, 10000))), "ok 1");
    EXPECT_EQ(zones_fault(body(zone_list(1, 10001))), "zone 1 has 10001 vertices: 3 to 10000");
    EXPECT_EQ(zones_fault(body(zone_list(1, 2))), "zone 1 has 2 vertices: 3 to 10000");
    // 11 × 9500 = 104500 breaks only the total, since each zone stays below 10000. At no more than
    // 20 bytes a point this is about 2.09 million bytes, still under the body limit of 2097152;
    // longer points would meet that limit instead.
    EXPECT_EQ(zones_fault(body(zone_list(11, 9500))), "104500 vertices in all: 100000 at most");
    EXPECT_EQ(zones_fault(body(R"([{"vertices": [{"lat": 1, "lon": 1}, {"lat": 1, "lon": 2}, {"lat": 90.5, "lon": 2}]}])")),
              "zone 1: 90.5, 2 is no place (latitude within ±90°, longitude within ±180°)");
}

TEST(PostedZones, BodySize) {
    std::string b = body("[]");
    // Spaces after the JSON are accepted but count towards the size, so the body can be padded to
    // exactly 2097152 bytes, and one more space is too many.
    std::string exact = b + std::string(2'097'152 - b.size(), ' ');
    EXPECT_EQ(zones_fault(exact), "ok 0");
    EXPECT_EQ(zones_fault(exact + " "), "the body is 2097153 bytes: 2097152 at most");
}

}  // namespace
}  // namespace orvane::boat
