// The boat query strings, the race pieces' JSON and the kept zones file.

#include "api/wire/boats_races.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/api/wire/outcome.h"

namespace orvane::api::wire {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using core::Instant;
using core::json::from_query;

// The query structs hold raw text, so reading one checks its form but not its numbers: tws=x is
// accepted here.
TEST(BoatQueries, KeepTheTextsSent) {
    EXPECT_EQ(outcome(from_query<PolarQuery>("tws=12&tws=14")), "Failed to deserialize query string: duplicate field `tws`");
    // A key without a value gives an empty text, which stays distinct from an absent key. Unknown
    // keys such as foo are ignored.
    EXPECT_EQ(*from_query<PolarQuery>("tws=12.5&sail=C0&clamp&foo=1"), (PolarQuery{"12.5", std::nullopt, "C0", ""}));
    // Keys must match in case, so twsmax fills no field and is dropped like an unknown key. The
    // escaped comma is decoded before the text is stored.
    EXPECT_EQ(*from_query<TableQuery>("twsmax=40&twaStep=5&options=foil%2Chull"),
              (TableQuery{"foil,hull", std::nullopt, "5", std::nullopt, std::nullopt}));
    EXPECT_EQ(*from_query<SpeedQuery>("twa=-40&tws=x&stamina=&clamp=false"),
              (SpeedQuery{"-40", "x", std::nullopt, std::nullopt, "", "false"}));
    EXPECT_EQ(from_query<SpeedQuery>(""), SpeedQuery{});
}

TEST(RacePieces, WrittenInTheirKeyOrder) {
    std::string out;
    core::json::Writer w(out);
    w.begin_array();
    // A point without a name leaves the key out, while gates and zones write null for theirs.
    write_json(w, NamedPoint{std::nullopt, 46.5, -1.25});
    // JSON has no NaN, so the longitude is written as null. Whole numbers in coordinates keep a
    // decimal, as in 45.0.
    write_json(w, NamedPoint{"Ushant", 48.5, std::numeric_limits<double>::quiet_NaN()});
    write_json(w, GateLine{3, std::nullopt, {45, -10}, {44.5, -10}, "any", std::nullopt, true, false});
    write_json(w, GateLine{4, "Cape", {1, 2}, {3, 4}, "port", "Cape gate", false, true});
    write_json(w, RaceZone{std::nullopt, {{45.5, -3.25}, {46, -3}}});
    write_json(w, RaceZone{"ice", {}});
    w.end_array();
    EXPECT_EQ(out, "["
                   R"({"lat":46.5,"lon":-1.25},)"
                   R"({"name":"Ushant","lat":48.5,"lon":null},)"
                   R"({"group":3,"name":null,"from":{"lat":45.0,"lon":-10.0},"to":{"lat":44.5,"lon":-10.0},)"
                   R"("side":"any","display":null,"enforced":true,"rhumb":false},)"
                   R"({"group":4,"name":"Cape","from":{"lat":1.0,"lon":2.0},"to":{"lat":3.0,"lon":4.0},)"
                   R"("side":"port","display":"Cape gate","enforced":false,"rhumb":true},)"
                   R"({"name":null,"points":[{"lat":45.5,"lon":-3.25},{"lat":46.0,"lon":-3.0}]},)"
                   R"({"name":"ice","points":[]})"
                   "]");
}

TEST(KeptZones, ReadsBothFormsAndRefusesWhatIsMissing) {
    // The line and column are stripped from the error, so the table states only the path and the
    // reason.
    auto read = [](std::string_view text) {
        auto r = read_kept_zones(text);
        return r ? std::string("ok") : without_position(r.error().detail());
    };
    // Structs may come as objects or as arrays in field order. In an object a zone's name may be
    // left out, but an array must have its full length, so a nameless zone is written [null,[]].
    // Unknown keys such as alt are skipped. An error starts with the path to the failing value, as
    // in r.zones[0].points[0].
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "ok"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[{"points":[[45.5,-3.25],{"lat":46,"lon":-3,"alt":12}]}]}})", "ok"},
        {R"({"r":["2026-09-10T18:30:00Z",[[null,[]]]]})", "ok"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z"}})", "r: missing field `zones`"},
        {R"({"r":{}})", "r: missing field `updated`"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[],"zones":[]}})", "r: duplicate field `zones`"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[{"name":"a"}]}})", "r.zones[0]: missing field `points`"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[{"points":[[1]]}]}})",
         "r.zones[0].points[0]: invalid length 1, expected struct LatLon with 2 elements"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[[]]}})", "r.zones[0]: invalid length 0, expected struct RaceZone with 2 elements"},
        {R"({"r":["2026-09-10T18:30:00Z"]})", "r: invalid length 1, expected struct KeptZones with 2 elements"},
        {R"({"r":5})", "r: invalid type: integer `5`, expected struct KeptZones"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":["z"]}})", "r.zones[0]: invalid type: string \"z\", expected struct RaceZone"},
        {R"({"r":{"updated":"2026-09-10T18:30:00Z","zones":[{"points":[true]}]}})",
         "r.zones[0].points[0]: invalid type: boolean `true`, expected struct LatLon"},
        {R"({"r":{"updated":"yesterday","zones":[]}})", "r.updated: input contains invalid characters"},
        {"[]", "invalid type: sequence, expected a map"},
    };
    for (const auto& [text, expect] : cases) EXPECT_EQ(read(text), expect) << text;

    auto kept = read_kept_zones(
        R"({"r":{"updated":"2026-09-10T20:30:00+02:00","zones":[{"name":null,"points":[[45.5,-3.25],{"lat":46,"lon":-3,"alt":12}]}]}})");
    ASSERT_TRUE(kept);
    const KeptZones& k = kept->at("r");
    // The offset is applied on reading: 20:30 at +02:00 is 18:30 UTC.
    EXPECT_EQ(k.updated, Instant::from_ymd_hms(2026, 9, 10, 18, 30));
    EXPECT_EQ(k.zones, (std::vector<RaceZone>{{std::nullopt, {{45.5, -3.25}, {46, -3}}}}));
}

TEST(KeptZones, FileIsSortedIndentedAndReadsBack) {
    // The races are added out of order on purpose of the check below: the file lists them by byte
    // value, so the capital B_0 comes before a_1.
    KeptZonesByRace zones;
    zones["b_2"] = {Instant::from_unix(1789065000, 500'000'000), {{"ice", {{45.5, -3.25}, {46, -3}}}, {std::nullopt, {}}}};
    zones["a_1"] = {Instant::from_unix(1789065000), {}};
    // The second argument is in nanoseconds: 1'500'000 is 1.5 ms, which does not fit three digits
    // and is written as .001500.
    zones["B_0"] = {Instant::from_unix(1789065000, 1'500'000), {}};
    const std::string expected = R"({
  "B_0": {
    "updated": "2026-09-10T18:30:00.001500Z",
    "zones": []
  },
  "a_1": {
    "updated": "2026-09-10T18:30:00Z",
    "zones": []
  },
  "b_2": {
    "updated": "2026-09-10T18:30:00.500Z",
    "zones": [
      {
        "name": "ice",
        "points": [
          {
            "lat": 45.5,
            "lon": -3.25
          },
          {
            "lat": 46.0,
            "lon": -3.0
          }
        ]
      },
      {
        "name": null,
        "points": []
      }
    ]
  }
})";
    EXPECT_EQ(kept_zones_text(zones), expected);
    EXPECT_EQ(kept_zones_text({}), "{}");

    // The process id keeps test processes running at the same time apart. A directory left by an
    // earlier run is removed first, since it could upset the count of files below.
    fs::path dir = fs::temp_directory_path() / fmt::format("orvane-zones-{}", ::getpid());
    fs::remove_all(dir);
    fs::path file = dir / "races" / "zones.json";
    // Neither the directory nor its races folder exists yet, so the write has to create both.
    ASSERT_TRUE(write_kept_zones(file, zones));
    std::ifstream in(file);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The bytes must match exactly, so the file ends at the closing brace with no newline after
    // it.
    EXPECT_EQ(text, expected);
    EXPECT_EQ(read_kept_zones(text), zones);
    // The kept file must be the only entry, so a write that left a temporary file beside it would
    // fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "races"), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvane::api::wire
