// GET /api/wind, GET /api/runs and GET /api/frames over loopback HTTP on synthetic GFS runs held in
// the wind store: the readout in its two modes and its refusals, the game's active cycle, and the
// frames of the game's wind through a switch and its blend.

#include <gtest/gtest.h>

#include "tests/api/status/fixtures.h"

namespace orvane::api::status::testing {
namespace {

// Each test starts a StatusApi, puts synthetic runs in its store, sends requests and checks the
// JSON that comes back, mostly as text. The Weather fixture sets the clock, starts the server and
// then holds two runs, so its tests call start() before their first request. Those runs blow at 5
// and 10 m/s everywhere, so a speed in an answer tells which run it was read from, or that the two
// were mixed. The plain tests build a StatusApi of their own, to hold nothing, a run without
// pressure or a regional grid.
const Instant k06 = cycle_at(2025, 3, 1, 6);
const Instant k12 = cycle_at(2025, 3, 1, 12);

// `last` is included only when it is a multiple of `step`: every(3, 24) gives the nine leads 0, 3,
// ... 24. A `step` of 0 would never end.
std::vector<uint32_t> every(uint32_t step, uint32_t last) {
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= last; h += step) leads.push_back(h);
    return leads;
}

// A westerly of `ms` m/s everywhere.
SyntheticRun westerly(Instant cycle, double ms, std::vector<uint32_t> leads) {
    SyntheticRun s;
    s.cycle = cycle;
    s.leads = std::move(leads);
    // `ms` is captured by value because the function object outlives this call. With v at zero,
    // the wind has the same speed and direction at each point and lead, so interpolating in space
    // or time cannot change it.
    s.wind_ms = [ms](uint32_t, double, double) { return std::pair{ms, 0.0}; };
    return s;
}

// A missing key gives a reference to one static empty value, so lookups can be nested without a
// check at each level. A found member is a reference into `v`, which must outlive it; the tests
// keep the parsed answer in a local for that reason.
const core::json::Value& member(const core::json::Value& v, std::string_view key) {
    static const core::json::Value absent;
    const core::json::Value* m = v.find(key);
    return m ? *m : absent;
}

class Weather : public ::testing::Test {
protected:
    // 06Z (5 m/s) and 12Z (10 m/s), both to 24 h; the clock at 12Z + 1 day.
    void start(std::vector<uint32_t> leads06 = every(3, 24), std::vector<uint32_t> leads12 = every(3, 24)) {
        *api_.clock().now = cycle_at(2025, 3, 2, 12);
        api_.start();
        // The runs go in after the server has started, both in one call. The lead lists are
        // parameters so that a test can give the two runs different steps.
        api_.hold({make_run(westerly(k06, 5, std::move(leads06))), make_run(westerly(k12, 10, std::move(leads12)))});
    }

    // GoogleTest makes a new fixture object for each test, so runs held and clock settings do not
    // carry over from one to the next.
    StatusApi api_;
};

TEST_F(Weather, TheReadoutOfTheRunInUse) {
    start();
    // 19:00Z: the game sails the 12Z run from 18Z.
    auto v = api_.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T19:00:00Z");
    EXPECT_EQ(json_of(v, "lat"), "10.0");
    EXPECT_EQ(json_of(v, "time"), "\"2025-03-01T19:00:00Z\"");
    EXPECT_EQ(json_of(v, "model"), "\"gfs\"");
    EXPECT_EQ(json_of(v, "cycle"), "\"2025-03-01T12:00:00Z\"");
    // 19:00Z less 12:00Z is 7 h, between the stored leads 6 and 9: the time asked for need not be
    // a lead of the run.
    EXPECT_EQ(json_of(v, "leadHours"), "7.0");
    // Stored in hundredths of a knot: 10 m/s comes back within a thousandth.
    EXPECT_NEAR(member(v, "u").as_f64(), 10.0, 1e-3);
    EXPECT_EQ(json_of(v, "v"), "0.0");
    // The direction is the one the wind comes from: a positive u with no v blows towards the east,
    // hence 270 and not 90.
    EXPECT_EQ(json_of(v, "direction"), "270.0");
    EXPECT_EQ(json_of(v, "speedMs"), json_of(v, "vectorSpeedMs"));
    // Both sides are brought to float and compared exactly, so the division has to be done in
    // single precision here too; in double its last digits could differ.
    EXPECT_EQ(static_cast<float>(member(v, "speedKt").as_f64()),
              static_cast<float>(member(v, "speedMs").as_f64()) / 0.514444f);
    EXPECT_EQ(json_of(v, "mslHpa"), "1013.0");
    for (std::string_view key : {"cloudPct", "rainMmH", "tempC", "snow", "run", "blend"})
        EXPECT_EQ(json_of(v, key), "null") << key;
    // A named cycle is read though a newer one serves the time; an hour earlier the older run serves.
    auto named = api_.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T19:00:00Z&cycle=2025030106");
    EXPECT_EQ(json_of(named, "cycle"), "\"2025-03-01T06:00:00Z\"");
    EXPECT_NEAR(member(named, "u").as_f64(), 5.0, 1e-3);
    EXPECT_EQ(json_of(api_.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T17:00:00Z"), "cycle"),
              "\"2025-03-01T06:00:00Z\"");
}

TEST_F(Weather, TheGameBlendReadsTheOlderRunWhileItsShareIsAboveAHalf) {
    start();
    // The 12Z run switches in at 18Z and blends 06Z out until 21Z: at 18:45Z the newer share is 0.25.
    auto v = api_.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T18:45:00Z&wind=game");
    EXPECT_EQ(json_of(v, "cycle"), "\"2025-03-01T06:00:00Z\"");
    // 18:45Z is 45 minutes into a blend of 180, which gives the newer run 0.25 and leaves the
    // older 0.75. The older run is therefore the one named, and the lead counts from its cycle:
    // 18:45 less 06:00 is 12.75 h.
    EXPECT_EQ(json_of(v, "leadHours"), "12.75");
    EXPECT_EQ(json_of(v, "blend"), R"({"from":"2025-03-01T06:00:00Z","to":"2025-03-01T12:00:00Z","share":0.25})");
    // The wind is the game's blend of the two, in single precision from its knots.
    double speed = member(v, "speedMs").as_f64();
    // Strict bounds, as either run read alone would give about 5 or about 10.
    EXPECT_GT(speed, 5.0);
    EXPECT_LT(speed, 10.0);
    EXPECT_EQ(json_of(v, "speedMs"), json_of(v, "vectorSpeedMs"));
    EXPECT_EQ(static_cast<float>(member(v, "speedKt").as_f64()), static_cast<float>(speed) / 0.514444f);
    EXPECT_EQ(json_of(member(v, "run"), "wind"), "\"game\"");
    // The query gives no step, so 3 is the default of the game's wind.
    EXPECT_EQ(json_of(member(v, "run"), "step"), "3");
    // Past the blend only the new run serves.
    auto after = api_.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T22:00:00Z&wind=game");
    EXPECT_EQ(json_of(after, "cycle"), "\"2025-03-01T12:00:00Z\"");
    EXPECT_EQ(json_of(after, "blend"), "null");
}

TEST_F(Weather, TheReadoutsRefusals) {
    start();
    struct Case {
        std::string query;
        int status;
        std::string body_start;
    };
    // Only the start of a body is compared, so a list of models or a parser's detail may follow
    // freely. A cycle that cannot be parsed is a 400, while a well-formed one that is not held is
    // a 404. The raw strings with the delimiter j allow a body to hold a bracket followed by a
    // quote, as in "(0 h)", which would end a plain one.
    const std::vector<Case> cases = {
        {"lat=10", 400, "Failed to deserialize query string"},
        {"lat=10&lon=x", 400, "Failed to deserialize query string"},
        {"lat=10&lon=20&time=yesterday", 400, R"({"error":"bad time yesterday)"},
        {"lat=10&lon=20&model=gfs2", 400, R"j({"error":"unknown model gfs2 (gfs, )j"},
        {"lat=10&lon=20&cycle=2025", 400, R"({"error":"bad cycle \"2025\": expected YYYYMMDDHH or YYYY-MM-DDTHH"})"},
        {"lat=10&lon=20&wind=Game", 400, R"({"error":"bad wind Game: game or newest"})"},
        {"lat=10&lon=20&wind=game&step=2", 400, R"j({"error":"bad step 2: 3 (the game's steps) or 1)j"},
        {"lat=10&lon=20&cycle=2025030100", 404, R"({"error":"cycle 2025-03-01T00Z is not loaded"})"},
        {"lat=10&lon=20&time=2025-03-01T05:00:00Z&cycle=2025030106", 400,
         R"j({"error":"-1.000 h after the cycle is before the first lead (0 h)"})j"},
        {"lat=91&lon=20&time=2025-03-01T13:00:00Z", 400, R"({"error":")"},
    };
    for (const auto& c : cases) {
        // The query goes into the URL as written, without escaping, so a new case must hold only
        // characters that are valid there.
        auto a = api_.get("/api/wind?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query << ": " << a.body;
        EXPECT_TRUE(a.body.starts_with(c.body_start)) << c.query << ": " << a.body;
    }
}

TEST(WeatherReadout, NoRunHeldAndARunWithoutPressure) {
    StatusApi api;
    api.start();
    auto none = api.get("/api/wind?lat=10&lon=20");
    EXPECT_EQ(none.status, 503);
    EXPECT_EQ(none.body, R"({"error":"no run is loaded"})");
    SyntheticRun s = westerly(k12, 7, every(3, 12));
    s.msl_pa = nullptr;
    api.hold({make_run(s)});
    // 15:00Z is lead 3 and comes before this run's switch at 18Z, yet the run serves it, as no
    // older one is held.
    auto v = api.get_json("/api/wind?lat=10&lon=20&time=2025-03-01T15:00:00Z");
    EXPECT_EQ(json_of(v, "mslHpa"), "null");
    EXPECT_NEAR(member(v, "u").as_f64(), 7.0, 1e-2);
}

// The game's active cycle with runs of 00Z and 06Z held and the default delay of 6 h.
TEST(Runs, TheActiveCycleTable) {
    struct Case {
        Instant now;
        std::string game_cycle, loaded_cycle;
    };
    // The game's cycle is the clock less 6 h, taken down to a six-hourly cycle: 13:30 gives 07:30
    // and so 06Z, 11:59 gives 05:59 and so 00Z, and 05:00 gives 23:00 the day before and so 18Z.
    // That last run is not held, so the loaded cycle is 00Z, although its own switch comes only at
    // 06Z.
    const std::vector<Case> cases = {
        {Instant::from_ymd_hms(2025, 3, 1, 13, 30, 0), "2025-03-01T06:00:00Z", "2025-03-01T06:00:00Z"},
        {Instant::from_ymd_hms(2025, 3, 1, 11, 59, 0), "2025-03-01T00:00:00Z", "2025-03-01T00:00:00Z"},
        {Instant::from_ymd_hms(2025, 3, 1, 5, 0, 0), "2025-02-28T18:00:00Z", "2025-03-01T00:00:00Z"},
    };
    StatusApi api;
    api.start();
    SyntheticRun regional = westerly(cycle_at(2025, 3, 1, 6), 5, {0, 3});
    // Ten columns of one degree do not go round the globe, which is what makes `global` false for
    // this run below.
    regional.grid = {.ni = 10, .nj = 5, .la1 = 50, .lo1 = -10, .dj = 1, .di = 1};
    api.hold({make_run(westerly(cycle_at(2025, 3, 1, 0), 5, {0, 3})), make_run(regional)});
    for (const auto& c : cases) {
        *api.clock().now = c.now;
        // The clock is moved while the server runs, and the answer follows it at the next request.
        auto v = api.get_json("/api/runs");
        EXPECT_EQ(json_of(v, "gameActiveCycle"), "\"" + c.game_cycle + "\"") << core::format_rfc3339(c.now);
        EXPECT_EQ(json_of(v, "activeLoadedCycle"), "\"" + c.loaded_cycle + "\"") << core::format_rfc3339(c.now);
    }
    auto v = api.get_json("/api/runs");
    EXPECT_EQ(json_of(v, "model"), "\"gfs\"");
    EXPECT_EQ(json_of(v, "gameDelayHours"), "6.0");
    EXPECT_EQ(json_of(v, "gameBlendHours"), "3.0");
    EXPECT_EQ(json_of(v, "gameWind"), "null");
    // Hourly leads 0 to 120 are 121, and 123 to 384 by threes are 88, together 209.
    EXPECT_EQ(json_of(v, "expectedLeads"), "209") << "the default plan 0-120/1,123-384/3";
    const auto& loaded = member(v, "loaded").as_array();
    ASSERT_EQ(loaded.size(), 2u);
    // The whole object is compared as text, so the order of its members counts too. The 8208 bytes
    // are 36 x 19 = 684 points, times 2 leads, times 6 bytes for a point's u, v and pressure.
    EXPECT_EQ(core::json::to_json(loaded[0]),
              R"({"model":"gfs","cycle":"2025-03-01T00:00:00Z","switchTime":"2025-03-01T06:00:00Z","leads":[0,3],)"
              R"("grid":{"nx":36,"ny":19,"lat0":90.0,"lon0":0.0,"dlat":10.0,"dlon":10.0,"global":true},)"
              R"("hasMsl":true,"bytes":8208,"fields":{"clouds":0,"rain":0,"temp":0,"snow":0}})");
    EXPECT_EQ(json_of(member(loaded[1], "grid"), "global"), "false");
    EXPECT_FALSE(loaded[1].find("onDemand")) << "no on-demand fetcher";
    EXPECT_EQ(json_of(v, "available"), "[]");
    EXPECT_EQ(member(v, "models").as_array().size(), 6u);
}

TEST(Runs, NothingHeldOrCatalogued) {
    StatusApi api;
    *api.clock().now = Instant::from_ymd_hms(2025, 3, 1, 13, 30, 0);
    api.start();
    for (std::string model : {"", "ecmwf-ifs"}) {
        auto v = api.get_json("/api/runs?model=" + model);
        EXPECT_EQ(json_of(v, "loaded"), "[]") << model;
        EXPECT_EQ(json_of(v, "activeLoadedCycle"), "null") << model;
        // The game's cycle comes from the clock alone, so it is given even with nothing held:
        // 13:30 less 6 h falls in 06Z.
        EXPECT_EQ(json_of(v, "gameActiveCycle"), "\"2025-03-01T06:00:00Z\"") << model;
        EXPECT_EQ(json_of(v, "available"), "[]") << model;
    }
    auto bad = api.get("/api/runs?model=nam");
    EXPECT_EQ(bad.status, 400);
    EXPECT_TRUE(bad.body.starts_with(R"({"error":"unknown model nam)")) << bad.body;
}

// Gives the whole array as text, so a comparison catches a frame too many, one missing or one out
// of order.
std::string frames_of(const StatusApi& api, const std::string& query) {
    return json_of(api.get_json("/api/frames?" + query), "frames");
}

// A frame outside a blend has no "blend" key at all, rather than a null one. The doubled braces
// are fmt's escape for single ones.
std::string frame(std::string_view valid, std::string_view cycle, int lead) {
    return fmt::format(R"({{"valid":"{}","cycle":"{}","lead":{}}})", valid, cycle, lead);
}
// `prev_lead` counts from the older cycle to the same valid time: 18Z is lead 6 of 12Z and lead 12
// of 06Z. The weight is the older run's, falling from 1 to 0, whereas the share in the readout is
// the newer run's. It is passed as text to keep the form "1.0".
std::string frame(std::string_view valid, std::string_view cycle, int lead, std::string_view prev, int prev_lead,
                  std::string_view weight) {
    return fmt::format(R"({{"valid":"{}","cycle":"{}","lead":{},"blend":{{"cycle":"{}","lead":{},"weight":{}}}}})",
                       valid, cycle, lead, prev, prev_lead, weight);
}

TEST_F(Weather, FramesThroughASwitchAndItsBlend) {
    start();
    const std::string c06 = "2025-03-01T06:00:00Z", c12 = "2025-03-01T12:00:00Z";
    // Three-hour frames: 06Z serves until 12Z switches in at 18Z; its blend weight is 1 there and has
    // fallen to 0 by 21Z.
    EXPECT_EQ(frames_of(api_, "from=2025-03-01T12:00:00Z&to=2025-03-01T22:10:00Z"),
              "[" + frame("2025-03-01T12:00:00Z", c06, 6) + "," + frame("2025-03-01T15:00:00Z", c06, 9) + "," +
                  frame("2025-03-01T18:00:00Z", c12, 6, c06, 12, "1.0") + "," + frame("2025-03-01T21:00:00Z", c12, 9) +
                  "]");
    auto v = api_.get_json("/api/frames?from=2025-03-01T12:00:00Z&to=2025-03-01T13:00:00Z");
    EXPECT_EQ(json_of(v, "model"), "\"gfs\"");
    EXPECT_EQ(json_of(member(v, "run"), "wind"), "\"game\"");
}

TEST_F(Weather, HourlyFramesDropAnHourWhoseBlendedRunLacksTheLead) {
    // The new run is hourly, the one it blends from three-hourly.
    start(every(3, 24), every(1, 24));
    const std::string c06 = "2025-03-01T06:00:00Z", c12 = "2025-03-01T12:00:00Z";
    // At 21Z the weight has reached 0, so the frame needs the 12Z run alone and carries no blend.
    EXPECT_EQ(frames_of(api_, "from=2025-03-01T17:00:00Z&to=2025-03-01T21:00:00Z&step=1"),
              "[" + frame("2025-03-01T18:00:00Z", c12, 6, c06, 12, "1.0") + "," + frame("2025-03-01T21:00:00Z", c12, 9) +
                  "]")
        << "17Z: the 06Z run serving lacks lead 11; 19Z and 20Z: the 06Z run blended in lacks 13 and 14";
    // `to` one second after `from` walks two hours; `to` equal to `from` one.
    EXPECT_EQ(frames_of(api_, "from=2025-03-01T22:00:00Z&to=2025-03-01T22:00:01Z&step=1"),
              "[" + frame("2025-03-01T22:00:00Z", c12, 10) + "," + frame("2025-03-01T23:00:00Z", c12, 11) + "]");
    EXPECT_EQ(frames_of(api_, "from=2025-03-01T22:00:00Z&to=2025-03-01T22:00:00Z&step=1"),
              "[" + frame("2025-03-01T22:00:00Z", c12, 10) + "]");
}

TEST_F(Weather, TheFramesChecksInTheirOrder) {
    start();
    struct Case {
        std::string query;
        int status;
        std::string body;
    };
    // The third query is wrong twice, in its range and in its step, and the range is what gets
    // reported; the fourth shows the same step refused once the range is good. The second is one
    // second over the 20 days.
    const std::vector<Case> cases = {
        {"from=2025-03-01T12:00:00Z&to=2025-03-01T11:59:59Z", 400, R"({"error":"to is before from"})"},
        {"from=2025-03-01T12:00:00Z&to=2025-03-21T12:00:01Z", 400,
         R"({"error":"from and to are more than 20 days apart"})"},
        {"from=2025-03-01T12:00:00Z&to=2025-03-01T11:00:00Z&step=2", 400, R"({"error":"to is before from"})"},
        {"from=2025-03-01T12:00:00Z&step=2", 400,
         R"j({"error":"bad step 2: 3 (the game's steps) or 1 (every step a run has)"})j"},
        {"from=soon", 400, ""},
    };
    for (const auto& c : cases) {
        auto a = api_.get("/api/frames?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query << ": " << a.body;
        // An empty expected body means that only the status is checked.
        if (!c.body.empty()) {
            EXPECT_EQ(a.body, c.body) << c.query;
        }
    }
    // Exactly 20 days is accepted, and so is a missing `to` (16 days).
    EXPECT_EQ(api_.get("/api/frames?from=2025-03-01T12:00:00Z&to=2025-03-21T12:00:00Z").status, 200);
    // The held runs end at 12Z on 2 March, so a range that goes far past their last lead is still
    // answered with 200.
    EXPECT_EQ(api_.get("/api/frames?from=2025-03-01T12:00:00Z").status, 200);
}

}  // namespace
}  // namespace orvane::api::status::testing
