// A polar file of the "zel-polar/1" format: read, checked and turned into the game's shape.

#include "boat/polar_file.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane;
    auto polar = boat::parse_polar_text(fuzz::text_of(data, size), "fuzz.json", "imoca");
    if (polar) FUZZ_CHECK(polar->document != nullptr);
    return 0;
}
