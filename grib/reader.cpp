/*
 * Decodes a GRIB2 message, from memory or from a file, by scanning its header, decoding its values
 * and building a field, all with one decoder and, should any of these fail, again from the start
 * with another. The attempts share only the input bytes. The overloads without decoders use the
 * default pair.
 */
#include "grib/reader.h"

#include <vector>

#include "core/file.h"

namespace orvane::grib {

namespace {

Result<GribField> attempt(std::span<const uint8_t> bytes, const Decoder& decoder, uint8_t index) {
    ORVANE_TRY(GribHeader header, scan_header(bytes));
    // The decoder sees only the bytes up to the length given in the header, so anything after the
    // message is kept from it.
    ORVANE_TRY(std::vector<float> values, decoder.decode(bytes.first(static_cast<size_t>(header.total_length)), header));
    return build_field(header, std::move(values), index);
}

}  // namespace

Result<GribField> decode_message(std::span<const uint8_t> bytes, const Decoders& decoders) {
    auto first = attempt(bytes, *decoders.first, 0);
    if (first) return first;
    auto second = attempt(bytes, *decoders.second, 1);
    if (second) return second;
    // The second decoder's error is passed on, with the first's folded into its context as text,
    // so neither is lost.
    return std::unexpected(std::move(second.error())
                               .context(fmt::format("both decoders failed; {} said: {}", decoders.first->label(),
                                                    first.error().to_string())));
}

Result<GribField> decode_message(std::span<const uint8_t> bytes) { return decode_message(bytes, default_decoders()); }

Result<GribField> read_grib_file(const std::filesystem::path& path, const Decoders& decoders, size_t max_bytes) {
    auto bytes = core::read_file(path, nullptr, max_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()).context(fmt::format("reading {}", path.string())));
    const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
    auto field = decode_message(std::span<const uint8_t>(data, bytes->size()), decoders);
    if (!field) return std::unexpected(std::move(field.error()).context(fmt::format("decoding {}", path.string())));
    return field;
}

Result<GribField> read_grib_file(const std::filesystem::path& path) { return read_grib_file(path, default_decoders()); }

}  // namespace orvane::grib
