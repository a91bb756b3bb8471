// The one file that knows libspng.

#include <spng.h>

#include <cstdlib>
#include <memory>

#include "api/display/encoding.h"

namespace orvane::api::display {

// The pixels are three bytes each, red, green and blue, row after row, so rgb must hold cols *
// rows * 3 bytes.
ApiResult<std::string> encode_rgb_png(std::span<const uint8_t> rgb, uint32_t cols, uint32_t rows) {
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    if (!ctx) return std::unexpected(ApiError{"png header: out of memory", 500});
    // Has to be set before encoding, so that libspng collects the output in memory.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Fast settings: the page decodes the pixels, the size matters less than the time on a million points.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    // The up filter stores each byte as its difference from the one above, cheap to compute and
    // helpful where neighbouring rows are alike.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr{};
    ihdr.width = cols;
    ihdr.height = rows;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    if (int e = spng_set_ihdr(ctx.get(), &ihdr))
        return std::unexpected(ApiError{std::string("png header: ") + spng_strerror(e), 500});
    // SPNG_FMT_PNG takes the pixels in the layout of the header set above; the finalize flag
    // writes the closing chunk.
    if (int e = spng_encode_image(ctx.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
        return std::unexpected(ApiError{std::string("png data: ") + spng_strerror(e), 500});
    size_t len = 0;
    int error = 0;
    // The caller owns the returned buffer and must free it, hence the second unique_ptr. The
    // string is a copy.
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &len, &error), std::free);
    if (!buffer) return std::unexpected(ApiError{std::string("png data: ") + spng_strerror(error), 500});
    return std::string(static_cast<const char*>(buffer.get()), len);
}

}  // namespace orvane::api::display
