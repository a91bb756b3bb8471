// A GRIB inventory from a mirror, NOAA's ".idx" text or ECMWF's ".index" JSON lines, and the byte
// range of a variable in it.

#include "fetch/idx.h"
#include "fetch/model.h"
#include "fetch/plan.h"
#include "fuzz/harness.h"

namespace {

void find(const orvane::fetch::Inventory& inventory, const orvane::fetch::Model* model) {
    using namespace orvane::fetch;
    Unit unit;
    unit.model = model;
    unit.product = "0p25";
    unit.lead = 6;
    for (const char* key : {"ugrd10", "prmsl", "apcp"}) {
        auto m = find_message(inventory, unit, key);
        if (m && m->range.last) FUZZ_CHECK(*m->range.last >= m->range.first);
        if (m) (void)byte_range_header(m->range);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane::fetch;
    std::string_view text = orvane::fuzz::text_of(data, size);
    if (auto idx = parse_idx(text)) {
        FUZZ_CHECK(!idx->empty());
        find(Inventory{std::move(*idx)}, model_by_name("gfs"));
    }
    if (auto index = parse_index(text)) {
        FUZZ_CHECK(!index->empty());
        find(Inventory{std::move(*index)}, model_by_name("ecmwf-ifs"));
    }
    return 0;
}
