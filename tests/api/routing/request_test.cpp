// POST /api/route, the live endpoints and the held-route queries over loopback HTTP, on a synthetic
// westerly of 15 kn.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json/value.h"
#include "core/log.h"
#include "fixtures.h"
#include "tests/route/headlands.h"
#include "route/geodesy.h"
#include "route/land.h"
#include "route/water.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::api::routing {
namespace {

using api::testing::json_object;
using api::testing::RoutingWorld;
using api::testing::uniform_run;
using Clock = std::chrono::steady_clock;

const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 11, 8, 0);
const core::Instant kNow = core::Instant::from_ymd_hms(2026, 11, 8, 1);

std::vector<uint32_t> hourly(uint32_t last) {
    std::vector<uint32_t> l;
    for (uint32_t h = 0; h <= last; ++h) l.push_back(h);
    return l;
}

std::vector<wind::RunHandle> westerly() { return {uniform_run(kCycle, 270, 15, hourly(48))}; }

// The body of a short route east with the wind, on fronts of a few hundred points, with members
// replaced or added (a value of "" drops the member). Values are JSON texts.
std::string body(const std::map<std::string, std::string>& over = {}) {
    std::vector<std::pair<std::string, std::string>> members{
        {"boat", R"("imoca")"},
        {"options", R"("")"},
        {"from", R"({"lat":45,"lon":-10})"},
        {"to", R"({"lat":45,"lon":-8.5})"},
        {"time", R"("2026-11-08T01:00:00Z")"},
        {"days", "1"},
        {"settings", R"({"maxSectors":360})"},
    };
    for (const auto& [k, v] : over) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == k; });
        if (it != members.end())
            it->second = v;
        else
            members.emplace_back(k, v);
    }
    return json_object(members);
}

// A long search: some 600 NM on the full fronts, stopped by the tests long before its end.
std::string slow_body(std::string_view live) {
    return body({{"to", R"({"lat":45,"lon":5})"}, {"live", fmt::format(R"("{}")", live)}, {"settings", ""}});
}

core::json::Value parse(const std::string& text) {
    auto doc = core::json::parse_document(text);
    EXPECT_TRUE(doc) << text;
    return doc ? std::move(*doc) : core::json::Value();
}

// No leg of a route's points (an answer's "points") crosses the land.
void expect_no_leg_crosses_land(const core::json::Value::Array& points, const route::LandIndex& land) {
    for (size_t i = 1; i < points.size(); ++i) {
        const auto& p = points[i - 1];
        const auto& q = points[i];
        EXPECT_FALSE(land.segment_crosses_land(p.find("lat")->as_f64(), p.find("lon")->as_f64(),
                                               q.find("lat")->as_f64(), q.find("lon")->as_f64()))
            << "leg " << i;
    }
}

std::string error_of(const http::testing::Answer& a) {
    auto doc = core::json::parse_document(a.body);
    if (!doc || !doc->find("error")) return "not an error: " + a.body;
    return doc->find("error")->as_string();
}

// One exchange on its own connection, waiting for the answer as long as a search may take.
http::testing::Answer post_patiently(uint16_t port, std::string_view json) {
    http::testing::Connection c(port);
    EXPECT_TRUE(
        c.send(http::testing::request_text(port, "POST", "/api/route", {{"Content-Type", "application/json"}}, json)));
    const auto give_up = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < give_up)
        if (auto a = c.read()) return *a;
    ADD_FAILURE() << "no answer";
    return {};
}

// Polls until the live session answers with at least one isochrone, or gives up after 20 s.
core::json::Value wait_for_isochrones(RoutingWorld& world, std::string_view name) {
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < give_up) {
        auto a = world.get(fmt::format("/api/routing/{}", name));
        if (a.status == 200) {
            auto doc = parse(a.body);
            if (!doc.find("isochrones")->as_array().empty()) return doc;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no isochrone under " << name;
    return {};
}

TEST(PostRoute, ARouteOverHttp) {
    RoutingWorld world(westerly(), kNow);
    std::vector<std::string> logged;
    world.routing().route_log = {.enabled = [] { return true; },
                                 .record = [&](std::string_view r) { logged.emplace_back(r); }};

    auto a = world.post("/api/route", body({{"isochrones", R"("all")"}}));
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.header("content-type"), "application/json");
    auto doc = parse(a.body);
    const std::string id = doc.find("id")->as_string();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(doc.find("status")->as_string(), "arrived");
    EXPECT_EQ(doc.find("start")->as_string(), "2026-11-08T01:00:00Z");
    EXPECT_FALSE(doc.find("isochrones")->as_array().empty());
    EXPECT_EQ(core::json::to_json(*doc.find("run")),
              R"({"model":"gfs","cycle":"2026-11-08T00:00:00Z","lastLead":48,"end":"2026-11-10T00:00:00Z",)"
              R"("wind":"game","step":3,"segments":[{"cycle":"2026-11-08T00:00:00Z","from":"2026-11-08T01:00:00Z",)"
              R"("to":"2026-11-09T01:00:00Z"}]})");
    EXPECT_EQ(doc.find("land")->is_null(), true);
    EXPECT_EQ(world.state().held.ids(), std::vector<std::string>{id});
    EXPECT_TRUE(world.state().sessions.lock()->empty());

    // The game log's copy: the answer without its isochrones.
    ASSERT_EQ(logged.size(), 1u);
    auto record = parse(logged[0]);
    EXPECT_EQ(record.find("isochrones"), nullptr);
    EXPECT_EQ(record.find("id")->as_string(), id);
    EXPECT_EQ(core::json::to_json(*record.find("points")), core::json::to_json(*doc.find("points")));

    // A log that is off builds no record.
    world.routing().route_log.enabled = [] { return false; };
    ASSERT_EQ(world.post("/api/route", body()).status, 200);
    EXPECT_EQ(logged.size(), 1u);
}

TEST(PostRoute, TheHeldStartAndWind) {
    RoutingWorld world(westerly(), kNow);
    auto a = world.post("/api/route", body({{"tack", R"("port")"}, {"stamina", "40"}, {"noStamina", "true"}}));
    ASSERT_EQ(a.status, 200) << a.body;
    auto held = world.state().held.get(parse(a.body).find("id")->as_string());
    ASSERT_TRUE(held);
    const HeldRoute& h = **held;
    EXPECT_EQ(h.start_state.twa, -90);
    EXPECT_EQ(h.start_state.side, 0);
    EXPECT_EQ(h.start_state.stamina, 100);
    EXPECT_EQ(h.start_state.sail, h.route.points.front().sail);
    EXPECT_EQ(h.game_cycles, (std::vector<core::Instant>{kCycle}));
    EXPECT_EQ(h.switch_delay, std::chrono::hours(6));
    EXPECT_EQ(h.wind_step, 3u);
    EXPECT_EQ(h.model, "gfs");
    EXPECT_EQ(h.switches, (Switches{0, true, false, false}));
    EXPECT_TRUE(h.route.fronts.empty());
    EXPECT_FALSE(h.index.rows.empty());
}

struct Refusal {
    const char* what;
    std::map<std::string, std::string> over;
    int status;
    std::string message;
};

TEST(PostRoute, Refusals) {
    RoutingWorld world(westerly(), kNow);
    boat::Race race;
    race.id = "667_1";
    race.finish = {30, -40};
    boat::RaceGate g;
    for (uint32_t n : {1, 2, 5}) {
        g.group = n;
        race.gates.push_back(g);
    }
    race.zones.push_back({"Exclusion", {{44, -11}, {44, -9}, {46, -9}, {46, -11}}});
    world.routing().find_race = [race](std::string_view id) -> std::optional<boat::Race> {
        if (id == race.id) return race;
        return std::nullopt;
    };

    const std::string name65(65, 'a');
    std::string via21 = "[";
    for (int i = 0; i < 21; ++i) via21 += std::string(i ? "," : "") + R"({"lat":45,"lon":-9})";
    via21 += "]";
    std::string windows65 = "[";
    for (int i = 0; i < 65; ++i)
        windows65 += fmt::format(R"({}{{"from":"2026-11-{:02}T00:00:00Z","to":"2026-11-{:02}T01:00:00Z"}})",
                                 i ? "," : "", 1 + i % 28, 1 + i % 28);
    windows65 += "]";
    const std::string bad_position = "latitude within ±85°, finite longitude";

    const std::vector<Refusal> cases{
        {"live empty", {{"live", R"("")"}}, 400, "live: 1 to 64 letters, digits, - or _"},
        {"live too long", {{"live", fmt::format(R"("{}")", name65)}}, 400, "live: 1 to 64 letters, digits, - or _"},
        {"live with a blank", {{"live", R"("a b")"}}, 400, "live: 1 to 64 letters, digits, - or _"},
        {"live with a dot", {{"live", R"("a.b")"}}, 400, "live: 1 to 64 letters, digits, - or _"},
        {"live accented", {{"live", R"("é")"}}, 400, "live: 1 to 64 letters, digits, - or _"},
        {"unknown boat",
         {{"boat", R"("nope")"}, {"live", R"("x")"}},
         404,
         "no boat nope in the rules (GET /api/boats lists them)"},
        {"unknown option",
         {{"options", R"("x")"}},
         400,
         R"(unknown option "x": use light, heavy, reach, foil, hull, winch, furler, jacket, lounge, autosail or the code lhrfpwmjca)"},
        {"unknown sail", {{"sail", R"(" Genoa ")"}}, 400, "unknown sail Genoa"},
        {"sail without its option",
         {{"sail", R"("Code 0")"}, {"options", R"("heavy")"}},
         400,
         "the Code 0 needs the reach option"},
        {"bad tack", {{"tack", R"("west")"}}, 400, "bad tack west: port, starboard or auto"},
        {"stamina even without stamina",
         {{"stamina", "150"}, {"noStamina", "true"}},
         400,
         "bad stamina 150: percent, 0 to 100"},
        {"21 waypoints", {{"via", via21}}, 400, "21 waypoints: 20 at most"},
        {"from", {{"from", R"({"lat":85.0001,"lon":0})"}}, 400, "bad from: " + bad_position},
        {"to", {{"to", R"([-90,0])"}}, 400, "bad to: " + bad_position},
        {"via", {{"via", R"([{"lat":45,"lon":-9},{"lat":86,"lon":0}])"}}, 400, "bad via: " + bad_position},
        {"unknown model",
         {{"model", R"("meteo")"}},
         400,
         "unknown model meteo (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)"},
        {"outside the region",
         {{"model", R"("icon-eu")"}, {"to", R"({"lat":45,"lon":100})"}},
         400,
         "the destination 45.00, 100.00 is outside ICON-EU 0.0625° (Europe) (29.5° to 70.5° N, -23.5° to 62.5° E): "
         "route on a global model"},
        {"radius too small", {{"radius", "0.009"}}, 400, "bad radius 0.009: 0.01 to 500 NM"},
        {"radius too large", {{"radius", "500.1"}}, 400, "bad radius 500.1: 0.01 to 500 NM"},
        {"viaRadius", {{"viaRadius", "0"}}, 400, "bad viaRadius 0: 0.01 to 500 NM"},
        {"unknown race", {{"race", R"("nope")"}}, 404, "no race nope (GET /api/races lists them)"},
        {"destAfter",
         {{"destAfter", "1"}},
         400,
         "destAfter 1: 0 to 0 (the waypoints and gates before the destination)"},
        {"gate without a race",
         {{"via", R"([{"lat":45,"lon":-9,"gate":3}])"}},
         400,
         "a waypoint names gate 3 without a race: give `race`"},
        {"passed without a gate",
         {{"via", R"([{"lat":45,"lon":-9,"passed":true}])"}},
         400,
         "a waypoint is passed: `passed` is for a race's gate"},
        {"unknown gate",
         {{"race", R"("667_1")"}, {"via", R"([{"lat":45,"lon":-9,"gate":9}])"}},
         400,
         "the race 667_1 has no gate 9 (its gates: [1, 2, 5])"},
        {"gate passed and to pass",
         {{"race", R"("667_1")"}, {"via", R"([{"lat":0,"lon":0,"gate":2},{"lat":0,"lon":0,"gate":2,"passed":true}])"}},
         400,
         "gate 2 is both passed and to pass"},
        {"start in a zone",
         {{"race", R"("667_1")"}},
         400,
         "the boat's position 45.0000, -10.0000 is inside one of the race's zones (Exclusion)"},
        {"days", {{"days", "16.01"}}, 400, "bad days 16.01: more than 0, at most 16"},
        {"no days", {{"days", "0"}}, 400, "bad days 0: more than 0, at most 16"},
        {"gybe rule", {{"gybeRule", R"("sideways")"}}, 400, "bad gybeRule sideways: endAngle or turn"},
        {"isochrones", {{"isochrones", R"("Hourly")"}}, 400, "bad isochrones Hourly: hourly, all or none"},
        {"steps", {{"settings", R"({"steps":[]})"}}, 400, "settings.steps: 1 to 8 tiers"},
        {"refine", {{"settings", R"({"refine":9})"}}, 400, "settings.refine: 0.25 to 8"},
        {"box margin", {{"settings", R"({"boxMargin":0.5})"}}, 400, "settings.boxMargin: 1 to 180 degrees"},
        {"substep", {{"settings", R"({"substep":0.5})"}}, 400, "settings.substep: 0 (none) or 1 to 720 minutes"},
        {"order cost", {{"settings", R"({"orderCost":6})"}}, 400, "settings.orderCost: 0 to 5 NM"},
        {"mark step",
         {{"settings", R"({"markStep":61})"}},
         400,
         "settings.markStep: 0 (the schedule's steps) to 60 minutes"},
        {"time", {{"time", R"("yesterday")"}}, 400, "bad time yesterday: use RFC 3339 like 2026-09-10T18:30:00Z"},
        {"65 windows",
         {{"night", fmt::format(R"({{"windows":{}}})", windows65)}},
         400,
         "night: 65 windows, 64 at most"},
        {"night orders",
         {{"night", R"({"windows":[],"orders":16})"}},
         400,
         "night.orders: 0 to 15 (the game's programmed points), or null for any number"},
        {"window reversed",
         {{"night", R"({"windows":[{"from":"2026-11-08T06:00:00Z","to":"2026-11-08T06:00:00Z"}]})"}},
         400,
         "night: the window from 2026-11-08T06:00:00+00:00 ends before it starts"},
        {"window too long",
         {{"night", R"({"windows":[{"from":"2026-11-08T06:00:00Z","to":"2026-11-10T06:00:01Z"}]})"}},
         400,
         "night: the window from 2026-11-08T06:00:00+00:00 is longer than 48 hours"},
        {"windows overlapping",
         {{"night", R"({"windows":[{"from":"2026-11-08T06:00:00Z","to":"2026-11-08T08:00:00Z"},)"
                    R"({"from":"2026-11-08T07:59:59Z","to":"2026-11-08T09:00:00Z"}]})"}},
         400,
         "night: the windows must come in time order, and apart"},
        {"wind step",
         {{"settings", R"({"windStep":2})"}},
         400,
         "bad settings.windStep 2: 3 (the game's steps) or 1 (every step a run has)"},
        {"cycle not loaded", {{"cycle", R"("2026110806")"}}, 404, "cycle 2026-11-08T06Z is not loaded"},
        {"no run at the start",
         {{"time", R"("2026-11-07T00:00:00Z")"}},
         400,
         "no loaded run covers the start 2026-11-07 00:00 UTC"},
        {"another model without a run",
         {{"model", R"("ecmwf-ifs")"}},
         503,
         "no run of ecmwf-ifs in the archive (zel-api --fetch, or zel-fetch latest --model ecmwf-ifs)"},
    };
    for (const Refusal& c : cases) {
        auto over = c.over;
        if (!over.count("live")) over["live"] = R"("refused")";
        auto a = world.post("/api/route", body(over));
        EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
        EXPECT_EQ(error_of(a), c.message) << c.what;
    }
    // Nothing was kept of them.
    EXPECT_TRUE(world.state().held.ids().empty());
    EXPECT_TRUE(world.state().sessions.lock()->empty());

    // The reader's own refusals.
    auto unknown = world.post("/api/route", R"({"Boat":"imoca"})");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(error_of(unknown).find("unknown field `Boat`"), std::string::npos) << unknown.body;
    EXPECT_EQ(world.post("/api/route", "{").status, 400);
}

TEST(PostRoute, EdgesThatPass) {
    RoutingWorld world(westerly(), kNow);
    std::string via20 = "[";
    for (int i = 0; i < 20; ++i) via20 += std::string(i ? "," : "") + R"({"lat":45,"lon":-9})";
    via20 += "]";
    const std::vector<std::map<std::string, std::string>> cases{
        {{"live", fmt::format(R"("{}")", std::string(64, 'Z'))}},
        {{"via", via20}, {"destAfter", "0"}},
        {{"radius", "500"}, {"viaRadius", "0.01"}},
        {{"days", "16"}},
        {{"sail", R"("auto")"}, {"tack", R"("")"}},
        {{"sail", R"("   ")"}, {"tack", R"("auto")"}},
        {{"from", R"({"lat":45,"lon":350})"}},
        {{"isochrones", R"("none")"}},
        {{"night", R"({"windows":[{"from":"2026-11-08T02:00:00Z","to":"2026-11-08T03:00:00Z"},)"
                   R"({"from":"2026-11-08T03:00:00Z","to":"2026-11-08T04:00:00Z"}],"compare":false})"}},
    };
    for (const auto& over : cases) {
        auto a = world.post("/api/route", body(over));
        EXPECT_EQ(a.status, 200) << body(over) << ": " << a.body;
    }
}

TEST(PostRoute, Land) {
    support::LandWriter writer;
    writer.add_land({{-10.5, 44.5}, {-9.5, 44.5}, {-9.5, 45.5}, {-10.5, 45.5}});
    writer.add_land({{-8.6, 44.9}, {-8.4, 44.9}, {-8.4, 45.1}, {-8.6, 45.1}});
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    ASSERT_TRUE(land) << land.error().to_string();
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6),
                       std::make_shared<const route::LandIndex>(std::move(*land)));

    auto refused = world.post("/api/route", body());
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(error_of(refused), "the boat's position 45.0000, -10.0000 is on land (test land)");

    // Without the land test the start may be on land; a destination on land is said, not refused.
    auto ignored = world.post("/api/route", body({{"noLand", "true"}}));
    ASSERT_EQ(ignored.status, 200) << ignored.body;
    EXPECT_TRUE(parse(ignored.body).find("land")->is_null());

    auto ashore = world.post("/api/route", body({{"from", R"({"lat":45,"lon":-11})"}, {"radius", "15"}}));
    ASSERT_EQ(ashore.status, 200) << ashore.body;
    auto doc = parse(ashore.body);
    EXPECT_TRUE(doc.find("destOnLand")->as_bool());
    EXPECT_EQ(doc.find("land")->as_string(), "test land");
}

// A destination on an island, 17 NM downwind: the route ends "arrived" at the water nearest it, off
// the island's west shore, and says the destination is on land. It searched to the end of the route's
// five days before, sailing to and fro off the shore.
TEST(PostRoute, ADestinationOnLandEndsAtTheNearestWater) {
    support::LandWriter writer;
    writer.add_land({{-8.587, 44.913}, {-8.387, 44.913}, {-8.387, 45.113}, {-8.587, 45.113}});
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    ASSERT_TRUE(land) << land.error().to_string();
    auto shared = std::make_shared<const route::LandIndex>(std::move(*land));
    RoutingWorld world({uniform_run(kCycle, 270, 15, hourly(130))}, kNow, std::chrono::hours(6), shared);
    auto a = world.post("/api/route", body({{"from", R"({"lat":45.013,"lon":-8.987})"},
                                            {"to", R"({"lat":45.013,"lon":-8.537})"},
                                            {"days", "5"}}));
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    auto doc = parse(a.body);
    EXPECT_TRUE(doc.find("destOnLand")->as_bool());
    ASSERT_EQ(doc.find("status")->as_string(), "arrived") << a.body.substr(0, 300);
    EXPECT_LT(doc.find("hours")->as_f64(), 3);
    const auto& points = doc.find("points")->as_array();
    ASSERT_GE(points.size(), 2u);
    const double end_lat = points.back().find("lat")->as_f64(), end_lon = points.back().find("lon")->as_f64();
    EXPECT_FALSE(shared->is_land(end_lat, end_lon));
    // The shore is 0.05° of longitude, 2.1 NM, from the destination.
    EXPECT_LT(end_lon, -8.587);
    EXPECT_LT(route::haversine_nm(end_lat, end_lon, 45.013, -8.537), 2.1 + 2);
    expect_no_leg_crosses_land(points, *shared);
}

// A coast running north and south along 8° W, land to the east of it for 16° of longitude and 12°
// of latitude: at 45° N a point 40 NM inland lies 0.9428° east of the coast, one 100 NM inland 2.357°.
route::SharedLand continent() {
    support::LandWriter writer;
    writer.add_land({{-8, 40}, {8, 40}, {8, 52}, {-8, 52}});
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    EXPECT_TRUE(land) << land.error().to_string();
    return land ? std::make_shared<const route::LandIndex>(std::move(*land)) : nullptr;
}

constexpr double kInland40 = -7.0572, kInland100 = -5.643;

std::string position(double lat, double lon) { return fmt::format(R"({{"lat":{},"lon":{}}})", lat, lon); }

// A destination or waypoint with no water near enough to aim at is refused before any search: the
// answer holds no route and the live session is gone. It sailed the route's whole length before (a
// destination 100 NM inland ended "lengthReached" after five days and 1,300 NM). What the search can
// reach is searched: a waypoint after the destination is no mark, a circle wider than the stand-in's
// reach takes in the coast, and without the land test nothing is on land.
TEST(PostRoute, AMarkWithNoWaterNearIsRefusedBeforeAnySearch) {
    auto land = continent();
    ASSERT_TRUE(land);
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6), land);
    const std::string far = position(45, kInland100), sea = position(45, -9);
    struct Case {
        const char* what;
        std::map<std::string, std::string> over;
        std::string error;  // empty: routed
    } cases[] = {
        {"a destination 100 NM inland",
         {{"to", far}},
         "the destination 45.0000, -5.6430 is on land with no water within 60 NM (test land)"},
        {"the first waypoint",
         {{"to", sea}, {"via", fmt::format("[{}]", far)}},
         "waypoint 1 at 45.0000, -5.6430 is on land with no water within 60 NM (test land)"},
        {"the second waypoint, its circle as wide as the reach",
         {{"to", sea}, {"via", fmt::format("[{},{}]", position(45, -9.5), far)}, {"viaRadius", "60"}},
         "waypoint 2 at 45.0000, -5.6430 is on land with no water within 60 NM (test land)"},
        {"both: the destination is said first",
         {{"to", far}, {"via", fmt::format("[{}]", far)}},
         "the destination 45.0000, -5.6430 is on land with no water within 60 NM (test land)"},
        {"a waypoint after the destination", {{"to", sea}, {"via", fmt::format("[{}]", far)}, {"destAfter", "0"}}, ""},
        {"a destination circle that reaches the coast", {{"to", far}, {"radius", "150"}}, ""},
        {"no land test", {{"to", far}, {"noLand", "true"}}, ""},
    };
    for (const Case& c : cases) {
        auto over = c.over;
        over["live"] = R"("ashore")";
        const size_t held = world.state().held.ids().size();
        auto a = world.post("/api/route", body(over));
        if (c.error.empty()) {
            EXPECT_EQ(a.status, 200) << c.what << ": " << a.body.substr(0, 300);
            EXPECT_EQ(world.state().held.ids().size(), held + 1) << c.what;
            continue;
        }
        EXPECT_EQ(a.status, 400) << c.what;
        EXPECT_EQ(error_of(a), c.error) << c.what;
        EXPECT_EQ(world.state().held.ids().size(), held) << c.what << ": a search ran";
        EXPECT_TRUE(world.state().sessions.lock()->empty()) << c.what;
        EXPECT_EQ(world.get("/api/routing/ashore").status, 404) << c.what;
    }
}

// Narrow water within reach is water: a destination 100 NM from the coast and 4 NM from a channel a
// sub-cell wide (no stand-in takes it) is searched as before, not refused as having none.
TEST(PostRoute, ADestinationByNarrowWaterIsSearched) {
    support::LandWriter writer;
    writer.add_land({{-8, 40}, {-4.511, 40}, {-4.511, 52}, {-8, 52}});
    writer.add_land({{-4.499, 40}, {8, 40}, {8, 52}, {-4.499, 52}});
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    ASSERT_TRUE(land) << land.error().to_string();
    ASSERT_FALSE(route::WaterField::stand_in(*land, 45, -4.4).has_value());
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6), std::make_shared<const route::LandIndex>(std::move(*land)));
    auto a = world.post("/api/route", body({{"to", position(45, -4.4)}}));
    EXPECT_EQ(a.status, 200) << a.body.substr(0, 300);
    EXPECT_EQ(world.state().held.ids().size(), 1u);
}

// A destination 40 NM inland: the route arrives at the nearest open water off the coast and says
// where that is and how far from the destination. A destination at sea has neither key.
TEST(PostRoute, ADestinationInlandSaysTheWaterItEndsAt) {
    auto land = continent();
    ASSERT_TRUE(land);
    RoutingWorld world(westerly(), kNow, std::chrono::hours(6), land);
    auto a = world.post("/api/route", body({{"to", position(45, kInland40)}}));
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    auto doc = parse(a.body);
    EXPECT_TRUE(doc.find("destOnLand")->as_bool());
    ASSERT_EQ(doc.find("status")->as_string(), "arrived") << a.body.substr(0, 300);
    const core::json::Value* in = doc.find("destStandIn");
    ASSERT_NE(in, nullptr) << a.body.substr(0, 600);
    const double lat = in->find("lat")->as_f64(), lon = in->find("lon")->as_f64();
    const auto aim = route::WaterField::stand_in(*land, 45, kInland40);
    ASSERT_TRUE(aim);
    EXPECT_NEAR(lat, aim->first, 1e-9);
    EXPECT_NEAR(lon, aim->second, 1e-9);
    // Open water just off the coast, where the route ended.
    EXPECT_FALSE(land->is_land(lat, lon));
    EXPECT_LT(lon, -8);
    EXPECT_GT(lon, -8.05);
    const double distance = doc.find("destStandInDistance")->as_f64();
    EXPECT_NEAR(distance, route::haversine_nm(45, kInland40, lat, lon), 0.05);
    EXPECT_GT(distance, 40);
    EXPECT_LT(distance, 41.5);
    const auto& points = doc.find("points")->as_array();
    ASSERT_GE(points.size(), 2u);
    // Within the destination's radius of it, but for the points' 5 decimals.
    EXPECT_LE(route::haversine_nm(points.back().find("lat")->as_f64(), points.back().find("lon")->as_f64(), lat, lon),
              0.1 + 0.001);
    // The keys sit beside destOnLand.
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.as_object()) keys.push_back(k);
    const auto at = std::find(keys.begin(), keys.end(), "destOnLand");
    ASSERT_LE(at + 3, keys.end());
    EXPECT_EQ(*(at + 1), "destStandIn");
    EXPECT_EQ(*(at + 2), "destStandInDistance");

    auto sea = world.post("/api/route", body({{"to", position(45, -8.5)}}));
    ASSERT_EQ(sea.status, 200) << sea.body.substr(0, 300);
    auto at_sea = parse(sea.body);
    EXPECT_FALSE(at_sea.find("destOnLand")->as_bool());
    EXPECT_EQ(at_sea.find("destStandIn"), nullptr);
    EXPECT_EQ(at_sea.find("destStandInDistance"), nullptr);
}

// From off the south coast of a peninsula to a target north-east of it, which the peninsula hides:
// the route goes round its tip, over water, in about the time the way round takes. A search that
// ranked every point by its progress along the line to the target loitered south of the peninsula
// and reached the end of the weather without arriving.
TEST(PostRoute, RoundAHeadlandThatHidesTheTarget) {
    const auto& h = route::testing::headlands().front();
    support::LandWriter writer;
    for (const auto& polygon : h.land) writer.add_land(polygon);
    auto land = route::LandIndex::from_bytes(writer.bytes(), "test.land");
    ASSERT_TRUE(land) << land.error().to_string();
    auto shared = std::make_shared<const route::LandIndex>(std::move(*land));
    RoutingWorld world({uniform_run(kCycle, h.twd, h.tws, hourly(48))}, kNow, std::chrono::hours(6), shared);
    const std::map<std::string, std::string> course{
        {"from", fmt::format(R"({{"lat":{},"lon":{}}})", h.start_lat, h.start_lon)},
        {"to", fmt::format(R"({{"lat":{},"lon":{}}})", h.dest_lat, h.dest_lon)},
        {"days", "2"},
        {"settings", ""}};

    auto a = world.post("/api/route", body(course));
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    auto doc = parse(a.body);
    ASSERT_EQ(doc.find("status")->as_string(), "arrived") << a.body.substr(0, 300);
    const auto& points = doc.find("points")->as_array();
    ASSERT_GE(points.size(), 2u);
    expect_no_leg_crosses_land(points, *shared);
    // The way round the tip against the straight line across the land: about a third longer in this wind,
    // far from the several times longer of a front sent out the wrong way.
    auto over_land = world.post("/api/route", body([&] {
                                    auto c = course;
                                    c["noLand"] = "true";
                                    return c;
                                }()));
    ASSERT_EQ(over_land.status, 200) << over_land.body.substr(0, 300);
    const double straight = parse(over_land.body).find("hours")->as_f64();
    const double round = doc.find("hours")->as_f64();
    EXPECT_GT(round, straight);
    EXPECT_LT(round, 1.6 * straight) << round << " h round the tip, " << straight << " h across";
}

TEST(LiveRouting, PollingStopAndTheEnd) {
    RoutingWorld world(westerly(), kNow);
    EXPECT_EQ(world.get("/api/routing/watch").status, 404);
    auto answer = std::async(std::launch::async, [&] { return post_patiently(world.port(), slow_body("watch")); });

    auto first = wait_for_isochrones(world, "watch");
    const auto search = static_cast<uint32_t>(first.find("search")->as_f64());
    EXPECT_EQ(first.find("phase")->as_string(), "route");
    EXPECT_EQ(first.find("from")->as_f64(), 0);
    EXPECT_FALSE(first.find("path")->as_array().empty());

    // Only what is new since the isochrones the page has.
    const size_t have = first.find("isochrones")->as_array().size();
    const std::string last_seen = first.find("isochrones")->as_array().back().find("t")->as_string();
    auto more = parse(world.get(fmt::format("/api/routing/watch?search={}&from={}", search, have)).body);
    EXPECT_EQ(more.find("from")->as_f64(), static_cast<double>(have));
    for (const auto& iso : more.find("isochrones")->as_array()) EXPECT_GT(iso.find("t")->as_string(), last_seen);

    auto beyond = parse(world.get(fmt::format("/api/routing/watch?search={}&from=100000", search)).body);
    // from = the count of isochrones then, at least what the page had.
    EXPECT_GE(beyond.find("from")->as_f64(), static_cast<double>(have));
    EXPECT_LT(beyond.find("from")->as_f64(), 100000);
    EXPECT_TRUE(beyond.find("isochrones")->as_array().empty());
    auto other = parse(world.get(fmt::format("/api/routing/watch?search={}&from=1", search + 7)).body);
    EXPECT_EQ(other.find("from")->as_f64(), 0);
    auto no_from = parse(world.get(fmt::format("/api/routing/watch?search={}", search)).body);
    EXPECT_EQ(no_from.find("from")->as_f64(), 0);
    // Names are compared byte for byte; a query that does not read is plain text.
    EXPECT_EQ(world.get("/api/routing/Watch").status, 404);
    auto bad = world.get("/api/routing/watch?search=x");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.header("content-type"), "text/plain; charset=utf-8");

    // Stop: the session stays until the request has answered, its route is held as stopped.
    EXPECT_EQ(http::testing::exchange(world.port(), "POST", "/api/routing/watch/stop").status, 204);
    EXPECT_EQ(http::testing::exchange(world.port(), "POST", "/api/routing/watch/stop").status, 204);
    auto done = answer.get();
    ASSERT_EQ(done.status, 200) << done.body;
    auto doc = parse(done.body);
    EXPECT_EQ(doc.find("status")->as_string(), "stopped");
    EXPECT_EQ(world.state().held.ids(), std::vector<std::string>{doc.find("id")->as_string()});
    auto ended = world.get("/api/routing/watch");
    EXPECT_EQ(ended.status, 404);
    EXPECT_EQ(error_of(ended), "no route under way by this name: it has ended, or not begun yet");
    EXPECT_EQ(http::testing::exchange(world.port(), "POST", "/api/routing/watch/stop").status, 404);
}

TEST(LiveRouting, AClientThatGoesAwayStopsTheSearch) {
    auto world = std::make_unique<RoutingWorld>(westerly(), kNow);
    int logged = 0;
    world->routing().route_log = {.enabled = [] { return true; }, .record = [&](std::string_view) { ++logged; }};
    http::testing::Connection c(world->port());
    ASSERT_TRUE(c.send(http::testing::request_text(world->port(), "POST", "/api/route",
                                                   {{"Content-Type", "application/json"}}, slow_body("leaving"))));
    wait_for_isochrones(*world, "leaving");
    c.close();

    // The name goes, and the search is stopped, not run to its end: nothing is held or logged (a
    // search that ended by itself would be). The limit only ends a hung test.
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    int status = 200;
    while (status == 200 && Clock::now() < give_up) {
        status = world->get("/api/routing/leaving").status;
        if (status == 200) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(status, 404);
    EXPECT_TRUE(world->state().held.ids().empty());
    // The server's stop waits for the search's thread.
    world.reset();
    EXPECT_EQ(logged, 0);
}

TEST(LiveRouting, TheLaterRequestTakesTheNameAndKeepsIt) {
    core::log::Capture trace;
    RoutingWorld world(westerly(), kNow);
    http::testing::Connection first(world.port());
    ASSERT_TRUE(first.send(http::testing::request_text(world.port(), "POST", "/api/route",
                                                       {{"Content-Type", "application/json"}}, slow_body("same"))));
    const double first_hours = wait_for_isochrones(world, "same").find("hours")->as_f64();
    auto second = std::async(std::launch::async, [&] { return post_patiently(world.port(), slow_body("same")); });
    // The second registers at once and replaces the first: the name shows a search that is younger.
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    bool replaced = false;
    while (!replaced && Clock::now() < give_up) {
        auto a = world.get("/api/routing/same");
        replaced = a.status == 200 && parse(a.body).find("hours")->as_f64() < first_hours;
        if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(replaced);
    // The first ends (its client leaves) and must not take the second's session with it. Its answer
    // is traced once its handler has let its session go; no other request ends meanwhile.
    const auto finished = [&] {
        size_t n = 0;
        for (const auto& e : trace.events_of("orvane_http::trace::on_response")) n += e.message == "finished processing request";
        return n;
    };
    const size_t before = finished();
    first.close();
    const auto until = Clock::now() + std::chrono::seconds(60);  // only ends a hung test
    while (finished() == before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(finished(), before + 1);
    EXPECT_EQ(world.get("/api/routing/same").status, 200);
    EXPECT_EQ(http::testing::exchange(world.port(), "POST", "/api/routing/same/stop").status, 204);
    auto done = second.get();
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(parse(done.body).find("status")->as_string(), "stopped");
    EXPECT_EQ(world.get("/api/routing/same").status, 404);
    EXPECT_EQ(world.state().held.ids().size(), 1u);
}

TEST(HeldQueries, BestAndNearOverHttp) {
    RoutingWorld world(westerly(), kNow);
    // Some 14 h downwind: the marks 6 and 12.
    auto a = world.post("/api/route", body({{"to", R"({"lat":45,"lon":-5.5})"}}));
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    auto route = parse(a.body);
    const std::string id = route.find("id")->as_string();
    const double hours = route.find("hours")->as_f64();
    ASSERT_GT(hours, 12) << a.body.substr(0, 300);
    ASSERT_LT(hours, 18) << a.body.substr(0, 300);

    auto best = world.get(fmt::format("/api/route/{}/best", id));
    ASSERT_EQ(best.status, 200) << best.body;
    auto marks = parse(best.body).find("marks")->as_array();
    ASSERT_EQ(marks.size(), 2u) << best.body;
    EXPECT_EQ(core::json::to_json(*marks[0].find("hours")), "6.0");
    EXPECT_EQ(marks[0].find("t")->as_string(), "2026-11-08T07:00:00Z");
    EXPECT_EQ(core::json::to_json(*marks[1].find("hours")), "12.0");
    const auto& nearest = *marks[0].find("nearest");
    const auto& path = nearest.find("path")->as_array();
    EXPECT_EQ(core::json::to_json(path.front()), "[-10.0,45.0]");
    EXPECT_EQ(path.size(), nearest.find("sails")->as_array().size() + 1);
    EXPECT_TRUE(marks[0].find("farthest")->is_object());

    auto near = world.get(fmt::format("/api/route/{}/near?t=2026-11-08T07:00:00.5Z&lat=45.1&lon=-7", id));
    ASSERT_EQ(near.status, 200) << near.body;
    auto n = parse(near.body);
    EXPECT_EQ(n.find("t")->as_string(), "2026-11-08T07:00:00Z");
    EXPECT_EQ(core::json::to_json(*n.find("hours")), "6.0");
    for (const char* key : {"lat", "lon", "heading", "twa", "tack", "sail", "speed", "twd", "tws", "stamina", "penalty",
                            "toGo", "left", "away", "path", "sails"})
        EXPECT_NE(n.find(key), nullptr) << key;

    auto missing = world.get(fmt::format("/api/route/{}/near?t=2026-11-08T07:00:01Z&lat=45&lon=-7", id));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(error_of(missing), "no isochrone of this route at 2026-11-08T07:00:01Z");
    auto now = world.get(fmt::format("/api/route/{}/near?t=now&lat=45&lon=-7", id));
    EXPECT_EQ(error_of(now), "no isochrone of this route at now");
    auto bad_time = world.get(fmt::format("/api/route/{}/near?t=soon&lat=45&lon=-7", id));
    EXPECT_EQ(bad_time.status, 400);
    EXPECT_EQ(error_of(bad_time), "bad time soon: use RFC 3339 like 2026-09-10T18:30:00Z");
    auto no_lat = world.get(fmt::format("/api/route/{}/near?t=now&lon=-7", id));
    EXPECT_EQ(no_lat.status, 400);
    EXPECT_EQ(no_lat.header("content-type"), "text/plain; charset=utf-8");
    for (const char* path :
         {"/api/route/0000000000000000/best", "/api/route/0000000000000000/near?t=now&lat=0&lon=0"}) {
        auto gone = world.get(path);
        EXPECT_EQ(gone.status, 404) << path;
        EXPECT_EQ(error_of(gone),
                  "this route is no longer held (zel-api restarted, or routed many times since): route again");
    }

    // A route shorter than 6 h has no marks.
    auto shorter = world.post("/api/route", body());
    ASSERT_EQ(shorter.status, 200);
    EXPECT_EQ(world.get(fmt::format("/api/route/{}/best", parse(shorter.body).find("id")->as_string())).body,
              R"({"marks":[]})");
}

// Any web page may route here: another site's routes, however many, leave the page's held, and
// neither finds the other's.
TEST(HeldQueries, AnotherSitesRoutesLeaveThePagesHeld) {
    RoutingWorld world(westerly(), kNow);
    const std::string own = fmt::format("http://127.0.0.1:{}", world.port());
    const std::pair<std::string, std::string> json{"Content-Type", "application/json"};
    const std::pair<std::string, std::string> other{"Origin", "https://other.example"};
    auto id_of = [](const http::testing::Answer& a) { return parse(a.body).find("id")->as_string(); };
    auto page = http::testing::exchange(world.port(), "POST", "/api/route", {json, {"Origin", own}}, body());
    ASSERT_EQ(page.status, 200) << page.body.substr(0, 300);
    std::string theirs;
    for (size_t i = 0; i <= HeldRoutes::kKept; ++i) {
        auto a = http::testing::exchange(world.port(), "POST", "/api/route", {json, other}, body());
        ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
        theirs = id_of(a);
    }
    auto best = [&](const std::string& id, std::vector<std::pair<std::string, std::string>> headers) {
        return http::testing::exchange(world.port(), "GET", fmt::format("/api/route/{}/best", id), headers).status;
    };
    // The page asks without an Origin (a same-origin GET) or with its own.
    EXPECT_EQ(best(id_of(page), {}), 200);
    EXPECT_EQ(best(id_of(page), {{"Origin", own}}), 200);
    EXPECT_EQ(best(id_of(page), {other}), 404);
    EXPECT_EQ(best(id_of(page), {{"Sec-Fetch-Site", "cross-site"}}), 404);
    EXPECT_EQ(best(theirs, {other}), 200);
    EXPECT_EQ(best(theirs, {}), 404);
    auto sail = http::testing::exchange(world.port(), "POST", "/api/sail", {json, other},
                                        fmt::format(R"({{"route":"{}"}})", id_of(page)));
    EXPECT_EQ(sail.status, 404) << sail.body;
}

TEST(RouteIds, ClockAndCounter) {
    // The first id of a process is the rotated clock alone; the counter sets two ids of one instant apart.
    EXPECT_EQ(route_id(1, 0), "0000000000020000");
    EXPECT_EQ(route_id(0x8000000000000000ULL, 0), "0000000000010000");
    EXPECT_NE(route_id(12345, 0), route_id(12345, 1));
    EXPECT_EQ(route_id(0, 1), "9e3779b97f4a7c15");
    EXPECT_NE(new_route_id(), new_route_id());
}

}  // namespace
}  // namespace orvane::api::routing
