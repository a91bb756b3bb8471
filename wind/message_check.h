#pragma once
// Whether a GRIB message is the one that its catalogue row, or the download that asked for it,
// names: its quantity, the cycle's reference time, the lead, and a grid of the model's. A message
// that decodes but is another (a mirror that served the bytes of another range, a file copied or
// linked into another's place) would otherwise pass for the one named.

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"
#include "fetch/plan.h"
#include "grib/field.h"

namespace orvane::wind {

// The quantity's parameter and level, for the quantities that every followed model codes alike
// (the 10 m wind, the pressure at mean sea level, the 2 m temperature); then the reference time and
// the lead, for every quantity. The failures say what the message is instead: "the message holds
// VGRD, not UGRD", "the message is at surface 103 value 100, not 10 m above ground", "the message is
// of the cycle 2024-05-01 00:00:00 UTC, not 2024-05-01 06:00:00 UTC", "the message is of lead 3 h, not 5 h".
core::Status check_message(const grib::MessageIdentity& message, const fetch::Quantity& quantity, core::Instant cycle,
                           uint32_t lead);

// A global model's grid goes round the globe and reaches both poles (to within a row); a regional
// model's covers the model's box (to within a row and a column). "the grid 36x19 from 60°, -30° by
// 1°x1° does not reach both poles" (or "go round the globe", or "cover the model's box ...").
core::Status check_model_grid(const grib::Grid& grid, const fetch::Model& model);

// Both, for the bytes of a downloaded message, read from its sections alone (no decoder runs): the
// check that the downloads are handed (fetch::MessageCheck).
core::Status check_downloaded_message(const fetch::Unit& unit, const fetch::Quantity& quantity, std::string_view bytes);

// "36x19 from 90°, 0° by 10°x10°"
std::string grid_text(const grib::Grid& grid);

}  // namespace orvane::wind
