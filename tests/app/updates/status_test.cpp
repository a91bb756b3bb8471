/*
 * Pins the JSON text of an UpdateStatus and the script that carries it to the page. Whole strings
 * are compared, so key order, nulls and spacing all count. to_json and write_json must give the
 * same text, and update_status_script must embed that text unchanged as the update part of a
 * zel:app event's detail.
 */
#include "app/updates/status.h"

#include <gtest/gtest.h>

#include "core/json/value.h"

namespace orvane::updates {
namespace {

// Sets only two fields and leaves the rest at their defaults, which the "fresh" row below pins as
// null or false. Each call returns a new value, so a test may change its own freely.
UpdateStatus fresh() { return UpdateStatus{.current = "1.3.2", .channel = "stable"}; }

TEST(UpdateStatus, WritesEveryKeyInItsOrder) {
    struct Row {
        const char* what;
        UpdateStatus status;
        const char* json;
    };
    UpdateStatus full = fresh();
    full.channel = "beta";
    full.available = AvailableUpdate{"1.4.0", "Faster routing", "2026-09-10T18:30:00Z"};
    full.at_start = true;
    full.checking = true;
    full.last_check = core::Instant::from_unix(1789065000);
    full.installing = InstallProgress{1024, 4096};
    full.error = "boom";
    UpdateStatus partial = fresh();
    // An update and an install that exist but lack their optional parts: the objects are written
    // with null inside, unlike the null that replaces a missing object. Zero bytes got is still
    // written as 0.
    partial.available = AvailableUpdate{"1.4.0", std::nullopt, std::nullopt};
    partial.installing = InstallProgress{0, std::nullopt};
    for (const Row& r : std::initializer_list<Row>{
             {"fresh", fresh(),
              R"({"current":"1.3.2","channel":"stable","available":null,"atStart":false,"checking":false,)"
              R"("lastCheck":null,"installing":null,"error":null})"},
             {"full", full,
              R"({"current":"1.3.2","channel":"beta","available":{"version":"1.4.0","notes":"Faster routing",)"
              R"("date":"2026-09-10T18:30:00Z"},"atStart":true,"checking":true,"lastCheck":"2026-09-10T18:30:00Z",)"
              R"("installing":{"got":1024,"total":4096},"error":"boom"})"},
             {"nulls inside", partial,
              R"({"current":"1.3.2","channel":"stable","available":{"version":"1.4.0","notes":null,"date":null},)"
              R"("atStart":false,"checking":false,"lastCheck":null,"installing":{"got":0,"total":null},"error":null})"},
         }) {
        EXPECT_EQ(r.status.to_json(), r.json) << r.what;
        // Starts with text already in the buffer, so a writer that cleared or overwrote it would
        // fail.
        std::string out = "x";
        r.status.write_json(out);
        EXPECT_EQ(out, std::string("x") + r.json) << r.what << ": the body writer appends the same text";
    }
}

TEST(UpdateStatus, LastCheckWithTheFewestExactFractionDigits) {
    struct Row {
        uint32_t nanos;
        const char* text;
    };
    // Fraction digits come in groups of three: 120'000'000 ns is whole milliseconds and gives
    // .120, not .12, while 1'500 ns is not whole microseconds and needs all nine digits. Each
    // expected text includes its closing quote, so surplus digits would not match.
    for (const Row& r : std::initializer_list<Row>{{0, "\"2026-09-10T18:30:00Z\""},
                                                   {120'000'000, "\"2026-09-10T18:30:00.120Z\""},
                                                   {123'456'000, "\"2026-09-10T18:30:00.123456Z\""},
                                                   {1'500, "\"2026-09-10T18:30:00.000001500Z\""}}) {
        UpdateStatus s = fresh();
        s.last_check = core::Instant::from_unix(1789065000, r.nanos);
        std::string json = s.to_json();
        EXPECT_NE(json.find(std::string("\"lastCheck\":") + r.text), std::string::npos) << json;
    }
}

TEST(UpdateStatus, ScriptDispatchesTheStatusAsTheEventDetail) {
    UpdateStatus s = fresh();
    // Holds what could break the script's string: quotes, a newline, a backslash, and U+2028,
    // which older JavaScript engines take for a line end inside a string literal.
    s.error = "the host said \"no\"\nand\\left\u2028";
    std::string script = update_status_script(s);
    const std::string head = "window.dispatchEvent(new CustomEvent('zel:app', { detail: { update: ";
    const std::string tail = " } }))";
    // Both ends must match before the JSON is cut out below, since the unsigned subtraction there
    // relies on the script being at least as long as head and tail.
    ASSERT_TRUE(script.starts_with(head)) << script;
    ASSERT_TRUE(script.ends_with(tail)) << script;
    std::string json = script.substr(head.size(), script.size() - head.size() - tail.size());
    EXPECT_EQ(json, s.to_json());
    // The text stays one JSON value, so the script stays one statement.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    auto doc = core::json::parse_document(json);
    ASSERT_TRUE(doc) << json;
    EXPECT_EQ(doc->find("error")->as_string(), *s.error);
}

}  // namespace
}  // namespace orvane::updates
