#pragma once
// Reading one GRIB2 message into a field: the scanner, two decoders in turn, the field builder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.h"
#include "grib/decoder.h"
#include "grib/field.h"

namespace orvane::grib {

// The first decoder, and the second when any step of the first attempt fails.
Result<GribField> decode_message(std::span<const uint8_t> bytes);
Result<GribField> decode_message(std::span<const uint8_t> bytes, const Decoders& decoders);

// The most bytes a message file is read to: ten times the largest message of the models followed
// (a global 0.15 degree grid of 32-bit values, 11.5 MB), and enough for the most points a message
// may hold at 32 bits a value.
inline constexpr size_t kMaxMessageFile = size_t{128} << 20;

// The message of a file (one message a file, as the archive stores them). A file larger than
// `max_bytes` is refused unread ("the file is larger than {max_bytes} bytes"), and no more than
// that is read of one that grows meanwhile.
Result<GribField> read_grib_file(const std::filesystem::path& path);
Result<GribField> read_grib_file(const std::filesystem::path& path, const Decoders& decoders,
                                 size_t max_bytes = kMaxMessageFile);

}  // namespace orvane::grib
