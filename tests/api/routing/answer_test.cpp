/*
 * Checks the JSON that write_route_json makes of a finished route, and the helpers thin_line and
 * manoeuvre_kinds. base_result builds one small route by hand and the RouteAnswer fixture holds
 * the facts that go with it. A test changes a field of either, then compares the whole text
 * through answer, or one part of it through member or a parsed document. Where text is compared,
 * the order of members, the number of decimals and the rounding are all part of the check, so a
 * change of format shows up here.
 */
#include "api/routing/answer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "boat/options.h"
#include "core/json/value.h"
#include "fixtures.h"

namespace orvane::api::routing {
namespace {

using api::testing::uniform_run;

const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 11, 8, 0);
// Six hours into the run of kCycle, so the two-hour route ends well before the run's last lead of
// 12 hours. It is a double because points and fronts carry fractions of a second.
const double T = static_cast<double>(core::Instant::from_ymd_hms(2026, 11, 8, 6).unix_seconds());

// The tack in the answer follows side (0 is port, 1 is starboard), not the sign of twa: the points
// of base_result all have a negative twa, yet Golden expects port for the first and starboard for
// the others.
route::RoutePoint point(double t, double lat, route::Steer steer, uint8_t side, uint8_t sail) {
    route::RoutePoint p;
    p.t = t;
    p.lat = lat;
    p.lon = -10.5;
    p.heading = 250;
    p.twa = -100;
    p.speed = 12;
    p.twd = 10;
    p.tws = 15;
    p.stamina = 100;
    p.steer = steer;
    p.side = side;
    p.sail = sail;
    return p;
}

// Within each front of base_result the sectors are consecutive numbers, and each such run of two
// or more points comes out as a single line.
route::FrontPoint front_point(double lat, double lon, uint16_t sector) {
    route::FrontPoint p;
    p.lat = lat;
    p.lon = lon;
    p.sector = sector;
    return p;
}

// Three points an hour apart on one meridian; fronts at 06:00, 06:30, 07:00:00.4 and 08:00:01.
route::RouteResult base_result() {
    route::RouteResult r;
    route::RoutePoint p0 = point(T, 45.1, route::Steer::Twa, 0, 1);
    // These values have more decimals than the answer writes, so Golden fixes the rounding of each
    // field: 250.03125 becomes 250.0, -100.0625 becomes -100.1, 12.375 becomes 12.38, 10.0625
    // becomes 10.1 and 15.5625 becomes 15.56.
    p0.heading = 250.03125;
    p0.twa = -100.0625;
    p0.speed = 12.375;
    p0.twd = 10.0625;
    p0.tws = 15.5625;
    // The quarter second makes the answer write milliseconds, 07:00:00.250Z, while times on a
    // whole second are written without a fraction.
    route::RoutePoint p1 = point(T + 3600.25, 45.2, route::Steer::Heading, 1, 2);
    p1.manoeuvres = route::kTack | route::kSailChange;
    // charged and penalty differ, so the summary's penaltySeconds of 300.0 can only come from
    // charged. The point's own penalty is rounded to a whole number: 250.5 becomes 251.0.
    p1.charged = 300;
    p1.penalty = 250.5;
    p1.stamina = 90.0625;
    route::RoutePoint p2 = point(T + 7200, 45.3, route::Steer::Heading, 1, 2);
    // An exact tie that must round up to 91.3. It appears twice, in the point and as staminaEnd,
    // which is taken from the last point.
    p2.stamina = 91.25;
    r.points = {p0, p1, p2};
    // By default only fronts on a full hour are written: 0.4 s past the hour still counts, 1 s
    // past does not, and neither does 06:30. In the third front the middle point is 0.01° from the
    // first and is thinned out, so its line has two points. The one point of the first front makes
    // no line, so its lines are empty.
    r.fronts = {
        {{front_point(45.1, -10.5, 0)}, T},
        {{front_point(45.1, -10.5, 1), front_point(45.1, -10.7, 2)}, T + 1800},
        {{front_point(45.0, -10.5, 10), front_point(45.0, -10.51, 11), front_point(45.0, -10.6, 12)}, T + 3600.4},
        {{front_point(45.3, -10.4, 3), front_point(45.3, -10.6, 4)}, T + 7201},
    };
    r.start = T;
    r.end = T + 7200;
    r.to_go = 0;
    r.steps = 3;
    r.candidates = 100;
    r.nodes = 6;
    r.millis = 12.34;
    r.end_reason = route::EndReason::Arrived;
    return r;
}

class RouteAnswer : public ::testing::Test {
protected:
    RouteAnswer() : wind(WindChoice::from_run(uniform_run(kCycle, 90, 10))) {
        facts.id = "0123456789abcdef";
        facts.to_lat = 45.3;
        facts.to_lon = -10.5;
        facts.game_rules = "vr-v2";
        facts.radius = 0.1;
        facts.dest_radius = 0.1;
        facts.substep = 60;
        facts.boat = route::testing::imoca();
        // facts keeps only a pointer to the choice of wind. wind is declared before facts, so it
        // is destroyed after it.
        facts.wind = &wind;
        facts.options = boat::kAutosail;
    }

    std::string answer(const route::RouteResult& r) {
        std::string out;
        write_route_json(out, r, facts, nullptr, nullptr);
        return out;
    }
    // One top-level member of the answer, written compactly again.
    std::string member(const route::RouteResult& r, std::string_view key) {
        auto doc = core::json::parse_document(answer(r));
        EXPECT_TRUE(doc);
        const core::json::Value* v = doc->find(key);
        // The word absent is not valid JSON, so a member that is missing cannot be confused with
        // one that is null or an empty string.
        return v ? core::json::to_json(*v) : "absent";
    }

    WindChoice wind;
    RouteFacts facts;
};

TEST_F(RouteAnswer, Golden) {
    // Braces are doubled because the text is a format string; the single {} takes the boat's id.
    // The distance of 12.0 is 0.2° of latitude, from 45.1 to 45.3, at 60 nautical miles a degree.
    const std::string expected = fmt::format(
        R"({{"id":"0123456789abcdef","status":"arrived","start":"2026-11-08T06:00:00Z","end":"2026-11-08T08:00:00Z",)"
        R"("hours":2.0,"toGo":0.0,"from":{{"lat":45.1,"lon":-10.5}},"to":{{"lat":45.3,"lon":-10.5}},"radius":0.1,)"
        R"("destRadius":0.1,"race":null,"via":[],"noStamina":false,"substep":60.0,"destOnLand":false,"boat":"{}",)"
        R"("options":"a","gameRules":"vr-v2","land":null,)"
        R"("run":{{"model":"gfs","cycle":"2026-11-08T00:00:00Z","lastLead":12,"end":"2026-11-08T12:00:00Z","wind":"newest"}},)"
        R"("summary":{{"distance":12.0,"orders":2,"tacks":1,"gybes":0,"sailChanges":1,"penaltySeconds":300.0,"staminaEnd":91.3}},)"
        R"("points":[)"
        R"({{"t":"2026-11-08T06:00:00Z","lat":45.1,"lon":-10.5,"heading":250.0,"twa":-100.1,"steer":"twa","tack":"port",)"
        R"("sail":1,"speed":12.38,"foils":0.0,"twd":10.1,"tws":15.56,"maneuvers":[],"charged":0.0,"penalty":0.0,"stamina":100.0}},)"
        R"({{"t":"2026-11-08T07:00:00.250Z","lat":45.2,"lon":-10.5,"heading":250.0,"twa":-100.0,"steer":"heading",)"
        R"("tack":"starboard","sail":2,"speed":12.0,"foils":0.0,"twd":10.0,"tws":15.0,"maneuvers":["tack","sailChange"],)"
        R"("charged":300.0,"penalty":251.0,"stamina":90.1}},)"
        R"({{"t":"2026-11-08T08:00:00Z","lat":45.3,"lon":-10.5,"heading":250.0,"twa":-100.0,"steer":"heading",)"
        R"("tack":"starboard","sail":2,"speed":12.0,"foils":0.0,"twd":10.0,"tws":15.0,"maneuvers":[],"charged":0.0,)"
        R"("penalty":0.0,"stamina":91.3}}],)"
        R"("isochrones":[{{"t":"2026-11-08T06:00:00Z","hours":0.0,"lines":[]}},)"
        R"({{"t":"2026-11-08T07:00:00.400Z","hours":1.0,"lines":[[[-10.5,45.0],[-10.6,45.0]]]}}],)"
        R"("stats":{{"steps":3,"candidates":100,"nodes":6,"millis":12.3}}}})",
        facts.boat->boat_id);
    EXPECT_EQ(answer(base_result()), expected);
}

TEST_F(RouteAnswer, OnePointAndStopped) {
    route::RouteResult r = base_result();
    r.points.resize(1);
    // A manoeuvre on the only point is still counted as a gybe, although a route of one point has
    // no leg and reports no distance and no orders.
    r.points[0].manoeuvres = route::kGybe;
    // hours is the time from start to end, so ending at T gives 0.0 whatever steps and nodes say.
    r.end = T;
    r.end_reason = route::EndReason::Stopped;
    r.to_go = 123.45;
    EXPECT_EQ(member(r, "status"), R"("stopped")");
    EXPECT_EQ(member(r, "summary"), R"({"distance":0.0,"orders":0,"tacks":0,"gybes":1,"sailChanges":0,)"
                                    R"("penaltySeconds":0.0,"staminaEnd":100.0})");
    EXPECT_EQ(member(r, "from"), R"({"lat":45.1,"lon":-10.5})");
    EXPECT_EQ(member(r, "hours"), "0.0");
    EXPECT_EQ(member(r, "toGo"), "123.5");
}

TEST_F(RouteAnswer, IsochroneModes) {
    facts.isochrones = IsochroneMode::None;
    // The member stays in the answer as an empty array; it is not left out.
    EXPECT_EQ(member(base_result(), "isochrones"), "[]");
    facts.isochrones = IsochroneMode::All;
    // Every front is written here, also the two that the default mode drops. hours is rounded to
    // one decimal, so the front at T + 7201, 2.0003 hours after the start, reads 2.0. Positions
    // are longitude first, then latitude.
    EXPECT_EQ(member(base_result(), "isochrones"),
              R"([{"t":"2026-11-08T06:00:00Z","hours":0.0,"lines":[]},)"
              R"({"t":"2026-11-08T06:30:00Z","hours":0.5,"lines":[[[-10.5,45.1],[-10.7,45.1]]]},)"
              R"({"t":"2026-11-08T07:00:00.400Z","hours":1.0,"lines":[[[-10.5,45.0],[-10.6,45.0]]]},)"
              R"({"t":"2026-11-08T08:00:01Z","hours":2.0,"lines":[[[-10.4,45.3],[-10.6,45.3]]]}])");
}

TEST_F(RouteAnswer, OptionsAndFoils) {
    // The letters come out in the fixed order of the full list below, f before a.
    facts.options = boat::kFoil | boat::kAutosail;
    route::RouteResult r = base_result();
    r.points[0].twa = 120;
    r.points[0].tws = 25;  // inside the foils' full range
    // The boat has the foil option, yet at this angle in 15 knots the foils must give nothing: the
    // share depends on the angle and the wind as well as on the option.
    r.points[1].twa = -50;
    auto doc = core::json::parse_document(answer(r));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("options")->as_string(), "fa");
    const auto& points = doc->find("points")->as_array();
    EXPECT_EQ(points[0].find("foils")->as_f64(), 1.0);
    EXPECT_EQ(points[1].find("foils")->as_f64(), 0.0);
    facts.options = boat::kAllOptions;
    EXPECT_EQ(member(r, "options"), R"("lhrfpwmjca")");
    facts.options = 0;
    EXPECT_EQ(member(r, "options"), R"("")");
}

TEST_F(RouteAnswer, Via) {
    route::RouteResult r = base_result();
    // A pass is the index of a point and its time, which become point and t of a mark in the
    // answer.
    r.passes = {{1, T + 3600.25}};
    // The two lists run in parallel: marks[i] describes the position mark_positions[i], so they
    // need the same length and order.
    facts.mark_positions = {{45.2, -10.5}, {46, -11}, {45.25, -10.5}, {47, -12}};
    facts.marks = {MarkFacts{}, MarkFacts{.gate = MarkFacts::GateName{3, "Ile de Sein"}, .passed = true}, MarkFacts{},
                   MarkFacts{.beyond = true}};
    // The passed gate takes no arrival: the first plain mark takes it, the next finds none left.
    EXPECT_EQ(member(r, "via"),
              R"([{"lat":45.2,"lon":-10.5,"t":"2026-11-08T07:00:00.250Z","point":1},)"
              R"({"lat":46.0,"lon":-11.0,"t":null,"point":null,"gate":3,"name":"Ile de Sein","passed":true},)"
              R"({"lat":45.25,"lon":-10.5,"t":null,"point":null},)"
              R"({"lat":47.0,"lon":-12.0,"t":null,"point":null,"beyond":true}])");
}

TEST_F(RouteAnswer, Night) {
    const route::RouteResult r = base_result();
    // Without night facts the member is left out altogether, unlike race and land, which are
    // written as null.
    EXPECT_EQ(member(r, "night"), "absent");

    // The window runs from 06:30 to 07:30 and holds only the second point, at 07:00:00.25. Its
    // order and its sail change are the ones counted inside. No limit on orders is written as
    // null.
    facts.night = NightFacts{{{T + 1800, T + 5400}}, std::nullopt};
    EXPECT_EQ(member(r, "night"), R"({"windows":[{"from":"2026-11-08T06:30:00Z","to":"2026-11-08T07:30:00Z"}],)"
                                  R"("orders":null,"ordersInside":1,"sailChangesInside":1})");

    facts.night->orders = 3;
    struct Case {
        const char* what;
        route::EndReason route, without;
        double without_end, route_to_go, without_to_go;
        const char* cost;
    };
    // The cost takes one of three forms. When both routes arrive it is the difference of the ends:
    // T + 7200 less T + 6600 is 600 s, or 10.0 minutes. When only the other route arrives there is
    // no time to compare, so two flags say so. When neither arrives it is the difference of the
    // distances left: 20.25 less 12.1 is 8.15, written as 8.2.
    const std::vector<Case> cases{
        {"both arrive", route::EndReason::Arrived, route::EndReason::Arrived, T + 6600, 0, 0, R"({"minutes":10.0})"},
        {"only by hand", route::EndReason::LengthReached, route::EndReason::Arrived, T + 6600, 20, 0,
         R"({"arrives":false,"arrivesByHand":true})"},
        {"neither", route::EndReason::LengthReached, route::EndReason::WindEnded, T + 7200, 20.25, 12.1,
         R"({"toGo":8.2})"},
    };
    for (const Case& c : cases) {
        route::RouteResult main = r;
        main.end_reason = c.route;
        main.to_go = c.route_to_go;
        route::RouteResult other = r;
        other.end_reason = c.without;
        other.end = c.without_end;
        other.to_go = c.without_to_go;
        // facts borrows the other route, which lives for one pass of the loop, so the answer has
        // to be written within the same pass.
        facts.without = &other;
        auto doc = core::json::parse_document(answer(main));
        ASSERT_TRUE(doc) << c.what;
        const core::json::Value& night = *doc->find("night");
        EXPECT_EQ(night.find("orders")->as_f64(), 3) << c.what;
        EXPECT_EQ(core::json::to_json(*night.find("cost")), c.cost) << c.what;
        // Here hours has three decimals where needed: 6600 s is 1.833 hours, while 7200 s is still
        // 2.0.
        EXPECT_EQ(core::json::to_json(*night.find("without")),
                  fmt::format(R"({{"status":"{}","end":"{}","hours":{},"toGo":{}}})", route::end_reason_name(c.without),
                              core::format_rfc3339_unix(c.without_end), c.without_end == T + 6600 ? "1.833" : "2.0",
                              c.without_to_go == 0 ? "0.0" : "12.1"))
            << c.what;
    }
}

TEST_F(RouteAnswer, TheLogRecordLeavesOutTheIsochrones) {
    std::string text;
    // The span gives the offsets of the isochrones within text, so it is only valid for this very
    // text and must be used before text changes.
    const IsochronesSpan span = write_route_json(text, base_result(), facts, nullptr, nullptr);
    const std::string record = route_log_record(text, span);
    // Parsing the record shows that the cut leaves valid JSON, with no comma too many or too few
    // between points and stats.
    auto doc = core::json::parse_document(record);
    ASSERT_TRUE(doc) << record;
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc->as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id",      "status",     "start", "end", "hours",     "toGo",    "from",       "to",
                        "radius",  "destRadius", "race",  "via", "noStamina", "substep", "destOnLand", "boat",
                        "options", "gameRules",  "land",  "run", "summary",   "points",  "stats"}));
    // The record is the answer less exactly the bytes of the span; nothing is added or written
    // again.
    EXPECT_EQ(record.size(), text.size() - (span.end - span.begin));
}

TEST(ThinLine, KeepsTheEndsAndPointsAtTheThreshold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using L = route::Polyline;
    struct Case {
        const char* what;
        L in, out;
    };
    // The threshold applies to each axis alone: the point (0.019, 0.019) is dropped although it
    // lies about 0.027 from the first in a straight line. A difference of exactly 0.02 is kept.
    // The distance is taken from the last kept point: 0.03 stays because it is 0.03 from 0, though
    // only 0.015 from its dropped neighbour. The last point stays however near it is. A NaN on one
    // axis does not hide a large difference on the other, while NaN on both counts as no
    // difference.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"one point", {{1, 2}}, {{1, 2}}},
        {"the middle within the threshold", {{0, 0}, {0.019, 0.019}, {0.03, 0.03}}, {{0, 0}, {0.03, 0.03}}},
        {"exactly the threshold", {{0, 0}, {0.02, 0}, {0.021, 0}}, {{0, 0}, {0.02, 0}, {0.021, 0}}},
        {"measured from the last kept", {{0, 0}, {0.015, 0}, {0.03, 0}, {0.031, 0}}, {{0, 0}, {0.03, 0}, {0.031, 0}}},
        {"a difference that is no number", {{0, 0}, {nan, 0.5}, {1, 1}}, {{0, 0}, {nan, 0.5}, {1, 1}}},
        {"both no number", {{0, 0}, {nan, nan}, {1, 1}}, {{0, 0}, {1, 1}}},
    };
    for (const Case& c : cases) {
        const L got = thin_line(c.in, 0.02);
        ASSERT_EQ(got.size(), c.out.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            // NaN is not equal to itself, so a kept NaN has to be matched with isnan. No expected
            // point has NaN as its second value, so a plain comparison is enough there.
            EXPECT_TRUE(got[i].first == c.out[i].first || (std::isnan(got[i].first) && std::isnan(c.out[i].first)))
                << c.what;
            EXPECT_EQ(got[i].second, c.out[i].second) << c.what;
        }
    }
}

TEST(ManoeuvreKinds, InBitOrder) {
    EXPECT_EQ(manoeuvre_kinds(0), (std::vector<std::string_view>{}));
    EXPECT_EQ(manoeuvre_kinds(7), (std::vector<std::string_view>{"tack", "gybe", "sailChange"}));
    // The names follow the order of the bits and not the order in which the flags are combined.
    EXPECT_EQ(manoeuvre_kinds(route::kSailChange | route::kTack),
              (std::vector<std::string_view>{"tack", "sailChange"}));
}

}  // namespace
}  // namespace orvane::api::routing
