// The grid answer's bytes: colour scales, bbox numbers, the header object, the ZELG body and the PNG
// decoded back with libspng.

#include <spng.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "api/display/encoding.h"
#include "tests/api/display/fixtures.h"

namespace orvane::api::display {
namespace {

using testing::synthetic_run;
// NaN stands for a missing value throughout. It compares unequal to itself, so the expected
// results are a byte of 0, a JSON null or an isnan check, not an equality with NaN.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Image {
    uint32_t width = 0, height = 0;
    uint8_t colour_type = 0, bit_depth = 0, interlace = 0;
    std::vector<uint8_t> rgb;
};

// Decodes with the EXPECT forms because ASSERT needs a function that returns void; after a failed
// step the later calls still run and the caller's comparisons fail too. libspng reads from the
// caller's buffer, so `png` has to outlive the context.
Image decode_png(const std::string& png) {
    Image out;
    spng_ctx* ctx = spng_ctx_new(0);
    EXPECT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
    spng_ihdr ihdr{};
    EXPECT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.colour_type = ihdr.color_type;
    out.bit_depth = ihdr.bit_depth;
    out.interlace = ihdr.interlace_method;
    size_t size = 0;
    // RGB8 output is three bytes per pixel whatever the file stores, so `rgb` alone would not show
    // a wrong colour type. That is why the stored type is taken from the IHDR above.
    EXPECT_EQ(spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size), 0);
    out.rgb.resize(size);
    EXPECT_EQ(spng_decode_image(ctx, out.rgb.data(), size, SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(ctx);
    return out;
}

// Linear scales spread over 0 to 255: 50 of 0..100 is 127.5, giving 128. Log and signed scales
// keep 0 for no colour and spread over 1 to 255: 1.5811388 is the geometric middle of 0.05 and 50,
// so 1 + 254 × 0.5 = 128, as is 0 on the signed scale. On a linear scale NaN shares byte 0 with
// the minimum; on the signed one −20 clamps to 1, which keeps it apart from NaN.
TEST(ColourScale, IndexesOfTheScalesTable) {
    const ColourScale clouds{0, 100, Transfer::Linear}, rain{0.05, 50, Transfer::Log},
        pressure{940, 1060, Transfer::Linear}, diff{-15, 15, Transfer::Signed};
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        ColourScale scale;
        float value;
        int index;
    } cases[] = {
        {clouds, 50, 128}, {clouds, 100, 255}, {clouds, 120, 255}, {clouds, -5, 0}, {clouds, kNaN, 0},
        {rain, 0, 0},      {rain, 0.05f, 1},   {rain, 1.5811388f, 128}, {rain, 50, 255}, {rain, 80, 255},
        {rain, inf, 255},  {rain, kNaN, 0},    {pressure, 1000, 128}, {pressure, 940, 0},
        {diff, 0, 128},    {diff, -15, 1},     {diff, -20, 1},   {diff, 15, 255}, {diff, kNaN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.scale.byte(c.value), c.index) << transfer_name(c.scale.transfer) << " " << c.value;
}

// Whole numbers keep their ".0", and an infinite end becomes null because JSON has no infinity.
// Both writers append to the same string, hence the clear between them.
TEST(ColourScale, DescribesItselfInKeyOrderWithNullEnds) {
    std::string out;
    core::json::Writer w(out);
    ColourScale{0.05, 50, Transfer::Log}.write_json(w);
    EXPECT_EQ(out, R"({"transfer":"log","min":0.05,"max":50.0})");
    out.clear();
    core::json::Writer w2(out);
    ColourScale{-std::numeric_limits<double>::infinity(), 1, Transfer::Signed}.write_json(w2);
    EXPECT_EQ(out, R"({"transfer":"signed","min":null,"max":1.0})");
}

// The error quotes the piece untrimmed: " x " keeps its own blanks, which accounts for the double
// space before the x. A trailing comma makes one more, empty piece and is refused. INF parses, so
// this step does not bound the numbers.
TEST(BboxNumbers, PiecesTrimmedAndTheFirstBadPieceNamed) {
    struct Case {
        std::string text;
        std::vector<double> numbers;
        std::string error;
    } cases[] = {
        {" 60,-3, -10 ,40", {60, -3, -10, 40}, ""},
        {"+1,2e1,-0.5,INF", {1, 20, -0.5, std::numeric_limits<double>::infinity()}, ""},
        {"1,,3,4", {}, "bad bbox number : cannot parse float from empty string"},
        {"10, x ,0,5", {}, "bad bbox number  x : invalid float literal"},
        {"1,2,3,4,", {}, "bad bbox number : cannot parse float from empty string"},
    };
    for (const auto& c : cases) {
        auto r = bbox_numbers(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            EXPECT_EQ(*r, c.numbers) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

// Speeds are √(3² + 4²) = 5 and √(0² + 2²) = 2; the third u has no v beside it and gives no value.
TEST(WindSpeedLayer, CoversTheShorterLayer) {
    const std::vector<float> u{3, 0, 1}, v{4, 2};
    EXPECT_EQ(wind_speed_layer(u, v), (std::vector<float>{5, 2}));
}

// The stored integer is (v − offset) / scale: −0.125 / 0.01 = −12.5 goes to −13, and 400 / 0.01 =
// 40000 stops at 32767. NaN becomes 0, which a reader cannot tell from a real value equal to the
// offset.
TEST(QuantiseI16, RoundsHalfAwayAndClamps) {
    struct Case {
        float v;
        double scale, offset;
        int16_t q;
    } cases[] = {
        {-0.125f, 0.01, 0, -13}, {0.125f, 0.01, 0, 13}, {400, 0.01, 0, 32767}, {-400, 0.01, 0, -32768},
        {kNaN, 0.01, 0, 0},      {101325, 1, 100000, 1325}, {1013.25f, 0.01, 1000, 1325},
    };
    for (const auto& c : cases) EXPECT_EQ(quantise_i16(c.v, c.scale, c.offset), c.q) << c.v;
}

TEST(BinaryBody, HeaderPaddedToFourAndValuesInPlace) {
    GridLayers layers{{"u"}, {{1.5f, kNaN, -0.125f}}, std::nullopt};
    for (size_t length : {300u, 301u}) {
        const std::string header(length, 'h');
        // 300 is already a multiple of four and stays; 301 becomes (301 + 3) / 4 × 4 = 304. With
        // the 8 bytes in front, the values then start at a multiple of four.
        const size_t padded = (length + 3) / 4 * 4;
        const std::string f32 = grid_binary_body(header, layers, BinaryForm::F32, 0.01, 0);
        ASSERT_EQ(f32.size(), 8 + padded + 3 * 4);
        EXPECT_EQ(f32.substr(0, 4), "ZELG");
        uint32_t h = 0;
        std::memcpy(&h, f32.data() + 4, 4);
        // The length field holds the padded length, so a reader finds the values at 8 + h without
        // rounding. The fill is spaces, which JSON allows after the object.
        EXPECT_EQ(h, padded);
        EXPECT_EQ(f32.substr(8, length), header);
        EXPECT_EQ(f32.substr(8 + length, padded - length), std::string(padded - length, ' '));
        float values[3];
        std::memcpy(values, f32.data() + 8 + padded, sizeof values);
        EXPECT_EQ(values[0], 1.5f);
        EXPECT_TRUE(std::isnan(values[1]));
        EXPECT_EQ(values[2], -0.125f);

        const std::string i16 = grid_binary_body(header, layers, BinaryForm::I16, 0.01, 0);
        ASSERT_EQ(i16.size(), 8 + padded + 3 * 2);
        int16_t q[3];
        std::memcpy(q, i16.data() + 8 + padded, sizeof q);
        // The same three values at scale 0.01: 1.5 gives 150, NaN gives 0 and −0.125 gives −13.
        // Only the f32 form keeps a missing value apart from zero.
        EXPECT_EQ(q[0], 150);
        EXPECT_EQ(q[1], 0);
        EXPECT_EQ(q[2], -13);
    }
    EXPECT_EQ(grid_binary_body(std::string(301, 'h'), layers, BinaryForm::I16, 0.01, 0).size(), 8u + 304 + 6);
}

// A global 0.25° run whose u is the column and v the row, with pressure.
wind::RunHandle global_run() {
    // 1440 columns of 0.25° close the circle, which the headers below rely on for "globalGrid" and
    // for wrapping past the last column.
    const wind::Grid g{1440, 721, 90, 0, 0.25, 0.25};
    return synthetic_run(
        g, core::Instant::from_ymd_hms(2026, 12, 14, 6), {0, 3},
        [](double, double lon, uint32_t) { return lon / 100; }, [](double lat, double, uint32_t) { return lat / 10; },
        testing::Wind([](double, double, uint32_t) { return 101325.0; }));
}

TEST(GridHeader, KeysInOrderAndLongitudesWrapped) {
    auto run = global_run();
    // Row 10 lies at 90 − 10 × 0.25 = 87.5 and row 11 at 87.25. Column 1000 is 250° east, written
    // as −110, and column 1002 is 250.5°, written as −109.5.
    const GridArea area{10, 2, 1000, 3};
    // Two rows of three values per layer. The extremes skip NaN, and a layer of nothing but NaN
    // has null for both. The minimum is printed as 0.10000000149011612 because the float 0.1 is
    // widened to a double.
    GridLayers layers{{"u", "v"}, {{0.1f, 2, kNaN, 4, 5, 6}, {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}}, std::nullopt};
    GridHeader h = grid_header(*run, 3, area, layers, "wind", "f32", nullptr);
    EXPECT_EQ(h.text(),
              R"({"model":"gfs","cycle":"2026-12-14T06:00:00Z","refTime":"2026-12-14T06:00:00Z",)"
              R"("forecastTime":"2026-12-14T09:00:00Z","leadHours":3,"variables":["u","v"],"units":"m/s",)"
              R"("nx":3,"ny":2,"la1":87.5,"lo1":-110.0,"la2":87.25,"lo2":-109.5,"dx":0.25,"dy":0.25,"scanMode":0,)"
              R"("min":[0.10000000149011612,null],"max":[6.0,null],"format":"f32","gridNx":1440,"gridNy":721,)"
              R"("globalGrid":true})");
    // Wrapping past the last column: lo2 is the wrapped column's longitude.
    GridHeader wrapped = grid_header(*run, 0, GridArea{0, 1, 1439, 2}, GridLayers{{"u"}, {{1, 2}}, std::nullopt},
                                     "wind", "json", nullptr);
    // Column 1439 is 359.75°, so −0.25; the next one is column 0 again.
    EXPECT_EQ(wrapped.lo1, -0.25);
    EXPECT_EQ(wrapped.lo2, 0.0);
    // i16 of wind-diff: scale, offset, then cmp.
    GridHeader diff = grid_header(*run, 0, GridArea{0, 1, 0, 1}, GridLayers{{"diff"}, {{1}}, std::nullopt},
                                  "wind-diff", "i16", run.get());
    const std::string text = diff.text();
    EXPECT_NE(text.find(R"("globalGrid":true,"scale":0.01,"offset":0.0,"cmp":{"model":"gfs","cycle":"2026-12-14T06:00:00Z"}})"),
              std::string::npos)
        << text;
}

// The body embeds exactly the header's own text, and NaN becomes null in the data as it does in
// the extremes.
TEST(JsonBody, HeaderAndDataInVariableOrder) {
    auto run = global_run();
    GridLayers layers{{"msl"}, {{101325, kNaN}}, std::nullopt};
    GridHeader h = grid_header(*run, 0, GridArea{0, 1, 0, 2}, layers, "msl", "json", nullptr);
    const std::string body = grid_json_body(h, layers);
    EXPECT_EQ(body, R"({"header":)" + h.text() + R"(,"data":{"msl":[101325.0,null]}})");
    EXPECT_NE(body.find(R"("units":"Pa")"), std::string::npos);
}

// With v at 0 the speed equals u, so wind's first and third channels agree: 5 of 0..10 gives 128.
// The constant v and msl layers have a range of zero width and give 0 instead of dividing by it. A
// point with a missing u is 0 in all three channels.
TEST(PngBody, ChannelsDecodeBackForEachVar) {
    auto run = global_run();
    struct Case {
        std::string var;
        GridLayers layers;
        std::vector<uint8_t> grey;  // one byte per pixel; for wind: r, g, b per pixel
        // The end of the header text, where the keys about the colours stand: a speed range for
        // wind, a "png" scale for the layers with a fixed one, and neither for msl.
        std::string header_tail;
    };
    const float nan = kNaN;
    std::vector<Case> cases = {
        {"wind", {{"u", "v"}, {{0, 10, 5, nan}, {0, 0, 0, 0}}, std::nullopt},
         {0, 0, 0, 255, 0, 255, 128, 0, 128, 0, 0, 0},
         R"("speedMin":0.0,"speedMax":10.0})"},
        {"msl", {{"msl"}, {{100000, 100000, 100000, 100000}}, std::nullopt}, {0, 0, 0, 0}, R"("globalGrid":true})"},
        {"wind-diff", {{"diff"}, {{0, -15, 15, nan}}, std::nullopt}, {128, 1, 255, 0},
         R"("png":{"transfer":"signed","min":-15.0,"max":15.0}})"},
        {"rain", {{"rain"}, {{0.04f, 0.05f, 50, nan}}, FieldKind::Rain}, {0, 1, 255, 0},
         R"("png":{"transfer":"log","min":0.05,"max":50.0}})"},
        {"clouds", {{"clouds"}, {{50, 0, 100, nan}}, FieldKind::Clouds}, {128, 0, 255, 0},
         R"("png":{"transfer":"linear","min":0.0,"max":100.0}})"},
    };
    for (const auto& c : cases) {
        GridHeader h = grid_header(*run, 0, GridArea{0, 2, 0, 2}, c.layers, c.var, "png", nullptr);
        auto answer = grid_png_body(h, c.layers, c.var, layer_format(c.var)->png);
        ASSERT_TRUE(answer) << answer.error().message;
        Image img = decode_png(answer->png);
        EXPECT_EQ(img.width, 2u);
        EXPECT_EQ(img.height, 2u);
        EXPECT_EQ(img.colour_type, SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_EQ(img.bit_depth, 8);
        EXPECT_EQ(img.interlace, 0);
        std::vector<uint8_t> expected;
        if (c.var == "wind") {
            expected = c.grey;
        } else {
            for (uint8_t g : c.grey) expected.insert(expected.end(), {g, g, g});
        }
        EXPECT_EQ(img.rgb, expected) << c.var;
        const std::string& t = answer->header_text;
        // Without this check a text shorter than the tail would wrap the unsigned subtraction
        // below and make substr throw.
        ASSERT_GE(t.size(), c.header_tail.size());
        EXPECT_EQ(t.substr(t.size() - c.header_tail.size()), c.header_tail) << c.var << ": " << t;
    }
}

// UTF-8 bytes above 0x7F and the tab pass; 0x01 and 0x7F do not. The literals are split because a
// hex escape takes in every hex digit that follows, so "\xB0C" would be read as one escape.
TEST(HeaderValue, ControlBytesRefused) {
    EXPECT_TRUE(check_header_value("{\"units\":\"\xC2\xB0" "C\"}\t"));
    auto bad = check_header_value("a\x01" "b");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().status, 500);
    EXPECT_EQ(bad.error().message, "header value: failed to parse header value");
    EXPECT_FALSE(check_header_value("\x7f"));
}

}  // namespace
}  // namespace orvane::api::display
