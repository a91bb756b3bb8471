#pragma once
// Building a run from decoded GRIB fields. Only the loader (and tests) build runs this way; everything
// that reads a run includes wind/run.h alone and never compiles the decoded field.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "grib/field.h"
#include "grib/grid.h"
#include "grib/header.h"
#include "wind/run.h"

namespace orvane::wind {

// The decoded fields of one lead.
struct LeadFields {
    grib::GribField u;
    grib::GribField v;
    std::optional<grib::GribField> msl;
};

// A lead checked and converted to the stored form, not yet joined to the others. Building a run is
// split in two so that the loader can convert each lead on its decoder thread and let its decoded
// values go at once; the checks that involve other leads wait for the join.
struct PreparedLead {
    grib::Duration u_lead;
    std::optional<core::Error> before_grid;  // names, reference times, u and v leads
    std::optional<core::Error> after_grid;   // the lead in whole hours
    Grid u_grid, v_grid;
    std::optional<Grid> msl_grid;
    bool msl_lead_matches = true;
    uint32_t hour = 0;
    QuantiserPair quantisers;
    std::shared_ptr<const void> owner;
    const int16_t* u = nullptr;
    const int16_t* v = nullptr;
    const int16_t* msl = nullptr;
};

// keep_msl: whether the run keeps pressure (every lead has a pressure field).
PreparedLead prepare_lead(core::Instant cycle, LeadFields fields, bool keep_msl);

// One record per lead (in any order); the quantisers are computed per lead and component.
Result<Run> run_from_fields(core::Instant cycle, std::vector<LeadFields> records);
// The same from leads converted by prepare_lead (keep_msl as every record having pressure).
Result<Run> run_from_prepared(core::Instant cycle, std::vector<PreparedLead> leads);

}  // namespace orvane::wind
