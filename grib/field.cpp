#include "grib/field.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/angle.h"
#include "core/number.h"

namespace orvane::grib {

std::string parameter_name(uint8_t discipline, uint8_t category, uint8_t number) {
    if (discipline == 0) {
        switch (category) {
            case 0:
                if (number == 0) return "TMP";
                break;
            case 1:
                if (number == 1) return "RH";
                if (number == 7) return "PRATE";
                if (number == 36 || number == 195) return "CSNOW";
                break;
            case 2:
                if (number == 2) return "UGRD";
                if (number == 3) return "VGRD";
                if (number == 22) return "GUST";
                break;
            case 3:
                if (number == 0) return "PRES";
                if (number == 1) return "PRMSL";
                break;
            case 6:
                if (number == 1) return "TCDC";
                break;
            default:
                break;
        }
    }
    return fmt::format("{}.{}.{}", discipline, category, number);
}

namespace {

// Whole micro-degrees, when the angle has a sensible size.
std::optional<int64_t> micro_degrees(double degrees) {
    double m = std::nearbyint(degrees * 1e6);
    if (!(std::fabs(m) < 0x1p53)) return std::nullopt;
    return static_cast<int64_t>(m);
}

// Whether the rows from la1, dj apart, end at la2. The stored increment is rounded to the angle unit,
// so over many rows its rounding adds up (a 1/12 degree grid of 700 rows ends ~2e-4 degree from
// la2): each step may be half a micro-degree off, besides a micro-degree for the end points. Compared
// in whole micro-degrees, so that a difference of exactly 1e-6 is not lost to the double arithmetic.
bool rows_reach_last_latitude(const GribHeader& h, bool south_to_north) {
    auto first = micro_degrees(h.la1), step = micro_degrees(h.dj), last = micro_degrees(h.la2);
    if (!first || !step || !last) return false;
    __int128 steps = static_cast<__int128>(h.nj) - 1;
    __int128 end = static_cast<__int128>(*first) + (south_to_north ? steps : -steps) * *step;
    __int128 miss = end - *last;
    if (miss < 0) miss = -miss;
    return 2 * miss <= 2 + steps;
}

}  // namespace

Result<MessageIdentity> identify(const GribHeader& h) {
    if (h.scan_mode & (0x80 | 0x20 | 0x10))
        return core::failf("scan mode 0x{:02x} is not supported (only row-major, west to east)", h.scan_mode);
    uint64_t ni = h.ni, nj = h.nj;
    if (!(h.di > 0) || !(h.dj > 0)) return core::fail("zero grid increments");
    bool south_to_north = (h.scan_mode & 0x40) != 0;
    double north = south_to_north ? h.la1 + (static_cast<double>(nj) - 1.0) * h.dj : h.la1;
    if (!rows_reach_last_latitude(h, south_to_north))
        return core::failf("la1, la2, dj and nj disagree: la1 {} la2 {} dj {} nj {}", core::format_number(h.la1),
                           core::format_number(h.la2), core::format_number(h.dj), nj);
    ORVANE_TRY(Duration lead, header_lead(h));
    return MessageIdentity{parameter_name(h.discipline, h.category, h.number), h.surface, h.surface_value, h.reference,
                           lead, Grid{ni, nj, north, core::wrap_longitude(h.lo1), h.dj, h.di}};
}

MessageIdentity identity_of(const GribField& f) {
    return MessageIdentity{f.name, f.surface, f.level, f.reference, f.lead, f.grid};
}

Result<GribField> build_field(const GribHeader& h, std::vector<float> values, uint8_t decoder) {
    if (h.scan_mode & (0x80 | 0x20 | 0x10))
        return core::failf("scan mode 0x{:02x} is not supported (only row-major, west to east)", h.scan_mode);
    uint64_t ni = h.ni, nj = h.nj;
    if (values.size() != ni * nj) return core::failf("{} values for a {} x {} grid", values.size(), ni, nj);
    ORVANE_TRY(MessageIdentity id, identify(h));
    if ((h.scan_mode & 0x40) != 0 && nj > 1) {
        // Row r of the message becomes row nj - 1 - r.
        for (uint64_t r = 0; r < nj / 2; ++r) {
            auto a = values.begin() + static_cast<ptrdiff_t>(r * ni);
            auto b = values.begin() + static_cast<ptrdiff_t>((nj - 1 - r) * ni);
            std::swap_ranges(a, a + static_cast<ptrdiff_t>(ni), b);
        }
    }

    GribField f;
    f.name = std::move(id.name);
    f.level = id.level;
    f.surface = id.surface;
    f.discipline = h.discipline;
    f.category = h.category;
    f.number = h.number;
    f.centre = h.centre;
    f.grid_template = h.grid_template;
    f.product_template = h.product_template;
    f.data_template = h.data_template;
    f.decoder = decoder;
    f.reference = id.reference;
    f.lead = id.lead;
    f.valid = h.reference.plus_seconds(id.lead.seconds).plus_nanos(id.lead.nanos);
    f.values = std::move(values);
    f.grid = id.grid;
    return f;
}

}  // namespace orvane::grib
