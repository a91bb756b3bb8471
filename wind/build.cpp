/*
 * Turns decoded wind fields into a run of 16-bit values in two stages. Each lead is first checked
 * and converted alone, and a failure is kept in its result instead of being returned. The join
 * then sorts the leads, compares their grids and returns the first error in lead order, so the
 * outcome does not depend on when each lead was converted. The run takes over the converted blocks
 * without copying their values.
 */
#include "wind/build.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace orvane::wind {

using core::Instant;

namespace {

// The stored values of one lead.
struct LeadValues {
    std::vector<int16_t> u, v, msl;
};

// NaN becomes 0 first, since it would pass through the clamp and casting it to an integer is
// undefined. Infinities end at 32767 or -32767.
int16_t to_stored(float x) {
    if (std::isnan(x)) return 0;
    float r = std::round(x);  // half away from zero
    return static_cast<int16_t>(std::clamp(r, -32767.0f, 32767.0f));
}

// A wind value in m/s to its stored form, moved by one unit when rounding changed its level.
int16_t store_wind(float x, const Quantiser& q) {
    int16_t s = to_stored(x * kMsToStored);
    if (!std::isfinite(x)) return s;
    float stored_level = q.level(static_cast<float>(s) * kStoredToMs);
    float level = q.level(x);
    if (stored_level != level) {
        if (stored_level > level) {
            // to_stored stops at -32767, so only this step can reach -32768.
            if (s > -32768) --s;
        } else if (s < 32767) {
            ++s;
        }
    }
    return s;
}

}  // namespace

PreparedLead prepare_lead(Instant cycle, LeadFields f, bool keep_msl) {
    PreparedLead p;
    // The lead and grids are filled in before any check can return, because the join sorts and
    // compares failed leads too.
    p.u_lead = f.u.lead;
    p.u_grid = f.u.grid;
    p.v_grid = f.v.grid;
    if (keep_msl && f.msl) {
        p.msl_grid = f.msl->grid;
        p.msl_lead_matches = f.msl->lead == f.u.lead;
    }
    if (f.u.name != "UGRD" || f.v.name != "VGRD") {
        p.before_grid = core::Error(fmt::format("expected UGRD and VGRD, got {} and {}", f.u.name, f.v.name));
        return p;
    }
    for (const auto* field : {&f.u, &f.v}) {
        if (field->reference != cycle) {
            p.before_grid = core::Error(fmt::format("field reference time {} is not the cycle {}",
                                                    format_utc_text(field->reference), format_utc_text(cycle)));
            return p;
        }
    }
    if (f.u.lead != f.v.lead) {
        p.before_grid = core::Error(fmt::format("u and v leads differ: {} vs {}", grib::format_duration(f.u.lead),
                                                grib::format_duration(f.v.lead)));
        return p;
    }
    const grib::Duration& lead = f.u.lead;
    // A lead of 10800 s becomes hour 3, while 5400 s is refused. The bounds at both ends keep the
    // cast below from wrapping.
    if (lead.seconds < 0 || lead.nanos != 0 || lead.seconds % 3600 != 0 ||
        lead.seconds / 3600 > std::numeric_limits<uint32_t>::max()) {
        p.after_grid = core::Error(fmt::format("lead {} is not a whole number of hours", grib::format_duration(lead)));
        return p;
    }
    p.hour = static_cast<uint32_t>(lead.seconds / 3600);
    // Fields read from GRIB always fill their grid; hand-made ones are checked all the same.
    uint64_t points = f.u.grid.ni * f.u.grid.nj;
    // Both counts are held to the u grid, so the loops below stay within the vectors. Whether v
    // shares that grid is left to the join.
    if (f.u.values.size() != points || f.v.values.size() != points) {
        p.after_grid = core::Error(
            fmt::format("u has {} and v has {} values, expected {}", f.u.values.size(), f.v.values.size(), points));
        return p;
    }
    if (p.msl_grid && f.msl->values.size() != points) {
        p.after_grid = core::Error(fmt::format("msl has {} values, expected {}", f.msl->values.size(), points));
        return p;
    }

    // The quantisers come from the unrounded values, whose levels store_wind compares against.
    p.quantisers = QuantiserPair{quantiser_for(f.u.values), quantiser_for(f.v.values)};
    auto block = std::make_shared<LeadValues>();
    block->u.resize(points);
    block->v.resize(points);
    for (uint64_t i = 0; i < points; ++i) {
        block->u[i] = store_wind(f.u.values[i], p.quantisers.u);
        block->v[i] = store_wind(f.v.values[i], p.quantisers.v);
    }
    if (p.msl_grid) {
        block->msl.resize(points);
        // Pressure is stored as its difference from 100000, so 101325 becomes 1325 and fits 16
        // bits.
        for (uint64_t i = 0; i < points; ++i) block->msl[i] = to_stored(f.msl->values[i] - 100000.0f);
    }
    // These pointers look into the block's vectors, which must not be resized from here on. Moving
    // the owner leaves the values where they are.
    p.u = block->u.data();
    p.v = block->v.data();
    p.msl = p.msl_grid ? block->msl.data() : nullptr;
    p.owner = std::move(block);
    return p;
}

Result<Run> run_from_prepared(Instant cycle, std::vector<PreparedLead> leads) {
    if (leads.empty()) return core::failf("no fields for the run of {}", format_utc_text(cycle));
    // Sorting comes first so that the lowest lead supplies the reference grid. Equal leads keep
    // their given order.
    std::stable_sort(leads.begin(), leads.end(),
                     [](const PreparedLead& a, const PreparedLead& b) { return a.u_lead < b.u_lead; });
    const Grid reference = leads.front().u_grid;
    bool keep_msl = std::all_of(leads.begin(), leads.end(), [](const PreparedLead& p) { return p.msl_grid.has_value(); });
    for (const auto& p : leads) {
        // A lead with either error has no converted values, so none may get past this loop.
        if (p.before_grid) return std::unexpected(*p.before_grid);
        if (p.u_grid != reference || p.v_grid != reference) return core::fail("all fields of a run must share the grid");
        if (p.after_grid) return std::unexpected(*p.after_grid);
        if (keep_msl && (!p.msl_lead_matches || *p.msl_grid != reference))
            return core::fail("msl field does not match u and v");
    }
    std::vector<uint32_t> hours;
    hours.reserve(leads.size());
    for (const auto& p : leads) hours.push_back(p.hour);
    ORVANE_TRY_STATUS(Run::check(hours));
    if (reference.ni < 2 || reference.nj == 0) return core::failf("grid too small: {}x{}", reference.ni, reference.nj);

    Run run;
    run.points_ = reference.ni * reference.nj;
    run.has_msl_ = keep_msl;
    run.grid_ = reference;
    run.cycle_ = cycle;
    run.leads_ = std::move(hours);
    run.quantisers_.emplace();
    run.quantisers_->reserve(leads.size());
    for (auto& p : leads) {
        // Slices, owners and quantisers are pushed together, so one index means the same lead in
        // all three and in the hours.
        run.slices_.push_back(Run::Slice{p.u, p.v, keep_msl ? p.msl : nullptr});
        run.owners_.push_back(std::move(p.owner));
        run.quantisers_->push_back(p.quantisers);
    }
    return run;
}

Result<Run> run_from_fields(Instant cycle, std::vector<LeadFields> records) {
    if (records.empty()) return core::failf("no fields for the run of {}", format_utc_text(cycle));
    // One record without pressure turns it off for the whole run, which must be known before the
    // first lead is converted.
    bool keep_msl = std::all_of(records.begin(), records.end(), [](const LeadFields& r) { return r.msl.has_value(); });
    std::vector<PreparedLead> leads;
    leads.reserve(records.size());
    for (auto& r : records) leads.push_back(prepare_lead(cycle, std::move(r), keep_msl));
    return run_from_prepared(cycle, std::move(leads));
}

}  // namespace orvane::wind
