// The JSON module: reader texts, the record layer in its three modes, bodies, queries and the writer.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/body.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "tests/support/hash_collisions/hash_collisions.h"

using namespace orvane::core;
using namespace orvane::core::json;

namespace {

// Reads from an object, or from an array in the order the fields are registered, so [46.5,-1.8]
// means lat 46.5 and lon -1.8. The record is a function static: it is built on first use, and
// later calls return the same one.
struct Pos {
    double lat = 0;
    double lon = 0;
    static const Record<Pos>& json_record() {
        static const auto r = Record<Pos>("Position").required("lat", &Pos::lat).required("lon", &Pos::lon).refuse_unknown();
        return r;
    }
};

enum class Side { Left, Right };

}  // namespace

// This stands outside the unnamed namespace because a specialization must be declared in a
// namespace that encloses the primary template. The order of the list is also the order in which a
// fault names the words, as in "expected `left` or `right`".
template <>
struct orvane::core::json::Words<Side> {
    static std::span<const std::pair<std::string_view, Side>> list() {
        // Static storage is needed here, since the returned span only points at the array.
        static constexpr std::pair<std::string_view, Side> words[] = {{"left", Side::Left}, {"right", Side::Right}};
        return words;
    }
};

namespace {

// Has a field of each handling. A required one must be there, a defaulted one keeps its
// initializer when absent but refuses null, and an optional one takes both absence and null as
// empty. The order of registration sets the positions in the array form and the order of names in
// the unknown field text, so moving a line changes both.
struct Body {
    std::string boat;
    Pos from;
    std::vector<Pos> via;
    std::optional<double> speed;
    // The value 7 is not what a zeroed member would hold, so a test can tell that the default was
    // kept.
    uint32_t count = 7;
    std::optional<Instant> start;
    std::optional<Side> side;
    static const Record<Body>& json_record() {
        static const auto r = Record<Body>("Body")
                                  .required("boat", &Body::boat)
                                  .required("from", &Body::from)
                                  .defaulted("via", &Body::via)
                                  .optional("speed", &Body::speed)
                                  .defaulted("count", &Body::count)
                                  .optional("start", &Body::start)
                                  .optional("side", &Body::side)
                                  .refuse_unknown();
        return r;
    }
};

// Skips what it does not know.
struct Loose {
    std::string name;
    // With eight bits, 300 is a well-formed integer that does not fit, which gives an invalid
    // value fault and not an invalid type.
    std::optional<uint8_t> level;
    static const Record<Loose>& json_record() {
        static const auto r = Record<Loose>("Loose").required("name", &Loose::name).optional("level", &Loose::level);
        return r;
    }
};

// The tests read this through a parsed document, not straight from the text, so its faults carry
// no line or column. The texts use the name V1Costs and the key sailChange, not the C++ names.
struct Costs {
    double tack = 0, gybe = 0, sail = 0;
    static const Record<Costs>& json_record() {
        static const auto r =
            Record<Costs>("V1Costs").required("tack", &Costs::tack).required("gybe", &Costs::gybe).required("sailChange", &Costs::sail);
        return r;
    }
};

// Each point must have exactly two numbers, and a shorter or longer one is refused with its own
// text.
struct Points {
    std::vector<std::array<double, 2>> points;
    static const Record<Points>& json_record() {
        static const auto r = Record<Points>("V1Points").required("points", &Points::points);
        return r;
    }
};

// Covers a fixed tuple whose first element may be null, and a map with free keys. Unlike a
// record's fields, a key repeated in the map is no fault: the later value stands.
struct Tier {
    std::pair<std::optional<double>, double> tier;
    std::map<std::string, double, std::less<>> ratios;
    static const Record<Tier>& json_record() {
        static const auto r = Record<Tier>("Tier").required("tier", &Tier::tier).defaulted("ratios", &Tier::ratios);
        return r;
    }
};

// Gives "ok" or the fault's text, so that a table of cases can compare one string. The true
// argument asks for the path in front of the fault, such as `via[1].lat`.
template <class T>
std::string text_result(std::string_view text) {
    auto r = from_text<T>(text, true);
    return r ? std::string("ok") : r.error().detail();
}

// All brackets open before the first one closes, so nested(2) is [[]] and the depth equals the
// argument.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(JsonText, SyntaxTexts) {
    // Lines count from 1, and a column is how far the reader had come on its line, so empty text
    // fails at column 0 and the bracket in "[1,]" is column 4. A number too small for a double is
    // accepted, as 1e-400 shows, while 1e400 is out of range. Nesting is good to 127 levels, and
    // the 128th bracket is refused where it stands.
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\n   ", "ok"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[tru", "EOF while parsing a value at line 1 column 4"},
        {"[trux]", "expected ident at line 1 column 5"},
        {"[x]", "expected value at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[1e]", "invalid number at line 1 column 4"},
        {"[1e400]", "number out of range at line 1 column 6"},
        {"[1e-400, 1, 2.5, -0]", "ok"},
        {"[\"a\\qb\"]", "invalid escape at line 1 column 5"},
        {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\\ud800x\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[\"\\ud83d\\ude00\"]", "ok"},
        {"[\"\\u12\"]", "invalid escape at line 1 column 8"},
        {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"[\"abc", "EOF while parsing a string at line 1 column 5"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {nested(127), "ok"},
        {nested(128), "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& [text, expect] : cases) {
        auto r = parse_document(text);
        EXPECT_EQ(r ? std::string("ok") : r.error().detail(), expect) << text;
    }
    // Skipped values are checked as strictly as read ones (but for the pairing of surrogates, which
    // only matters to text that is kept, and one level more of nesting inside the record).
    for (const auto& [text, expect] : cases) {
        if (text.find("\\ud") != std::string::npos || text == nested(127)) continue;
        std::string wrapped = "{\"name\":\"n\",\"x\":" + text + "}";
        // Only success or failure is compared here: the wrapping shifts the columns, and the added
        // brace can turn an early end of text into another kind of fault.
        auto r = from_text<Loose>(wrapped);
        if (expect == "ok") EXPECT_TRUE(r) << wrapped;
        else EXPECT_FALSE(r) << wrapped;
    }
}

TEST(JsonText, RecordFaultsWithPathAndPosition) {
    // The path names the place and the column tells where the reader stood on finding the fault:
    // the closing quote of a wrong string, or the closing brace when a field is missing. A
    // question mark stands for a key that was not read. In the array form the length reported is
    // the first position that may not be left off: ["x",[1,2]] passes over the defaulted `via` at
    // 2 and stops at the optional `speed`, so it says 3. The integer 18446744073709551616 is 2^64,
    // one too many for 64 bits, so it is taken as floating point.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"boat":"x","from":{"lat":1,"lon":2}})", "ok"},
        {R"({})", "missing field `boat` at line 1 column 2"},
        {R"({"boat":"x","from":{"lat":1}})", "from: missing field `lon` at line 1 column 28"},
        {R"({"boat":"x","Boat":1})", "Boat: unknown field `Boat`, expected one of `boat`, `from`, `via`, `speed`, `count`, `start`, `side` at line 1 column 18"},
        {R"({"boat":"x","from":{"lat":1,"lon":2,"alt":3}})", "from.alt: unknown field `alt`, expected `lat` or `lon` at line 1 column 41"},
        {R"({"boat":"x","boat":"y"})", "duplicate field `boat` at line 1 column 18"},
        {R"({"boat":"x","from":{"lat":"12","lon":1}})", "from.lat: invalid type: string \"12\", expected f64 at line 1 column 30"},
        {R"({"boat":"x","from":{"lat":1,"lon":2},"via":[{"lat":1,"lon":2},{"lat":true,"lon":2}]})",
         "via[1].lat: invalid type: boolean `true`, expected f64 at line 1 column 73"},
        {R"({"boat":"x","from":[1,2],"count":3.0})", "count: invalid type: floating point `3.0`, expected u32 at line 1 column 36"},
        {R"({"boat":"x","from":[1,2],"count":-1})", "count: invalid value: integer `-1`, expected u32 at line 1 column 35"},
        {R"({"boat":"x","from":[1,2],"count":null})", "count: invalid type: null, expected u32 at line 1 column 37"},
        {R"({"boat":"x","from":[1,2],"count":18446744073709551616})",
         "count: invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 53"},
        {R"({"boat":"x","from":[1,2],"speed":null,"start":null,"side":null})", "ok"},
        {R"({"boat":"x","from":"here"})", "from: invalid type: string \"here\", expected struct Position at line 1 column 25"},
        {R"({"boat":"x","from":[1]})", "from: invalid length 1, expected struct Position with 2 elements at line 1 column 22"},
        {R"({"boat":"x","from":[1,2,3]})", "from: trailing characters at line 1 column 25"},
        {R"({"boat":"x","from":[1,2,]})", "from: trailing comma at line 1 column 25"},
        {R"({"boat":"x","from":[1,2],"start":"2026-09-10 18:30:00+02:00"})", "ok"},
        {R"({"boat":"x","from":[1,2],"start":"tomorrow"})", "start: input contains invalid characters at line 1 column 43"},
        {R"({"boat":"x","from":[1,2],"start":"2026-09-10T18:30:00"})", "start: premature end of input at line 1 column 54"},
        {R"({"boat":"x","from":[1,2],"side":"up"})", "side: unknown variant `up`, expected `left` or `right` at line 1 column 36"},
        {R"({"boat":"x","from":[1,2],"via":{}})", "via: invalid type: map, expected a sequence at line 1 column 31"},
        // An optional field may not be left off the array form; a defaulted one may.
        {R"(["x",[1,2]])", "invalid length 3, expected struct Body with 7 elements at line 1 column 11"},
        {R"(["x",[1,2],[],5])", "invalid length 5, expected struct Body with 7 elements at line 1 column 16"},
        {R"(["x",[1,2],[],5,1,null,"left"])", "ok"},
        {R"(["x",[1,2],[],5,1,null,"left","more"])", "trailing characters at line 1 column 31"},
        {R"({"boat":"x",1:2})", "?: key must be a string at line 1 column 13"},
        {R"({"boat":"x","from":{"lat":1,)", "from.?: EOF while parsing a value at line 1 column 28"},
    };
    for (const auto& [text, expect] : cases) EXPECT_EQ(text_result<Body>(text), expect) << text;

    auto body = from_text<Body>(R"({"boat":"imoca","from":[46.5,-1.8],"start":"2026-09-10 18:30:00+02:00","side":"right"})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->boat, "imoca");
    EXPECT_EQ(body->from.lon, -1.8);
    EXPECT_EQ(body->count, 7u);  // defaulted keeps the record's own value
    EXPECT_FALSE(body->speed);
    // The space in place of the T is accepted, and the +02:00 offset is applied, so 18:30 becomes
    // 16:30 in UTC.
    EXPECT_EQ(format_rfc3339(*body->start), "2026-09-10T16:30:00Z");
    EXPECT_EQ(body->side, Side::Right);
}

TEST(JsonText, SkippingRecordsStillRefuseRepeatsAndBadValues) {
    // The capital B makes this an unknown key, since names match by case. Its value is skipped at
    // any depth and `level` after it is still read.
    EXPECT_EQ(text_result<Loose>(R"({"name":"a","Boat":{"deep":[1,{"x":null}]},"level":3})"), "ok");
    EXPECT_EQ(text_result<Loose>(R"({"name":"a","name":"b"})"), "duplicate field `name` at line 1 column 18");
    EXPECT_EQ(text_result<Loose>(R"({"name":"a","level":300})"), "level: invalid value: integer `300`, expected u8 at line 1 column 23");
    // The fault is inside a value that would be thrown away, yet it is reported, with the skipped
    // key as its path.
    EXPECT_EQ(text_result<Loose>(R"({"name":"a","x":[1,}]})"), "x: expected value at line 1 column 20");
    // Without a path the texts are the bare reader's.
    auto r = from_text<Loose>(R"({"name":1})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail(), "invalid type: integer `1`, expected a string at line 1 column 9");
}

TEST(JsonDocument, LaterDuplicateWinsAtFirstPlace) {
    auto doc = parse_document(R"({"a":1,"b":{"x":true},"a":[3.5,"z"]})");
    ASSERT_TRUE(doc);
    // The second `a` replaces the value, but the member stays ahead of `b`, where the first one
    // stood.
    EXPECT_EQ(to_json(*doc), R"({"a":[3.5,"z"],"b":{"x":true}})");
    // The indented form has to read back to an equal document, so the layout carries no meaning.
    auto round = parse_document(to_json(*doc, true));
    ASSERT_TRUE(round);
    EXPECT_EQ(*round, *doc);
}

// Objects of many keys are read through an index of their keys: the same rule holds at every size.
TEST(JsonDocument, LaterDuplicateWinsAtFirstPlaceInLargeObjects) {
    for (int n : {3, 16, 17, 40, 5000}) {
        SCOPED_TRACE(n);
        std::string text = "{";
        for (int i = 0; i < n; ++i) text += fmt::format("\"k{}\":{},", i, i);
        // Every third key comes a second time with a text value, and k0 a third time below as
        // null. The repeats add no members, so the object ends with the n keys and `last`.
        for (int i = 0; i < n; i += 3) text += fmt::format("\"k{}\":\"again {}\",", i, i);
        // Doubled braces are how fmt writes a single one, so the text ends in two closing braces.
        // The inner object repeats a key of its own, to show that the rule holds in nested objects
        // too.
        text += fmt::format("\"k0\":null,\"last\":{{\"k1\":1,\"k1\":2}}}}");
        auto doc = parse_document(text);
        ASSERT_TRUE(doc);
        const auto& members = doc->as_object();
        ASSERT_EQ(members.size(), size_t(n) + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(members[size_t(i)].first, fmt::format("k{}", i));
            // With n = 5, for example, k0 is null, k3 is "again 3", and k1, k2 and k4 keep their
            // numbers.
            Value want = i == 0 ? Value() : i % 3 == 0 ? Value(fmt::format("again {}", i)) : Value(i);
            ASSERT_EQ(members[size_t(i)].second, want) << i;
        }
        EXPECT_EQ(to_json(members.back().second), R"({"k1":2})");
        EXPECT_EQ(doc->find(fmt::format("k{}", n - 1))->is_null(), false);
    }
}

// Keys chosen to share one value of the standard library's fixed-seed hash, as a hostile mirror or
// caller could send them, are placed by the index's own keyed hash: they spread over the slots as any
// keys do (4,096 keys over the 16,384 slots the index gives them fill about 3,600, where one shared
// slot would make every probe walk the whole run), and the document reads them by the same rules.
TEST(JsonDocument, KeysChosenToCollideSpreadAndReadAsAnyKeys) {
    const auto keys = orvane::support::std_hash_collisions(4096);
    std::set<size_t> fixed;
    for (const auto& k : keys) fixed.insert(std::hash<std::string_view>{}(k));
    // This checks the premise: if the keys did not share one standard hash, the rest of the test
    // would prove nothing.
    ASSERT_EQ(fixed.size(), 1u);

    std::set<uint64_t> slots;
    // Masking with 16384 - 1 keeps the low 14 bits, which is the slot number for a power of two.
    // The limit of 3000 below leaves room for an uneven spread but is far above what clustered
    // keys would fill.
    for (const auto& k : keys) slots.insert(key_hash(k) & (16384 - 1));
    EXPECT_GT(slots.size(), 3000u);

    std::string text;
    Writer w(text);
    w.begin_object();
    for (size_t i = 0; i < keys.size(); ++i) w.member(keys[i], uint64_t{i});
    // Every seventh key is written again, so the reader has to find an earlier member among
    // thousands of colliding keys and replace its value in place.
    for (size_t i = 0; i < keys.size(); i += 7) w.member(keys[i], "again");
    w.end_object();
    auto doc = parse_document(text);
    ASSERT_TRUE(doc);
    const auto& members = doc->as_object();
    ASSERT_EQ(members.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(members[i].first, keys[i]);
        ASSERT_EQ(members[i].second, i % 7 ? Value(uint64_t{i}) : Value("again")) << i;
    }
    Value set = *doc;
    // This works on a copy of the document. Index 5 is a multiple of five and becomes false; index
    // 7 is not, so it still holds "again".
    for (size_t i = 0; i < keys.size(); i += 5) set.set(keys[i], Value(false));
    set.set("new", Value(true));
    EXPECT_EQ(set.as_object().size(), keys.size() + 1);
    EXPECT_EQ(set.as_object()[5].second, Value(false));
    EXPECT_EQ(set.as_object()[7].second, Value("again"));
}

// Setting keys follows the reader's rule at every size (a present key changes in place, the first of
// two twins; a new one goes last), also when the members were changed by hand between two sets, and a
// copy is set on its own.
TEST(JsonDocument, SetKeepsTheOrderAtEverySize) {
    // Three is the least size that works here, since the steps below touch k1 and k2 by name and
    // by index.
    for (int n : {3, 16, 17, 40, 5000}) {
        SCOPED_TRACE(n);
        Value::Object start;
        for (int i = 0; i < n; ++i) start.emplace_back(fmt::format("k{}", i), Value(i));
        // The twin sits at index n. Setting k0 must change only index 0 and leave this one as it
        // is.
        start.emplace_back("k0", Value("twin"));  // a twin kept from a hand-made object
        Value v = Value::object(std::move(start));
        for (int i = 0; i < n; i += 2) v.set(fmt::format("k{}", i), Value(-i));
        for (int i = 0; i < n; ++i) v.set(fmt::format("new{}", i), Value(i));
        v.set("k1", Value("last"));
        // The copy is taken before the edits by hand, and each side then gets changes that the
        // other must not show.
        Value copy = v;
        copy.set("k1", Value("copy"));
        // as_object gives direct access to the members, so these two lines change keys without
        // going through set. The calls after them must not trust an older view of the keys: "hand"
        // and "renamed" have to be found where they now stand, and "k2", whose member was renamed,
        // has to be added at the end.
        v.as_object().emplace_back("hand", Value(true));
        v.as_object()[2].first = "renamed";
        v.set("hand", Value(false));
        v.set("k2", Value("again"));
        v.set("renamed", Value("found"));

        const auto& m = v.as_object();
        // The members are the n first keys, the twin, n new keys, "hand" and the second "k2",
        // which makes 2n + 3, or 9 for n = 3. The checks below walk them in that order.
        ASSERT_EQ(m.size(), size_t(2 * n) + 3);
        EXPECT_EQ(m[0].second, Value(0));
        EXPECT_EQ(m[1].second, Value("last"));
        EXPECT_EQ(m[2], Value::Member("renamed", Value("found")));
        // Even keys were negated and odd ones left alone. The loop starts at 3 because the first
        // three members had further changes and are checked above.
        for (int i = 3; i < n; ++i) EXPECT_EQ(m[size_t(i)].second, i % 2 ? Value(i) : Value(-i)) << i;
        EXPECT_EQ(m[size_t(n)].second, Value("twin"));
        for (int i = 0; i < n; ++i) EXPECT_EQ(m[size_t(n + 1 + i)], Value::Member(fmt::format("new{}", i), Value(i)));
        EXPECT_EQ(m[size_t(2 * n) + 1], Value::Member("hand", Value(false)));
        EXPECT_EQ(m.back(), Value::Member("k2", Value("again")));
        EXPECT_EQ(*copy.find("k1"), Value("copy"));
        // The copy lacks "hand" and the second "k2", so it has two members fewer, 7 for n = 3.
        EXPECT_EQ(copy.as_object().size(), size_t(2 * n) + 1);
    }
}

TEST(JsonDocument, RecordFaultsHaveNoPosition) {
    // A repeated `tack` is accepted here, though reading a record straight from text would refuse
    // it: the document has already merged the two before the record sees them. An array that is
    // too long also has a different text from the one that is too short, and an unknown key is
    // skipped because this record does not refuse it.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"tack":10,"gybe":10,"sailChange":20})", "ok"},
        {R"({"tack":10,"gybe":10,"tack":12,"sailChange":20})", "ok"},
        {R"([10,10,20])", "ok"},
        {R"([10,10])", "invalid length 2, expected struct V1Costs with 3 elements"},
        {R"([10,10,20,5])", "invalid length 4, expected fewer elements in array"},
        {R"({"tack":10,"gybe":10})", "missing field `sailChange`"},
        {R"({"tack":"10","gybe":10,"sailChange":20})", "invalid type: string \"10\", expected f64"},
        {R"("costs")", "invalid type: string \"costs\", expected struct V1Costs"},
        {R"({"tack":10,"gybe":10,"sailChange":20,"extra":[1]})", "ok"},
    };
    for (const auto& [text, expect] : cases) {
        auto r = from_document<Costs>(text);
        EXPECT_EQ(r ? std::string("ok") : r.error().detail(), expect) << text;
    }
    // The empty array is the array form of the record itself, lacking its one field, and not an
    // empty list of points.
    const std::pair<std::string, std::string> points[] = {
        {R"({"points":[[0,1],[10,1.5]]})", "ok"},
        {R"({"points":[[20]]})", "invalid length 1, expected an array of length 2"},
        {R"({"points":[[20,50,80]]})", "invalid length 3, expected fewer elements in array"},
        {R"([])", "invalid length 0, expected struct V1Points with 1 element"},
        {R"({"points":{}})", "invalid type: map, expected a sequence"},
    };
    for (const auto& [text, expect] : points) {
        auto r = from_document<Points>(text);
        EXPECT_EQ(r ? std::string("ok") : r.error().detail(), expect) << text;
    }
    // A syntax fault of the document keeps its position.
    auto bad = from_document<Costs>("{\n\"tack\":}");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().detail(), "expected value at line 2 column 8");
}

TEST(JsonKinds, TuplesArraysAndMaps) {
    auto t = from_text<Tier>(R"({"tier":[null,4],"ratios":{"a":1,"b":2,"a":3}})");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->tier.first);
    EXPECT_EQ(t->tier.second, 4);
    EXPECT_EQ(t->ratios.at("a"), 3);
    // A tuple that is too short is found at its closing bracket, and one that is too long at its
    // third element, so the two faults differ in text and column.
    EXPECT_EQ(text_result<Tier>(R"({"tier":[1]})"), "tier: invalid length 1, expected a tuple of size 2 at line 1 column 11");
    EXPECT_EQ(text_result<Tier>(R"({"tier":[1,2,3]})"), "tier: trailing characters at line 1 column 14");
    EXPECT_EQ(text_result<Tier>(R"({"tier":[1,2],"ratios":[1]})"), "ratios: invalid type: sequence, expected a map at line 1 column 23");
    auto v = from_document<Tier>(R"({"tier":[2.5,4]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->tier.first, 2.5);
}

// A word also reads from its tagged form, {"word": null}; other values are not words at all.
TEST(JsonKinds, WordsPlainAndTagged) {
    // The tagged form takes exactly one member, and its value must be null. With a second member
    // the fault is at the comma after the first, column 45, before the next key is read. An empty
    // object fails at its closing brace, and a number or a list fails on its first character.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"boat":"x","from":[1,2],"side":{"left":null}})", "ok"},
        {R"({"boat":"x","from":[1,2],"side":{ "right" : null }})", "ok"},
        {R"({"boat":"x","from":[1,2],"side":{"up":null}})", "side: unknown variant `up`, expected `left` or `right` at line 1 column 37"},
        {R"({"boat":"x","from":[1,2],"side":{"left":1}})", "side: invalid type: integer `1`, expected unit at line 1 column 41"},
        {R"({"boat":"x","from":[1,2],"side":{"left":null,"right":null}})", "side: expected value at line 1 column 45"},
        {R"({"boat":"x","from":[1,2],"side":{}})", "side: expected value at line 1 column 34"},
        {R"({"boat":"x","from":[1,2],"side":5})", "side: expected value at line 1 column 33"},
        {R"({"boat":"x","from":[1,2],"side":[]})", "side: expected value at line 1 column 33"},
    };
    for (const auto& [text, expect] : cases) EXPECT_EQ(text_result<Body>(text), expect) << text;
    auto doc = from_document<Body>(R"({"boat":"x","from":[1,2],"side":{"right":null}})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->side, Side::Right);
}

// Only the required fields need their positions in the array form.
struct Sparse {
    std::optional<int32_t> a;
    std::string b;
    std::optional<int32_t> c;
    static const Record<Sparse>& json_record() {
        // An optional field ahead of a required one still needs a placeholder in the array form,
        // as in [null,"x"], but `c` at the end may be left off.
        static const auto r = Record<Sparse>("Sparse")
                                  .optional("a", &Sparse::a)
                                  .required("b", &Sparse::b)
                                  .optional("c", &Sparse::c)
                                  .only_required_in_array();
        return r;
    }
};

TEST(JsonText, ArrayFormNeedsOnlyRequiredPositions) {
    // Both faults say length 1, because that is the position of `b`, the first one that must be
    // there. The missing `a` in the empty array is passed over.
    EXPECT_EQ(text_result<Sparse>("[]"), "invalid length 1, expected struct Sparse with 3 elements at line 1 column 2");
    EXPECT_EQ(text_result<Sparse>("[1]"), "invalid length 1, expected struct Sparse with 3 elements at line 1 column 3");
    EXPECT_EQ(text_result<Sparse>(R"([null,"x"])"), "ok");
    EXPECT_EQ(text_result<Sparse>(R"([null,"x",3,4])"), "trailing characters at line 1 column 13");
}

// All values of a query arrive as text and are converted by the type of the field, so the faults
// speak of digits and empty strings and not of JSON types. Unknown names are skipped.
struct NearQuery {
    double lat = 0;
    std::optional<double> lon;
    uint32_t pass = 0;
    bool exact = false;
    std::string name;
    static const Record<NearQuery>& json_record() {
        static const auto r = Record<NearQuery>("NearQuery")
                                  .required("lat", &NearQuery::lat)
                                  .optional("lon", &NearQuery::lon)
                                  .defaulted("pass", &NearQuery::pass)
                                  .defaulted("exact", &NearQuery::exact)
                                  .defaulted("name", &NearQuery::name);
        return r;
    }
};

TEST(JsonQuery, PairsAndTexts) {
    // A plus sign and %20 both decode to a space, and %27 to an apostrophe.
    auto q = from_query<NearQuery>("lat=46.5&lon=-1.25&pass=3&exact=true&name=Les+Sables%20d%27Olonne&junk=1");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->lat, 46.5);
    EXPECT_EQ(q->lon, -1.25);
    EXPECT_EQ(q->pass, 3u);
    EXPECT_TRUE(q->exact);
    EXPECT_EQ(q->name, "Les Sables d'Olonne");
    // Decoding comes before conversion: "+4" turns into a space and a 4 and is refused, while
    // "%2B4" turns into "+4" and is accepted. The empty pair between two ampersands is skipped. A
    // missing or repeated field is a fault of the whole query, so its text has no field name in
    // front.
    const std::pair<std::string, std::string> cases[] = {
        {"lat=abc", "Failed to deserialize query string: lat: invalid float literal"},
        {"lat=", "Failed to deserialize query string: lat: cannot parse float from empty string"},
        {"lat=1&pass=-1", "Failed to deserialize query string: pass: invalid digit found in string"},
        {"lat=1&pass=", "Failed to deserialize query string: pass: cannot parse integer from empty string"},
        {"lat=1&pass=99999999999", "Failed to deserialize query string: pass: number too large to fit in target type"},
        {"lat=1&exact=yes", "Failed to deserialize query string: exact: provided string was not `true` or `false`"},
        {"lon=1", "Failed to deserialize query string: missing field `lat`"},
        {"lat=1&lat=2", "Failed to deserialize query string: duplicate field `lat`"},
        {"lat=1e3&&pass=%2B4", "ok"},
        {"lat=1&pass=+4", "Failed to deserialize query string: pass: invalid digit found in string"},
        {"lat=.5", "ok"},
        {"lat=1.2.3", "Failed to deserialize query string: lat: invalid float literal"},
    };
    for (const auto& [query, expect] : cases) {
        auto r = from_query<NearQuery>(query);
        EXPECT_EQ(r ? std::string("ok") : r.error().text(), expect) << query;
    }
}

TEST(JsonBody, ContentTypeLimitAndSplit) {
    // The type is compared without regard to case and parameters after the semicolon are ignored.
    // A +json suffix counts as JSON, but text/json does not.
    EXPECT_TRUE(is_json_content_type("application/json"));
    EXPECT_TRUE(is_json_content_type("APPLICATION/JSON; charset=utf-8"));
    EXPECT_TRUE(is_json_content_type("application/vnd.example+json"));
    EXPECT_FALSE(is_json_content_type("text/json"));
    EXPECT_FALSE(is_json_content_type("application/jsonx"));
    EXPECT_FALSE(is_json_content_type(std::nullopt));

    // The body "{}" also lacks its required fields, so status 415 shows that the content type is
    // judged first.
    auto no_type = body_from_json<Body>(std::nullopt, "{}");
    ASSERT_FALSE(no_type);
    EXPECT_EQ(no_type.error().text, "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(no_type.error().plain_status(), 415);

    // Text that is not JSON gives 400. The case below is well-formed JSON that does not fit the
    // record and gives 422.
    auto empty = body_from_json<Body>("application/json", "");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(empty.error().plain_status(), 400);

    auto data = body_from_json<Body>("application/json", R"({"boat":"x","from":{"lat":1}})");
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().text,
              "Failed to deserialize the JSON body into the target type: from: missing field `lon` at line 1 column 28");
    EXPECT_EQ(data.error().plain_status(), 422);

    // One byte over the limit is enough. Spaces alone would be a syntax fault, so status 413 shows
    // that the size is checked before the text is parsed.
    std::string big(kBodyLimit + 1, ' ');
    auto over = body_from_json<Body>("application/json", big);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().text, "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(over.error().plain_status(), 413);
}

TEST(JsonWriter, LayoutEscapesAndOrder) {
    std::string out;
    // The writer puts its text straight into `out`, which therefore has to live as long as the
    // writer is used.
    Writer w(out);
    // The doubles show the number forms: 6.0 keeps its fraction so that it still reads as floating
    // point, large and small values switch to an exponent, and NaN, which JSON cannot express,
    // becomes null.
    w.begin_object()
        .member("z", 6.0)
        .member("a", 0.1)
        .member("big", 1e16)
        .member("small", 0.000001)
        .member("nan", std::nan(""))
        .member("n", 42)
        .member("neg", int64_t{-3})
        .member("s", std::string_view("q\"b\\s\n\x01\x7f\xc3\xa9"))
        .member("t", Instant::from_ymd_hms(2026, 9, 10, 18, 30, 0).plus_nanos(500'000'000))
        .member("none", std::optional<double>())
        .key("list")
        .begin_array()
        .value(true)
        .null()
        .begin_object()
        .end_object()
        .end_array()
        .end_object();
    EXPECT_EQ(out, R"({"z":6.0,"a":0.1,"big":1e16,"small":1e-6,"nan":null,"n":42,"neg":-3,"s":"q\"b\\s\n\u0001)"
                   "\x7f\xc3\xa9"
                   R"(","t":"2026-09-10T18:30:00.500Z","none":null,"list":[true,null,{}]})");

    auto doc = parse_document(R"({"b":[1,{}],"a":{"y":[],"x":"v"}})");
    ASSERT_TRUE(doc);
    // Sorting reaches into nested objects, so `x` comes before `y` inside `a`, while array
    // elements keep their order. Empty arrays and objects stay on one line in the indented form.
    doc->sort_keys();
    EXPECT_EQ(to_json(*doc, true), "{\n  \"a\": {\n    \"x\": \"v\",\n    \"y\": []\n  },\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}
