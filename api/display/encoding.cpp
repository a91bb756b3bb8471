/*
 * Turns the layers of a grid answer into a described body. layer_format chooses units and scales
 * for a variable, and grid_header records the area's corners and each layer's range.
 * GridHeader::text renders that as JSON, which the JSON and PNG bodies call themselves, while
 * grid_binary_body takes text already rendered. The scale and offset given to the binary body must
 * be those in its header, or a reader decodes wrong values. For wind, layer 0 is u and layer 1 is
 * v throughout.
 */
#include "api/display/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/angle.h"
#include "core/number.h"
#include "core/text.h"

namespace orvane::api::display {

namespace json = core::json;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Rounded half away from zero, for values already clamped to 0..255 (once per pixel: no library
// call). The integer part and the remainder are exact there.
template <class F>
F round_clamped(F x) {
    // The value must not be NaN, whose conversion to an integer is undefined; callers sort that
    // out first. 2.5 leaves a remainder of 0.5 and gives 3.
    const auto i = static_cast<int32_t>(x);
    return static_cast<F>(i + static_cast<int32_t>(x - static_cast<F>(i) >= F(0.5)));
}

// Rounds, then clamps. A value below lo rounds to 0 or below either way, so clamping first gives the
// same byte.
double clamp_rounded(double x, double lo, double hi) { return std::clamp(round_clamped(std::clamp(x, lo, hi)), lo, hi); }

// One channel of a wind or msl PNG: 0 when the range is empty or the value is not a number.
uint8_t channel(float x, float lo, float hi) {
    // The negated test also catches the inverted infinities finite_range returns for a layer
    // without finite values. A constant layer has an empty range too and comes out as 0.
    if (!(lo < hi) || std::isnan(x)) return 0;
    // Over −10..30 a value of 0 gives 63.75, so 64; infinities end at 0 or 255.
    return static_cast<uint8_t>(round_clamped(std::clamp((x - lo) / (hi - lo) * 255.0f, 0.0f, 255.0f)));
}

void write_float_array(json::Writer& w, std::span<const float> values) {
    w.begin_array();
    for (float f : values) w.value(static_cast<double>(f));
    w.end_array();
}

}  // namespace

std::string_view transfer_name(Transfer t) {
    switch (t) {
        case Transfer::Linear: return "linear";
        case Transfer::Log: return "log";
        case Transfer::Signed: return "signed";
    }
    return "linear";
}

uint8_t ColourScale::byte(float value) const {
    const double x = value;
    switch (transfer) {
        case Transfer::Linear:
            // Here no value shares byte 0 with lo and everything below it. Over −50..50, 10 gives
            // 153.
            if (!std::isfinite(x)) return 0;
            return static_cast<uint8_t>(clamp_rounded((x - lo) / (hi - lo) * 255.0, 0, 255));
        case Transfer::Log:
            // Written as a negation so that NaN also gives 0, before any logarithm is taken. Over
            // 0.05..50, lo itself gives 1, 0.5 gives 86 and 50 gives 255.
            if (!(x >= lo)) return 0;
            return static_cast<uint8_t>(
                std::clamp(std::round(std::log(x / lo) / std::log(hi / lo) * 254.0) + 1.0, 0.0, 255.0));
        case Transfer::Signed:
            if (!std::isfinite(x)) return 0;
            // Only 254 steps are used and then shifted by one, which keeps 0 free for no value and
            // puts the middle on a whole byte: over −15..15, 0 gives 128.
            return static_cast<uint8_t>(clamp_rounded((x - lo) / (hi - lo) * 254.0, 0, 254) + 1.0);
    }
    return 0;
}

void ColourScale::write_json(json::Writer& w) const {
    w.begin_object().member("transfer", transfer_name(transfer)).member("min", lo).member("max", hi).end_object();
}

std::expected<std::vector<double>, std::string> bbox_numbers(std::string_view text) {
    std::vector<double> out;
    size_t start = 0;
    // Runs at least once, so an empty text counts as one piece, and a trailing comma adds an empty
    // last one. How many numbers were read is left for the caller to check.
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                    : comma - start);
        auto number = core::parse_float_text(core::trim_unicode(piece));
        if (!number) return std::unexpected("bad bbox number " + std::string(piece) + ": " + number.error().message());
        out.push_back(*number);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<float> wind_speed_layer(std::span<const float> u, std::span<const float> v) {
    const size_t n = std::min(u.size(), v.size());
    std::vector<float> out(n);
    // NaN in either component makes the speed NaN, so a missing wind stays missing.
    for (size_t i = 0; i < n; ++i) out[i] = std::sqrt(u[i] * u[i] + v[i] * v[i]);
    return out;
}

GridArea whole_grid(const wind::Grid& grid) { return {0, grid.nj, 0, grid.ni}; }

std::optional<LayerFormat> layer_format(std::string_view var) {
    // Scale and offset decide what an i16 can hold: 0.01 around 0 reaches about ±327, msl's step
    // of 1 around 100000 spans 67232 to 132767 Pa, and pressure's 0.01 around 1000 spans 672.32 to
    // 1327.67 hPa.
    if (var == "wind") return LayerFormat{"m/s", 0.01, 0, std::nullopt};
    if (var == "wind-diff") return LayerFormat{"kt", 0.01, 0, ColourScale{-15, 15, Transfer::Signed}};
    if (var == "msl") return LayerFormat{"Pa", 1, 100000, std::nullopt};
    if (var == "clouds") return LayerFormat{"%", 0.01, 0, ColourScale{0, 100, Transfer::Linear}};
    if (var == "rain") return LayerFormat{"mm/h", 0.01, 0, ColourScale{0.05, 50, Transfer::Log}};
    // The literal is split because a C straight after \xB0 would be read as another hex digit.
    if (var == "temp") return LayerFormat{"\xC2\xB0" "C", 0.01, 0, ColourScale{-50, 50, Transfer::Linear}};
    if (var == "snow") return LayerFormat{"0-1", 0.001, 0, ColourScale{0, 1, Transfer::Linear}};
    if (var == "pressure") return LayerFormat{"hPa", 0.01, 1000, ColourScale{940, 1060, Transfer::Linear}};
    return std::nullopt;
}

std::pair<float, float> finite_range(std::span<const float> values) {
    // The range starts inverted, so the first finite value replaces both ends and an empty layer
    // keeps lo above hi.
    float lo = kInf, hi = -kInf;
    for (float x : values) {
        const bool finite = std::fabs(x) <= std::numeric_limits<float>::max();  // false for NaN and ±inf
        lo = finite && x < lo ? x : lo;
        hi = finite && x > hi ? x : hi;
    }
    return {lo, hi};
}

GridHeader grid_header(const wind::Run& run, uint32_t lead, const GridArea& area, const GridLayers& layers,
                       std::string_view var, std::string_view format, const wind::Run* compared) {
    const wind::Grid& g = run.grid();
    GridHeader h;
    h.model = run.model();
    h.cycle = run.cycle();
    h.lead = lead;
    h.variables = layers.variables;
    auto lf = layer_format(var);
    h.units = lf ? lf->units : std::string_view{};
    h.nx = area.cols;
    h.ny = area.rows;
    h.la1 = g.la1 - static_cast<double>(area.first_row) * g.dj;
    h.lo1 = core::wrap_longitude(g.lo1 + static_cast<double>(area.first_col) * g.di);
    // Rows run southward from la1. The area needs at least one row and one column, as the unsigned
    // subtraction would otherwise wrap.
    h.la2 = g.la1 - static_cast<double>(area.first_row + area.rows - 1) * g.dj;
    // An area may cross the seam of a global grid: 100 columns from 1400 of 1440 end at column 59.
    // lo2 can then be smaller than lo1, and nx tells the width.
    const uint64_t last_col = g.ni == 0 ? 0 : (area.first_col + area.cols - 1) % g.ni;
    h.lo2 = core::wrap_longitude(g.lo1 + static_cast<double>(last_col) * g.di);
    h.dx = g.di;
    h.dy = g.dj;
    // min and max follow the order of the layers; the PNG body picks its channel ranges by that
    // position.
    for (const auto& layer : layers.layers) {
        auto [lo, hi] = finite_range(layer);
        h.min.push_back(lo);
        h.max.push_back(hi);
    }
    h.format = std::string(format);
    h.grid_nx = g.ni;
    h.grid_ny = g.nj;
    h.global = g.is_global();
    // Set for i16 alone, since only those values need decoding: value = stored × scale + offset.
    if (format == "i16" && lf) {
        h.scale = lf->scale;
        h.offset = lf->offset;
    }
    if (var == "wind-diff" && compared) h.cmp = std::pair{compared->model(), compared->cycle()};
    return h;
}

std::string GridHeader::text() const {
    std::string out;
    json::Writer w(out);
    const std::string cycle_text = core::format_rfc3339(cycle);
    w.begin_object()
        .member("model", model)
        .member("cycle", cycle_text)
        .member("refTime", cycle_text)
        .member("forecastTime", core::format_rfc3339(cycle.plus_seconds(int64_t{lead} * 3600)))
        .member("leadHours", lead);
    w.key("variables").begin_array();
    for (auto v : variables) w.value(v);
    w.end_array();
    w.member("units", units)
        .member("nx", nx)
        .member("ny", ny)
        .member("la1", la1)
        .member("lo1", lo1)
        .member("la2", la2)
        .member("lo2", lo2)
        .member("dx", dx)
        .member("dy", dy)
        .member("scanMode", 0);
    w.key("min");
    write_float_array(w, min);
    w.key("max");
    write_float_array(w, max);
    w.member("format", format).member("gridNx", grid_nx).member("gridNy", grid_ny).member("globalGrid", global);
    // Absent options leave their key out altogether rather than writing null.
    if (scale) w.member("scale", *scale);
    if (offset) w.member("offset", *offset);
    if (cmp) {
        w.key("cmp").begin_object().member("model", cmp->first).member("cycle", core::format_rfc3339(cmp->second));
        w.end_object();
    }
    if (speed) w.member("speedMin", static_cast<double>(speed->first)).member("speedMax", static_cast<double>(speed->second));
    if (png) {
        w.key("png");
        png->write_json(w);
    }
    w.end_object();
    return out;
}

ApiResult<void> check_header_value(std::string_view text) {
    for (char c : text) {
        // Taken as unsigned so that bytes of 128 and above, such as those of the degree sign,
        // pass; as a signed char they would be negative and fall below 32.
        auto b = static_cast<unsigned char>(c);
        if ((b < 32 && b != '\t') || b == 127) return std::unexpected(ApiError{"header value: failed to parse header value", 500});
    }
    return {};
}

std::string grid_json_body(const GridHeader& header, const GridLayers& layers) {
    size_t values = 0;
    for (const auto& l : layers.layers) values += l.size();
    const std::string head = header.text();
    // Room for the longest text of every value (24 bytes, as "-0.000012345678901234567", and its comma)
    // taken once: the body is written in place, never moved to a larger buffer on the way (a whole
    // globe's wind is about 40 MB of text), and the room left unwritten is never touched.
    std::string out;
    out.reserve(512 + head.size() + values * 25);
    out += "{\"header\":";
    out += head;
    out += ",\"data\":";
    json::Writer w(out);
    w.begin_object();
    // Stops at the shorter of names and layers, so neither is read past its end.
    for (size_t i = 0; i < layers.variables.size() && i < layers.layers.size(); ++i) {
        w.key(layers.variables[i]);
        write_float_array(w, layers.layers[i]);
    }
    w.end_object();
    out += '}';
    return out;
}

namespace {

// Clamped first, then rounded half away from zero by hand, without branches: the integer part and
// the remainder are exact at these magnitudes, and no library call is made per value. The quotient is
// taken as a product with the inverse scale, and divided only where the product lies within a hair of
// a half, the one place where the two can round apart.
inline int16_t quantise(float v, double scale, double inverse, double offset) {
    const double d = static_cast<double>(v) - offset;
    // 1013.25 with offset 1000 and scale 0.01 gives 1325.
    double x0 = d * inverse;
    x0 = x0 == x0 ? x0 : 0.0;  // NaN gives 0, and never reaches an integer conversion
    // The inner clamp only keeps the integer conversion defined. Values beyond it, infinities
    // included, lie far outside the i16 range and saturate below.
    const double near_half = std::fabs(x0 - static_cast<double>(static_cast<int64_t>(std::clamp(x0, -4e4, 4e4))));
    if (std::fabs(near_half - 0.5) < 1e-6) x0 = d / scale;
    // The bounds lie one step outside the i16 range so that rounding near the ends is still right;
    // the last clamp brings the result back in.
    const double x = std::clamp(x0, -32769.0, 32768.0);
    auto i = static_cast<int32_t>(x);
    const double rest = x - i;
    // The remainder carries the sign of x, hence the two tests: −2.5 truncates to −2 with −0.5
    // left and becomes −3.
    i += static_cast<int32_t>(rest >= 0.5) - static_cast<int32_t>(rest <= -0.5);
    return static_cast<int16_t>(std::clamp(i, -32768, 32767));
}

}  // namespace

// Takes the same path as the values of grid_binary_body, so both give identical results.
int16_t quantise_i16(float v, double scale, double offset) { return quantise(v, scale, 1.0 / scale, offset); }

std::string grid_binary_body(std::string_view header_text, const GridLayers& layers, BinaryForm form, double scale,
                             double offset) {
    // Rounded up to a multiple of 4: 301 becomes 304 and 300 stays. With the 8 bytes in front, the
    // values start at a multiple of 4.
    const uint32_t padded = static_cast<uint32_t>((header_text.size() + 3) / 4 * 4);
    size_t values = 0;
    for (const auto& l : layers.layers) values += l.size();
    std::string out;
    out.reserve(8 + padded + values * 4);
    out += "ZELG";
    // The padded length goes out lowest byte first, so a reader finds the values at 8 plus this
    // number; the blanks that fill it are white space to a JSON parser.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((padded >> (8 * i)) & 0xFF);
    out += header_text;
    out.append(padded - header_text.size(), ' ');
    if (form == BinaryForm::F32) {
        for (const auto& l : layers.layers)  // little-endian hosts only, as the build targets
            out.append(reinterpret_cast<const char*>(l.data()), l.size() * 4);
    } else {
        const double inverse = 1.0 / scale;
        // Grows the string without first filling the new part with zeros. The callback gets the
        // whole buffer, so q skips what is already there and only the last m × 2 bytes are
        // written.
        for (const auto& l : layers.layers)
            out.resize_and_overwrite(out.size() + l.size() * 2, [&](char* p, size_t n) {
                const float* from = l.data();
                const size_t m = l.size();
                char* q = p + n - m * 2;
                for (size_t i = 0; i < m; ++i) {
                    const int16_t v = quantise(from[i], scale, inverse, offset);  // little-endian, as the f32 values
                    std::memcpy(q + 2 * i, &v, 2);
                }
                return n;
            });
    }
    return out;
}

ApiResult<PngAnswer> grid_png_body(GridHeader header, const GridLayers& layers, std::string_view var,
                                   const std::optional<ColourScale>& scale) {
    const uint64_t pixels = header.nx * header.ny;
    std::vector<uint8_t> rgb(pixels * 3);
    // A layer that is missing or too short reads as NaN, which both channel and ColourScale::byte
    // turn into 0.
    auto at = [&](size_t layer, size_t i) {
        return layer < layers.layers.size() && i < layers.layers[layer].size() ? layers.layers[layer][i]
                                                                               : std::numeric_limits<float>::quiet_NaN();
    };
    // Red holds u, green v and blue the speed, each stretched over its own range.
    if (var == "wind") {
        const std::vector<float> speed = layers.layers.size() >= 2
                                             ? wind_speed_layer(layers.layers[0], layers.layers[1])
                                             : std::vector<float>{};
        auto [smin, smax] = finite_range(speed);
        const float u0 = header.min.size() > 0 ? header.min[0] : kInf, u1 = header.max.size() > 0 ? header.max[0] : -kInf;
        const float v0 = header.min.size() > 1 ? header.min[1] : kInf, v1 = header.max.size() > 1 ? header.max[1] : -kInf;
        for (size_t i = 0; i < pixels; ++i) {
            rgb[3 * i] = channel(at(0, i), u0, u1);
            rgb[3 * i + 1] = channel(at(1, i), v0, v1);
            rgb[3 * i + 2] = channel(i < speed.size() ? speed[i] : std::numeric_limits<float>::quiet_NaN(), smin, smax);
        }
        // The speed is no layer of the answer, so its range is added here; without it a reader
        // could not turn blue back into a speed.
        header.speed = std::pair{smin, smax};
    } else if (!scale) {
        const float lo = header.min.empty() ? kInf : header.min[0], hi = header.max.empty() ? -kInf : header.max[0];
        for (size_t i = 0; i < pixels; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = channel(at(0, i), lo, hi);
    } else {
        for (size_t i = 0; i < pixels; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = scale->byte(at(0, i));
        // A fixed scale makes equal values equally grey in different answers, and the header names
        // it in place of the layer's range.
        header.png = scale;
    }
    auto png = encode_rgb_png(rgb, static_cast<uint32_t>(header.nx), static_cast<uint32_t>(header.ny));
    if (!png) return std::unexpected(std::move(png.error()));
    // Rendered only now, after the speed or the scale has been set on this function's own copy of
    // the header.
    std::string text = header.text();
    if (auto ok = check_header_value(text); !ok) return std::unexpected(std::move(ok.error()));
    return PngAnswer{std::move(*png), std::move(text)};
}

}  // namespace orvane::api::display
