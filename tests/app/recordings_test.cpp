// The recorded answers that the page's unit tests and browser flows read in place of the API
// (web/test/fixtures/api) keep the shape of the real program's: the program is set up as the shell
// starts it, brought into a state like the recordings' (two GFS runs loaded and a third coming in,
// the land index downloading, another model failing, a race with gates and the game's zones, an
// update found), asked each recorded request over loopback HTTP, and each recording's keys and value
// types compared, level by level, with its answer. A change of the API that the recordings miss
// fails here, naming the key.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/descriptor.h"
#include "app/startup.h"
#include "client.h"
#include "core/file.h"
#include "core/json/value.h"
#include "core/log.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "tests/api/races/fixtures.h"
#include "tests/app/in_process.h"
#include "tests/app/ports.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/source_tree/source_tree.h"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::core::json;
using namespace orvane;
using namespace orvane::app;
using app::testing::FakeWindowShell;

const char* type_name(const json::Value& v) {
    switch (v.type()) {
        case json::Value::Type::Null: return "null";
        case json::Value::Type::Bool: return "a boolean";
        case json::Value::Type::Number: return "a number";
        case json::Value::Type::String: return "a string";
        case json::Value::Type::Array: return "an array";
        case json::Value::Type::Object: return "an object";
    }
    return "?";
}

// The element of the real array that a recorded one is compared with: the one of the same "id" when
// both are objects that have one, else the one at its place, or the last when the real array is
// shorter.
const json::Value& counterpart(const json::Value& recorded, const json::Value::Array& real, size_t at) {
    if (const json::Value* id = recorded.is_object() ? recorded.find("id") : nullptr)
        for (const auto& e : real)
            if (const json::Value* other = e.is_object() ? e.find("id") : nullptr; other && json::to_json(*other) == json::to_json(*id))
                return e;
    return real[std::min(at, real.size() - 1)];
}

// The differences of shape between a recording and the real answer, one line each with its path: a
// key that one has and the other lacks, or values of different types. A null on either side stands
// for a value of any type (the state recorded had none, or the real one has none), and the elements
// of an array are compared only when both arrays have some. `absent_allowed` names the recorded keys
// (their paths without the indices, "$.loaded[].onDemand") that the answer may lack.
void compare_shape(const json::Value& recorded, const json::Value& real, const std::string& path,
                   std::vector<std::string>& out, const std::vector<std::string>& absent_allowed = {}) {
    if (recorded.is_null() || real.is_null()) return;
    if (recorded.type() != real.type()) {
        out.push_back(fmt::format("{}: {} recorded, {} in the answer", path, type_name(recorded), type_name(real)));
        return;
    }
    if (recorded.is_array()) {
        const auto& r = recorded.as_array();
        const auto& a = real.as_array();
        if (r.empty() || a.empty()) return;
        for (size_t i = 0; i < r.size(); ++i)
            compare_shape(r[i], counterpart(r[i], a, i), fmt::format("{}[{}]", path, i), out, absent_allowed);
        return;
    }
    if (!recorded.is_object()) return;
    const auto general = [](const std::string& p) {
        std::string g;
        bool index = false;
        for (char c : p) {
            if (c == '[') index = true;
            else if (c == ']') index = false;
            else if (index) continue;
            g += c;
        }
        return g;
    };
    for (const auto& [key, value] : recorded.as_object()) {
        const json::Value* other = real.find(key);
        const std::string at = path + "." + key;
        if (other) compare_shape(value, *other, at, out, absent_allowed);
        else if (std::find(absent_allowed.begin(), absent_allowed.end(), general(at)) == absent_allowed.end())
            out.push_back(fmt::format("{}: recorded, not in the answer", at));
    }
    for (const auto& [key, value] : real.as_object())
        if (!recorded.find(key)) out.push_back(fmt::format("{}.{}: in the answer ({}), not recorded", path, key, type_name(value)));
}

TEST(CompareShape, KeysAndTypesLevelByLevel) {
    auto parse = [](std::string_view text) {
        auto v = json::parse_document(text);
        EXPECT_TRUE(v) << text;
        return v ? *v : json::Value();
    };
    struct Case {
        const char* recorded;
        const char* real;
        std::vector<std::string> differences;
    } cases[] = {
        {R"({"a":1,"b":"x","c":[1,2]})", R"({"b":"y","a":2.5,"c":[3]})", {}},
        {R"({"a":1})", R"({"a":1,"b":{"c":true}})", {"$.b: in the answer (an object), not recorded"}},
        {R"({"a":1,"b":2})", R"({"a":1})", {"$.b: recorded, not in the answer"}},
        {R"({"a":{"b":[{"c":1}]}})", R"({"a":{"b":[{"c":"1"}]}})", {"$.a.b[0].c: a number recorded, a string in the answer"}},
        {R"({"a":[{"c":1},{"d":1}]})", R"({"a":[{"c":1}]})",
         {"$.a[1].d: recorded, not in the answer", "$.a[1].c: in the answer (a number), not recorded"}},
        {R"({"a":null,"b":[],"c":{"d":1}})", R"({"a":{"x":1},"b":[{"y":1}],"c":null})", {}},
        {R"([1])", R"({})", {"$: an array recorded, an object in the answer"}},
        // Objects with an id are compared with the real one of the same id, wherever it is.
        {R"([{"id":"b","x":1}])", R"([{"id":"a","y":1},{"id":"b","x":2}])", {}},
        {R"([{"id":"z","x":1}])", R"([{"id":"a","y":1}])",
         {"$[0].x: recorded, not in the answer", "$[0].y: in the answer (a number), not recorded"}},
        {R"({"k":[{"a":1,"b":2}]})", R"({"k":[{"a":1}]})", {}},
        // A key the answer may lack is named by its path through arrays, and by nothing else.
        {R"({"k":[{"a":1},{"a":1,"b":2}]})", R"({"k":[{"a":1},{"a":1}]})", {}},
        {R"({"k":{"b":2}})", R"({"k":{}})", {"$.k.b: recorded, not in the answer"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        compare_shape(parse(c.recorded), parse(c.real), "$", out, {"$.k[].b"});
        EXPECT_EQ(out, c.differences) << c.recorded << " against " << c.real;
    }
}

// The recorded requests, by recording (web/test/fixtures/api/README.md, web/e2e/server.mjs), with
// the recorded keys that the program writes only in a state this test cannot give it without
// reaching outside this machine: the display fields offered for download on demand need the
// downloads on, whose loop would ask the weather mirrors.
struct Recorded {
    const char* file;
    const char* target;
    std::vector<std::string> absent_allowed = {};
};
const Recorded kRecorded[] = {
    {"runs.json", "/api/runs", {"$.loaded[].onDemand"}},
    {"runs-ecmwf-ifs.json", "/api/runs?model=ecmwf-ifs"},
    {"fetch.json", "/api/fetch"},
    {"downloads.json", "/api/downloads"},
    {"app.json", "/api/app"},
    {"settings.json", "/api/settings"},
    {"update.json", "/api/app/update"},
    {"game-boat.json", "/api/game/boat"},
    {"boats.json", "/api/boats"},
    {"races.json", "/api/races"},
    {"races-gates.json", "/api/races"},
    {"polar-imoca.json", "/api/boats/imoca/polar?tws=12.0"},
    {"polar-imoca-lhrfp.json", "/api/boats/imoca/polar?tws=12.0&options=lhrfp"},
    {"table-imoca.json", "/api/boats/imoca/table?options=lhrfp&twaStep=5&twsStep=1&twsMax=40"},
};

using Recordings = app::testing::InAHome;

TEST_F(Recordings, EveryRecordingIsAskedOfTheProgram) {
    std::vector<std::string> asked, present;
    for (const auto& r : kRecorded) asked.push_back(r.file);
    for (const auto& e : fs::directory_iterator(support::source_tree() / "web/test/fixtures/api"))
        if (e.path().extension() == ".json") present.push_back(e.path().filename().string());
    std::sort(asked.begin(), asked.end());
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, asked) << "a recording the program is not asked for, or a request without its recording";
}

TEST_F(Recordings, HaveTheShapeOfTheProgramsAnswers) {
    const core::Instant now = core::Instant::now();
    const int64_t six = 6 * 3600;
    const core::Instant latest = core::Instant::from_unix((now.unix_seconds() / six) * six);
    const core::Instant c00 = latest.plus_seconds(-2 * six), c06 = latest.plus_seconds(-six);

    // Two GFS runs in the archive, the later one with pressure.
    {
        auto catalogue = fetch::Catalogue::open(data_ / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue) << catalogue.error().to_string();
        std::vector<uint32_t> leads;
        for (uint32_t h = 0; h <= 24; ++h) leads.push_back(h);
        support::ArchiveOptions o;
        o.grid = support::GridSpec::global(2.5);
        o.value = [](std::string_view variable, uint32_t, double, double) {
            if (variable == "PRMSL") return 101300.0;
            return variable == "UGRD" ? 7.0 : 2.0;
        };
        for (core::Instant c : {c00, c06}) ASSERT_TRUE(support::archive_run(data_, *catalogue, fetch::GFS, c, leads, o));
    }
    // The file host with a race list of one running race with gates.
    support::FileHost host;
    api::races::testing::Entry entry("779_1");
    entry.leg.end = now.plus_seconds(30 * 86'400);
    host.put("races/list.json", api::races::testing::race_list({entry}), "application/json");

    const uint16_t port = app::testing::two_free_ports();
    fs::create_directories(config_);
    std::ofstream(config_ / "settings.json") << fmt::format(
        R"({{"port": {}, "fetch": false, "filesUrl": "{}", "updateUrl": "http://127.0.0.1:9/app/latest.json"}})", port,
        host.base_url());
    FakeWindowShell window;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    // As the window's page asks: the desktop routes answer it only.
    auto get = [&](const std::string& target) { return as_window(window.page_key(), port, "GET", target); };

    // The race list, read from the host in the background from the start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only ends a hung test
    auto listed = [&] { return get("/api/races").body.find("\"779_1\"") != std::string::npos; };
    while (!listed() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(listed()) << "the race list never came from the file host";
    // What the recordings hold beside the runs: a GFS cycle coming in, its wind pass and the land's
    // download under way, an error of another model, the race's zones from the game, an update.
    auto& status = running->api.state->fetch_status;
    status.enable("gfs", 161);
    status.cycle_progress("gfs", latest, 37, 161, false);
    status.set_last_check("gfs", now);
    status.set_last_loaded("gfs", now);
    status.pass_started(fetch::GFS, latest, "wind", 40, now, 36, 240);
    status.set_error("ecmwf-ifs", core::Error("503 Service Unavailable").context("mirror aws"));
    status.land_download_started(now);
    status.land_progress(41'000'000, 118'000'000, now);
    auto zones = http::testing::exchange(port, "POST", "/api/races/779_1/zones", {{"Content-Type", "application/json"}},
                                         api::races::testing::zones_body(api::races::testing::zone_list()));
    ASSERT_EQ(zones.status, 200) << zones.body;
    running->updates->set_available({"1.4.0", "Faster routes over many gates.", "2026-09-20"}, false);
    running->updates->set_checked();

    const fs::path folder = support::source_tree() / "web/test/fixtures/api";
    for (const auto& r : kRecorded) {
        SCOPED_TRACE(r.file);
        auto text = core::read_file(folder / r.file);
        ASSERT_TRUE(text) << text.error().to_string();
        auto recorded = json::parse_document(*text);
        ASSERT_TRUE(recorded) << recorded.error().to_string();
        auto answer = get(r.target);
        ASSERT_EQ(answer.status, 200) << r.target << ": " << answer.body;
        auto real = json::parse_document(answer.body);
        ASSERT_TRUE(real) << answer.body;
        std::vector<std::string> differences;
        compare_shape(*recorded, *real, "$", differences, r.absent_allowed);
        EXPECT_TRUE(differences.empty()) << r.file << " (GET " << r.target << "):\n  " << fmt::format("{}", fmt::join(differences, "\n  "))
                                         << "\nthe answer: " << answer.body.substr(0, 4000);
    }
}

}  // namespace
