#pragma once
// The display fields at points: many points with their own times at once (POST /api/weather), each
// (lead, kind) field read or made once for all its points and the two leads around each point
// blended; and one point, each kind on its own thread through the run's scalar sampler (GET
// /api/wind). Both run on blocking threads: the series never waits for downloads (missing messages
// are queued for the on-demand fetches), the single readout may.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "api/display/fields.h"
#include "core/error.h"
#include "wind/run.h"

namespace orvane::api::display {

// Where and when one point reads the fields of a run.
struct PointLookup {
    size_t lead_a = 0;
    std::optional<size_t> lead_b;  // set when the bracket's leads differ and its fraction is not 0
    float fraction = 0;
    wind::GridCell cell;
};
// The lookup of a bracket and a cell.
PointLookup point_lookup(const wind::LeadBracket& bracket, const wind::GridCell& cell);

// Clouds (%), rain (mm/h), temp (°C), snow (0..1); none where the field is not available.
struct PointReadout {
    std::optional<float> values[4];
    std::optional<float>& operator[](FieldKind k) { return values[static_cast<size_t>(k)]; }
    const std::optional<float>& operator[](FieldKind k) const { return values[static_cast<size_t>(k)]; }
};

// Lead index → the points (positions in the request) that read it, ascending.
std::map<size_t, std::vector<size_t>> point_leads(std::span<const PointLookup> points);

// Bilinear in each listed point's cell, in single precision, in the list's order.
std::vector<float> sample_field_at_points(std::span<const float> field, uint64_t ni, std::span<const PointLookup> points,
                                          std::span<const size_t> indexes);

// One readout per point, in order; fails only with a catalogue error.
core::Result<std::vector<PointReadout>> weather_series(const FieldContext& ctx, const wind::Run& run,
                                                       std::span<const PointLookup> points);

// The four values at one point, `hour` after the run's cycle; a kind that fails is none and logged.
PointReadout readout_fields(const FieldContext& ctx, const wind::Run& run, double lat, double lon, double hour);

}  // namespace orvane::api::display
