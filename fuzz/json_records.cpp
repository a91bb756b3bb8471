// JSON records from outside: the race list as the network serves it, and a polar file's record read
// straight from the text and from a document.

#include "boat/polar_file.h"
#include "core/json/record.h"
#include "core/json/value.h"
#include "fetch/races.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane;
    std::string_view text = fuzz::text_of(data, size);
    auto races = fetch::parse_listed_races(text);
    if (races) FUZZ_CHECK(!races->empty());
    auto straight = core::json::from_text<boat::PolarFile>(text);
    if (auto doc = core::json::parse_document(text)) {
        auto from_doc = core::json::from_value<boat::PolarFile>(*doc);
        // A text that reads straight reads from its document too (the document only drops repeats).
        if (straight) FUZZ_CHECK(from_doc.has_value());
    } else {
        FUZZ_CHECK(!straight.has_value());
    }
    return 0;
}
