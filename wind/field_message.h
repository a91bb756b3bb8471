#pragma once
// One GRIB message of a display field (clouds, rain, temperature, snow) read from the archive onto a
// run's grid: the small reader through which the display code reads fields without knowing GRIB.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "wind/run.h"

namespace orvane::wind {

// The message of `file`, checked against the run: the same grid exactly (first latitude and longitude,
// increments, ni and nj), then the run's cycle as its reference time and exactly `lead` hours as its
// forecast offset; its values times `factor` when the factor is not 1. The failures name the field
// kind and the lead: "the {kind} of lead {lead} h: <read error>", "the {kind} of lead {lead} h is not on
// the run's grid", "the {kind} message of lead {lead} h is of {reference cycle} + {offset hours} h".
Result<std::vector<float>> read_field_message(const std::filesystem::path& file, const Run& run,
                                              std::string_view kind_name, uint32_t lead, float factor);

}  // namespace orvane::wind
