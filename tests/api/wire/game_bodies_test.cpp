// What the companion extension posts, the leave query, and a track point written back.

#include "api/wire/game_bodies.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "tests/api/wire/outcome.h"

namespace orvane::api::wire {
namespace {

using namespace testing;
using core::Instant;
using core::json::from_query;

// The same instant as the calcTime text in kBoat, 18:30 UTC on 10 September 2026, so a comparison
// with it shows that the reader turned the text into the right moment.
const Instant kCalc = Instant::from_ymd_hms(2026, 9, 10, 18, 30);
// Left without its closing brace so that a case can add members. Closed as it stands, it reads
// without error, so it already holds each key a boat must have.
const std::string kBoat = R"({"lat":45.1,"lon":-3.2,"calcTime":"2026-09-10T18:30:00Z")";
// Joins extra members to kBoat and closes the object. The text must hold at least one member,
// because a comma is put before it. A key kBoat already has becomes a duplicate: boat_with of
// "lat":null gives an object with two lat keys.
std::string boat_with(std::string_view m) { return kBoat + "," + std::string(m) + "}"; }

TEST(GameBoat, ReadsWhatItKnowsAndSkipsTheRest) {
    // The expected value starts from a default GameBoat and sets three fields, so comparing whole
    // structs also proves that no other field was filled in from a body that did not mention it.
    auto b = game_boat_from_json(kJson, kBoat + "}");
    ASSERT_TRUE(b);
    GameBoat expected;
    expected.lat = 45.1;
    expected.lon = -3.2;
    expected.calc_time = kCalc;
    EXPECT_EQ(*b, expected);

    // Keys are matched by exact case: Lat is skipped as unknown, though its string value would be
    // refused for lat. The nested object under futureKey is skipped whole. An unknown word inside
    // options is different, since it is data and is kept.
    auto full = game_boat_from_json(kJson, R"({"userId":"u1","name":"Skipper","race":"700_1","lat":45.1,"lon":-3.2,
        "heading":210.5,"speed":14.2,"tws":18,"twa":-120,"sail":2,"autosail":true,"options":["foil","hull","newThing"],
        "stamina":87.5,"gateGroupCounters":[1,0,-1],"calcTime":"2026-09-10T20:30:00+02:00","source":"log",
        "futureKey":{"nested":[1,2,{"x":null}]},"Lat":"ignored"})");
    // The message after the assertion is evaluated just when the check fails, so error() is not
    // called on a result that holds a value.
    ASSERT_TRUE(full) << full.error().text;
    EXPECT_EQ(full->user_id, "u1");
    EXPECT_EQ(full->name, "Skipper");
    EXPECT_EQ(full->race, "700_1");
    EXPECT_EQ(full->heading, 210.5);
    EXPECT_EQ(full->speed, 14.2);
    // Written as the integer 18 in the body. A floating point field takes whole numbers too, while
    // an integer field refuses 2.0, as the refusal table shows for sail.
    EXPECT_EQ(full->tws, 18.0);
    EXPECT_EQ(full->twa, -120.0);
    EXPECT_EQ(full->sail, 2);
    EXPECT_EQ(full->autosail, true);
    EXPECT_EQ(full->options, (std::vector<std::string>{"foil", "hull", "newThing"}));
    EXPECT_EQ(full->stamina, 87.5);
    EXPECT_EQ(full->gate_group_counters, (std::vector<int32_t>{1, 0, -1}));
    EXPECT_EQ(full->calc_time, kCalc);  // +02:00 stored in UTC
    EXPECT_EQ(full->source, "log");

    // The array form: the last required position is 14, the optional one after it may be left off.
    auto arr = game_boat_from_json(
        kJson, R"([null,null,null,45.1,-3.2,null,null,null,null,null,null,null,null,null,"2026-09-10T18:30:00Z"])");
    ASSERT_TRUE(arr);
    // Fifteen values for a struct of sixteen. Positions 3 and 4 are lat and lon and position 14 is
    // calcTime. A null in an optional position equals an absent key, so the result matches the one
    // from the short object.
    EXPECT_EQ(*arr, expected);
}

TEST(GameBoat, RefusalTexts) {
    // Folds a result into one string, with the position suffix cut off, so that accepted and
    // refused bodies can share a table and be compared in the same way.
    auto read = [](std::string_view body) { return outcome(game_boat_from_json(kJson, body)); };
    // A repeated key is refused before its value is looked at, so the second lat reports a
    // duplicate and not its null. The integer calcTime is the same moment as kCalc in milliseconds
    // and is still refused, because a text is required. For arrays the length named is the index
    // of the first position that may not be left off: an empty array gives 3, as positions 0 to 2
    // are optional and lat sits at 3. A number of the right kind but out of range, such as 300 for
    // a u8, is an invalid value and not an invalid type.
    const std::pair<std::string, std::string> cases[] = {
        {boat_with(R"("heading":null)"), "ok"},
        {boat_with(R"("sail":2)"), "ok"},
        {R"({"lon":1,"calcTime":"2026-09-10T18:30:00Z"})", bad_data("missing field `lat`")},
        {R"({"lat":1,"lon":1})", bad_data("missing field `calcTime`")},
        {R"({"calcTime":"2026-09-10T18:30:00Z"})", bad_data("missing field `lat`")},
        {boat_with(R"("lat":null)"), bad_data("duplicate field `lat`")},
        {R"({"lat":null})", bad_data("lat: invalid type: null, expected f64")},
        {R"({"lat":1,"lon":1,"calcTime":1789065000000})",
         bad_data("calcTime: invalid type: integer `1789065000000`, expected an RFC 3339 formatted date and time string")},
        {R"({"lat":1,"lon":1,"calcTime":"2026-09-10"})", bad_data("calcTime: premature end of input")},
        {boat_with(R"("sail":2.0)"), bad_data("sail: invalid type: floating point `2.0`, expected u8")},
        {boat_with(R"("sail":300)"), bad_data("sail: invalid value: integer `300`, expected u8")},
        {boat_with(R"("sail":-1)"), bad_data("sail: invalid value: integer `-1`, expected u8")},
        {boat_with(R"("gateGroupCounters":[1,2147483648])"),
         bad_data("gateGroupCounters[1]: invalid value: integer `2147483648`, expected i32")},
        {boat_with(R"("options":"foil")"), bad_data("options: invalid type: string \"foil\", expected a sequence")},
        {boat_with(R"("options":[1])"), bad_data("options[0]: invalid type: integer `1`, expected a string")},
        {boat_with(R"("autosail":"true")"), bad_data("autosail: invalid type: string \"true\", expected a boolean")},
        {R"([null,null,null,45.1,-3.2,null,null,null,null,null,null,null,null,null])",
         bad_data("invalid length 14, expected struct GameBoat with 16 elements")},
        {R"([null,null,null,45.1])", bad_data("invalid length 4, expected struct GameBoat with 16 elements")},
        {"[]", bad_data("invalid length 3, expected struct GameBoat with 16 elements")},
    };
    // The body is printed with a mismatch, since the two texts alone would not tell which case
    // failed. The loop then goes on with the remaining cases.
    for (const auto& [body, expect] : cases) EXPECT_EQ(read(body), expect) << body;
}

TEST(GameBodies, TrackFleetWindAndExtension) {
    auto track = [](std::string_view b) { return outcome(game_track_from_json(kJson, b)); };
    auto fleet = [](std::string_view b) { return outcome(game_fleet_from_json(kJson, b)); };
    auto wind = [](std::string_view b) { return outcome(game_wind_from_json(kJson, b)); };
    auto ext = [](std::string_view b) { return outcome(extension_status_from_json(kJson, b)); };
    // A complete fleet boat. One case lists it twice before a broken third entry and expects the
    // failure at boats[2], which shows that two entries with the same userId are both read.
    const std::string boat = R"({"userId":"b","lat":1,"lon":2,"calcTime":"2026-09-10T18:30:00Z"})";
    // The readers run while this table is built, so each pair holds an outcome and not a body.
    // Paths in the texts lead to the innermost value at fault, as in boats[0].track[0]. The why
    // key takes a bare word or an object with that word as its one key and null as its value. A
    // wrong word or a non-null value is a data failure, while a number, an array or a second key
    // is a syntax failure. Array lengths again name the first missing required position: four
    // values for ExtensionStatus give 5, because position 4 may be left off.
    const std::pair<std::string, std::string> cases[] = {
        {track(R"({"race":"r","points":[{"ts":1789065000000,"lat":1,"lon":2,"tag":"twa"},[1789065060000,1,2]]})"), "ok"},
        {track(R"({"race":"r","points":[{"ts":1.7e12,"lat":1,"lon":2}]})"),
         bad_data("points[0].ts: invalid type: floating point `1700000000000.0`, expected i64")},
        {track(R"({"race":"r","points":[{"lat":1,"lon":2}]})"), bad_data("points[0]: missing field `ts`")},
        {track(R"({"points":[]})"), bad_data("missing field `race`")},
        {track(R"({"race":"r"})"), bad_data("missing field `points`")},
        {track(R"([])"), bad_data("invalid length 1, expected struct GameTrack with 3 elements")},
        {track(R"([null,"r"])"), bad_data("invalid length 2, expected struct GameTrack with 3 elements")},
        {track(R"({"race":"r","points":[[1,2]]})"), bad_data("points[0]: invalid length 2, expected struct TrackPoint with 4 elements")},
        {track(R"({"race":"r","points":[5]})"), bad_data("points[0]: invalid type: integer `5`, expected struct TrackPoint")},
        {fleet(R"({"boats":[]})"), "ok"},
        {fleet("{}"), bad_data("missing field `boats`")},
        {fleet("[]"), bad_data("invalid length 0, expected struct GameFleet with 1 element")},
        {fleet(R"({"boats":[)" + boat + "," + boat + R"(,{"lat":1,"lon":2,"calcTime":"2026-09-10T18:30:00Z"}]})"),
         bad_data("boats[2]: missing field `userId`")},
        {fleet(R"({"boats":[{"userId":"b","lat":1,"lon":2,"calcTime":"x"}]})"),
         bad_data("boats[0].calcTime: input contains invalid characters")},
        {fleet(R"({"boats":[{"userId":"b","lat":1,"lon":2,"rank":-1,"calcTime":"2026-09-10T18:30:00Z"}]})"),
         bad_data("boats[0].rank: invalid value: integer `-1`, expected u32")},
        {fleet(R"({"boats":[{"userId":"b","lat":1,"lon":2,"calcTime":"2026-09-10T18:30:00Z","track":[{"ts":1}]}]})"),
         bad_data("boats[0].track[0]: missing field `lat`")},
        {fleet(R"({"boats":["b"]})"), bad_data("boats[0]: invalid type: string \"b\", expected struct FleetBoat")},
        {fleet(R"({"boats":[["b",null,1,2]]})"), bad_data("boats[0]: invalid length 14, expected struct FleetBoat with 16 elements")},
        {wind(R"({"lastWindUpdate":"2026-09-10T18:30:00Z"})"), "ok"},
        {wind(R"(["2026-09-10T18:30:00Z"])"), "ok"},
        {wind("{}"), bad_data("missing field `lastWindUpdate`")},
        {wind("[]"), bad_data("invalid length 0, expected struct GameWind with 2 elements")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":"closed","account":true,"boat":false})"), "ok"},
        {ext(R"({"version":"1.2","gameOpen":true,"why":null,"account":true,"boat":false})"), "ok"},
        {ext(R"({"version":"1.2","gameOpen":true,"why":{"left":null},"account":true,"boat":false})"), "ok"},
        {ext(R"({"version":"1.2","gameOpen":true,"why":"Closed","account":true,"boat":false})"),
         bad_data("why: unknown variant `Closed`, expected one of `none`, `closed`, `left`, `silent`, `quiet`")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":{"gone":null},"account":true,"boat":false})"),
         bad_data("why: unknown variant `gone`, expected one of `none`, `closed`, `left`, `silent`, `quiet`")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":3,"account":true,"boat":false})"), bad_syntax("why: expected value")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":["left"],"account":true,"boat":false})"), bad_syntax("why: expected value")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":{"left":1},"account":true,"boat":false})"),
         bad_data("why: invalid type: integer `1`, expected unit")},
        {ext(R"({"version":"1.2","gameOpen":true,"why":{"left":null,"x":1},"account":true,"boat":false})"),
         bad_syntax("why: expected value")},
        {ext(R"({"version":"1.2","gameOpen":true,"account":true})"), bad_data("missing field `boat`")},
        {ext(R"({"gameOpen":true})"), bad_data("missing field `version`")},
        {ext(R"(["1.2",true,null,true])"), bad_data("invalid length 5, expected struct ExtensionStatus with 6 elements")},
        {ext(R"(["1.2",true,null,true,null,false])"), "ok"},
    };
    // No body is left to print here, so a mismatch is found by its expected text.
    for (const auto& [got, expect] : cases) EXPECT_EQ(got, expect);

    auto t = game_track_from_json(kJson, R"({"userId":"u","race":"r","points":[[1789065000000,1.5,2.5,"wp"]]})");
    ASSERT_TRUE(t);
    // The braces fill fields by position, so this also depends on the declared order: user, race,
    // points, and within a point ts, lat, lon, tag.
    EXPECT_EQ(*t, (GameTrack{"u", "r", {{1789065000000, 1.5, 2.5, "wp"}}}));
    auto f = game_fleet_from_json(kJson, R"({"boats":[{"userId":"b","lat":1,"lon":2,"twa":40,"tws":12,"sail":5,
        "kind":"top","state":"arrived","rank":3,"team":true,"followed":false,"calcTime":"2026-09-10T18:30:00Z",
        "track":[{"ts":-5,"lat":1,"lon":2}]}]})");
    ASSERT_TRUE(f) << f.error().text;
    // Must stop the test when the list has another size, because the lines below index boats[0].
    ASSERT_EQ(f->boats.size(), 1u);
    EXPECT_EQ(f->boats[0].twa, 40.0);
    EXPECT_EQ(f->boats[0].tws, 12.0);
    EXPECT_EQ(f->boats[0].rank, 3u);
    // Times before the epoch are accepted, as ts is a signed integer, and a point without a tag
    // holds nullopt and not an empty string.
    EXPECT_EQ(f->boats[0].track, (std::vector<TrackPoint>{{-5, 1, 2, std::nullopt}}));
    auto gw = game_wind_from_json(kJson, R"({"lastWindUpdate":"2026-09-10T18:30:00Z"})");
    ASSERT_TRUE(gw);
    EXPECT_EQ(gw->last_wind_update, kCalc);
    // The second time is optional, and leaving it out gives an empty value and not a copy of the
    // first.
    EXPECT_FALSE(gw->last_fine_wind_update);
    auto e = extension_status_from_json(kJson, R"({"version":"1.2","gameOpen":false,"why":{"left":null},"account":true,"player":"p","boat":true})");
    ASSERT_TRUE(e);
    // The object form of why ends up as the same enum value as the plain word left would.
    EXPECT_EQ(*e, (ExtensionStatus{"1.2", false, LeaveReason::Left, true, "p", true}));
}

TEST(GameBodies, FailuresAnswerPlainTextByKind) {
    // The body is valid, so the 415 can come from nothing but the absent content type. The next
    // two lines separate broken JSON, which is 400, from well-formed JSON that does not fit the
    // struct, which is 422.
    EXPECT_EQ(game_boat_from_json(std::nullopt, kBoat + "}").error().plain_status(), 415);
    EXPECT_EQ(game_boat_from_json(kJson, "{").error().plain_status(), 400);
    EXPECT_EQ(game_boat_from_json(kJson, "{}").error().plain_status(), 422);
    // One byte over the limit and nothing but spaces. Parsed as JSON it would fail for want of a
    // value, so the 413 below shows that the length decides before the content does.
    std::string big(core::json::kBodyLimit + 1, ' ');
    EXPECT_EQ(game_fleet_from_json(kJson, big).error().plain_status(), 413);
}

TEST(LeaveQuery, ReadsTheFiveWords) {
    // This part ends with a backtick and the next begins with one, so the refused word goes
    // between them. For an empty word the two are joined directly and the text shows a pair of
    // backticks with nothing inside.
    const std::string f = "Failed to deserialize query string: why: unknown variant `";
    const std::string words = "`, expected one of `none`, `closed`, `left`, `silent`, `quiet`";
    EXPECT_EQ(from_query<LeaveQuery>("why=left")->why, LeaveReason::Left);
    // Unknown query keys are skipped, as they are in the boat body.
    EXPECT_EQ(from_query<LeaveQuery>("why=quiet&other=1")->why, LeaveReason::Quiet);
    // An absent key is nullopt, which is not the same as LeaveReason::None, the value for the word
    // none.
    EXPECT_EQ(from_query<LeaveQuery>("")->why, std::nullopt);
    EXPECT_EQ(outcome(from_query<LeaveQuery>("why=gone")), f + "gone" + words);
    EXPECT_EQ(outcome(from_query<LeaveQuery>("why=")), f + words);
    EXPECT_EQ(outcome(from_query<LeaveQuery>("why=Left")), f + "Left" + words);
    // Sends each reason through leave_reason_word and back, so the writing and reading tables must
    // agree. The list is written by hand: a new reason is not covered until it is added here.
    for (auto r : {LeaveReason::None, LeaveReason::Closed, LeaveReason::Left, LeaveReason::Silent, LeaveReason::Quiet})
        EXPECT_EQ(from_query<LeaveQuery>("why=" + std::string(leave_reason_word(r)))->why, r);
}

TEST(TrackPoint, WrittenBackWithTagOnlyWhenItHasOne) {
    std::string out;
    core::json::Writer w(out);
    // The points are written inside an array so that the comma between two of them is checked as
    // well.
    w.begin_array();
    write_json(w, TrackPoint{1789065000000, 45.5, -3.25, std::nullopt});
    // JSON has no infinity, so that value comes out as null. The latitude 1 is written as 1.0,
    // which keeps it recognisable as floating point, while ts stays a plain integer.
    write_json(w, TrackPoint{-1, 1, std::numeric_limits<double>::infinity(), "twa-prg"});
    w.end_array();
    // The first point has no tag key at all, where a null tag would also have been possible. The
    // comparison is on exact text, so key order and the lack of spaces count too.
    EXPECT_EQ(out, R"([{"ts":1789065000000,"lat":45.5,"lon":-3.25},{"ts":-1,"lat":1.0,"lon":null,"tag":"twa-prg"}])");
}

}  // namespace
}  // namespace orvane::api::wire
