#pragma once
// The GRIB2 decoders that unpack a message's data section. The program tries two in turn; each is an
// adapter over a library (ecCodes, g2c). Run-length packed data (template 5.200), which neither library
// unpacks, is unpacked by our own code inside the adapters.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "grib/header.h"

namespace orvane::grib {

class Decoder {
public:
    virtual ~Decoder() = default;
    // Names the decoder in error texts.
    virtual std::string_view label() const = 0;
    // The data values of the message's first field, one per grid point in the message's scan order;
    // points masked by the bitmap are NaN. The header is the scanner's reading of the same bytes.
    // Errors read "<label>: <error>".
    virtual Result<std::vector<float>> decode(std::span<const uint8_t> message, const GribHeader& header) const = 0;
};

// The first and the second decoder.
struct Decoders {
    const Decoder* first = nullptr;
    const Decoder* second = nullptr;
};

const Decoder& eccodes_decoder();
const Decoder& g2c_decoder();

// The order the program uses: g2c unpacks complex packing several times faster than ecCodes, and
// ecCodes serves what g2c cannot (CCSDS).
Decoders default_decoders();

// The most grid points a message may declare: a bound on what a damaged header can make us allocate.
// A 0.05 degree global grid, ten times the finest grid of the configured models (GDPS at 0.15 degree).
inline constexpr uint64_t kMaxMessagePoints = 7200ull * 3601;

namespace detail {

// Checks that the data section of a simple, complex, IEEE or bitmap-carrying message holds every bit
// that its section 5 and 6 announce, that a JPEG 2000 or PNG image is the size of the field and lies
// inside the message, and that CCSDS parameters are ones libaec handles, so that no decoder reads past
// the message or writes past its values. Data templates without such a check are refused: 5.0, 5.2,
// 5.3, 5.4, 5.40, 5.41, 5.42 (and 5.40000, 5.40010, the older numbers of 5.40 and 5.41) and our own
// 5.200 are read.
core::Status check_data_layout(std::span<const uint8_t> message, const GribHeader& header);

// Template 5.200: run-length packing with level values. Values of the data points (before the bitmap).
Result<std::vector<float>> unpack_run_length(std::span<const uint8_t> message, const GribHeader& header);

// Complex packing (templates 5.2 and 5.3) may mark points missing inside its groups, by a primary
// and with management 2 also a secondary substitute (section 5, octets 23-31), read as IEEE single
// or as an integer by the type of the original values (octet 21). Points whose decoded value is a
// substitute become NaN, like points masked by the bitmap.
void mask_missing_substitutes(std::span<const uint8_t> message, const GribHeader& header, std::vector<float>& data);

// Spreads the data points over the grid by the bitmap of section 6; masked points become NaN.
Result<std::vector<float>> apply_bitmap(std::span<const uint8_t> message, const GribHeader& header,
                                        std::vector<float> data);

}  // namespace detail

}  // namespace orvane::grib
