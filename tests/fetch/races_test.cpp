#include "fetch/races.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/weather_server/weather_server.h"

namespace orvane::fetch {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using core::Instant;
using support::WeatherServer;

json::Value doc(std::string_view text) {
    auto v = json::parse_document(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

const std::string kList = "[\n  {\"rid\": 12, \"name\": \"Vendée\", \"extra\": [1, 2]},\n  {\"rid\": \"abc\"}\n]\n";

TEST(RaceList, EntryTextAndTime) {
    EXPECT_EQ(entry_text(doc("\"x\"")), "x");
    EXPECT_EQ(entry_text(doc("12")), "12");
    EXPECT_EQ(entry_text(doc("-3")), "-3");
    EXPECT_EQ(entry_text(doc("9223372036854775807")), "9223372036854775807");
    for (const char* t : {"1.5", "1e2", "12.0", "9223372036854775808", "true", "null", "[1]", "{}"})
        EXPECT_EQ(entry_text(doc(t)), std::nullopt) << t;

    auto time = [](std::string_view value) { return entry_time(doc(fmt::format("{{\"t\": {}}}", value)), "t"); };
    EXPECT_EQ(time("1700000000123"), Instant::from_unix(1700000000, 123'000'000));
    EXPECT_EQ(time("\" 1.7e12 \""), Instant::from_unix(1700000000));
    EXPECT_EQ(time("\"-1500.9\""), Instant::from_unix(-2, 500'000'000));  // toward zero: -1500 ms
    EXPECT_EQ(time("\"+2.5\""), Instant::from_unix(0, 2'000'000));
    EXPECT_EQ(time("\"NaN\""), Instant::from_unix(0));
    EXPECT_EQ(time("\"1e-400\""), Instant::from_unix(0));
    // Out of range by the digits' magnitude, whatever the exponent's sign says.
    EXPECT_EQ(time("\"0." + std::string(400, '0') + "1\""), Instant::from_unix(0));
    EXPECT_EQ(time("\"1" + std::string(400, '0') + "e-5\""), std::nullopt);
    for (const char* t : {"\"inf\"", "\"-Infinity\"", "\"1e400\"", "\"abc\"", "\"\"", "\"0x10\"", "\"1e\"", "\".\"",
                          "\"nan(1)\"", "1.5", "true"})
        EXPECT_EQ(time(t), std::nullopt) << t;
    EXPECT_EQ(entry_time(doc("{}"), "t"), std::nullopt);
}

TEST(RaceList, FromValue) {
    auto r = ListedRace::from_value(doc("{\"rid\": 7, \"name\": 5, \"start\": \"1000\", \"end\": 2000, \"data\": \" x \"}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ListedRace{"7", "5", Instant::from_unix(1), Instant::from_unix(2), true}));
    auto bare = ListedRace::from_value(doc("{\"rid\": \"a\", \"name\": null, \"data\": \" \\t\"}"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (ListedRace{"a", "", std::nullopt, std::nullopt, false}));
    EXPECT_FALSE(ListedRace::from_value(doc("[1]")));
    EXPECT_FALSE(ListedRace::from_value(doc("{\"rid\": 1.5}")));
    EXPECT_FALSE(ListedRace::from_value(doc("{\"name\": \"x\"}")));
}

TEST(RaceList, Parse) {
    auto ok = parse_listed_races(kList);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].rid, "12");
    EXPECT_EQ((*ok)[0].name, "Vendée");
    EXPECT_EQ((*ok)[1].rid, "abc");
    // Elements that are not races are skipped.
    EXPECT_EQ(parse_listed_races("[1, {\"rid\": 2}, null]")->size(), 1u);
    EXPECT_TRUE(parse_listed_races(" [] ")->empty());

    for (const char* t : {"[{\"name\": \"x\"}]", "[{\"rid\": 1.5}]", "[{\"rid\": true}]"})
        EXPECT_EQ(parse_listed_races(t).error().to_string(), "the race list's entries have no `rid`") << t;
    for (const char* t : {"{\"rid\": 1}", "[{\"rid\": 1}] [2]", "[{\"rid\": 1}] x", "", "[{\"rid\": 1}"}) {
        auto r = parse_listed_races(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().message(), "the race list is not a JSON array") << t;
        EXPECT_GE(r.error().chain().size(), 2u);
    }
}

class RaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / fmt::format("orvane-races-{}", ::getpid());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(std::string name, std::string_view text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(RaceFileTest, FromAFile) {
    std::string path = write("list.json", kList);
    EXPECT_EQ(*fetch_race_list(path), kList);
    std::string empty = write("empty.json", "[]");
    EXPECT_EQ(fetch_race_list(empty).error().to_string(), fmt::format("the list from {} is empty", empty));
    std::string object = write("object.json", "{}");
    auto o = fetch_race_list(object);
    ASSERT_FALSE(o);
    EXPECT_TRUE(o.error().to_string().starts_with(fmt::format("the list from {}: the race list is not a JSON array: ", object)));
    std::string norid = write("norid.json", "[{}]");
    EXPECT_EQ(fetch_race_list(norid).error().to_string(),
              fmt::format("the list from {}: the race list's entries have no `rid`", norid));

    auto absent = fetch_race_list((dir / "absent.json").string());
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message(), fmt::format("reading {}", (dir / "absent.json").string()));
    // Only a lower-case scheme makes an address.
    auto caps = fetch_race_list("HTTP://127.0.0.1:1/races.json");
    ASSERT_FALSE(caps);
    EXPECT_EQ(caps.error().message(), "reading HTTP://127.0.0.1:1/races.json");
    EXPECT_EQ(fetch_race_list(dir.string()).error().message(), fmt::format("reading {}", dir.string()));
}

TEST(RaceHttp, FromLoopback) {
    WeatherServer host;
    host.put("races/list.json", kList);
    std::string url = host.base_url() + "races/list.json";
    auto ok = fetch_race_list(url);
    ASSERT_TRUE(ok) << ok.error().to_string();
    EXPECT_EQ(*ok, kList);
    EXPECT_EQ(host.requests().at(0).user_agent, "marlinde-router/0.1.0");
    EXPECT_EQ(host.requests().at(0).range, std::nullopt);

    auto missing = fetch_race_list(host.base_url() + "nothing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), fmt::format("{}nothing.json answered 404 Not Found", host.base_url()));

    host.put("bad.json", "[{\"rid\": 1}] trailing");
    EXPECT_EQ(fetch_race_list(host.base_url() + "bad.json").error().message(),
              fmt::format("the list from {}bad.json", host.base_url()));

    int closed;
    {
        WeatherServer gone;
        closed = gone.port();
    }
    auto refused = fetch_race_list(fmt::format("http://127.0.0.1:{}/races.json", closed));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), fmt::format("asking http://127.0.0.1:{}/races.json", closed));

    // An address with a user and a password is asked as it is, and named in the errors without them.
    const std::string hostport = host.base_url().substr(std::string("http://").size());
    struct Case {
        std::string path;
        std::string error;
    };
    host.put("empty.json", "[]");
    for (const auto& c : std::vector<Case>{
             {"nothing.json", "http://***@{}nothing.json answered 404 Not Found"},
             {"bad.json", "the list from http://***@{}bad.json"},
             {"empty.json", "the list from http://***@{}empty.json is empty"},
         }) {
        auto failed = fetch_race_list("http://me:s3cret@" + hostport + c.path);
        ASSERT_FALSE(failed) << c.path;
        EXPECT_EQ(failed.error().message(), fmt::format(fmt::runtime(c.error), hostport)) << c.path;
        EXPECT_EQ(failed.error().to_string().find("s3cret"), std::string::npos) << failed.error().to_string();
    }
    auto down = fetch_race_list(fmt::format("http://me:s3cret@127.0.0.1:{}/races.json", closed));
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().message(), fmt::format("asking http://***@127.0.0.1:{}/races.json", closed));
}

}  // namespace
}  // namespace orvane::fetch
