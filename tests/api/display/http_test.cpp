// The display endpoints over real loopback HTTP against our own server: GET /api/grid (areas, the
// order of its checks, blends, the wind difference, entity tags, the bodies), POST /api/weather and
// GET /api/pressure/centres, on synthetic runs and generated GRIB2 display fields.

#include <cstring>

#include <gtest/gtest.h>

#include "api/display/handlers.h"
#include "core/json/value.h"
#include "tests/api/display/fixtures.h"

namespace orvane::api::display {
namespace {

using core::Instant;
using testing::DisplayApi;
using testing::error_of;
using testing::synthetic_run;

const Instant k00 = Instant::from_ymd_hms(2026, 12, 14, 0);
// Six hours after k00, so a lead of the 00 UTC run is the same moment as that lead less 6 in the
// 06 UTC run: 12 there is 6 here.
const Instant k06 = Instant::from_ymd_hms(2026, 12, 14, 6);

// A body that does not parse is recorded as a failure with its first 300 characters, and the test
// goes on with an empty value.
core::json::Value json_of(const std::string& body) {
    auto doc = core::json::parse_document(body);
    EXPECT_TRUE(doc) << body.substr(0, 300);
    return doc ? std::move(*doc) : core::json::Value{};
}

// Checks how a box in degrees becomes rows and columns, on a grid that closes round the globe and
// on one with real west and east edges. Boxes over the 180° meridian, between columns, partly
// outside and wholly outside each have a row in the table.
TEST(GridArea, BoxesOnGlobalAndRegionalGrids) {
    const wind::Grid global{1440, 721, 90, 0, 0.25, 0.25};
    const wind::Grid regional{657, 305, 70.5, -23.5, 0.125, 0.125};  // 70.5..32.5 N, 23.5 W..58.5 E
    struct Case {
        const wind::Grid* grid;
        std::array<double, 4> box;  // north, west, south, east
        // First row, row count, first column, column count. For 10, 170, -10, -170 on the global
        // grid: row (90 - 10) / 0.25 = 320, 20 / 0.25 + 1 = 81 rows, column 170 / 0.25 = 680, and
        // 81 columns on to 190, which is -170 again.
        GridArea area;
        // Left empty for a box that must be accepted. The half-way box, 0.625 to 1.625, lies
        // between columns 2.5 and 6.5 and must give columns 2 to 7, so that it is covered on both
        // sides.
        std::string error;
    } cases[] = {
        {&global, {90, -180, -90, 180}, {0, 721, 0, 1440}, ""},
        {&global, {10, 170, -10, -170}, {320, 81, 680, 81}, ""},
        {&global, {10, 170, -10, 190}, {320, 81, 680, 81}, ""},
        {&global, {1, 0.625, 0, 1.625}, {356, 5, 2, 6}, ""},  // west half-way between columns
        {&global, {1, 0.5, 0, 1.5}, {356, 5, 2, 5}, ""},
        {&global, {0, 0, 10, 5}, {}, "bbox south 10 is above north 0"},
        {&regional, {60, -40, 50, -30}, {}, "bbox is outside the grid's longitudes"},
        {&regional, {60, 60, 50, 70}, {}, "bbox is outside the grid's longitudes"},
        {&regional, {60, -30, 50, 0}, {84, 81, 0, 189}, ""},  // over the west edge: from column 0 to 0°
        {&regional, {-10, 0, -12.5, 5}, {}, "bbox -10..-12.5 is outside the grid 70.5..32.5"},
        {&global, {std::nan(""), 0, 0, 1}, {}, "bbox values must be finite"},
    };
    // In the regional case cut at the west edge, -30 is moved to the edge at -23.5, column 0, and
    // the meridian of 0° is column 23.5 / 0.125 = 188, hence 189 columns.
    for (const auto& c : cases) {
        auto a = check_grid_bbox(*c.grid, c.box[0], c.box[1], c.box[2], c.box[3]);
        if (c.error.empty()) {
            ASSERT_TRUE(a) << c.box[0] << "," << c.box[1] << ": " << a.error().message;
            EXPECT_EQ(*a, c.area) << c.box[0] << "," << c.box[1] << "," << c.box[2] << "," << c.box[3];
        } else {
            ASSERT_FALSE(a) << c.box[1];
            EXPECT_EQ(a.error(), ApiError::bad_request(c.error));
        }
    }
}

// The comparison is strong: a weak tag (W/) does not match even with the same text, and neither
// does "*". Empty items between commas are passed over, while a missing quote or a control byte
// gives no match.
TEST(EntityTags, MatchingRules) {
    struct Case {
        std::optional<std::string> header;
        bool matches;
    } cases[] = {
        {std::nullopt, false},       {"\"a-1\"", true},         {"W/\"a-1\"", false}, {"*", false},
        {"\"x\", \"a-1\"", true},    {" \"a-1\" ,\"y\"", true}, {"\"a-1\"\x01", false},
        {",, \"a-1\" ,", true},        {"\"a-1", false},          {"a-1", false},
    };
    for (const auto& c : cases) {
        http::Headers h;
        // A case without a value stands for a request that does not send the header.
        if (c.header) h.set("If-None-Match", *c.header);
        EXPECT_EQ(etag_matches(h, "\"a-1\""), c.matches) << c.header.value_or("none");
    }
    // A tag with commas (a bbox) is one item of the list.
    http::Headers boxed;
    boxed.set("If-None-Match", "\"old\", \"3-50,-10,40,10\"");
    EXPECT_TRUE(etag_matches(boxed, "\"3-50,-10,40,10\""));
    // Pieces of the boxed tag, cut at its commas, must not match; a plain split of the header at
    // commas would let such pieces through.
    EXPECT_FALSE(etag_matches(boxed, "\"3-50\""));
    EXPECT_FALSE(etag_matches(boxed, "\"-10\""));
    EXPECT_EQ(grid_etag("1-gfs").value(), "\"1-gfs\"");
    // A tab may stand in a tag, but the delete character 0x7f is refused as a bad request, since
    // the tag is built from what the caller sent.
    EXPECT_EQ(grid_etag("a\tb").value(), "\"a\tb\"");
    EXPECT_EQ(grid_etag("a\x7f").error(), ApiError::bad_request("bad characters in the parameters"));
}

// Two GFS runs on a global 0.25° grid: 00 UTC to 24 h, 06 UTC to 6 h with pressure; u is 2 m/s
// in the 00 UTC run and 5 in the 06 UTC run, v 0.
class GridHttp : public ::testing::Test {
protected:
    // The runs are built once for the suite because they are large: 1440 * 721 = 1038240 points
    // per lead, times 7 leads in the older run, for each of u and v. They are const, so the tests
    // can share them.
    static void SetUpTestSuite() {
        const wind::Grid g{1440, 721, 90, 0, 0.25, 0.25};
        older_ = synthetic_run(g, k00, {0, 3, 6, 9, 12, 15, 24}, testing::constant(2), testing::constant(0), std::nullopt);
        newer_ = synthetic_run(g, k06, {0, 3, 6}, testing::constant(5), testing::constant(0),
                               testing::Wind([](double lat, double, uint32_t) { return 101325.0 - lat; }));
    }
    // Static handles would otherwise keep the arrays in memory until the program ends.
    static void TearDownTestSuite() { older_.reset(), newer_.reset(); }
    // Every test has its own DisplayApi and so its own empty store, which is why the shared runs
    // are inserted again each time.
    void SetUp() override {
        api.insert(older_);
        api.insert(newer_);
        api.serve();
    }
    static inline wind::RunHandle older_, newer_;
    DisplayApi api;
};

TEST_F(GridHttp, WholeGridI16WithItsTagAndRevalidation) {
    // No cycle is given, so the newest run, 06 UTC, answers.
    auto a = api.get("/api/grid?lead=3&format=i16");
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
    EXPECT_EQ(a.header("content-type"), "application/octet-stream");
    // The parts are the server's start time, model, cycle, lead, var, format and area, with "all"
    // when no box was asked for. The var is in the tag although the request left it to the
    // default.
    const std::string tag = "\"1765000000-gfs-2026121406-3-wind-i16-all\"";
    EXPECT_EQ(a.header("etag"), tag);
    EXPECT_EQ(a.header("cache-control"), "no-cache");
    auto header = a.header("x-zel-grid");
    ASSERT_TRUE(header);
    auto h = json_of(*header);
    EXPECT_EQ(h.find("nx")->as_f64(), 1440);
    EXPECT_EQ(h.find("ny")->as_f64(), 721);
    EXPECT_EQ(h.find("scale")->as_f64(), 0.01);
    // The body is four bytes of magic, a 32-bit header length, the padded header, then the
    // samples. memcpy is used because the bytes in the string need not be aligned for the number
    // types.
    uint32_t padded = 0;
    std::memcpy(&padded, a.body.data() + 4, 4);
    EXPECT_EQ(a.body.substr(0, 4), "ZELG");
    // The padding makes the samples start at a multiple of 4 bytes, as the 8 bytes in front of the
    // header do not change that.
    EXPECT_EQ(padded % 4, 0u);
    // Two components of 1440 * 721 samples at 2 bytes each: 4152960 bytes after the header.
    EXPECT_EQ(a.body.size(), 8 + padded + 2u * 1440 * 721 * 2);
    int16_t first = 0;
    std::memcpy(&first, a.body.data() + 8 + padded, 2);
    EXPECT_NEAR(first, 500, 1);  // 5 m/s at 0.01

    auto again = api.get("/api/grid?lead=3&format=i16", {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(again.header("etag"), tag);
    EXPECT_EQ(again.header("cache-control"), "no-cache");
    // The weak form of the right tag gets the full grid again, not a 304.
    EXPECT_EQ(api.get("/api/grid?lead=3&format=i16", {{"If-None-Match", "W/" + tag}}).status, 200);
    EXPECT_EQ(api.get("/api/grid?lead=3&format=i16", {{"If-None-Match", "\"old\", " + tag}}).status, 304);
    // A cmp with another var does not enter the tag.
    EXPECT_EQ(api.get("/api/grid?lead=3&format=i16&cmp=gfs", {{"If-None-Match", tag}}).status, 304);
}

// A grid asked for a box carries the box in its tag, commas and all: the page's revalidation of it
// answers 304 like the whole grid's.
TEST_F(GridHttp, ABoxedGridRevalidates) {
    const std::string target = "/api/grid?lead=3&format=i16&bbox=50,-10,40,10";
    auto a = api.get(target);
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 200);
    // A missing tag becomes an empty string here, so the next assertion reports it instead of an
    // empty optional being read.
    const std::string tag = a.header("etag").value_or("");
    ASSERT_NE(tag.find(','), std::string::npos) << tag;
    // The tag alone, after another tag, and before a weak one that itself holds a comma.
    for (const std::string& header : {tag, "\"old\", " + tag, tag + ", W/\"other,one\""}) {
        auto again = api.get(target, {{"If-None-Match", header}});
        EXPECT_EQ(again.status, 304) << header;
        EXPECT_TRUE(again.body.empty()) << header;
    }
    // The text after the last comma with a quote put in front, "10" for this box. It is well
    // formed but is just a part of the tag, so the whole grid has to come back.
    const std::string piece = "\"" + tag.substr(tag.rfind(',') + 1);
    EXPECT_EQ(api.get(target, {{"If-None-Match", piece}}).status, 200) << piece;
    // Moving the east edge from 10 to 11 gives another tag, so the old one no longer holds.
    EXPECT_EQ(api.get("/api/grid?lead=3&format=i16&bbox=50,-10,40,11", {{"If-None-Match", tag}}).status, 200);
}

// Rows with two faults fix which check comes first: msl on the run without pressure and format=xml
// answers 404 for the pressure, not 400 for the format. Likewise a trailing comma in bbox is
// reported as a number that cannot be read, not as a wrong count, so numbers are read before they
// are counted. NaN does parse and is refused by the later finiteness check.
TEST_F(GridHttp, ChecksInTheirOrder) {
    struct Case {
        std::string query;
        int status;
        // When this is empty the status alone is compared.
        std::string message;
    } cases[] = {
        {"lead=5", 404, "lead 5 h is not in the run (leads [0, 3, 6])"},
        {"lead=3&model=gfs2", 400, "unknown model gfs2 (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)"},
        {"lead=3&cycle=", 400, ""},
        {"lead=3&cycle=2026121412", 404, "cycle 2026-12-14T12Z is not loaded"},
        {"lead=3&bbox=1,2,3", 400, "bbox must be north,west,south,east"},
        {"lead=3&bbox=1,2,3,4,", 400, "bad bbox number : cannot parse float from empty string"},
        {"lead=3&bbox=10,%20x%20,0,5", 400, "bad bbox number  x : invalid float literal"},
        {"lead=3&bbox=NaN,0,0,1", 400, "bbox values must be finite"},
        {"lead=3&var=wind-diff", 400, "var=wind-diff needs cmp, the model compared with"},
        {"lead=3&blend_share=0.5", 400, "blend_cycle, blend_lead and blend_share go together, with var=wind, the share from 0 to 1"},
        {"lead=3&blend_lead=3", 400, "blend_cycle, blend_lead and blend_share go together, with var=wind, the share from 0 to 1"},
        {"lead=3&blend_cycle=2026121400&blend_lead=3&blend_share=1.5", 400,
         "blend_cycle, blend_lead and blend_share go together, with var=wind, the share from 0 to 1"},
        {"lead=3&var=msl&blend_cycle=2026121400&blend_lead=3&blend_share=0.5", 400,
         "blend_cycle, blend_lead and blend_share go together, with var=wind, the share from 0 to 1"},
        {"lead=3&blend_cycle=2026121400&blend_lead=4&blend_share=0.5", 404, "lead 4 h is not in the run of 2026121400"},
        {"lead=3&var=%01", 400, "bad characters in the parameters"},
        {"lead=3&var=foo", 400, "unknown var foo (wind, msl, clouds, rain, temp, snow, pressure, wind-diff)"},
        {"lead=3&var=", 400, "unknown var  (wind, msl, clouds, rain, temp, snow, pressure, wind-diff)"},
        {"lead=3&cycle=2026121400&var=msl&format=xml", 404, "this run has no mean sea level pressure"},
        {"lead=3&format=xml", 400, "unknown format xml (json, f32, i16, png)"},
    };
    for (const auto& c : cases) {
        auto a = api.get("/api/grid?" + c.query);
        EXPECT_EQ(a.status, c.status) << c.query << ": " << a.body;
        if (!c.message.empty()) {
            EXPECT_EQ(error_of(a), c.message) << c.query;
        }
        // Refusals carry no tag, so a client has nothing from them to revalidate with.
        EXPECT_FALSE(a.header("etag")) << c.query;
    }
    // An unknown var is found only after the tag: a revalidation of it answers 304.
    const std::string foo = "\"1765000000-gfs-2026121406-3-foo-json-all\"";
    EXPECT_EQ(api.get("/api/grid?lead=3&var=foo", {{"If-None-Match", foo}}).status, 304);
    // The query reader's own refusal, in plain text.
    auto missing = api.get("/api/grid?var=wind");
    EXPECT_EQ(missing.status, 400);
    // rfind with position 0 can match at the start alone, which makes this a prefix test. The rest
    // of the text is left open.
    EXPECT_EQ(missing.body.rfind("Failed to deserialize query string", 0), 0u) << missing.body;
}

TEST_F(GridHttp, BlendsAtTheirEnds) {
    // The box 1,0,0,0.25 is 5 rows by 2 columns, which keeps the JSON short; u is constant, so its
    // first value speaks for the field. EXPECT is used because ASSERT cannot stand in a lambda
    // that returns a value.
    auto u_at = [&](const std::string& extra) {
        auto a = api.get("/api/grid?lead=3&bbox=1,0,0,0.25&" + extra);
        EXPECT_EQ(a.status, 200) << extra << ": " << a.body;
        auto doc = json_of(a.body);
        return doc.find("data")->find("u")->as_array()[0].as_f64();
    };
    // The share is the weight of the blended run: 0 leaves the 5 m/s of the 06 UTC run, 1 gives
    // the 2 m/s of the 00 UTC run, and 0.25 gives 0.75 * 5 + 0.25 * 2 = 4.25.
    EXPECT_NEAR(u_at("blend_cycle=2026121400&blend_lead=3&blend_share=0"), 5, 0.01);
    EXPECT_NEAR(u_at("blend_cycle=2026121400&blend_lead=3&blend_share=1"), 2, 0.01);
    EXPECT_NEAR(u_at("blend_cycle=2026121400&blend_lead=3&blend_share=0.25"), 4.25, 0.01);
    auto a = api.get("/api/grid?lead=3&blend_cycle=2026121400&blend_lead=3&blend_share=0.25");
    // The blend's cycle, lead and share are appended to the tag, so a change in one of them makes
    // a cached grid stale.
    EXPECT_EQ(a.header("etag"), "\"1765000000-gfs-2026121406-3-wind-json-all-blend-2026121400-3-0.25\"");
}

TEST_F(GridHttp, WindDifferenceNullOutsideTheComparedRun) {
    // The 00 UTC run compared with the default (06 UTC, to 6 h): lead 12 is 6 h there, lead 15 is 9 h.
    auto within = api.get("/api/grid?cycle=2026121400&lead=12&var=wind-diff&cmp=gfs&bbox=1,0,0,0.25");
    ASSERT_EQ(within.status, 200) << within.body;
    auto doc = json_of(within.body);
    // The wind is 2 m/s in the run asked for and 5 in the compared one; the 3 m/s between them
    // come out in knots, about 5.83. Lead 12 falls exactly on the compared run's last lead, which
    // still counts as inside.
    EXPECT_NEAR(doc.find("data")->find("diff")->as_array()[0].as_f64(), 3 / 0.514444, 0.05);
    EXPECT_EQ(core::json::to_json(*doc.find("header")->find("cmp")), R"({"model":"gfs","cycle":"2026-12-14T06:00:00Z"})");
    // The compared run's last lead is part of the tag.
    EXPECT_EQ(within.header("etag"), "\"1765000000-gfs-2026121400-12-wind-diff-json-1,0,0,0.25-gfs-2026121406-6\"");
    // Past the end of the compared run the answer is still 200, with null at each point rather
    // than an error.
    auto beyond = api.get("/api/grid?cycle=2026121400&lead=15&var=wind-diff&cmp=gfs&bbox=1,0,0,0.25");
    ASSERT_EQ(beyond.status, 200);
    auto beyond_doc = json_of(beyond.body);
    for (const auto& v : beyond_doc.find("data")->find("diff")->as_array()) EXPECT_TRUE(v.is_null());
    auto i16 = api.get("/api/grid?cycle=2026121400&lead=15&var=wind-diff&cmp=gfs&bbox=1,0,0,0.25&format=i16");
    auto h = json_of(*i16.header("x-zel-grid"));
    std::vector<std::string> keys;
    for (const auto& [k, _] : h.as_object()) keys.push_back(k);
    // Guards the end() - 3 below, which needs at least three keys.
    ASSERT_GE(keys.size(), 3u);
    // Object members keep their order, so this also fixes that cmp comes after scale and offset.
    EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()), (std::vector<std::string>{"scale", "offset", "cmp"}));
}

TEST_F(GridHttp, PressureAndPng) {
    auto msl = api.get("/api/grid?lead=0&var=msl&format=json&bbox=1,0,0,0.25");
    ASSERT_EQ(msl.status, 200) << msl.body;
    EXPECT_EQ(msl.header("content-type"), "application/json");
    // JSON carries its header inside the body, so the response header that goes with i16 and png
    // is absent.
    EXPECT_FALSE(msl.header("x-zel-grid"));
    auto doc = json_of(msl.body);
    // The first point is at 1° N: 101325 - 1 = 101324 Pa. Whole pascals are stored without loss,
    // which allows an exact comparison.
    EXPECT_EQ(doc.find("data")->find("msl")->as_array()[0].as_f64(), 101324);
    auto png = api.get("/api/grid?lead=0&format=png&bbox=10,170,-10,-170");
    ASSERT_EQ(png.status, 200);
    EXPECT_EQ(png.header("content-type"), "image/png");
    // A PNG file begins with the byte 0x89, so the letters start at index 1.
    EXPECT_EQ(png.body.substr(1, 3), "PNG");
    auto h = json_of(*png.header("x-zel-grid"));
    EXPECT_EQ(h.find("nx")->as_f64(), 81);
    EXPECT_EQ(h.find("lo1")->as_f64(), 170);
    // The grid's columns run on to 190, but the header gives the east edge as -170.
    EXPECT_EQ(h.find("lo2")->as_f64(), -170);
    // The wind image has speedMax in its header, where a field such as clouds has a png object
    // with its transfer and range.
    EXPECT_TRUE(h.find("speedMax"));
    EXPECT_FALSE(h.find("png"));
}

// Display fields from generated GRIB2 over a small 5° run that the on-demand fetches are not asked for.
class FieldsHttp : public ::testing::Test {
protected:
    void SetUp() override {
        api.insert(synthetic_run(testing::run_grid(spec), k06, {0, 3, 6}, testing::constant(5), testing::constant(0),
                                 testing::Wind([](double lat, double lon, uint32_t) {
                                     // A round low centred on 40° N, 180°, which is a grid point
                                     // (row 10, column 36). There the pressure is 101000 - 2500 =
                                     // 98500 Pa, the 985.0 hPa that PressureCentres expects.
                                     return 101000 - 2500 * std::exp(-((lat - 40) * (lat - 40) + (lon - 180) * (lon - 180)) / 300);
                                 })));
        api.serve();
    }
    void add_clouds(uint32_t lead, double value) {
        testing::FieldMessage m;
        m.key = "tcdc";
        m.cycle = k06;
        m.lead = lead;
        m.grid = spec;
        m.value = [value](double, double) { return value; };
        // The server is already running on the same catalogue, so its lock is held while the row
        // goes in. It is released when this method returns, before the test sends its next
        // request.
        auto guard = api.state->sources.catalogue().lock();
        testing::archive_field(api.dir.path(), *guard, m);
    }
    // Used for the run and for the cloud messages, so both have the same points: 72 columns by 37
    // rows from 90° N, 0° E.
    support::GridSpec spec{72, 37, 90, 0, 5, 5};
    DisplayApi api;
};

TEST_F(FieldsHttp, GridOfAFieldAndItsAbsence) {
    auto none = api.get("/api/grid?lead=3&var=clouds");
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(error_of(none), "no clouds for lead 3 h of this run");
    // Archived while the server runs: the request that was just refused now finds its field.
    add_clouds(3, 50);
    auto png = api.get("/api/grid?lead=3&var=clouds&format=png");
    ASSERT_EQ(png.status, 200) << png.body;
    auto h = json_of(*png.header("x-zel-grid"));
    EXPECT_EQ(core::json::to_json(*h.find("png")), R"({"transfer":"linear","min":0.0,"max":100.0})");
    EXPECT_EQ(h.find("units")->as_string(), "%");
    // Nothing but clouds was archived, so pressure has to come from the run's own values.
    auto pressure = api.get("/api/grid?lead=0&var=pressure&format=i16");
    ASSERT_EQ(pressure.status, 200);
    EXPECT_EQ(json_of(*pressure.header("x-zel-grid")).find("offset")->as_f64(), 1000);
}

// extra goes in front of "points" and must therefore end with a comma when it is not empty.
// Longitudes are i % 300, so 500 points use 0 to 299 and then start again.
std::string points_body(size_t n, std::string time = "2026-12-14T07:30:00Z", std::string extra = "") {
    std::string out = "{" + extra + "\"points\":[";
    for (size_t i = 0; i < n; ++i) out += fmt::format("{}{{\"time\":\"{}\",\"lat\":40,\"lon\":{}}}", i ? "," : "", time, i % 300);
    return out + "]}";
}

TEST_F(FieldsHttp, WeatherAtPoints) {
    // Both sides of the limit are tried: 0 and 501 are refused, 500 is accepted below.
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(0))), "give 1 to 500 points, not 0");
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(501))), "give 1 to 500 points, not 501");
    auto full = api.post("/api/weather", points_body(500));
    ASSERT_EQ(full.status, 200) << full.body.substr(0, 300);
    auto doc = json_of(full.body);
    EXPECT_EQ(doc.find("points")->as_array().size(), 500u);
    // The run object describes the game's wind and stays null when the request does not ask for
    // it.
    EXPECT_TRUE(doc.find("run")->is_null());
    EXPECT_EQ(doc.find("cycle")->as_string(), "2026-12-14T06:00:00Z");
    const auto& p = doc.find("points")->as_array()[0];
    std::vector<std::string> keys;
    for (const auto& [k, _] : p.as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "leadHours", "lat", "lon", "speedKt", "direction", "mslHpa",
                                              "cloudPct", "rainMmH", "tempC", "snow"}));
    // 07:30 is one and a half hours after the 06 UTC cycle.
    EXPECT_EQ(p.find("leadHours")->as_f64(), 1.5);
    EXPECT_NEAR(p.find("speedKt")->as_f64(), 5 / 0.514444, 0.01);
    EXPECT_FALSE(p.find("mslHpa")->is_null());
    // A display field that is not archived gives null for its value and leaves the rest of the
    // point intact.
    EXPECT_TRUE(p.find("cloudPct")->is_null());

    // Once the messages are there, the same request answers numbers (blended between 0 and 3 h).
    add_clouds(0, 20);
    add_clouds(3, 50);
    auto later = json_of(api.post("/api/weather", points_body(1)).body);
    // Lead 1.5 is half-way between 20 % at 0 h and 50 % at 3 h: 35 %.
    EXPECT_NEAR(later.find("points")->as_array()[0].find("cloudPct")->as_f64(), 35, 0.01);

    auto fraction = json_of(api.post("/api/weather", points_body(1, "2026-12-14T06:30:00.5Z")).body);
    // The fraction of a second is kept and written with three digits.
    EXPECT_EQ(fraction.find("points")->as_array()[0].find("time")->as_string(), "2026-12-14T06:30:00.500Z");

    std::string third = R"({"points":[{"time":"2026-12-14T07:00:00Z","lat":1,"lon":1},{"time":"","lat":1,"lon":1},)"
                        R"({"time":"tomorrow","lat":1,"lon":1}]})";
    // Points are numbered from 0, so the third one is point 2.
    EXPECT_EQ(error_of(api.post("/api/weather", third)),
              "point 2: bad time tomorrow: use RFC 3339 like 2026-09-10T18:30:00Z");
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(1, "2026-12-14T04:30:00Z"))),
              "point 0 (2026-12-14T04:30:00Z, 40, 0): -1.500 h after the cycle is before the first lead (0 h)");
    // windStep is not checked unless the game's wind is asked for: 7 passes here and is refused in
    // the next request.
    EXPECT_EQ(api.post("/api/weather", points_body(1, "2026-12-14T07:30:00Z", "\"windStep\":7,")).status, 200);
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(1, "2026-12-14T07:30:00Z", "\"wind\":\"game\",\"windStep\":7,"))),
              "bad windStep 7: 3 (the game's steps) or 1 (every step a run has)");
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(1, "2026-12-14T07:30:00Z", "\"wind\":\"gale\","))),
              "bad wind gale: game or newest");
    // post() sets a JSON content type by itself, so this request goes through exchange directly.
    auto not_json = http::testing::exchange(api.port, "POST", "/api/weather", {{"Content-Type", "text/plain"}}, "{}");
    EXPECT_EQ(not_json.status, 400);
}

// The game's wind over the points: with the default switch delay of 6 h the game still sails the
// 00 h run (10 m/s) at 07:30, while the lead, pressure and display fields come from the 06 h run
// (5 m/s) that the request reads.
TEST_F(FieldsHttp, WeatherInTheGamesWind) {
    // This run reaches 12 h, so 07:30 is lead 7.5 in it, between its steps 6 and 9. Its flat 1000
    // hPa differs from the 06 UTC run's field, which shows below which run the pressure came from.
    api.insert(synthetic_run(testing::run_grid(spec), k00, {0, 3, 6, 9, 12}, testing::constant(10),
                             testing::constant(0), testing::constant(100000)));
    const std::string at = "2026-12-14T07:30:00Z";
    auto newest = json_of(api.post("/api/weather", points_body(2, at)).body);
    auto game = api.post("/api/weather", points_body(2, at, "\"wind\":\"game\","));
    ASSERT_EQ(game.status, 200) << game.body;
    auto doc = json_of(game.body);
    for (size_t i = 0; i < 2; ++i) {
        const auto& p = doc.find("points")->as_array()[i];
        const auto& own = newest.find("points")->as_array()[i];
        EXPECT_NEAR(p.find("speedKt")->as_f64(), 10 / 0.514444, 0.01);
        EXPECT_NEAR(own.find("speedKt")->as_f64(), 5 / 0.514444, 0.01);
        // u is positive and v is 0: the air moves east, and direction names where the wind comes
        // from, 270°.
        EXPECT_NEAR(p.find("direction")->as_f64(), 270, 0.01);
        // Compared exactly, since both answers take these values from the same run at the same
        // time.
        for (const char* key : {"leadHours", "mslHpa", "lon"})
            EXPECT_EQ(p.find(key)->as_f64(), own.find(key)->as_f64()) << key;
    }
    EXPECT_EQ(doc.find("cycle")->as_string(), "2026-12-14T06:00:00Z");
    // Both points have the same time, so there is one segment and it starts and ends at 07:30. The
    // end is the cycle plus lastLead: 06:00 + 6 h = 12:00.
    EXPECT_EQ(core::json::to_json(*doc.find("run")),
              R"({"model":"gfs","cycle":"2026-12-14T06:00:00Z","lastLead":6,"end":"2026-12-14T12:00:00Z",)"
              R"("wind":"game","step":3,"segments":[{"cycle":"2026-12-14T00:00:00Z","from":"2026-12-14T07:30:00Z",)"
              R"("to":"2026-12-14T07:30:00Z"}]})");

    struct Case {
        std::string extra;
        int status;
        // Which of the two is meant follows from status. The step is 3 unless windStep says
        // otherwise.
        std::string answer;  // the error, or the run's step
    } cases[] = {
        {"\"wind\":\"game\",\"windStep\":1,", 200, "1"},
        {"\"wind\":\"game\",\"cycle\":\"2026121400\",", 200, "3"},
        {"\"wind\":\"game\",\"cycle\":\"2026121318\",", 404, "cycle 2026-12-13T18Z is not loaded"},
        {"\"wind\":\"game\",\"model\":\"meteo\",", 400,
         "unknown model meteo (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)"},
    };
    for (const Case& c : cases) {
        auto a = api.post("/api/weather", points_body(1, at, c.extra));
        EXPECT_EQ(a.status, c.status) << c.extra << a.body;
        if (c.status == 200) EXPECT_EQ(core::json::to_json(*json_of(a.body).find("run")->find("step")), c.answer);
        else EXPECT_EQ(error_of(a), c.answer) << c.extra;
    }
    // The game's wind is chosen before any point is looked up: a start no run serves is its refusal.
    EXPECT_EQ(error_of(api.post("/api/weather", points_body(1, "2026-12-15T12:00:00Z", "\"wind\":\"game\","))),
              "no loaded run covers the start 2026-12-15 12:00 UTC");
}

// A state built from its parts holds no game and no race store: their routes are not served, and
// asking for them leaves the server answering.
TEST(StateFromParts, ServesNoGameOrRaceRoutes) {
    // No run is inserted, so the two routes asked at the end must answer 200 on an empty store as
    // well.
    DisplayApi api;
    api.serve();
    const std::pair<const char*, const char*> absent[] = {
        {"GET", "/api/game/boat"},  {"POST", "/api/game/boat"},  {"DELETE", "/api/game/boat"},
        {"GET", "/api/game/fleet"}, {"POST", "/api/game/track"}, {"POST", "/api/game/wind"},
        {"POST", "/api/game/extension"}, {"GET", "/api/races"},  {"POST", "/api/races/r1/zones"},
    };
    // Each request carries the same JSON body and type, so the expected 404 speaks about the route
    // and not about the body.
    for (const auto& [method, target] : absent)
        EXPECT_EQ(http::testing::exchange(api.port, method, target, {{"Content-Type", "application/json"}}, "{}").status,
                  404)
            << method << " " << target;
    EXPECT_EQ(api.get("/api/runs").status, 200);
    EXPECT_EQ(api.get("/api/health").status, 200);
}

TEST_F(FieldsHttp, PressureCentres) {
    auto a = api.get("/api/pressure/centres?lead=3&extra=1");
    ASSERT_EQ(a.status, 200) << a.body;
    // The unknown parameter extra=1 is ignored and leaves no trace in the tag; the same tag then
    // revalidates a request without it.
    const std::string tag = "\"1765000000-gfs-2026121406-3-centres\"";
    EXPECT_EQ(a.header("etag"), tag);
    auto doc = json_of(a.body);
    EXPECT_EQ(doc.find("cycle")->as_string(), "2026-12-14T06:00:00Z");
    EXPECT_EQ(doc.find("leadHours")->as_f64(), 3);
    const auto& centres = doc.find("centres")->as_array();
    ASSERT_FALSE(centres.empty());
    EXPECT_EQ(centres[0].find("kind")->as_string(), "L");
    EXPECT_EQ(centres[0].find("lat")->as_f64(), 40);
    // The low lies at 180 on the run's grid, which counts from 0 to 355, and is reported as -180.
    EXPECT_EQ(centres[0].find("lon")->as_f64(), -180);
    EXPECT_EQ(centres[0].find("hpa")->as_f64(), 985.0);
    auto again = api.get("/api/pressure/centres?lead=3", {{"If-None-Match", tag}});
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(error_of(api.get("/api/pressure/centres?lead=5")), "lead 5 h is not in the run (leads [0, 3, 6])");
    // A missing lead, a negative one and a repeated one are refused by the query reader, in plain
    // text and before a run is looked up.
    for (std::string q : {"", "lead=-1", "lead=3&lead=3"}) {
        auto bad = api.get("/api/pressure/centres?" + q);
        EXPECT_EQ(bad.status, 400) << q;
        EXPECT_EQ(bad.body.rfind("Failed to deserialize query string", 0), 0u) << q << ": " << bad.body;
    }
    // A run without pressure.
    api.insert(synthetic_run(testing::run_grid(spec), k00, {0}, testing::constant(1), testing::constant(1), std::nullopt));
    // The cycle is named because the default would be the 06 UTC run, which has pressure.
    EXPECT_EQ(error_of(api.get("/api/pressure/centres?lead=0&cycle=2026121400")), "this run has no mean sea level pressure");
}

}  // namespace
}  // namespace orvane::api::display
