#pragma once
// Run loading from the catalogue: the cycles whose wind is complete enough to sail on, the message
// files of a run, and decoding them on scoped threads into a Run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "grib/decoder.h"
#include "wind/build.h"
#include "wind/run.h"

namespace orvane::wind {

// The log target of loading.
inline constexpr std::string_view kStoreTarget = "zel_wind::store";

struct LeadVariables {
    uint32_t lead = 0;
    std::vector<std::string> variables;  // GRIB parameter names catalogued for the lead ("UGRD")
    bool operator==(const LeadVariables&) const = default;
};

struct CatalogueCycle {
    core::Instant cycle;
    std::vector<LeadVariables> leads;  // ascending by lead
    bool operator==(const CatalogueCycle&) const = default;
};

struct LeadFiles {
    std::filesystem::path u_path;
    std::filesystem::path v_path;
    uint32_t lead = 0;
    std::optional<std::filesystem::path> msl_path;
    bool operator==(const LeadFiles&) const = default;
};

struct RunFiles {
    std::vector<LeadFiles> files;  // ascending by lead
    const fetch::Model* model = &fetch::GFS;
    core::Instant cycle;
};

// How a load decodes: the decoders and how many threads it may use (the CPUs this process may run
// on when none is given).
struct LoadOptions {
    grib::Decoders decoders = grib::default_decoders();
    std::optional<size_t> parallelism;
};

Result<std::vector<CatalogueCycle>> list_catalogued_cycles(fetch::Catalogue& catalogue, const fetch::Model& model);
bool lead_zero_has_prmsl(std::span<const LeadVariables> entries);
std::vector<uint32_t> complete_leads(const fetch::Model& model, core::Instant cycle,
                                     std::span<const LeadVariables> entries);
std::vector<std::pair<core::Instant, std::vector<uint32_t>>> complete_cycles(const fetch::Model& model,
                                                                            std::span<const CatalogueCycle> cycles);
Result<RunFiles> catalogued_run_files(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                      const fetch::Model& model, core::Instant cycle);

// Threads and chunk size for decoding `leads` leads with the given parallelism (the CPUs this
// process may run on when none): threads = min(parallelism, leads), at least 1; chunk = ceil(leads / threads).
std::pair<size_t, size_t> decoding_plan(size_t leads, std::optional<size_t> parallelism = std::nullopt);

struct DecodedLeads {
    std::vector<LeadFields> fields;  // in lead order
    size_t threads = 0;
};
Result<DecodedLeads> decode_leads(std::span<const LeadFiles> files, const LoadOptions& options = {});
Result<LeadFields> decode_lead(const LeadFiles& files, const grib::Decoders& decoders = grib::default_decoders());

// Decodes and builds the run; its model is the run files' model. Logs "loaded {} in {} s with {} threads".
Result<Run> load_run_from_files(const RunFiles& files, const LoadOptions& options = {});

}  // namespace orvane::wind
