#pragma once
// Runs of GRIB2 messages in the archive layout, catalogued as the download library stores them: the
// fixture of run loading tests, benchmarks and loopback servers.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "tests/support/grib_writer/grib_writer.h"

namespace orvane::support {

struct ArchiveOptions {
    GridSpec grid;
    Packing packing = Packing::Simple;
    std::optional<long> decimal_scale;
    long bits_per_value = 16;
    // Which of UGRD, VGRD and PRMSL a lead gets (all three by default).
    std::function<bool(uint32_t lead, std::string_view variable)> include;
    // Values in m/s (or Pa for PRMSL) of a variable at a lead; smooth waves by default.
    std::function<double(std::string_view variable, uint32_t lead, double lat, double lon)> value;
};

// data_dir/archive/<model>/<product>/<YYYYMMDD>/<HH>/f<lead>/<id>.grb2, relative to data_dir.
std::string archive_file(const fetch::Model& model, core::Instant cycle, uint32_t lead, std::string_view variable);

// The default value function: a different smooth field for each variable and lead.
double default_value(std::string_view variable, uint32_t lead, double lat, double lon);

// Writes the messages of the leads and inserts their catalogue rows (model's first product).
core::Status archive_run(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue, const fetch::Model& model,
                         core::Instant cycle, std::span<const uint32_t> leads, const ArchiveOptions& options);

}  // namespace orvane::support
