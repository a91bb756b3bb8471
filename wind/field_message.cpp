/*
 * Reads one GRIB file, refuses it unless its grid, cycle and lead match the run, and hands back
 * its values, scaled if asked.
 */
#include "wind/field_message.h"

#include <cmath>

#include <fmt/format.h>

#include "grib/reader.h"

namespace orvane::wind {

Result<std::vector<float>> read_field_message(const std::filesystem::path& file, const Run& run,
                                              std::string_view kind_name, uint32_t lead, float factor) {
    auto field = grib::read_grib_file(file);
    if (!field) return std::unexpected(std::move(field.error()).context(fmt::format("the {} of lead {} h", kind_name, lead)));
    const Grid& g = run.grid();
    const Grid& m = field->grid;
    if (m.la1 != g.la1 || m.lo1 != g.lo1 || m.dj != g.dj || m.di != g.di || m.ni != g.ni || m.nj != g.nj)
        return core::fail(fmt::format("the {} of lead {} h is not on the run's grid", kind_name, lead));
    // The lead is widened before multiplying, as 1193047 h in seconds no longer fits 32 bits.
    if (field->reference != run.cycle() || field->lead != grib::Duration::from_seconds(int64_t{lead} * 3600)) {
        // The offset is cut to whole hours for the message only, so 5400 s is shown as 1 h.
        const double secs = static_cast<double>(field->lead.seconds) + field->lead.nanos * 1e-9;
        return core::fail(fmt::format("the {} message of lead {} h is of {} + {} h", kind_name, lead,
                                      core::format_cycle(field->reference), static_cast<int64_t>(std::trunc(secs / 3600))));
    }
    if (factor != 1.0f)
        for (float& x : field->values) x *= factor;
    // Without the move, returning a member would copy the whole vector.
    return std::move(field->values);
}

}  // namespace orvane::wind
