/*
 * Compares what a GRIB message says of itself with what was asked for and answers with a status
 * whose text names the mismatch. check_message goes through quantity, level, cycle and lead in
 * that order and stops at the first difference, while check_model_grid looks at the extent of the
 * grid alone. check_downloaded_message reads the identity from the raw bytes and then runs both,
 * so a failure to read it comes back before anything is compared. Nothing is kept between calls.
 */
#include "wind/message_check.h"

#include <cmath>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/number.h"
#include "grib/header.h"
#include "wind/run.h"

namespace orvane::wind {

namespace {

// How a quantity is coded in GRIB2 by every model that sends it. The others (clouds, rain, snow,
// gusts) are coded on other surfaces, or under local numbers, by one model or another: only their
// times are checked.
struct Coded {
    // Matched against Quantity::key to find the row; the name below is what the message itself
    // must then carry.
    std::string_view key;
    std::string_view name;
    uint8_t surface;
    std::optional<double> level;  // none: the surface has no value to compare
};

constexpr Coded kCoded[] = {
    {"ugrd10", "UGRD", 103, 10.0},
    {"vgrd10", "VGRD", 103, 10.0},
    {"prmsl", "PRMSL", 101, std::nullopt},
    {"tmp2", "TMP", 103, 2.0},
};

// A null result means that the quantity has no row, and check_message then skips the name and
// level tests.
const Coded* coded(const fetch::Quantity& q) {
    for (const auto& c : kCoded)
        if (c.key == q.key) return &c;
    return nullptr;
}

std::string level_text(const grib::MessageIdentity& m) {
    if (!m.level) return fmt::format("surface {}", m.surface);
    return fmt::format("surface {} value {}", m.surface, core::format_number(*m.level));
}

// Whole hours read as "3 h"; 5400 s leaves a remainder of 1800 and goes to format_duration
// instead.
std::string lead_text(const grib::Duration& d) {
    if (d.nanos == 0 && d.seconds % 3600 == 0) return fmt::format("{} h", d.seconds / 3600);
    return grib::format_duration(d);
}

// Within a thousandth of a step: the angles are whole micro-degrees in the message.
bool near(double a, double b, double step) { return std::fabs(a - b) <= step * (1.0 + 1e-3); }

}  // namespace

std::string grid_text(const grib::Grid& g) {
    return fmt::format("{}x{} from {}°, {}° by {}°x{}°", g.ni, g.nj, core::format_number(g.la1),
                       core::format_number(g.lo1), core::format_number(g.di), core::format_number(g.dj));
}

core::Status check_message(const grib::MessageIdentity& m, const fetch::Quantity& q, core::Instant cycle,
                           uint32_t lead) {
    if (const Coded* c = coded(q)) {
        if (m.name != c->name) return core::failf("the message holds {}, not {}", m.name, q.param);
        // Where the row has a level, a message without one fails; where it has none (prmsl), the
        // surface alone decides.
        const bool level_matches =
            m.surface == c->surface && (!c->level || (m.level && std::fabs(*m.level - *c->level) < 1e-6));
        if (!level_matches) return core::failf("the message is at {}, not {}", level_text(m), q.level);
    }
    if (m.reference != cycle)
        return core::failf("the message is of the cycle {}, not {}", format_utc_text(m.reference), format_utc_text(cycle));
    // The lead is widened before the multiplication, since from 1193047 h on the seconds no longer
    // fit in 32 bits.
    if (m.lead != grib::Duration::from_seconds(int64_t{lead} * 3600))
        return core::failf("the message is of lead {}, not {} h", lead_text(m.lead), lead);
    return {};
}

core::Status check_model_grid(const grib::Grid& g, const fetch::Model& model) {
    // Rows run southwards from la1: 19 rows of 10° from 90° end at 90 - 18 × 10 = -90°.
    const double south = g.la1 - static_cast<double>(g.nj - 1) * g.dj;
    if (!model.coverage) {
        if (!g.is_global()) return core::failf("the grid {} does not go round the globe", grid_text(g));
        // One row of slack at each end: a 1° grid that starts at 89° passes, one that starts at
        // 88° does not.
        if (!near(g.la1, 90, g.dj) || !near(south, -90, g.dj))
            return core::failf("the grid {} does not reach both poles", grid_text(g));
        return {};
    }
    const fetch::Coverage& box = *model.coverage;
    const double east = g.lo1 + static_cast<double>(g.ni - 1) * g.di;
    // Longitudes are compared as they stand, with no turn of 360° added, so the grid and the box
    // must count them alike.
    const bool covers = g.la1 >= box.north - g.dj * (1.0 + 1e-3) && south <= box.south + g.dj * (1.0 + 1e-3) &&
                        g.lo1 <= box.west + g.di * (1.0 + 1e-3) && east >= box.east - g.di * (1.0 + 1e-3);
    if (!covers)
        return core::failf("the grid {} does not cover the model's box ({}° to {}° north, {}° to {}° east)",
                           grid_text(g), core::format_number(box.south), core::format_number(box.north),
                           core::format_number(box.west), core::format_number(box.east));
    return {};
}

core::Status check_downloaded_message(const fetch::Unit& unit, const fetch::Quantity& quantity, std::string_view bytes) {
    // A view of the caller's bytes, not a copy.
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ORVANE_TRY(grib::GribHeader header, grib::scan_header(b));
    ORVANE_TRY(grib::MessageIdentity identity, grib::identify(header));
    ORVANE_TRY_STATUS(check_message(identity, quantity, unit.cycle, unit.lead));
    return check_model_grid(identity.grid, *unit.model);
}

}  // namespace orvane::wind
