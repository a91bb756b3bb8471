#pragma once
// The section scanner: what the program reads itself from a GRIB2 message (edition, lengths, the
// identification, grid, product, data-representation and bitmap sections), before and apart from any
// decoder library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"
#include "core/time.h"

namespace orvane::grib {

using core::Result;
using core::Status;

// A signed span of time in seconds and nanoseconds (the nanoseconds count forward, 0..999999999).
struct Duration {
    int64_t seconds = 0;
    uint32_t nanos = 0;

    static constexpr Duration from_seconds(int64_t s) { return Duration{s, 0}; }
    bool operator==(const Duration&) const = default;
    auto operator<=>(const Duration&) const = default;
};

// ISO 8601 in seconds: "PT10800S", "-PT60S", "PT1.5S".
std::string format_duration(Duration d);

// Where a section lies in the message: its first byte and its length.
struct SectionSpan {
    size_t offset = 0;
    size_t length = 0;
};

struct GribHeader {
    uint8_t discipline = 0;
    uint64_t total_length = 0;
    uint16_t centre = 0;
    uint16_t subcentre = 0;
    core::Instant reference;
    uint32_t points = 0;
    uint16_t grid_template = 0;
    uint32_t ni = 0;
    uint32_t nj = 0;
    double la1 = 0, lo1 = 0, la2 = 0, lo2 = 0;
    double di = 0, dj = 0;
    uint8_t scan_mode = 0;
    uint16_t product_template = 0;
    uint8_t category = 0;
    uint8_t number = 0;
    uint8_t process = 0;
    uint8_t time_unit = 0;
    uint32_t forecast_time = 0;
    uint8_t surface = 0;
    std::optional<double> surface_value;
    std::optional<core::Instant> period_end;  // templates over a period (4.8, 4.11)
    uint32_t data_points = 0;
    uint16_t data_template = 0;
    uint8_t bitmap = 0;

    // The sections of the first field, for the decoder adapters' own checks.
    SectionSpan grid_section;
    SectionSpan data_representation_section;
    SectionSpan bitmap_section;
    std::optional<SectionSpan> data_section;
};

Result<GribHeader> scan_header(std::span<const uint8_t> bytes);

// From the reference time to the valid time.
Result<Duration> header_lead(const GribHeader& header);

// Big-endian readers over a byte span; the caller has checked the bounds.
namespace bytes {
inline uint32_t u8(std::span<const uint8_t> b, size_t at) { return b[at]; }
inline uint32_t u16(std::span<const uint8_t> b, size_t at) { return (uint32_t(b[at]) << 8) | b[at + 1]; }
inline uint32_t u32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline uint64_t u64(std::span<const uint8_t> b, size_t at) {
    return (uint64_t(u32(b, at)) << 32) | u32(b, at + 4);
}
// Sign and magnitude: the top bit set means negative.
inline int64_t s32(std::span<const uint8_t> b, size_t at) {
    uint32_t v = u32(b, at);
    int64_t m = v & 0x7fffffffu;
    return (v & 0x80000000u) ? -m : m;
}
inline int32_t s16(std::span<const uint8_t> b, size_t at) {
    uint32_t v = u16(b, at);
    int32_t m = static_cast<int32_t>(v & 0x7fffu);
    return (v & 0x8000u) ? -m : m;
}
inline int32_t s8(std::span<const uint8_t> b, size_t at) {
    uint32_t v = b[at];
    int32_t m = static_cast<int32_t>(v & 0x7fu);
    return (v & 0x80u) ? -m : m;
}
}  // namespace bytes

}  // namespace orvane::grib
