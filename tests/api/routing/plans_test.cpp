// What a player does with a route or a course, over loopback HTTP on a synthetic westerly of 15 kn:
// a held route's programme, the projections of fixed courses, and the sail plan in both modes; with
// the answers' pieces checked on hand-built results.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "api/routing/plans.h"
#include "core/json/value.h"
#include "fixtures.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::api::routing {
namespace {

using api::testing::json_object;
using api::testing::RoutingWorld;
using api::testing::uniform_run;
using core::json::Value;

// The run's cycle is 00Z and the world's clock stands an hour later, so a start at 01:00 falls on
// the run's lead of one hour. Routes and replays count time in Unix seconds, which is what kStart
// is for.
const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 11, 8, 0);
const core::Instant kNow = core::Instant::from_ymd_hms(2026, 11, 8, 1);
const double kStart = kNow.unix_f64();

std::vector<uint32_t> hourly(uint32_t last) {
    std::vector<uint32_t> l;
    for (uint32_t h = 0; h <= last; ++h) l.push_back(h);
    return l;
}

// With one wind everywhere, angles can be worked out by hand: TWA is 270 less the heading, so
// heading 130 gives 140.
std::vector<wind::RunHandle> westerly() { return {uniform_run(kCycle, 270, 15, hourly(72))}; }

// Base members with some replaced or added.
std::string with(std::vector<std::pair<std::string, std::string>> base,
                 const std::map<std::string, std::string>& over) {
    // The values are raw JSON text, so a string brings its own quotes. A replaced member keeps its
    // place; new ones go to the end in key order, since the map is sorted.
    for (const auto& [k, v] : over) {
        auto it = std::find_if(base.begin(), base.end(), [&](const auto& m) { return m.first == k; });
        if (it != base.end())
            it->second = v;
        else
            base.emplace_back(k, v);
    }
    return json_object(base);
}

// About 68 NM to the east-north-east, with the wind from behind: near enough to be reached within
// the one day allowed. DefaultsOverHttp needs a route that arrives.
const std::vector<std::pair<std::string, std::string>> kRoute{
    {"boat", R"("imoca")"},
    {"from", R"({"lat":45,"lon":-10})"},
    {"to", R"({"lat":45.4,"lon":-8.5})"},
    {"time", R"("2026-11-08T01:00:00Z")"},
    {"days", "1"},
    {"radius", "2"},
    {"settings", R"({"maxSectors":360})"},
};

// The point aimed at lies on the boat's own parallel, straight downwind, which gives round values:
// heading 90 and TWA 180.
const std::vector<std::pair<std::string, std::string>> kProjection{
    {"boat", R"("imoca")"},
    {"from", R"({"lat":45,"lon":-10})"},
    {"to", R"({"lat":45,"lon":-8.5})"},
    {"time", R"("2026-11-08T01:00:00Z")"},
};

// Two hours at one point every 600 s. The simulation ends at 03:00, the limit that the times of
// later points are checked against.
const std::vector<std::pair<std::string, std::string>> kBoatSail{
    {"boat", R"("imoca")"},
    {"from", R"({"lat":45,"lon":-10})"},
    {"time", R"("2026-11-08T01:00:00Z")"},
    {"hours", "2"},
    {"every", "600"},
    {"points", R"([{"twa":140}])"},
};

Value parse(const std::string& text) {
    auto doc = core::json::parse_document(text);
    EXPECT_TRUE(doc) << text;
    return doc ? std::move(*doc) : Value();
}

// An answer without an error member comes back as text with the body in it, so a comparison that
// fails shows what was answered.
std::string error_of(const http::testing::Answer& a) {
    auto doc = core::json::parse_document(a.body);
    if (!doc || !doc->find("error")) return "not an error: " + a.body;
    return doc->find("error")->as_string();
}

// Keys come in document order, so comparing them pins the order of the members as well as their
// names.
std::vector<std::string> keys_of(const Value& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.as_object()) out.push_back(k);
    return out;
}

// The member must be present, as the pointer from find is not checked here.
double num(const Value& v, std::string_view key) { return v.find(key)->as_f64(); }

// A route computed over HTTP and held; its id.
std::string held_route(RoutingWorld& world, const std::map<std::string, std::string>& over = {}) {
    auto a = world.post("/api/route", with(kRoute, over));
    // EXPECT, as a fatal ASSERT cannot be used in a function that returns a value; the body in the
    // message tells why the routing was refused.
    EXPECT_EQ(a.status, 200) << a.body;
    return parse(a.body).find("id")->as_string();
}

struct Refusal {
    std::string body;
    int status;
    std::string message;
};

void expect_refusals(RoutingWorld& world, std::string_view target, const std::vector<Refusal>& table) {
    for (const Refusal& r : table) {
        auto a = world.post(target, r.body);
        EXPECT_EQ(a.status, r.status) << r.body << "\n" << a.body;
        EXPECT_EQ(error_of(a), r.message) << r.body;
    }
}

// Land from 44.5 to 45.5 N and 10.5 to 9.5 W, around the boat's usual start.
route::SharedLand square_of_land() {
    support::LandWriter writer;
    // Corners are longitude first, unlike the latitude-first `from` of the requests. 45 N 10 W is
    // the middle of the square, so the usual start is ashore, while 11 W is at sea, half a degree
    // off its western shore.
    writer.add_land({{-10.5, 44.5}, {-9.5, 44.5}, {-9.5, 45.5}, {-10.5, 45.5}});
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    EXPECT_TRUE(land) << land.error().to_string();
    return std::make_shared<const route::LandIndex>(std::move(*land));
}

// ---- the programme -------------------------------------------------------------------------------

TEST(RouteProgram, DefaultsOverHttp) {
    RoutingWorld world(westerly(), kNow);
    const std::string id = held_route(world);
    auto a = world.post(fmt::format("/api/route/{}/program", id), "{}");
    ASSERT_EQ(a.status, 200) << a.body;
    const Value p = parse(a.body);
    EXPECT_EQ(keys_of(p), (std::vector<std::string>{"points", "programmed", "budget", "hours", "tolerance", "until",
                                                    "fits", "autosail", "full", "program", "hand", "behind", "apart",
                                                    "drift", "minutes"}));
    const auto& points = p.find("points")->as_array();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().find("t")->as_string(), "2026-11-08T01:00:00Z");
    EXPECT_EQ(keys_of(points.front()),
              (std::vector<std::string>{"t", "steer", "twa", "heading", "tack", "sail", "maneuvers"}));
    // The first point is the setting at the start, which is not counted as programmed: n points
    // make n − 1 programmed orders.
    EXPECT_EQ(num(p, "programmed"), static_cast<double>(points.size() - 1));
    // An empty body takes the defaults: 15 orders within 24 hours.
    EXPECT_EQ(num(p, "budget"), 15.0);
    EXPECT_EQ(num(p, "hours"), 24.0);
    EXPECT_TRUE(p.find("fits")->as_bool());
    EXPECT_FALSE(p.find("autosail")->as_bool());
    // The route arrives well within a day: both replays arrive, and they are compared at the route's end.
    ASSERT_TRUE(p.find("full")->find("arrival")) << a.body;
    ASSERT_TRUE(p.find("program")->find("arrival")) << a.body;
    EXPECT_TRUE(p.find("minutes")->is_number());
    // These values depend on the route the search finds, so they are bounded and not pinned; the
    // Golden test pins the figures.
    EXPECT_LT(num(p, "apart"), 1.0);
    EXPECT_LT(num(p, "drift"), 1.0);
    // The programme covers a day from the route's start when it fits.
    EXPECT_EQ(p.find("until")->as_string(), "2026-11-09T01:00:00Z");
}

TEST(RouteProgram, Refusals) {
    RoutingWorld world(westerly(), kNow);
    const std::string id = held_route(world);
    const std::string target = fmt::format("/api/route/{}/program", id);
    // Both ends of the ranges are tried: 0 and 101 points are refused while 1 and 100 pass below;
    // 0 hours is refused and 0.25 accepted, 384 accepted and 384.5 refused.
    expect_refusals(world, target,
                    {{R"({"points":0})", 400, "bad points 0: 1 to 100"},
                     {R"({"points":101})", 400, "bad points 101: 1 to 100"},
                     {R"({"hours":0})", 400, "bad hours 0: more than 0, at most 384"},
                     {R"({"hours":384.5})", 400, "bad hours 384.5: more than 0, at most 384"},
                     {R"({"hours":-1})", 400, "bad hours -1: more than 0, at most 384"}});
    for (const char* ok : {R"({"points":100})", R"({"points":1})", R"({"hours":384})", R"({"hours":0.25})"})
        EXPECT_EQ(world.post(target, ok).status, 200) << ok;
    // The body is read first, and the ranges are checked before the route is looked up.
    const std::string gone = "/api/route/0123456789abcdef/program";
    // The exact words are left open; the message has to name the member that could not be read.
    auto bad_from = world.post(target, R"({"from":"soon"})");
    EXPECT_EQ(bad_from.status, 400);
    EXPECT_NE(error_of(bad_from).find("from"), std::string::npos) << bad_from.body;
    expect_refusals(world, gone,
                    {{R"({"points":0})", 400, "bad points 0: 1 to 100"},
                     {"{}", 404,
                      "this route is no longer held (zel-api restarted, or routed many times since): route again"}});
}

TEST(RouteProgram, FromAnyTimeOutsideTheRouteProgramsTheWholeRoute) {
    RoutingWorld world(westerly(), kNow);
    const std::string id = held_route(world);
    const std::string target = fmt::format("/api/route/{}/program", id);
    // The whole answer is compared as text. The times tried are an hour before the start, half a
    // second after it and 47 hours after it, the last beyond the day the search was given. Half a
    // second in still gives the whole route.
    const std::string whole = world.post(target, "{}").body;
    for (const char* from : {"2026-11-08T00:00:00Z", "2026-11-08T01:00:00.500Z", "2026-11-10T00:00:00Z"})
        EXPECT_EQ(world.post(target, fmt::format(R"({{"from":"{}"}})", from)).body, whole) << from;
    // Two hours in, the programme starts there and its replays are compared from there.
    const Value later = parse(world.post(target, R"({"from":"2026-11-08T03:00:00Z"})").body);
    EXPECT_EQ(later.find("points")->as_array().front().find("t")->as_string(), "2026-11-08T03:00:00Z");
}

// A held route made by hand: one GFS run (or another model's), or the game's wind over two cycles.
std::shared_ptr<HeldRoute> hand_held(std::string id, std::string model, core::Instant cycle,
                                     std::optional<std::vector<core::Instant>> game_cycles = std::nullopt) {
    auto held = std::make_shared<HeldRoute>();
    held->id = std::move(id);
    held->route.start = kStart;
    held->route.end = kStart + 3600;
    // One hour due east before the wind, 0.3° of longitude or about 12.7 NM at 45 N. start_state
    // below repeats the first point, so route and replay begin at the same place and time.
    held->route.points = {route::RoutePoint{.t = kStart, .lat = 45, .lon = -10, .heading = 90, .twa = 180},
                          route::RoutePoint{.t = kStart + 3600, .lat = 45, .lon = -9.7, .heading = 90, .twa = 180}};
    held->start_state = {.time = kStart, .lat = 45, .lon = -10, .heading = 90, .twa = 180};
    held->boat = api::testing::shipped_boats().get("imoca");
    held->model = std::move(model);
    held->cycle = cycle;
    held->game_cycles = std::move(game_cycles);
    // The point is 63.7 NM from the start, so this route ends far short of it.
    held->dest_lat = 45;
    held->dest_lon = -8.5;
    held->dest_radius = 0.1;
    return held;
}

// The wind a held route sailed is found again, or the answer says why it cannot be: the same for the
// programme and for the sail plan in route mode.
TEST(HeldRouteWind, GoneRunsAnswerRouteAgain) {
    // westerly() loads the 00Z run and no other, so whatever needs 06Z cannot be found.
    const core::Instant six = core::Instant::from_ymd_hms(2026, 11, 8, 6);
    RoutingWorld world(westerly(), kNow);
    auto& held = world.state().held;
    // Six routes are pushed, as many as the store keeps for one side: a seventh would push a1 out,
    // and its rows would answer 404.
    held.push(hand_held("00000000000000a1", "gfs", six));
    held.push(hand_held("00000000000000a2", "gfs", kCycle, std::vector{kCycle, six}));
    held.push(hand_held("00000000000000a3", "ecmwf-ifs", kCycle));
    held.push(hand_held("00000000000000a4", "nonsense", kCycle));
    held.push(hand_held("00000000000000a5", "gfs", kCycle));
    held.push(hand_held("00000000000000a6", "gfs", kCycle, std::vector{kCycle}));
    // a1 sailed one run that is not loaded; a2 sailed the game's wind, of which one of two cycles
    // is missing, and the message names that one. a3 is another model with nothing in its archive,
    // a 503 and not a 409. a5 and a6 find their wind, one as a single run and one as the game's.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a1", "409 the route's run, 2026-11-08T06Z, is no longer loaded: route again"},
        {"a2", "409 the run of 2026-11-08T06Z is no longer held: route again"},
        {"a3", "503 no run of ecmwf-ifs in the archive (zel-api --fetch, or zel-fetch latest --model ecmwf-ifs)"},
        {"a5", "200 "},
        {"a6", "200 "},
    };
    for (const auto& [id, expected] : cases) {
        for (const std::string& target :
             {fmt::format("/api/route/00000000000000{}/program", id), std::string("/api/sail")}) {
            // The programme takes the id in its path, the sail plan in its body; the rest of the
            // check is the same for both.
            const std::string body =
                target == "/api/sail" ? fmt::format(R"({{"route":"00000000000000{}"}})", id) : "{}";
            auto a = world.post(target, body);
            // A success has no error text, which leaves the status and a space: the "200 " of the
            // table.
            const std::string got = fmt::format("{} {}", a.status, a.status == 200 ? "" : error_of(a));
            EXPECT_EQ(got, expected) << target << " " << id;
        }
    }
    // a4 is checked apart since its message goes on to list the models, and the beginning alone is
    // fixed here.
    auto unknown = world.post("/api/route/00000000000000a4/program", "{}");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_TRUE(error_of(unknown).starts_with("unknown model nonsense (gfs, ")) << unknown.body;
}

TEST(ProgramAnswer, Golden) {
    // Values are chosen where rounding shows: TWA −42.25 gives −42.3 and behind −0.125 gives
    // −0.13, halves going away from zero; heading 270.04 gives 270.0. TWA 0 counts as starboard, a
    // negative one as port.
    route::ProgramAnswer answer;
    answer.program.orders = {
        route::ProgramOrder{.time = kStart, .twa = 0, .heading = 270.04, .manoeuvres = 0, .sail = 2},
        route::ProgramOrder{.time = kStart + 5400.5,
                            .twa = -42.25,
                            .heading = 12.35,
                            .manoeuvres = static_cast<uint8_t>(route::kTack | route::kSailChange),
                            .sail = 5,
                            .steer = route::Steer::Heading},
    };
    answer.program.tolerance = 20;
    answer.program.end = kStart + 5400.5;
    answer.program.complete = false;
    // Neither replay arrives, so both outcomes hold a distance to go and not a time, and minutes
    // is null. A drift that is not a number is written as null too, since JSON has no NaN.
    answer.comparison = {.route_outcome = {.arrived = false, .value = 12.345},
                         .program_outcome = {.arrived = false, .value = 14.05},
                         .compare_time = kStart + 5400.5,
                         .apart = 1.006,
                         .behind = -0.125,
                         .route_drift = std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(program_json(answer, 1, 0.25),
              R"({"points":[)"
              R"({"t":"2026-11-08T01:00:00Z","steer":"twa","twa":0.0,"heading":270.0,"tack":"starboard","sail":2,)"
              R"("maneuvers":[]},)"
              R"({"t":"2026-11-08T02:30:00.500Z","steer":"heading","twa":-42.3,"heading":12.4,"tack":"port",)"
              R"("sail":5,"maneuvers":["tack","sailChange"]}],)"
              R"("programmed":1,"budget":1,"hours":0.25,"tolerance":20.0,"until":"2026-11-08T02:30:00.500Z",)"
              R"("fits":false,"autosail":false,"full":{"toGo":12.3},"program":{"toGo":14.1},)"
              R"("hand":"2026-11-08T02:30:00.500Z","behind":-0.13,"apart":1.01,"drift":null,"minutes":null})");
    // With no orders, programmed must stay at 0: taking one from an unsigned size of 0 would wrap
    // round.
    answer.program.orders.clear();
    answer.comparison.route_outcome = {.arrived = true, .value = kStart + 3600};
    // For an arrival the value is a time: 93 s later than the route's is 1.55 minutes, written
    // 1.6.
    answer.comparison.program_outcome = {.arrived = true, .value = kStart + 3600 + 93};
    const Value v = parse(program_json(answer, 15, 24));
    EXPECT_EQ(num(v, "programmed"), 0.0);
    EXPECT_EQ(v.find("full")->find("arrival")->as_string(), "2026-11-08T02:00:00Z");
    EXPECT_EQ(num(v, "minutes"), 1.6);
}

// ---- the projections -----------------------------------------------------------------------------

TEST(Projections, ThreeLinesTowardAPointDownwind) {
    RoutingWorld world(westerly(), kNow);
    // No hours, wind or clip are sent, so the answer shows the defaults: 24 hours, the game's wind
    // and lines cut at their nearest point.
    auto a = world.post("/api/projections", json_object(kProjection));
    ASSERT_EQ(a.status, 200) << a.body;
    const Value p = parse(a.body);
    EXPECT_EQ(keys_of(p), (std::vector<std::string>{"start", "from", "to", "hours", "heading", "twa", "wind",
                                                    "distance", "run", "land", "lines"}));
    EXPECT_EQ(p.find("start")->as_string(), "2026-11-08T01:00:00Z");
    EXPECT_EQ(num(p, "hours"), 24.0);
    EXPECT_EQ(num(p, "heading"), 90.0);
    EXPECT_EQ(num(p, "twa"), 180.0);
    EXPECT_EQ(num(*p.find("wind"), "twd"), 270.0);
    EXPECT_EQ(num(*p.find("wind"), "tws"), 15.0);
    // 1.5° of longitude is just over 90 NM at the equator; at 45 N it shrinks by cos 45° to about
    // 63.7.
    EXPECT_EQ(num(p, "distance"), 63.7);
    EXPECT_TRUE(p.find("land")->is_null());
    EXPECT_EQ(p.find("run")->find("wind")->as_string(), "game");
    const auto& lines = p.find("lines")->as_array();
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> kinds, ends;
    for (const Value& l : lines) {
        kinds.push_back(l.find("kind")->as_string());
        ends.push_back(l.find("end")->as_string());
        EXPECT_EQ(keys_of(l), (std::vector<std::string>{"kind", "end", "hours", "distance", "off", "nearest", "points",
                                                        "marks"}));
        // Clipped lines stop at their closest approach, so length and nearest time are equal, for
        // the line that arrives as well.
        EXPECT_LT(num(l, "off"), 0.5) << l.find("kind")->as_string();
        EXPECT_EQ(num(l, "hours"), num(l, "nearest"));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"heading", "twa", "greatCircle"}));
    // The fixed heading and TWA pass the point and are cut at it; the great circle gets there.
    EXPECT_EQ(ends, (std::vector<std::string>{"nearest", "nearest", "arrived"}));
}

TEST(Projections, AWholeDayUnclippedHasItsSlotsAndHourMarks) {
    RoutingWorld world(westerly(), kNow);
    // The point is 40° of longitude away, about 1,700 NM, which this boat cannot reach in 24
    // hours: the line ends by its length.
    auto a = world.post("/api/projections", with(kProjection, {{"to", R"({"lat":45,"lon":30})"}, {"clip", "false"}}));
    ASSERT_EQ(a.status, 200) << a.body;
    const Value doc = parse(a.body);
    const Value& heading = doc.find("lines")->as_array().front();
    EXPECT_EQ(heading.find("end")->as_string(), "length");
    EXPECT_EQ(num(heading, "hours"), 24.0);
    // A point every ten minutes: 24 × 6 slots and the start make 145.
    EXPECT_EQ(heading.find("points")->as_array().size(), 145u);
    const auto& marks = heading.find("marks")->as_array();
    ASSERT_EQ(marks.size(), 24u);
    // Marks run from hour 1 to hour 24: the start has none, the end has one.
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(num(marks[i], "hours"), static_cast<double>(i + 1));
    EXPECT_EQ(keys_of(marks.front()), (std::vector<std::string>{"hours", "lat", "lon", "heading"}));
    // Unclipped, the closest approach is the end of a line that still approaches the point.
    EXPECT_EQ(num(heading, "nearest"), 24.0);
}

TEST(Projections, Refusals) {
    RoutingWorld world(westerly(), kNow);
    const auto p = [](const std::map<std::string, std::string>& over) { return with(kProjection, over); };
    // Each row changes one member of a request that is otherwise accepted, so the message can come
    // from that member alone. Limits are tried just past their ends, as with 85.0001° and 72.01
    // hours.
    expect_refusals(
        world, "/api/projections",
        {{p({{"boat", R"("dinghy")"}}), 404, "no boat dinghy in the rules (GET /api/boats lists them)"},
         {p({{"from", R"({"lat":85.0001,"lon":0})"}}), 400, "bad from: latitude within ±85°, finite longitude"},
         {p({{"to", R"({"lat":-86,"lon":0})"}}), 400, "bad to: latitude within ±85°, finite longitude"},
         {p({{"hours", "72.01"}}), 400, "bad hours 72.01: more than 0, at most 72"},
         {p({{"hours", "0"}}), 400, "bad hours 0: more than 0, at most 72"},
         {p({{"hours", "-1"}}), 400, "bad hours -1: more than 0, at most 72"},
         {p({{"to", R"({"lat":45,"lon":-10})"}}), 400, "the point aimed at is the boat's position"},
         {p({{"time", R"("soon")"}}), 400, "bad time soon: use RFC 3339 like 2026-09-10T18:30:00Z"},
         {p({{"windStep", "2"}}), 400, "bad windStep 2: 3 (the game's steps) or 1 (every step a run has)"},
         {p({{"cycle", R"("2026-11-08T06Z")"}}), 404, "cycle 2026-11-08T06Z is not loaded"}});
    auto model = world.post("/api/projections", p({{"model", R"("nonsense")"}}));
    EXPECT_EQ(model.status, 400);
    EXPECT_TRUE(error_of(model).starts_with("unknown model nonsense (")) << model.body;
    // A latitude of 85 passes the position check; the synthetic grid has no wind there.
    EXPECT_EQ(error_of(world.post("/api/projections", p({{"from", R"({"lat":85,"lon":-10})"}}))),
              "the wind at the boat: latitude 85 is outside the grid");
    for (const auto& ok : {p({{"hours", "72"}}), p({{"to", R"({"lat":45,"lon":200})"}})})
    {
        auto answer = world.post("/api/projections", ok);
        EXPECT_EQ(answer.status, 200) << ok << "\n" << answer.body;
    }
    // A longitude beyond 180 is written as sent.
    const Value far = parse(world.post("/api/projections", p({{"to", R"({"lat":45,"lon":200})"}})).body);
    EXPECT_EQ(far.find("to")->find("lon")->as_f64(), 200.0);
}

TEST(Projections, AStartOnLand) {
    const route::SharedLand land = square_of_land();
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6), land);
    // The land test comes before the aimed point's: a start on land aimed at itself reports land.
    expect_refusals(world, "/api/projections",
                    {{with(kProjection, {{"to", R"({"lat":45,"lon":-10})"}}), 400,
                      fmt::format("the boat's position 45.0000, -10.0000 is on land ({})", land->source())}});
    // noLand lifts the refusal although the world has a land index, and the answer then names no
    // land.
    auto through = world.post("/api/projections", with(kProjection, {{"noLand", "true"}}));
    ASSERT_EQ(through.status, 200) << through.body;
    EXPECT_TRUE(parse(through.body).find("land")->is_null());
}

TEST(Projections, AnglesRoundedOntoTheirRanges) {
    // The rows fit a TWA that is wrapped into ±180 before it is rounded. 180.5 becomes −179.5,
    // rounds to −180 and is written 180; rounding first would give 181, that is −179. 180.6
    // becomes −179.4 and so −179. A heading of 359.5 rounds to 360, which is written 0.
    const std::vector<std::tuple<double, double, double, double>> cases{
        // bearing, twd, heading, twa
        {359.5, 270, 0, -90},  {359.4, 0, 359, 1},     {0.4, 180, 0, 180},
        {90, 270, 90, 180},    {90.5, 270.9, 91, 180}, {10, 190.4, 10, 180},
        {10, 190.6, 10, -179}, {0, 180.5, 0, 180},
    };
    for (const auto& [bearing, twd, heading, twa] : cases) {
        EXPECT_EQ(projection_angles(bearing, twd), std::make_pair(heading, twa)) << bearing << " " << twd;
    }
}

TEST(Projections, LineThinningAndMarks) {
    // A track of minute steps for 70 minutes, then one of 30 seconds, with headings that tell the
    // steps apart.
    route::Projection p;
    // 0.01° of longitude a minute puts the ten-minute slots 0.1° apart, so the thinned points can
    // be read off: −10.0, −9.9 and so on.
    for (int m = 0; m <= 70; ++m) {
        route::ReplaySample s;
        s.state = {.time = kStart + 60.0 * m, .lat = 45, .lon = -10 + 0.01 * m, .heading = static_cast<double>(m)};
        // The distance is that of the step leading to the sample, so the first has none. Seventy
        // steps of 0.5 and one of 0.25 make 35.25, written 35.3.
        s.distance = m == 0 ? 0 : 0.5;
        p.track.push_back(s);
    }
    route::ReplaySample last;
    // 4230 s is 70.5 minutes, off the ten-minute slots: the last sample is written all the same,
    // so the line reaches its end. It gives the hours as 1.175.
    last.state = {.time = kStart + 4230, .lat = 45, .lon = -9.295, .heading = 71};
    last.distance = 0.25;
    p.track.push_back(last);
    p.nearest = {.t = kStart + 1800, .lat = 45, .lon = -9.7, .distance = 0.04};
    p.end = route::ProjectionEnd::Land;
    std::string text;
    core::json::Writer w(text);
    write_projection_line(w, "twa", p, kStart);
    EXPECT_EQ(text, R"({"kind":"twa","end":"land","hours":1.175,"distance":35.3,"off":0.0,"nearest":0.5,)"
                    R"("points":[[-10.0,45.0],[-9.9,45.0],[-9.8,45.0],[-9.7,45.0],[-9.6,45.0],[-9.5,45.0],)"
                    R"([-9.4,45.0],[-9.3,45.0],[-9.295,45.0]],)"
                    R"("marks":[{"hours":1,"lat":45.0,"lon":-9.4,"heading":60.0}]})");
}

// ---- the sail plan -------------------------------------------------------------------------------

TEST(SailPlan, BoatModeOverHttp) {
    RoutingWorld world(westerly(), kNow);
    auto a = world.post("/api/sail", json_object(kBoatSail));
    ASSERT_EQ(a.status, 200) << a.body;
    const Value s = parse(a.body);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"start", "end", "hours", "distance", "points", "changes",
                                                    "maneuvers", "slowed", "lost", "closest", "stopped", "sailed",
                                                    "every", "run", "land", "offset"}));
    EXPECT_EQ(s.find("start")->as_string(), "2026-11-08T01:00:00Z");
    EXPECT_EQ(s.find("end")->as_string(), "length");
    EXPECT_EQ(num(s, "hours"), 2.0);
    // sailed equals the hours asked for, as nothing stops the boat; OffsetsAndLand has a case
    // where it is less.
    EXPECT_EQ(num(s, "sailed"), 2.0);
    EXPECT_EQ(num(s, "every"), 600.0);
    EXPECT_TRUE(s.find("land")->is_null());
    EXPECT_TRUE(s.find("offset")->is_null());
    EXPECT_TRUE(s.find("stopped")->is_null());
    EXPECT_EQ(s.find("run")->find("wind")->as_string(), "game");
    const auto& points = s.find("points")->as_array();
    ASSERT_EQ(points.size(), 13u);  // the start, then every 10 minutes to the end
    EXPECT_EQ(points[1].find("time")->as_string(), "2026-11-08T01:10:00Z");
    // In boat mode a point has no zelRoute member: there is no route to compare with.
    EXPECT_EQ(keys_of(points.front()), (std::vector<std::string>{"time", "lat", "lon", "heading", "twa", "twd", "tws",
                                                                 "sail", "speed", "penalty", "stamina", "margin"}));
    // The first point shows the first step's setting: TWA 140 in the westerly, heading 130.
    EXPECT_EQ(num(points.front(), "twa"), 140.0);
    EXPECT_EQ(num(points.front(), "heading"), 130.0);
    EXPECT_EQ(num(points.front(), "tws"), 15.0);
    EXPECT_GT(num(s, "distance"), 10.0);
}

TEST(SailPlan, RouteModeSailsTheRoutesOwnOrders) {
    RoutingWorld world(westerly(), kNow);
    const std::string id = held_route(world);
    // An unknown boat and a latitude of 95 would be refused in boat mode. With a route they are
    // passed over, as are the sail and the stamina, while `hours` still counts.
    auto a = world.post("/api/sail", fmt::format(R"({{"route":"{}","hours":3,"boat":"none","from":{{"lat":95,"lon":0}},)"
                                                 R"("sail":"sheet","stamina":-5}})",
                                                 id));
    ASSERT_EQ(a.status, 200) << a.body;
    const Value s = parse(a.body);
    EXPECT_EQ(s.find("start")->as_string(), "2026-11-08T01:00:00Z");
    const Value& run = *s.find("run");
    EXPECT_EQ(keys_of(run), (std::vector<std::string>{"model", "cycle", "wind"}));
    EXPECT_EQ(run.find("model")->as_string(), "gfs");
    EXPECT_EQ(run.find("cycle")->as_string(), "2026-11-08T00:00:00Z");
    EXPECT_EQ(run.find("wind")->as_string(), "game");
    EXPECT_EQ(num(s, "hours"), 3.0);
    // The route's own orders in the route's own wind: the simulated boat stays on the route's replay.
    for (const Value& p : s.find("points")->as_array()) {
        ASSERT_TRUE(p.find("zelRoute")) << "no comparison at " << p.find("time")->as_string();
        // The bound holds at each point, not just at the last, so a slip that later evens out
        // shows too.
        EXPECT_LT(num(*p.find("zelRoute"), "apart"), 0.05) << p.find("time")->as_string();
    }
    // With 5 knots more, the boat is ahead of the route's replay: nearer the destination.
    const Value faster = parse(
        world.post("/api/sail", fmt::format(R"({{"route":"{}","hours":1,"offset":{{"tws":5}}}})", id)).body);
    const Value& end = faster.find("points")->as_array().back();
    // Ahead shows as a negative `behind`.
    EXPECT_LT(num(*end.find("zelRoute"), "behind"), -0.5) << faster.find("points")->as_array().size();
    EXPECT_EQ(faster.find("offset")->find("fadeHours")->is_null(), true);
}

TEST(SailPlan, Refusals) {
    RoutingWorld world(westerly(), kNow);
    const auto b = [](const std::map<std::string, std::string>& over) { return with(kBoatSail, over); };
    const std::string pts = "points";
    // The base lasts from 01:00 to 03:00. A point at 03:00 is refused, so later points must come
    // strictly before the end, and one at 01:29:59 after one at 01:30:00 is out of order. A sail's
    // name is trimmed before it is looked up: " Code 0 " is known, and refused for want of the
    // reach option.
    expect_refusals(
        world, "/api/sail",
        {{b({{"hours", "24.5"}}), 400, "bad hours 24.5: more than 0, at most 24"},
         {b({{"hours", "0"}}), 400, "bad hours 0: more than 0, at most 24"},
         {b({{"hours", "-2"}}), 400, "bad hours -2: more than 0, at most 24"},
         {b({{"every", "90"}}), 400, "bad every 90: a multiple of 60 seconds, 60 to 3600"},
         {b({{"every", "3660"}}), 400, "bad every 3660: a multiple of 60 seconds, 60 to 3600"},
         {b({{"every", "0"}}), 400, "bad every 0: a multiple of 60 seconds, 60 to 3600"},
         {R"({"from":{"lat":45,"lon":-10},"points":[{"twa":90}]})", 400, "a route, or a boat and its position"},
         {R"({"route":"0123456789abcdef"})", 404,
          "this route is no longer held (zel-api restarted, or routed many times since): route again"},
         {b({{"boat", R"("dinghy")"}}), 404, "no boat dinghy in the rules (GET /api/boats lists them)"},
         {b({{"from", ""}}), 400, "from: the boat's position"},
         {b({{"from", R"({"lat":85.5,"lon":-10})"}}), 400, "bad from: latitude within ±85°, finite longitude"},
         {b({{"time", R"("soon")"}}), 400, "bad time soon: use RFC 3339 like 2026-09-10T18:30:00Z"},
         {b({{"windStep", "2"}}), 400, "bad windStep 2: 3 (the game's steps) or 1 (every step a run has)"},
         {b({{"offset", R"({"fadeHours":-1})"}}), 400, "bad offset: finite tws and twd, fadeHours 0 or more"},
         {b({{pts, "[]"}}), 400, "one point at least: the setting at the start"},
         {b({{pts, R"([{"twa":90,"heading":10}])"}}), 400, "point 0: one of twa (−180 to 180) or heading"},
         {b({{pts, R"([{"twa":90},{"time":"2026-11-08T02:00:00Z"}])"}}), 400,
          "point 1: one of twa (−180 to 180) or heading"},
         {b({{pts, R"([{"twa":181}])"}}), 400, "point 0: one of twa (−180 to 180) or heading"},
         {b({{pts, R"([{"twa":90,"sail":"sheet"}])"}}), 400, "point 0: unknown sail sheet"},
         {b({{pts, R"([{"twa":90},{"twa":80,"time":"2026-11-08T01:30:00Z"},)"
                   R"({"twa":70,"time":"2026-11-08T02:00:00Z","sail":" Code 0 "}])"}}),
          400, "point 2: the Code 0 needs the reach option"},
         {b({{pts, R"([{"twa":90},{"twa":80}])"}}), 400, "point 1: its time"},
         {b({{pts, R"([{"twa":90},{"twa":80,"time":"2026-11-08T03:00:00Z"}])"}}), 400,
          "point 1 at 2026-11-08 03:00:00 UTC: after the one before, before the end"},
         {b({{pts, R"([{"twa":90},{"twa":80,"time":"2026-11-08T01:30:00Z"},{"twa":70,"time":"2026-11-08T01:29:59Z"}])"}}),
          400, "point 2 at 2026-11-08 01:29:59 UTC: after the one before, before the end"}});
    // One point over the limit. The points after the first share one time, which is accepted, so
    // the list is refused for its count alone.
    std::string many = "[";
    for (int i = 0; i < 101; ++i) many += i == 0 ? R"({"twa":90})" : R"(,{"twa":90,"time":"2026-11-08T01:30:00Z"})";
    expect_refusals(world, "/api/sail", {{b({{pts, many + "]"}}), 400, "101 points: at most 100"}});
    std::string hundred = "[";
    for (int i = 0; i < 100; ++i) hundred += i == 0 ? R"({"twa":90})" : R"(,{"twa":90,"time":"2026-11-08T01:30:00Z"})";
    // The limits themselves pass: 24 hours, steps of 60 and 3600 seconds, a hundred points and a
    // fade of 0. In the last row the first point's time is not read, since that point holds from
    // the start; two points may share a time, and headings beyond a full turn are accepted.
    for (const auto& ok :
         {b({{"hours", "24"}}), b({{"every", "60"}}), b({{"every", "3600"}}), b({{pts, hundred + "]"}}),
          b({{"offset", R"({"fadeHours":0})"}}),
          b({{pts, R"([{"twa":-180,"time":"not a time"},{"heading":725,"time":"2026-11-08T01:30:00Z"},)"
                   R"({"heading":-90,"time":"2026-11-08T01:30:00Z","sail":" auto "}])"}})})
    {
        auto answer = world.post("/api/sail", ok);
        EXPECT_EQ(answer.status, 200) << ok << "\n" << answer.body;
    }
}

TEST(SailPlan, ThePointsProgram) {
    const double end = kStart + 3600;
    // The first point becomes the program's own setting, with its time unread, and the other two
    // become its orders. kReach is passed so that the Code 0 is accepted.
    auto program = program_from_points(
        kStart, end,
        {wire::PointBody{.time = "not a time", .twa = -180, .heading = std::nullopt, .sail = "auto"},
         wire::PointBody{.time = "2026-11-08T01:30:00Z", .twa = std::nullopt, .heading = 725, .sail = std::nullopt},
         wire::PointBody{.time = "2026-11-08T01:30:00Z", .twa = std::nullopt, .heading = -90, .sail = "Code 0"}},
        boat::kReach);
    ASSERT_TRUE(program) << program.error().message;
    EXPECT_EQ(program->steering, route::OrderKind::Twa);
    // −180 and 180 are the same angle, kept as 180.
    EXPECT_EQ(program->value, 180.0);
    // "auto" gives 8, whereas a sail left out gives 0, as the first order shows.
    EXPECT_EQ(program->sail, 8);
    ASSERT_EQ(program->orders.size(), 2u);
    EXPECT_EQ(program->orders[0].kind, route::OrderKind::Heading);
    // Headings are brought into one turn: 725 less 720 is 5, and −90 plus 360 is 270.
    EXPECT_EQ(program->orders[0].value, 5.0);
    EXPECT_EQ(program->orders[0].sail, 0);
    EXPECT_EQ(program->orders[1].value, 270.0);
    EXPECT_EQ(program->orders[1].time, kStart + 1800);
    EXPECT_EQ(program->orders[1].sail, 5);  // Code 0
}

TEST(SailPlan, OffsetsAndLand) {
    const route::SharedLand land = square_of_land();
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6), land);
    expect_refusals(world, "/api/sail",
                    {{json_object(kBoatSail), 400,
                      fmt::format("the boat's position 45.0000, -10.0000 is on land ({})", land->source())}});
    auto a = world.post("/api/sail", with(kBoatSail, {{"noLand", "true"}, {"offset", R"({"tws":-2,"fadeHours":1.23456})"}}));
    ASSERT_EQ(a.status, 200) << a.body;
    const Value s = parse(a.body);
    EXPECT_TRUE(s.find("land")->is_null());
    // The hours of the fade are written to three decimals: 1.23456 gives 1.235.
    EXPECT_EQ(s.find("offset")->find("fadeHours")->as_f64(), 1.235);
    EXPECT_EQ(s.find("offset")->find("tws")->as_f64(), -2.0);
    // At the start the offset has not yet faded: 15 less 2 is 13.
    EXPECT_EQ(num(s.find("points")->as_array().front(), "tws"), 13.0);
    // From the sea toward the rectangle: the simulation stops where the next step crosses land.
    auto ashore = world.post("/api/sail", with(kBoatSail, {{"from", R"({"lat":45,"lon":-11})"}, {"hours", "6"},
                                                            {"points", R"([{"heading":90}])"}}));
    ASSERT_EQ(ashore.status, 200) << ashore.body;
    const Value cut = parse(ashore.body);
    EXPECT_EQ(cut.find("end")->as_string(), "land");
    // hours stays what was asked for; sailed tells how long the simulation ran before the shore.
    EXPECT_EQ(num(cut, "hours"), 6.0);
    EXPECT_LT(num(cut, "sailed"), 6.0);
    EXPECT_EQ(cut.find("land")->as_string(), land->source());
}

}  // namespace
}  // namespace orvane::api::routing
