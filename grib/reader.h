#pragma once
// Reading one GRIB2 message into a field: the scanner, two decoders in turn, the field builder.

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

// The message of a file (one message a file, as the archive stores them).
Result<GribField> read_grib_file(const std::filesystem::path& path);
Result<GribField> read_grib_file(const std::filesystem::path& path, const Decoders& decoders);

}  // namespace orvane::grib
