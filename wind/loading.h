#pragma once
// Run loading from the catalogue: the cycles whose wind is complete enough to sail on, the message
// files of a run, and decoding them on scoped threads into a Run.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// A lead left out of a run loaded from the catalogue because a message file of it does not decode,
// or decodes but does not fit the run (not the message its row names, or on another grid).
struct DroppedLead {
    std::string model;
    core::Instant cycle;
    uint32_t lead = 0;
    std::vector<std::string> variables;  // the messages taken out ("UGRD")
    core::Error error;                   // the first of their errors ("lead 3 UGRD: decoding …")
    bool misfit = false;                 // the first of them decodes but does not fit
};

// The text a dropped lead shows where the fetch status shows errors:
// "{model} {cycle}: a lead that does not decode is dropped, to be fetched again: {error}", or "…: a
// lead that does not fit its run is dropped, …" for a misfit.
core::Error dropped_lead_error(const DroppedLead& dropped);

// How a load decodes: the decoders and how many threads it may use (the CPUs this process may run
// on when none is given).
struct LoadOptions {
    grib::Decoders decoders = grib::default_decoders();
    std::optional<size_t> parallelism;
    // Told of each lead that a load from the catalogue drops, once it is logged and out of the
    // catalogue.
    std::function<void(const DroppedLead&)> dropped;
};

Result<std::vector<CatalogueCycle>> list_catalogued_cycles(fetch::Catalogue& catalogue, const fetch::Model& model);
bool lead_zero_has_prmsl(std::span<const LeadVariables> entries);
std::vector<uint32_t> complete_leads(const fetch::Model& model, core::Instant cycle,
                                     std::span<const LeadVariables> entries);
std::vector<std::pair<core::Instant, std::vector<uint32_t>>> complete_cycles(const fetch::Model& model,
                                                                            std::span<const CatalogueCycle> cycles);
// The files of the cycle's complete leads. A row whose stored path names no file of the archive
// (fetch::stored_file) is taken out of the catalogue, logged and told to `dropped` as its lead, and
// the complete leads are those that remain: nothing it names is opened.
Result<RunFiles> catalogued_run_files(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                      const fetch::Model& model, core::Instant cycle,
                                      const std::function<void(const DroppedLead&)>& dropped = {});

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

// The cycle's run as the catalogue holds it (catalogued_run_files, then decoded), or, with `held`
// (a run of that cycle), the held run grown by the leads after its own when the catalogue's leads
// begin with them and carry pressure as it does (the held run itself when none came after).
// One damaged file costs one lead, not the run: a lead whose message file does not decode (empty,
// cut short, gone), or decodes but does not fit (another quantity, cycle or lead than its row names,
// or a grid that is not the run's: lead 0's, or the held run's), is dropped, its rows out of the
// catalogue and its files out of the archive so that the fetch loop fetches it again, logged and told
// to `options.dropped`; the run is then the complete leads that remain, as for a run that never had
// that lead. A file that decodes goes only from the message's own place (never another lead's file
// that a row names, directly or through a link). Logs the load as load_run_from_files and
// WindStore::extend_run do. Fails with the catalogue's errors and those of catalogued_run_files (no
// lead 0 once lead 0 is dropped, for one).
Result<Run> load_catalogued_run(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue,
                                const fetch::Model& model, core::Instant cycle, const LoadOptions& options = {},
                                const Run* held = nullptr);

}  // namespace orvane::wind
