#pragma once
// The lows and highs of the mean-sea-level pressure at one lead of a run, ranked by persistence: the
// extrema of the smoothed pressure whose basin is separated from a deeper one by a saddle at least 2 hPa
// away, found by one sort and a union-find sweep, each reported at the extreme of the raw pressure
// within about 100 km. Results are cached per (model, cycle, lead) in the field cache.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "api/display/fields.h"

namespace orvane::api::display {

// The rows within 85° of the equator, ascending.
std::vector<uint64_t> centre_band_rows(const wind::Grid& grid);

// One sort key per point of [begin, end) whose signed value is finite: the order-preserving bits of
// sign × value above the point index.
std::vector<uint64_t> centre_candidates(std::span<const float> smoothed, float sign, uint64_t begin, uint64_t end);

// The centres of smoothed (hPa) and raw (Pa) values of one grid, persistence first, lows before highs
// among equals.
std::vector<wire::PressureCentre> pressure_centres(const wind::Grid& grid, std::span<const float> smoothed,
                                                   std::span<const float> raw);

// None when the run has no pressure; the cached list, else found and cached.
core::Result<std::optional<CentresList>> find_pressure_centres(const FieldContext& ctx, const wind::Run& run,
                                                               size_t lead_index);

}  // namespace orvane::api::display
