// GET /api/races and the kept zones, driven with requests: the races' states and sources of zones, the
// list's status, and the rules of a zones post (its type and size, its race, once a day).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/races/handlers.h"
#include "core/json/value.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/api/races/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::races {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using api::testing::ManualClock;
using api::testing::reply;
using api::testing::TempDir;
using core::Instant;
using testing::Entry;
using testing::kNow;
using testing::race_list;
using testing::zones_body;

class RacesEndpoints : public ::testing::Test {
protected:

    void SetUp() override {
        Entry running = Entry("779_1");
        Entry listed = Entry("780_1").zones(testing::zone_list(10));
        Entry upcoming = Entry("781_1");
        upcoming.leg.start = kNow.plus_seconds(3600);
        Entry finished = Entry("782_1");
        finished.leg.end = kNow;
        Entry no_boat = Entry("783_1").polar_id(R"("16")");  // the leg's polar id wins, and no boat has it
        no_boat.leg.polar_id = 99;
        Entry bad = Entry("784_1").data(R"(7)");
        testing::write_file(list(), race_list({running, listed, upcoming, finished, no_boat, bad}));
        store_ = std::make_unique<RaceStore>(list().string(), dir_.path(), std::nullopt, clock_.clock());
    }
    fs::path list() const { return dir_.path() / "list.json"; }
    json::Value races() {
        auto r = reply(get_races(*store_, *boats_));
        EXPECT_EQ(r.status, 200);
        auto doc = json::parse_document(r.body);
        EXPECT_TRUE(doc) << r.body;
        return doc ? *doc : json::Value();
    }
    const json::Value* race(const json::Value& all, std::string_view id) {
        for (const auto& r : all.find("races")->as_array())
            if (r.find("id")->as_string() == id) return &r;
        return nullptr;
    }
    api::testing::Reply post(std::string id, std::string body, std::string type = "application/json",
                             bool local = true) {
        http::Request r = api::testing::request(http::Method::Post, "/api/races/" + id + "/zones", std::move(body),
                                                local, std::move(type));
        r.params.emplace_back("id", id);
        return reply(post_race_zones(*store_, *boats_, r));
    }

    const boat::Boats* boats_ = &api::testing::shipped_boats();
    TempDir dir_;
    ManualClock clock_{kNow};
    std::unique_ptr<RaceStore> store_;
};

TEST_F(RacesEndpoints, TheListAndEachRace) {
    json::Value all = races();
    EXPECT_EQ(all.find("now")->as_string(), "2025-06-01T12:00:00Z");
    const json::Value& l = *all.find("list");
    EXPECT_EQ(l.find("source")->as_string(), "list.json") << "named inside the data folder, not where that lies";
    EXPECT_TRUE(l.find("saved")->is_string());
    EXPECT_TRUE(l.find("fetched")->is_null());
    EXPECT_TRUE(l.find("error")->is_null());
    ASSERT_EQ(l.find("leftOut")->as_array().size(), 1u);
    EXPECT_EQ(l.find("leftOut")->as_array()[0].as_string(), "784_1: the leg has no start");

    const json::Value* r = race(all, "779_1");
    ASSERT_TRUE(r);
    std::vector<std::string> keys;
    for (const auto& [k, v] : r->as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "boats", "missing", "polarId", "start", "finish",
                                              "waypoints", "gates", "zones", "course", "zonesFrom", "zonesUpdated",
                                              "end", "state", "courseNm", "windGrid"}));
    EXPECT_EQ(json::to_json(*r->find("boats")), R"(["imoca"])");
    EXPECT_EQ(json::to_json(*r->find("missing")), "[]");
    EXPECT_EQ(json::to_json(*r->find("start")), R"({"lat":47.5,"lon":-3.0,"time":"2025-05-20T12:00:00Z"})");
    EXPECT_EQ(json::to_json(*r->find("finish")), R"({"lat":17.0,"lon":-61.0,"radiusNm":2.0})");
    EXPECT_EQ(json::to_json(*r->find("gates")),
              R"([{"group":1,"name":null,"from":{"lat":40.0,"lon":-10.0},"to":{"lat":40.0,"lon":-11.0},"side":"any",)"
              R"("display":null,"enforced":true,"rhumb":false},{"group":2,"name":null,"from":{"lat":30.0,"lon":-20.0},)"
              R"("to":{"lat":30.0,"lon":-21.0},"side":"any","display":null,"enforced":true,"rhumb":false}])");
    EXPECT_EQ(r->find("state")->as_string(), "running");
    EXPECT_TRUE(r->find("zonesFrom")->is_null());
    EXPECT_EQ(r->find("end")->as_string(), "2025-06-20T12:00:00Z");
    double nm = boat::Race::length_nm(*store_->find_race(*boats_, "779_1"));
    EXPECT_EQ(r->find("courseNm")->as_f64(), std::round(nm * 10) / 10);

    EXPECT_EQ(race(all, "781_1")->find("state")->as_string(), "upcoming");
    EXPECT_EQ(race(all, "782_1")->find("state")->as_string(), "finished");  // ends right now
    EXPECT_EQ(race(all, "780_1")->find("zonesFrom")->as_string(), "list");
    EXPECT_EQ(json::to_json(*race(all, "783_1")->find("boats")), "[]");
    EXPECT_EQ(json::to_json(*race(all, "783_1")->find("missing")), R"(["the boat of polar id 99"])");
    EXPECT_EQ(race(all, "783_1")->find("polarId")->as_number().u, 99u);
}

// Any site may read the races' answer: it names no folder of the user's and no user or password of
// the file host.
TEST_F(RacesEndpoints, TheListsSourceNamesNoFolderAndNoPassword) {
    TempDir elsewhere;
    struct Case {
        std::string source;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {(dir_.path() / "races" / "list.json").string(), "races/list.json"},
        {(dir_.path() / "races" / ".." / "list.json").string(), "list.json"},
        {(elsewhere.path() / "mine.json").string(), "mine.json"},
        {"https://orvane:s3cret@files.example/races/list.json", "https://***@files.example/races/list.json"},
        {"https://files.example/races/list.json", "https://files.example/races/list.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        store_ = std::make_unique<RaceStore>(c.source, dir_.path(), std::nullopt, clock_.clock());
        EXPECT_EQ(races().find("list")->find("source")->as_string(), c.shown);
    }

    // A list that cannot be read: its error names it inside the data folder too (the log has it whole).
    fs::create_directories(dir_.path() / "races" / "list.json");
    store_ = std::make_unique<RaceStore>((dir_.path() / "races" / "list.json").string(), dir_.path(), std::nullopt,
                                         clock_.clock());
    core::log::Capture capture;
    json::Value all = races();
    const json::Value* error = all.find("list")->find("error");
    ASSERT_TRUE(error && error->is_string()) << json::to_json(all);
    EXPECT_EQ(error->as_string(), "reading races/list.json: Is a directory (os error 21)");
    ASSERT_EQ(capture.events_of(kRacesTarget).size(), 1u);
    EXPECT_NE(capture.events_of(kRacesTarget)[0].message.find((dir_.path() / "races" / "list.json").string()),
              std::string::npos);
}

TEST_F(RacesEndpoints, MissingBoats) {
    boat::Race r;
    r.polar_id.reset();
    EXPECT_TRUE(missing_boats(r, *boats_).empty());
    std::string out;
    json::Writer w(out);
    write_race(w, r, *store_, *boats_, kNow);
    EXPECT_NE(out.find(R"("missing":["the boat of polar id 0"])"), std::string::npos);
    r.polar_id = 12;
    out.clear();
    json::Writer w2(out);
    write_race(w2, r, *store_, *boats_, kNow);
    EXPECT_NE(out.find(R"("missing":["the boat of polar id 12"])"), std::string::npos);
    r.boats = {"imoca", "ghost", "class40", "phantom"};
    EXPECT_EQ(missing_boats(r, *boats_), (std::vector<std::string>{"ghost", "phantom"}));
}

TEST_F(RacesEndpoints, ZonesPostRulesInOrder) {
    const std::string body = zones_body(testing::zone_list(45));
    EXPECT_EQ(post("779_1", body, "application/json", false).status, 403);
    for (const char* type : {"text/plain", "", "application/jsonx", "application/json\x01"}) {
        auto r = post("779_1", body, type);
        EXPECT_EQ(r.status, 400) << type;
        EXPECT_EQ(r.body, R"({"error":"the body is a leg's zones as application/json"})") << type;
    }
    EXPECT_EQ(post("779_1", body, " Application/JSON ; charset=utf-8").status, 200);
    auto big = post("779_1", std::string(2'097'153, ' '));
    EXPECT_EQ(big.body, R"({"error":"the body is over 2097152 bytes, or did not arrive whole"})");
    EXPECT_EQ(post("779_2", body).body, R"x({"error":"no race 779_2 (GET /api/races lists them)"})x");
    EXPECT_EQ(post("780_1", body).body, R"({"error":"the leg is 779_1, not 780_1"})");
}

TEST_F(RacesEndpoints, ZonesKeptOnceADay) {
    core::log::Capture capture;
    const std::string first = zones_body(testing::zone_list(45));
    auto kept = post("779_1", first);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.body, R"({"race":"779_1","zones":1,"updated":true})");
    auto events = capture.events_of(kRacesTarget);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().message, "zones kept from a player's game");
    EXPECT_EQ(events.back().field("race"), "779_1");
    EXPECT_EQ(events.back().field("zones"), "1");
    const fs::path file = dir_.path() / "races" / "zones.json";
    EXPECT_EQ(api::testing::read_file(file), R"({
  "779_1": {
    "updated": "2025-06-01T12:00:00Z",
    "zones": [
      {
        "name": null,
        "points": [
          {
            "lat": 45.0,
            "lon": -5.0
          },
          {
            "lat": 45.0,
            "lon": -6.0
          },
          {
            "lat": 44.0,
            "lon": -6.0
          }
        ]
      }
    ]
  }
})");
    EXPECT_FALSE(fs::exists(dir_.path() / "races" / "zones.part"));
    json::Value all = races();
    EXPECT_EQ(race(all, "779_1")->find("zonesFrom")->as_string(), "game");
    EXPECT_EQ(race(all, "779_1")->find("zonesUpdated")->as_string(), "2025-06-01T12:00:00Z");
    EXPECT_EQ(json::to_json(*race(all, "779_1")->find("zones")),
              R"([{"name":null,"points":[{"lat":45.0,"lon":-5.0},{"lat":45.0,"lon":-6.0},{"lat":44.0,"lon":-6.0}]}])");

    // The same zones: answered as such, any day, nothing changes.
    clock_.advance_seconds(3600);
    EXPECT_EQ(post("779_1", first).body, R"({"race":"779_1","zones":1,"updated":false,"why":"the same as those kept"})");
    // Others the same day: refused until the next midnight.
    const std::string second = zones_body(testing::zone_list(46, 2));
    auto soon = post("779_1", second);
    EXPECT_EQ(soon.status, 429);
    EXPECT_EQ(soon.body, R"({"error":"779_1's zones were changed today already: again from 2025-06-02T00:00Z"})");
    clock_.set(Instant::from_ymd_hms(2025, 6, 1, 23, 59, 59).plus_nanos(999'999'999));
    EXPECT_EQ(post("779_1", second).status, 429);
    clock_.set(Instant::from_ymd_hms(2025, 6, 2));
    EXPECT_EQ(post("779_1", first).body, R"({"race":"779_1","zones":1,"updated":false,"why":"the same as those kept"})");
    EXPECT_EQ(post("779_1", second).body, R"({"race":"779_1","zones":2,"updated":true})");
    EXPECT_EQ(race(races(), "779_1")->find("zonesUpdated")->as_string(), "2025-06-02T00:00:00Z");

    // A race whose list gives zones accepts kept ones, but serves its own; an empty set is kept too.
    auto listed = post("780_1", zones_body("[]").replace(zones_body("").find("779"), 3, "780"));
    EXPECT_EQ(listed.body, R"({"race":"780_1","zones":0,"updated":true})");
    all = races();
    EXPECT_EQ(race(all, "780_1")->find("zonesFrom")->as_string(), "list");
    EXPECT_TRUE(race(all, "780_1")->find("zonesUpdated")->is_null());
    EXPECT_EQ(race(all, "780_1")->find("zones")->as_array()[0].find("points")->as_array()[0].find("lat")->as_f64(), 10);

    // The kept zones outlive the process: a new store reads them back.
    RaceStore again(list().string(), dir_.path(), std::nullopt, clock_.clock());
    EXPECT_EQ(again.cache().lock()->kept_zones.size(), 2u);
    EXPECT_EQ(again.find_race(*boats_, "779_1")->zones.size(), 2u);
}

TEST_F(RacesEndpoints, AFailedWriteKeepsEverythingAsItWas) {
    fs::create_directories(dir_.path() / "races" / "zones.json" / "in-the-way");
    auto r = post("779_1", zones_body(testing::zone_list(45)));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body.rfind(R"({"error":"keeping the zones in )" + (dir_.path() / "races" / "zones.json").string() + ": ",
                           0),
              0u)
        << r.body;
    EXPECT_TRUE(store_->cache().lock()->kept_zones.empty());
    EXPECT_TRUE(race(races(), "779_1")->find("zonesFrom")->is_null());
}

TEST(ZonesChange, SameBeforeTheDay) {
    wire::KeptZones kept{Instant::from_ymd_hms(2025, 6, 1, 8), {{std::nullopt, {{1, 2}, {3, 4}, {5, 6}}}}};
    std::vector<boat::RaceZone> same{{std::nullopt, {{1, 2}, {3, 4}, {5, 6}}}};
    std::vector<boat::RaceZone> named{{"n", {{1, 2}, {3, 4}, {5, 6}}}};
    std::vector<boat::RaceZone> moved{{std::nullopt, {{1, 2}, {3, 4}, {5, 6.5}}}};
    const Instant noon = Instant::from_ymd_hms(2025, 6, 1, 12);
    using K = ZonesChange::Kind;
    EXPECT_EQ(zones_change(nullptr, same, noon).kind, K::Allowed);
    EXPECT_EQ(zones_change(&kept, same, noon).kind, K::Same);
    EXPECT_EQ(zones_change(&kept, same, noon.plus_seconds(86'400 * 30)).kind, K::Same);
    EXPECT_EQ(zones_change(&kept, named, noon).kind, K::TooSoon);
    ZonesChange soon = zones_change(&kept, moved, noon);
    EXPECT_EQ(soon.kind, K::TooSoon);
    EXPECT_EQ(utc_minute_text(soon.again_from), "2025-06-02T00:00Z");
    EXPECT_EQ(zones_change(&kept, moved, Instant::from_ymd_hms(2025, 6, 2)).kind, K::Allowed);
    EXPECT_EQ(zones_change(&kept, {}, noon).kind, K::TooSoon);
    wire::KeptZones empty{Instant::from_ymd_hms(2025, 6, 1, 8), {}};
    EXPECT_EQ(zones_change(&empty, {}, noon).kind, K::Same);
}

}  // namespace
}  // namespace orvane::api::races
