// The game endpoints driven with request values: what each post takes in, refuses and answers, what
// the readers see as the own boat ages, and what goes to the game log.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "api/game/fleet.h"
#include "api/game/handlers.h"
#include "api/game/wind.h"
#include "boat/boats.h"
#include "tests/api/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::game {
namespace {

namespace fs = std::filesystem;
using core::Instant;
using http::Method;
using testing::ManualClock;
using testing::reply;
using testing::request;
using testing::TempDir;

// The sample own boat that most tests post. Its calcTime is one minute before the test clock's
// 12:00:00 start, and its race, 779_1, is in no race list here. Whole numbers such as heading 270
// are deliberate: the answer writes them back as 270.0, so the expected bodies differ from this
// text.
const std::string kBoat =
    R"({"userId":"u1","name":"N","race":"779_1","lat":45.1,"lon":-3.2,"heading":270,"speed":12.3,"tws":15.2,)"
    R"("twa":-120,"sail":2,"autosail":false,"options":["light","foil","hull"],"stamina":87.5,)"
    R"("gateGroupCounters":[1,0],"calcTime":"2025-06-01T11:59:00Z","source":"x"})";

// Counts newline characters, so a last line without one is not counted. A log file that does not
// exist reads as empty text and gives 0.
size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Calls the handlers directly, with no server or router between. Each test gets its own folder,
// clock, Game and race store, so log line counts start from zero and no boat carries over from
// another test.
class GameEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        game_ = std::make_unique<Game>(dir_.path() / "game-watch", clock_.clock());
        // Nothing writes no-list.json, so the store knows no race and the boat's sailCheck stays
        // null. Both objects take the same manual clock, so one advance moves time for both.
        races_ = std::make_unique<races::RaceStore>((dir_.path() / "no-list.json").string(), dir_.path(),
                                                    std::nullopt, clock_.clock());
    }

    // Picks the handler by path, as no router does it here; a path without a branch fails the test
    // instead of passing with an empty reply. With `local` false the request counts as coming from
    // another computer, which the handlers refuse with 403 once the body has been read.
    testing::Reply post(std::string_view path, std::string body, bool local = true) {
        http::Request r = request(Method::Post, std::string(path), std::move(body), local);
        if (path == "/api/game/boat") return reply(post_game_boat(*game_, *races_, *boats_, r));
        if (path == "/api/game/extension") return reply(post_game_extension(*game_, r));
        if (path == "/api/game/fleet") return reply(post_game_fleet(*game_, r));
        if (path == "/api/game/track") return reply(post_game_track(*game_, r));
        if (path == "/api/game/wind") return reply(post_game_wind(*game_, r));
        ADD_FAILURE() << path;
        return {};
    }
    // The target keeps its query, such as ?why=left, because the handler itself takes the reason
    // from it.
    testing::Reply del(std::string target, bool local = true) {
        return reply(delete_game_boat(*game_, request(Method::Delete, std::move(target), {}, local)));
    }
    std::string get_boat() { return reply(get_game_boat(*game_)).body; }
    // The file name carries the clock's day, so a test that moves the clock past midnight could
    // not count on finding its later lines here. The tests advance by a few minutes at most.
    std::string log_text() { return testing::read_file(dir_.path() / "game-watch" / "api-2025-06-01.jsonl"); }

    // Members are destroyed in reverse order: the race store and the Game go first, then the clock
    // they were given, and the folder last. Keep the folder and the clock declared above them.
    TempDir dir_;
    ManualClock clock_;
    const boat::Boats* boats_ = &testing::shipped_boats();
    std::unique_ptr<Game> game_;
    std::unique_ptr<races::RaceStore> races_;
};

// Follows one boat through its states: none before the first post, on, quiet after 150 seconds
// without a post, closed or left after a delete, and on again with a newer calcTime.
TEST_F(GameEndpoints, OwnBoatOnQuietAndLeft) {
    const std::string ext_off = R"("extension":{"seen":false,"heardAt":null,"state":null,"upSeconds":0})";
    EXPECT_EQ(get_boat(), R"({"on":false,"why":"none","since":null,)" + ext_off + "}");

    auto first = post("/api/game/boat", kBoat);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"new":true,"calcTime":"2025-06-01T11:59:00Z"})");
    // The race is unknown to the race store: stored, but no sail check.
    EXPECT_EQ(get_boat(),
              R"({"userId":"u1","name":"N","race":"779_1","lat":45.1,"lon":-3.2,"heading":270.0,"speed":12.3,)"
              R"("tws":15.2,"twa":-120.0,"sail":2,"autosail":false,"options":["light","foil","hull"],"stamina":87.5,)"
              R"("gateGroupCounters":[1,0],"calcTime":"2025-06-01T11:59:00Z","source":"x","on":true,)"
              R"("receivedAt":"2025-06-01T12:00:00Z","sailCheck":null,"extension":{"seen":true,)"
              R"("heardAt":"2025-06-01T12:00:00Z","state":null,"upSeconds":0}})");

    // The same calcTime again: not new, logged once, and it keeps the boat on.
    clock_.advance_seconds(100);
    // This post arrives at 12:01:40. It adds no log line, yet it restarts the 150 seconds, which
    // the next checks depend on.
    EXPECT_EQ(post("/api/game/boat", kBoat).body, R"({"new":false,"calcTime":"2025-06-01T11:59:00Z"})");
    EXPECT_EQ(lines(log_text()), 1u);
    clock_.advance_seconds(150);
    // The clock is now at 12:04:10, exactly 150 seconds after the repeat, and the limit itself
    // still counts as on. Measured from the first post it would be 250 seconds, so this also shows
    // that the repeat was counted.
    EXPECT_NE(get_boat().find("\"on\":true"), std::string::npos);
    clock_.advance_nanos(1);
    // One nanosecond more turns the boat quiet. `since` is the moment the limit was reached,
    // 12:01:40 plus 150 seconds, not the time of the read.
    EXPECT_EQ(get_boat().substr(0, 60), R"({"on":false,"why":"quiet","since":"2025-06-01T12:04:10Z","ex)");

    // A delete without a reason is "closed"; a later stored post brings the boat back without one.
    EXPECT_EQ(del("/api/game/boat").status, 204);
    // The delete replaces quiet, and `since` moves to the time of the delete, which still has the
    // extra nanosecond.
    EXPECT_EQ(get_boat().substr(0, 67), R"({"on":false,"why":"closed","since":"2025-06-01T12:04:10.000000001Z")");
    // A second delete is accepted although the boat is already gone, and its reason replaces the
    // first.
    EXPECT_EQ(del("/api/game/boat?why=left").status, 204);
    EXPECT_NE(get_boat().find(R"("why":"left")"), std::string::npos);
    std::string later = kBoat;
    // Both times are nine characters long, so only the calcTime changes. The new one is 50 seconds
    // ahead of the clock and is still accepted.
    later.replace(later.find("11:59:00Z"), 9, "12:05:00Z");
    EXPECT_EQ(post("/api/game/boat", later).body, R"({"new":true,"calcTime":"2025-06-01T12:05:00Z"})");
    EXPECT_NE(get_boat().find("\"on\":true"), std::string::npos);
    EXPECT_EQ(lines(log_text()), 2u);
}

// Takes one good post, then sends requests that must each be refused, and compares the whole boat
// answer before and after.
TEST_F(GameEndpoints, RefusedRequestsChangeNothing) {
    EXPECT_EQ(post("/api/game/boat", kBoat).status, 200);
    // Without this step the last comparison would prove less: heardAt is 12:00:00 now, and any
    // refused request that counted as hearing the extension would move it to 12:00:10.
    clock_.advance_seconds(10);
    const std::string before = get_boat();
    // Each body here is one its reader accepts, so the 403 can come only from the request not
    // being local. An unreadable body would be answered 400 first.
    const std::pair<const char*, std::string> posts[] = {
        {"/api/game/boat", kBoat},
        {"/api/game/extension", R"({"version":"1","gameOpen":true,"account":true,"boat":true})"},
        {"/api/game/fleet", R"({"boats":[]})"},
        {"/api/game/track", R"({"race":"779_1","points":[]})"},
        {"/api/game/wind", R"({"lastWindUpdate":"2025-06-01T09:38:00Z"})"},
    };
    for (const auto& [path, body] : posts) {
        auto r = post(path, body, false);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.body, R"({"error":"the boat from the game comes from this computer's browser only"})");
    }
    EXPECT_EQ(del("/api/game/boat", false).status, 403);
    // A body that does not read gets the reader's own answer, from another computer too.
    auto unreadable = post("/api/game/boat", "{not json", false);
    EXPECT_EQ(unreadable.status, 400);
    EXPECT_EQ(unreadable.content_type, "text/plain; charset=utf-8");
    // This is valid JSON but lacks required fields, so it gets 422, where text that is not JSON
    // gets 400.
    EXPECT_EQ(post("/api/game/boat", R"({"lat":1})").status, 422);
    // The post helper has no argument for the content type, so the handler is called directly.
    auto typeless = reply(post_game_boat(*game_, *races_, *boats_,
                                         request(Method::Post, "/api/game/boat", kBoat, true, "text/plain")));
    EXPECT_EQ(typeless.status, 415);
    EXPECT_EQ(del("/api/game/boat?why=gone").status, 400);
    // Quiet and none are states the API works out from time and from having no boat; a caller may
    // not claim them, and they are refused like an unknown word.
    auto quiet = del("/api/game/boat?why=quiet");
    EXPECT_EQ(quiet.status, 400);
    EXPECT_EQ(quiet.body, R"x({"error":"why: closed, left or silent (none and quiet are zel-api's own)"})x");
    EXPECT_EQ(del("/api/game/boat?why=none").status, 400);
    std::string far = kBoat;
    far.replace(far.find("45.1"), 4, "90.5");
    EXPECT_EQ(post("/api/game/boat", far).body, R"({"error":"no boat at latitude 90.5 longitude -3.2"})");
    // Not even the time the extension was last heard moved.
    EXPECT_EQ(get_boat(), before);
}

// Checks the text limits at their edges, and that the last accepted status is the one shown with
// the boat, even when no boat was posted.
TEST_F(GameEndpoints, ExtensionStatus) {
    auto ext = [&](std::string version, std::string player) {
        return post("/api/game/extension", fmt::format(R"({{"version":"{}","gameOpen":true,"account":true,)"
                                                       R"("player":"{}","boat":false}})",
                                                       version, player));
    };
    // Twenty characters, nine digits, a dot and ten more, is the longest version taken; the 21
    // digits below are one too many. An empty version passes.
    EXPECT_EQ(ext("123456789.1234567890", "P").status, 204);
    EXPECT_EQ(ext("", "P").status, 204);
    EXPECT_EQ(ext("123456789012345678901", "P").body, R"({"error":"version: digits and dots"})");
    EXPECT_EQ(ext("1.4b", "P").body, R"({"error":"version: digits and dots"})");
    std::string accented;
    // In UTF-8 each é takes two bytes, so these 80 characters are 160 bytes. Accepting them shows
    // that the limit counts characters; one more makes 81 and is refused.
    for (int i = 0; i < 80; ++i) accented += "é";
    EXPECT_EQ(ext("1", accented).status, 204);
    EXPECT_EQ(ext("1", accented + "é").body, R"({"error":"player: 80 characters at most"})");
    EXPECT_NE(get_boat().find(R"("state":{"version":"1","gameOpen":true,"account":true,"player":")"),
              std::string::npos);
}

// Builds the JSON of one boat at latitude 10. The texts are pasted in unescaped, so they must hold
// no quotes, and `track` must be a complete JSON array. An empty `track` leaves the field out.
std::string fleet_boat(std::string user, double lon, std::string calc, std::string track = {}) {
    std::string t = track.empty() ? "" : ",\"track\":" + track;
    return fmt::format(R"({{"userId":"{}","lat":10,"lon":{},"calcTime":"{}"{}}})", user, lon, calc, t);
}

// Needs no Game, so it calls validate_fleet directly. The impossible latitude shows which check
// answered: its message appears only when both counts have passed.
TEST(ValidateFleet, LimitsComeFirst) {
    auto fleet = [](size_t boats, size_t points_each, size_t extra_points) {
        GameFleet f;
        f.boats.resize(boats);
        for (auto& b : f.boats) {
            b.user_id = "u";
            b.lat = 1000;  // no place: reached only when the counts pass
            b.track = std::vector<TrackPoint>(points_each);
        }
        // The extra points go to the last boat alone, so the total can be set to one over. The
        // guard is needed because back() on an empty vector is undefined, and the last case has no
        // boats.
        if (!f.boats.empty()) f.boats.back().track->resize(points_each + extra_points);
        GameFleet copy = f;
        auto e = validate_fleet(copy);
        return e ? *e : "ok";
    };
    // 5000 boats with 100 points each make exactly 500000 points. Both limits are met but not
    // passed, so the latitude is what gets refused.
    EXPECT_EQ(fleet(5000, 100, 0), "no boat at latitude 1000 longitude 0");
    EXPECT_EQ(fleet(5001, 0, 0), "5001 boats: 5000 at most");
    EXPECT_EQ(fleet(5000, 100, 1), "500001 track points: 500000 at most");
    EXPECT_EQ(fleet(0, 0, 0), "ok");
}

TEST_F(GameEndpoints, FleetChecksOrderAndLog) {
    // Checks per boat, in order; the boats before a bad one were checked, but nothing is kept.
    auto fleet = [&](std::string boats) { return post("/api/game/fleet", R"({"boats":[)" + boats + "]}").body; };
    EXPECT_EQ(fleet(fleet_boat("a", 361, "2025-06-01T11:00:00Z")), R"({"error":"no boat at latitude 10 longitude 361"})");
    EXPECT_EQ(fleet(fleet_boat(std::string(65, 'a'), 1, "2025-06-01T11:00:00Z")),
              R"({"error":"a boat's id, name or kind that is not the game's"})");
    EXPECT_EQ(fleet(fleet_boat("", 1, "2025-06-01T11:00:00Z")),
              R"({"error":"a boat's id, name or kind that is not the game's"})");
    EXPECT_EQ(fleet(R"({"userId":"a","lat":1,"lon":1,"state":")" + std::string(33, 's') +
                    R"(","calcTime":"2025-06-01T11:00:00Z"})"),
              R"({"error":"a boat's id, name or kind that is not the game's"})");
    // The first boat is good and the second has a point at latitude 91, so one bad point refuses
    // the whole post, and the message names the boat it belongs to.
    EXPECT_EQ(fleet(fleet_boat("ok", 1, "2025-06-01T11:00:00Z") + "," +
                    fleet_boat("b9", 1, "2025-06-01T11:00:00Z", R"([{"ts":1,"lat":91,"lon":0}])")),
              R"({"error":"a point of b9's track that is no place"})");
    EXPECT_EQ(fleet(fleet_boat("t", 1, "2025-06-01T11:00:00Z", R"([{"ts":1,"lat":1,"lon":0,"tag":")" +
                                                                    std::string(17, 'x') + R"("}])")),
              R"({"error":"a tag that is not the game's"})");

    // Folded boats, unfolded points sorted by ts, the own boat left out of the answer.
    EXPECT_EQ(post("/api/game/boat", kBoat).status, 200);
    // The answer counts both boats, the own boat u1 included; it is left out only when the fleet
    // is read. Longitude 190 is valid input here, while 361 above was refused.
    EXPECT_EQ(fleet(fleet_boat("u1", 1, "2025-06-01T11:00:00Z") + "," +
                    fleet_boat("u2", 190, "2025-06-01T11:30:00.5Z",
                               R"([{"ts":30,"lat":1,"lon":190},{"ts":10,"lat":1,"lon":0,"tag":"a"},)"
                               R"({"ts":20,"lat":1,"lon":0},{"ts":10,"lat":1,"lon":0,"tag":"b"}])")),
              R"({"boats":2})");
    // The boat's longitude 190 is folded to 190 - 360 = -170, but the track point keeps 190. The
    // two points with ts 10 stay in the order they were sent, a before b, so the sort must be
    // stable.
    const std::string u2 =
        R"({"userId":"u2","lat":10.0,"lon":-170.0,"calcTime":"2025-06-01T11:30:00.500Z","track":[)"
        R"({"ts":10,"lat":1.0,"lon":0.0,"tag":"a"},{"ts":10,"lat":1.0,"lon":0.0,"tag":"b"},)"
        R"({"ts":20,"lat":1.0,"lon":0.0},{"ts":30,"lat":1.0,"lon":190.0}]})";
    EXPECT_EQ(reply(get_game_fleet(*game_)).body, R"({"on":true,"boats":[)" + u2 + "]}");
    std::string log = log_text();
    EXPECT_NE(log.find(R"("kind":"fleet")"), std::string::npos);
    EXPECT_NE(log.find(u2), std::string::npos);
    // The same fleet again: kept again, logged once (same count and newest calcTime).
    const size_t before = lines(log);
    fleet(fleet_boat("u1", 1, "2025-06-01T11:00:00Z") + "," + fleet_boat("u2", 190, "2025-06-01T11:30:00.5Z"));
    // Only positions differ from the fleet before, so the log's key of count and newest calcTime
    // is unchanged and no line is written. Readers still get the new longitude, 5.
    fleet(fleet_boat("u1", 2, "2025-06-01T11:00:00Z") + "," + fleet_boat("u2", 5, "2025-06-01T11:30:00.5Z"));
    EXPECT_EQ(lines(log_text()), before);
    EXPECT_NE(reply(get_game_fleet(*game_)).body.find(R"("lon":5.0)"), std::string::npos);
    // An empty fleet is kept and logged every time.
    EXPECT_EQ(fleet(""), R"({"boats":0})");
    EXPECT_EQ(fleet(""), R"({"boats":0})");
    EXPECT_EQ(lines(log_text()), before + 2);
    EXPECT_EQ(reply(get_game_fleet(*game_)).body, R"({"on":true,"boats":[]})");
    // One second past the 150 that keep a boat on. An empty fleet that is still fresh reads as on
    // with no boats, whereas now the list is gone from the answer.
    clock_.advance_seconds(151);
    EXPECT_EQ(reply(get_game_fleet(*game_)).body, R"({"on":false})");
}

// Covers the form of the race, the limit on points and their order, and which tracks a reader
// sees: one is shown only while there is an own boat and the track does not name another user.
TEST_F(GameEndpoints, TrackLimitsOrderAndOwner) {
    auto track = [&](std::string race, std::string points, std::string user = "u1") {
        return post("/api/game/track",
                    fmt::format(R"({{"userId":"{}","race":"{}","points":{}}})", user, race, points))
            .body;
    };
    for (const char* race : {"779-1", "779_1_2", "_1", "779_"})
        EXPECT_EQ(track(race, "[]"), fmt::format(R"({{"error":"no race {}: the game's race and leg, like 779_1"}})", race));
    EXPECT_EQ(track("0000000000_12", "[]"), R"({"points":0})");
    std::string many = "[";
    // The array is left open so that the same text can be closed at exactly 50000 points, or given
    // one more point first to go over the limit.
    for (int i = 0; i < 50'000; ++i) many += fmt::format("{}{{\"ts\":{},\"lat\":1,\"lon\":2}}", i ? "," : "", i);
    EXPECT_EQ(track("779_1", many + "]"), R"({"points":50000})");
    EXPECT_EQ(track("779_1", many + R"(,{"ts":1,"lat":1,"lon":2}])"), R"({"error":"50001 points: 50000 at most"})");
    EXPECT_EQ(track("779_1", R"([{"ts":1,"lat":1,"lon":400}])"), R"({"error":"a point that is no place"})");
    EXPECT_EQ(track("779_1", R"([{"ts":1,"lat":1,"lon":4,"tag":"12345678901234567"}])"),
              R"({"error":"a tag that is not the game's"})");

    EXPECT_EQ(reply(get_game_track(*game_)).body, R"({"on":false})");  // no own boat
    EXPECT_EQ(post("/api/game/boat", kBoat).status, 200);
    EXPECT_EQ(track("779_1", R"([{"ts":30,"lat":1,"lon":1},{"ts":10,"lat":2,"lon":2},{"ts":20,"lat":3,"lon":3},)"
                             R"({"ts":10,"lat":4,"lon":4}])"),
              R"({"points":4})");
    // The points come back sorted by ts, and the two with ts 10 keep the order they were sent in:
    // latitude 2, then 4.
    EXPECT_EQ(reply(get_game_track(*game_)).body,
              R"({"userId":"u1","race":"779_1","points":[{"ts":10,"lat":2.0,"lon":2.0},{"ts":10,"lat":4.0,"lon":4.0},)"
              R"({"ts":20,"lat":3.0,"lon":3.0},{"ts":30,"lat":1.0,"lon":1.0}],"on":true})");
    EXPECT_NE(log_text().find(R"("kind":"track")"), std::string::npos);
    // The post is accepted, but its user is not the own boat's u1, so the reader answers off. The
    // post after it names no user and is shown, without a userId in the answer.
    track("779_1", "[]", "someone else");
    EXPECT_EQ(reply(get_game_track(*game_)).body, R"({"on":false})");
    EXPECT_EQ(post("/api/game/track", R"({"race":"779_1","points":[]})").body, R"({"points":0})");
    EXPECT_EQ(reply(get_game_track(*game_)).body, R"({"race":"779_1","points":[],"on":true})");
    // The delete takes the track and the fleet with the boat.
    del("/api/game/boat");
    // Posting the boat again separates erased from hidden: had the delete only hidden the track,
    // it would show once more now that a boat is on.
    EXPECT_EQ(post("/api/game/boat", kBoat).status, 200);
    EXPECT_EQ(reply(get_game_track(*game_)).body, R"({"on":false})");
}

// Checks how a wind time maps to its cycle, which times are accepted, and when a post counts as
// new.
TEST_F(GameEndpoints, WindTimesAndTheirCycles) {
    struct Cycle {
        // The expected cycle is the time less 3 h 30 min, rounded down to 00, 06, 12 or 18 hours.
        // So 09:38 becomes 06:08 and gives 06, while 03:29:59 falls back to 18 of the day before.
        // The 1969 case needs true rounding down: before 1970 the count is negative, and cutting
        // it toward zero would give the next cycle.
        Instant t, cycle;
    } cycles[] = {
        {Instant::from_ymd_hms(2025, 6, 1, 3, 29, 59), Instant::from_ymd_hms(2025, 5, 31, 18)},
        {Instant::from_ymd_hms(2025, 6, 1, 3, 30), Instant::from_ymd_hms(2025, 6, 1, 0)},
        {Instant::from_ymd_hms(2025, 6, 1, 9, 38).plus_nanos(250'000'000), Instant::from_ymd_hms(2025, 6, 1, 6)},
        {Instant::from_ymd_hms(1969, 12, 31, 23, 59, 59).plus_nanos(1), Instant::from_ymd_hms(1969, 12, 31, 18)},
    };
    for (const auto& c : cycles) EXPECT_EQ(wind_cycle(c.t), c.cycle) << core::format_rfc3339(c.t);

    auto wind = [&](std::string last, std::string fine = {}) {
        std::string f = fine.empty() ? "" : R"(,"lastFineWindUpdate":")" + fine + "\"";
        return post("/api/game/wind", R"({"lastWindUpdate":")" + last + "\"" + f + "}").body;
    };
    EXPECT_EQ(wind("2019-12-31T23:59:59Z"),
              R"({"error":"lastWindUpdate 2019-12-31 23:59:59 UTC: not a time of the game's"})");
    // The clock stands at 12:00 on 1 June, so this is half a second more than 24 hours ahead. The
    // next case is over by one nanosecond, in the fine time, and the message names that field.
    EXPECT_EQ(wind("2025-06-02T12:00:00.5Z"),
              R"({"error":"lastWindUpdate 2025-06-02 12:00:00.500 UTC: not a time of the game's"})");
    EXPECT_EQ(wind("2025-06-01T09:38:00Z", "2025-06-02T12:00:00.000000001Z"),
              R"({"error":"lastFineWindUpdate 2025-06-02 12:00:00.000000001 UTC: not a time of the game's"})");
    EXPECT_EQ(wind("2020-01-01T00:00:00Z"), R"({"new":true,"cycle":"2019-12-31T18:00:00Z"})");

    EXPECT_EQ(wind("2025-06-01T09:38:00Z", "2025-06-01T09:10:00Z"), R"({"new":true,"cycle":"2025-06-01T06:00:00Z"})");
    // The same lastWindUpdate without a fine time brings nothing new. Two lines below, the later
    // fine time alone is enough to make the post new.
    EXPECT_EQ(wind("2025-06-01T09:38:00Z"), R"({"new":false,"cycle":"2025-06-01T06:00:00Z"})");
    clock_.advance_seconds(5);
    EXPECT_EQ(wind("2025-06-01T09:38:00Z", "2025-06-01T09:40:00Z"), R"({"new":true,"cycle":"2025-06-01T06:00:00Z"})");
    // An older time is answered with its own cycle but does not replace the stored wind, as the
    // written value below shows with 09:38.
    EXPECT_EQ(wind("2025-06-01T03:00:00Z"), R"({"new":false,"cycle":"2025-05-31T18:00:00Z"})");

    std::string runs;
    core::json::Writer w(runs);
    write_game_wind(w, *game_);
    EXPECT_EQ(runs, R"({"lastWindUpdate":"2025-06-01T09:38:00Z","cycle":"2025-06-01T06:00:00Z",)"
                    R"("lastFineWindUpdate":"2025-06-01T09:40:00Z","fineCycle":"2025-06-01T06:00:00Z",)"
                    R"("receivedAt":"2025-06-01T12:00:05Z"})");
    // One line per lastWindUpdate key in a row: 2020, 09:38 (once for three posts), 03:00.
    std::string log = log_text();
    EXPECT_EQ(lines(log), 3u);
    // The logged line holds the fine time 09:10 of the first post for 09:38. The later 09:40 was
    // kept for readers but wrote no line, because the log's key is lastWindUpdate alone.
    EXPECT_NE(log.find(R"("wind":{"lastWindUpdate":"2025-06-01T09:38:00Z","lastFineWindUpdate":"2025-06-01T09:10:00Z"},)"
                       R"("cycle":"2025-06-01T06:00:00Z"})"),
              std::string::npos);

    // A Game that has received no wind writes null, so the writer still gets a complete value.
    Game fresh;
    std::string none;
    core::json::Writer nw(none);
    write_game_wind(nw, fresh);
    EXPECT_EQ(none, "null");
}

// Checks what other code takes from the Game: a view of the boat and wind that are current, and
// the logging of a route together with the boat it was made for.
TEST_F(GameEndpoints, RouteSeam) {
    EXPECT_FALSE(game_view(*game_).boat);
    EXPECT_EQ(post("/api/game/boat", kBoat).status, 200);
    GameView view = game_view(*game_);
    ASSERT_TRUE(view.boat);
    EXPECT_EQ(view.boat->received_at, clock_.now());
    EXPECT_FALSE(view.wind);
    record_route(*game_, R"({"name":"r1"})", *view.boat);
    // The same route is recorded twice on purpose: unlike boats, fleets and winds, routes are not
    // checked for repeats, so each call adds a line.
    record_route(*game_, R"({"name":"r1"})", *view.boat);
    std::string log = log_text();
    EXPECT_EQ(lines(log), 3u);  // the boat, then both routes
    // Runs from the first route line to the end of the log, so the second route is in this text
    // too.
    const std::string route_line = log.substr(log.find(R"({"kind":"route")"));
    EXPECT_EQ(route_line.substr(0, 99),
              R"({"kind":"route","at":"2025-06-01T12:00:00Z","route":{"name":"r1"},"gameBoat":{"userId":"u1","name":)");
    EXPECT_NE(route_line.find(R"("source":"x"},"gameBoatAt":"2025-06-01T12:00:00Z"})"), std::string::npos);
    clock_.advance_seconds(151);
    // The view follows the same 150-second limit as the boat endpoint, so a route cannot pick up a
    // boat that has gone quiet.
    EXPECT_FALSE(game_view(*game_).boat);
}

}  // namespace
}  // namespace orvane::api::game
