// A GRIB2 message from a mirror: both decoders in turn, as the run loader reads every file.

#include "fuzz/harness.h"
#include "grib/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane;
    auto field = grib::decode_message(std::span<const uint8_t>(data, size));
    if (field) {
        FUZZ_CHECK(field->values.size() == field->grid.ni * field->grid.nj);
        FUZZ_CHECK(field->grid.lo1 >= -180 && field->grid.lo1 < 180);
    } else {
        FUZZ_CHECK(field.error().message().starts_with("both decoders failed; "));
    }
    return 0;
}
