// A game rules file of either version: read whole, told apart by its keys and built into the model.

#include "boat/rules.h"
#include "core/json/value.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane;
    auto doc = core::json::parse_document(fuzz::text_of(data, size));
    if (!doc) return 0;
    (void)boat::Rules::from_json(std::move(*doc));
    return 0;
}
