#pragma once
// The answer of GET /api/grid: the area of a run's grid that is answered, its layers, the header object
// that describes them, and the three bodies: JSON, the "ZELG" binary body (f32 or i16 values after a
// header padded to 4 bytes, so a reader can view the values in place) and an 8-bit RGB PNG (libspng,
// png.cpp only). Also the per-value helpers: colour scales, the bbox text's numbers and wind speeds.
//
// Every function here is pure: the buffers are the caller's request's own.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "core/json/writer.h"
#include "core/time.h"
#include "wind/run.h"

namespace orvane::api::display {

enum class Transfer : uint8_t { Linear = 0, Log = 1, Signed = 2 };

// How a single-value layer becomes a grey level of a PNG answer.
struct ColourScale {
    double lo = 0;
    double hi = 1;
    Transfer transfer = Transfer::Linear;

    // linear 0..255 over lo..hi; log 1..255 (0 below lo and for no value); signed 1..255 (0 for no value).
    uint8_t byte(float value) const;
    // {"transfer", "min", "max"}; an end that is not finite is null.
    void write_json(core::json::Writer& w) const;
    bool operator==(const ColourScale&) const = default;
};

std::string_view transfer_name(Transfer t);

// The numbers of a "north,west,south,east" text, every comma-separated piece counted (empty ones too),
// each trimmed of white space; the first piece that does not read gives "bad bbox number {piece as
// written}: {reason}".
std::expected<std::vector<double>, std::string> bbox_numbers(std::string_view text);

// √(u² + v²) in single precision over the shorter of the two layers.
std::vector<float> wind_speed_layer(std::span<const float> u, std::span<const float> v);

// The rectangle of a run's grid that is answered; columns may run past ni − 1 on a global grid and go
// on at column 0.
struct GridArea {
    uint64_t first_row = 0;
    uint64_t rows = 0;
    uint64_t first_col = 0;
    uint64_t cols = 0;
    bool operator==(const GridArea&) const = default;
};

// The whole grid.
GridArea whole_grid(const wind::Grid& grid);

// The layers of an answer, rows × cols values each, row by row from the north; NaN marks no value.
struct GridLayers {
    std::vector<std::string_view> variables;
    std::vector<std::vector<float>> layers;
    std::optional<wind::FieldKind> kind;  // the display field kind; none for wind, wind-diff and msl
};

// What a `var` is answered in: its units, the i16 scale and offset, and the PNG's grey scale (none for
// wind and msl, whose PNG channels run from the layer's own least to greatest value).
struct LayerFormat {
    std::string_view units;
    double scale = 0.01;
    double offset = 0;
    std::optional<ColourScale> png;
};
// None for a var that is none of the eight.
std::optional<LayerFormat> layer_format(std::string_view var);

// The header object, keys 1 to 25 of the answer; `speed` and `png` are added by the PNG body.
struct GridHeader {
    std::string model;
    core::Instant cycle;
    uint32_t lead = 0;
    std::vector<std::string_view> variables;
    std::string_view units;
    uint64_t nx = 0, ny = 0;
    double la1 = 0, lo1 = 0, la2 = 0, lo2 = 0, dx = 0, dy = 0;
    std::vector<float> min, max;  // ±infinity for a layer without a finite value (written null)
    std::string format;
    uint64_t grid_nx = 0, grid_ny = 0;
    bool global = false;
    std::optional<double> scale, offset;                     // "i16" only
    std::optional<std::pair<std::string, core::Instant>> cmp;  // "wind-diff" only
    std::optional<std::pair<float, float>> speed;            // "png" of "wind" only
    std::optional<ColourScale> png;                          // "png" of wind-diff and the display fields

    // Compact JSON in the keys' order.
    std::string text() const;
};

GridHeader grid_header(const wind::Run& run, uint32_t lead, const GridArea& area, const GridLayers& layers,
                       std::string_view var, std::string_view format, const wind::Run* compared);

// 500 "header value: failed to parse header value" for a text with a byte below 32 other than tab, or 127.
ApiResult<void> check_header_value(std::string_view text);

// {"header": …, "data": {name: [values…]…}}.
std::string grid_json_body(const GridHeader& header, const GridLayers& layers);

enum class BinaryForm : uint8_t { F32, I16 };
// i16 of one value: clamp(round half away from zero((v − offset) / scale)) in double; NaN gives 0.
int16_t quantise_i16(float v, double scale, double offset);
// "ZELG", the padded header length, the header padded with blanks, then the layers.
std::string grid_binary_body(std::string_view header_text, const GridLayers& layers, BinaryForm form, double scale,
                             double offset);

// The PNG image and the header text that describes it (with the speed or the scale added).
struct PngAnswer {
    std::string png;
    std::string header_text;
};
ApiResult<PngAnswer> grid_png_body(GridHeader header, const GridLayers& layers, std::string_view var,
                                   const std::optional<ColourScale>& scale);

// Least and greatest finite values (±infinity when there is none).
std::pair<float, float> finite_range(std::span<const float> values);

// 8-bit RGB, rows × cols pixels, row 0 first: "png header: {}" or "png data: {}" with libspng's reason.
ApiResult<std::string> encode_rgb_png(std::span<const uint8_t> rgb, uint32_t cols, uint32_t rows);

}  // namespace orvane::api::display
