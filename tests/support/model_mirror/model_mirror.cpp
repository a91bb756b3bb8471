/*
 * Builds what a forecast model's mirror serves for one lead and places it on the test server.
 * lead_file() resolves each option key to the model's variable and a quantity, makes one message
 * for it, encoded or fake, and gets the joined file and its inventory from fake_grib_file().
 * put_lead() stores the two under the paths that the model itself gives; publish_lead() works out
 * the same paths again, so it needs the same model, cycle and lead.
 */
#include "tests/support/model_mirror/model_mirror.h"

#include <cmath>

#include <fmt/format.h>

#include "core/time.h"
#include "fetch/plan.h"

namespace orvane::support {

namespace {

// The unit takes the model's first product, so the model must have one, and it points at the
// model, which must outlive it.
fetch::Unit unit_of(const fetch::Model& model, core::Instant cycle, uint32_t lead) {
    return fetch::Unit{&model, std::string(model.products[0]), cycle, lead, {}};
}

// Lead 0 is the analysis, "anl"; lead 6 reads "6 hour fcst".
std::string forecast_text(uint32_t lead) { return lead == 0 ? "anl" : fmt::format("{} hour fcst", lead); }

}  // namespace

double mirror_value(std::string_view param, uint32_t lead, double lat, double lon) {
    // 0.0174533 turns degrees into radians. The lead moves the phase of the waves that use t by
    // 0.05 radian a step, so lead 20 moves them by 1.
    double x = lon * 0.0174533, y = lat * 0.0174533, t = lead * 0.05;
    if (param == "PRMSL") return 101000 + 1500 * std::sin(2 * x + t) * std::cos(y);
    if (param == "VGRD") return 9 * std::cos(3 * x - t) * std::sin(2 * y) - 2;
    if (param == "UGRD") return 11 * std::sin(2 * x + t) * std::cos(3 * y) + 3;
    if (param == "TCDC") return 50 + 50 * std::sin(3 * x + t) * std::cos(y);
    // The negative half of the wave is clamped to zero, since a rate cannot be negative; this
    // leaves dry areas between the wet ones.
    if (param == "PRATE") return std::max(0.0, 0.001 * std::sin(2 * x - t));
    if (param == "TMP") return 288 - 30 * std::sin(y) * std::sin(y);
    if (param == "CSNOW") return lat > 55 && std::sin(4 * x + t) > 0 ? 1 : 0;
    return 0;
}

namespace {

// The decimal precision each quantity is written with (a quantity written too finely, pressure in
// thousandths of a pascal, is more than the spatial differencing packs).
long decimal_scale(std::string_view param) {
    // Values are packed as multiples of ten to the minus scale: at 6, a rate of 0.001 becomes 1000
    // steps, where a scale of 0 would round it to nothing.
    if (param == "UGRD" || param == "VGRD") return 2;
    if (param == "TMP") return 1;
    if (param == "PRATE") return 6;
    return 0;
}

}  // namespace

std::string lead_path(const fetch::Model& model, core::Instant cycle, uint32_t lead) {
    return model.path(unit_of(model, cycle, lead), "");
}

std::string lead_index_path(const fetch::Model& model, core::Instant cycle, uint32_t lead) {
    return model.index_path(unit_of(model, cycle, lead)).value_or(std::string());
}

core::Result<LeadFile> lead_file(const fetch::Model& model, core::Instant cycle, uint32_t lead,
                                 const MirrorOptions& options) {
    if (model.inventory == fetch::InventoryKind::None) return core::failf("{} publishes one file per field", model.id);
    std::vector<FakeField> fields;
    for (const std::string& key : options.keys) {
        // Both lookups must succeed: the variable supplies the inventory's parameter and level
        // text, the quantity the name that selects values and precision. One unknown key fails the
        // whole lead.
        const fetch::Variable* var = model.variable(key);
        auto q = fetch::Quantity::from_key(key);
        if (!var || !q) return core::failf("{} has no {}", model.id, key);
        std::string bytes;
        if (options.real) {
            auto value = options.value ? options.value : mirror_value;
            std::string_view param = q->param;
            GribSpec spec = field(param, cycle, lead, options.grid,
                                  [&](double lat, double lon) { return value(param, lead, lat, lon); },
                                  options.packing);
            spec.decimal_scale = decimal_scale(param);
            ORVANE_TRY(auto message, write_grib(spec));
            bytes.assign(message.begin(), message.end());
        } else {
            bytes = fake_grib(options.fake_bytes);
        }
        fields.push_back(FakeField{std::string(var->param), std::string(var->level), forecast_text(lead), std::move(bytes)});
    }
    FakeFile file = fake_grib_file(core::format_utc(cycle, "%Y%m%d%H"), fields);
    // Models without an inventory were turned away at the top, so any kind other than Idx takes
    // the .index text.
    return LeadFile{lead_path(model, cycle, lead), lead_index_path(model, cycle, lead), std::move(file.bytes),
                    model.inventory == fetch::InventoryKind::Idx ? std::move(file.idx) : std::move(file.index)};
}

core::Result<LeadFile> put_lead(WeatherServer& server, const fetch::Model& model, core::Instant cycle, uint32_t lead,
                                const MirrorOptions& options, bool published) {
    ORVANE_TRY(LeadFile file, lead_file(model, cycle, lead, options));
    server.put(file.path, file.bytes, published);
    server.put(file.index_path, file.index, published);
    return file;
}

void publish_lead(WeatherServer& server, const fetch::Model& model, core::Instant cycle, uint32_t lead) {
    // The file goes first, so a client that sees the inventory can already fetch the ranges it
    // lists.
    server.publish(lead_path(model, cycle, lead));
    server.publish(lead_index_path(model, cycle, lead));
}

}  // namespace orvane::support
