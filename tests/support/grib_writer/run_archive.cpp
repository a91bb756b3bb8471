#include "tests/support/grib_writer/run_archive.h"

#include <cmath>

#include <fmt/format.h>

namespace orvane::support {

std::string archive_file(const fetch::Model& model, core::Instant cycle, uint32_t lead, std::string_view variable) {
    std::string_view level = variable == "PRMSL" ? "mean sea level" : "10 m above ground";
    auto q = fetch::Quantity::from_grib(variable, level);
    std::string id = q ? std::string(q->id) : std::string(variable);
    return fmt::format("archive/{}/{}/{}/{}/f{:03}/{}.grb2", model.id, model.products.front(),
                       core::format_utc(cycle, "%Y%m%d"), core::format_utc(cycle, "%H"), lead, id);
}

double default_value(std::string_view variable, uint32_t lead, double lat, double lon) {
    double x = lon * 0.0174533, y = lat * 0.0174533, t = lead * 0.05;
    if (variable == "PRMSL") return 101000 + 1500 * std::sin(2 * x + t) * std::cos(y);
    if (variable == "VGRD") return 9 * std::cos(3 * x - t) * std::sin(2 * y) - 2;
    return 11 * std::sin(2 * x + t) * std::cos(3 * y) + 3;
}

core::Status archive_run(const std::filesystem::path& data_dir, fetch::Catalogue& catalogue, const fetch::Model& model,
                         core::Instant cycle, std::span<const uint32_t> leads, const ArchiveOptions& o) {
    for (uint32_t lead : leads) {
        for (std::string_view variable : {"UGRD", "VGRD", "PRMSL"}) {
            if (o.include && !o.include(lead, variable)) continue;
            auto value = o.value ? o.value : default_value;
            GribSpec s = field(variable, cycle, lead, o.grid,
                               [&](double lat, double lon) { return value(variable, lead, lat, lon); }, o.packing);
            s.decimal_scale = o.decimal_scale;
            if (variable == "PRMSL" && o.decimal_scale) s.decimal_scale = 0;
            s.bits_per_value = o.bits_per_value;
            ORVANE_TRY(auto bytes, write_grib(s));
            std::string rel = archive_file(model, cycle, lead, variable);
            ORVANE_TRY_STATUS(write_bytes(data_dir / rel, bytes));
            fetch::CatalogueRow row;
            row.model = std::string(model.id);
            row.product = std::string(model.products.front());
            row.cycle = cycle;
            row.lead_h = lead;
            row.variable = std::string(variable);
            row.level = variable == "PRMSL" ? "mean sea level" : "10 m above ground";
            row.path = rel;
            row.bytes = static_cast<int64_t>(bytes.size());
            row.source = "local";
            row.fetched_at = core::Instant::from_unix(core::Instant::now().unix_seconds());
            ORVANE_TRY_STATUS(catalogue.insert(row));
        }
    }
    return {};
}

}  // namespace orvane::support
