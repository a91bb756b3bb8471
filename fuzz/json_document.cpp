// A JSON text read whole as a document (polar and rules files, the race list): what is read is
// written back and reads again as the same document.

#include "core/json/value.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane::core::json;
    auto doc = parse_document(orvane::fuzz::text_of(data, size));
    if (!doc) return 0;
    for (bool pretty : {false, true}) {
        std::string text = to_json(*doc, pretty);
        auto again = parse_document(text);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == *doc);
        FUZZ_CHECK(to_json(*again, pretty) == text);
    }
    return 0;
}
