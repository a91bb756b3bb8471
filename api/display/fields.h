#pragma once
// The display fields of a run (clouds, rain, temperature, snow, pressure): which standard variables
// feed each kind for a model, the catalogued messages one field needs at one lead, the making of the
// values in display units (from one message, from accumulations, as a snow share, or from the run's
// own pressure smoothed over about 100 km), and the small shared cache of recently made fields and
// pressure-centre lists behind "fields lock".
//
// field_for_lead holds at most one lock at a time ("fields lock" to look up or insert, "catalogue
// lock" for the lookups) and none while it waits for on-demand downloads, decodes or smooths: it
// runs on a blocking thread, never on an io thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/wire/weather_queries.h"
#include "core/error.h"
#include "core/json/writer.h"
#include "core/lock.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "wind/loading.h"
#include "wind/run.h"

namespace orvane::api::display {

using wind::FieldKind;

inline constexpr std::string_view kFieldsTarget = "zel_api::fields";
inline constexpr FieldKind kSampledKinds[] = {FieldKind::Clouds, FieldKind::Rain, FieldKind::Temp, FieldKind::Snow};

// "clouds", "rain", "temp", "snow", "pressure".
std::string_view field_kind_name(FieldKind kind);
// Exactly one of the five names (case matters); else none.
std::optional<FieldKind> parse_field_kind(std::string_view text);

// What feeds one kind for one model.
struct FieldSource {
    enum class Kind : uint8_t { Direct, RainFromAccumulation, SnowShare, RunPressure };
    Kind kind = Kind::Direct;
    fetch::Quantity first{};   // the direct quantity, apcp for rain, asnow for snow
    fetch::Quantity second{};  // apcp for snow
    bool operator==(const FieldSource&) const = default;
};
std::optional<FieldSource> variable_for_field_kind(FieldKind kind, const fetch::Model& model);

// What the catalogue says about one message a field needs.
struct MessageLookup {
    enum class Kind : uint8_t { Found, Zero, Missing, Absent };
    Kind kind = Kind::Absent;
    fetch::Quantity quantity{};
    std::filesystem::path file;  // Found: the message's file, as fetch::stored_file found it in the archive
    uint32_t lead = 0;
    bool operator==(const MessageLookup&) const = default;
};

struct FieldMessages {
    FieldSource source;
    std::vector<MessageLookup> lookups;
};

// A row whose stored path names no file of the archive (fetch::stored_file) is taken out of the
// catalogue and logged, and its message is Missing, to be fetched again. The caller holds
// "catalogue lock".
core::Result<MessageLookup> lookup_field_message(fetch::Catalogue& catalogue, const std::filesystem::path& data_dir,
                                                 const wind::Run& run, const fetch::Model& model, size_t lead_index,
                                                 const fetch::Quantity& quantity, bool accumulation);
// None when the model does not offer the kind. The caller holds "catalogue lock".
core::Result<std::optional<FieldMessages>> field_messages(fetch::Catalogue& catalogue,
                                                          const std::filesystem::path& data_dir, const wind::Run& run,
                                                          const fetch::Model& model, size_t lead_index,
                                                          FieldKind kind);
// The lead hours of the Missing lookups, in order, repeats kept.
std::vector<uint32_t> missing_leads(const FieldMessages& messages);

// {"clouds", "rain", "temp", "snow"}: per kind, how many of the run's leads have its variables stored.
void field_lead_counts(core::json::Writer& w, const fetch::Model& model, std::span<const wind::LeadVariables> stored,
                       std::span<const uint32_t> leads);
// Those of "clouds", "rain", "temp", "snow" the model offers, in that order.
std::vector<std::string_view> offered_field_kinds(const fetch::Model& model);
// "wind", "pressure", then offered_field_kinds.
std::vector<std::string_view> model_display_fields(const fetch::Model& model);

// One field made whole: ni × nj values in the run's grid order, in display units.
using DisplayField = wind::FieldGrid;

struct FieldKey {
    std::string model;
    core::Instant cycle;
    uint32_t lead = 0;
    FieldKind kind = FieldKind::Clouds;
    bool operator==(const FieldKey&) const = default;
};

struct CentresKey {
    std::string model;
    core::Instant cycle;
    uint32_t lead = 0;
    bool operator==(const CentresKey&) const = default;
};
using CentresList = std::shared_ptr<const std::vector<wire::PressureCentre>>;

// Two lists in order of last use, oldest first: a hit moves its entry to the end; an insertion
// replaces the entries of its key, appends, and drops the oldest beyond the bound.
class FieldCache {
public:
    static constexpr size_t kFields = 32;
    static constexpr size_t kCentres = 256;

    std::optional<DisplayField> get(const FieldKey& key);
    // A hit that leaves the order of use alone.
    std::optional<DisplayField> peek(const FieldKey& key) const;
    void insert(FieldKey key, DisplayField field);
    void remove_key(const FieldKey& key);

    std::optional<CentresList> get_centres(const CentresKey& key);
    void insert_centres(CentresKey key, CentresList list);
    void remove_centres(const CentresKey& key);

    // The keys, oldest first.
    std::vector<FieldKey> field_keys() const;
    size_t centres_size() const { return centres_.size(); }

private:
    std::vector<std::pair<FieldKey, DisplayField>> fields_;
    std::vector<std::pair<CentresKey, CentresList>> centres_;
};

using LeadHours = std::span<const uint32_t>;
// The on-demand fetches as the field code sees them: empty functions when the API has none.
struct OnDemandHooks {
    std::function<core::Status(const fetch::Model&, core::Instant, LeadHours)> request_and_wait;
    std::function<void(const fetch::Model&, core::Instant, LeadHours)> request;
};

// What the field operations take from the API.
struct FieldContext {
    std::filesystem::path data_dir;
    core::NamedMutex<fetch::Catalogue>& catalogue;
    core::NamedMutex<FieldCache>& cache;
    OnDemandHooks on_demand;
};

// The model of a run's id; an id that no model has gives GFS.
const fetch::Model& model_of_run(const wind::Run& run);

// Display units: rain × 3600 (mm/h), temp − 273.15 (°C), pressure ÷ 100 (hPa); clouds and snow as they are.
float convert_for_kind(FieldKind kind, float value);
// (asnow now − asnow before) / (apcp now − apcp before) clamped to 0..1, 0 where apcp rose 0.01 or less.
std::vector<float> snow_share(std::span<const float> asnow_now, std::span<const float> asnow_before,
                              std::span<const float> apcp_now, std::span<const float> apcp_before);

// Per row, the half-width in columns of the pressure smoothing (at most 40 and (ni − 1) / 2); and the
// half-width in rows.
std::vector<uint32_t> smoothing_half_widths(const wind::Grid& grid);
uint32_t smoothing_row_half_width(const wind::Grid& grid);
// Three box passes along the rows (wrapping on a global grid), then three along the columns.
std::vector<float> smooth_pressure(const wind::Grid& grid, std::span<const float> values);

// The values of one field from its messages, not yet shared; none when a message is missing or absent,
// or the run has no pressure.
core::Result<std::optional<std::vector<float>>> make_field(const wind::Run& run, const fetch::Model& model,
                                                           size_t lead_index, FieldKind kind,
                                                           const FieldMessages& messages);

// The field from the cache, else made (waiting up to the on-demand fetches' limit for missing messages)
// and cached. None when it cannot be made.
core::Result<std::optional<DisplayField>> field_for_lead(const FieldContext& ctx, const wind::Run& run,
                                                         size_t lead_index, FieldKind kind);

}  // namespace orvane::api::display
