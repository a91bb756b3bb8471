#pragma once
// The six weather models the system downloads: constant records that live for the whole process,
// with their servers, variables, lead schedules, file paths and publication delays, and the table of
// the ten standard weather quantities.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/time.h"

namespace orvane::fetch {

struct Unit;

// One server of a model. An object's URL is `base` (always ending in "/") followed by its path.
// The texts are constant: built-in mirrors point at literals, mirrors made from a user's base URL
// keep their text for the rest of the process (see Model::mirror_by_name).
struct Mirror {
    std::string_view name;
    std::string_view base;

    bool operator==(const Mirror&) const = default;
};

// One row of the standard variable table.
struct Quantity {
    std::string_view key;    // "ugrd10"
    std::string_view param;  // NOAA GRIB parameter name, "UGRD"
    std::string_view level;  // NOAA level text, "10 m above ground"
    std::string_view id;     // short identifier, "UGRD_10m" (also the archive file name)

    // The row whose key equals the text, ASCII case ignored (no trimming).
    static std::optional<Quantity> from_key(std::string_view key);
    // The row whose param and level equal the texts exactly.
    static std::optional<Quantity> from_grib(std::string_view param, std::string_view level);

    bool operator==(const Quantity&) const = default;
};

// The standard table, in its order: ugrd10, vgrd10, prmsl, gust, tmp2, tcdc, prate, csnow, apcp, asnow.
extern const std::array<Quantity, 10> QUANTITIES;

// One field of one model, under the model's own name.
struct Variable {
    std::string_view key;    // standard key
    std::string_view param;  // the model's parameter name
    std::string_view level;  // NOAA level text; empty where the model's names carry no level
    float factor = 1.0f;     // decoded values times this give the quantity's standard unit
    uint8_t first_lead = 0;  // first lead hour that has this field
};

enum class InventoryKind { Idx, Index, None };

struct Coverage {
    double north;
    double west;
    double south;
    double east;
};

// Written with designated initialisers; a member without a default must be given (the build warns
// of one left out).
struct Model {
    std::string_view id;
    std::string_view label;
    std::string_view provider;
    std::string_view attribution;
    std::span<const std::string_view> products;  // the first is the default product
    std::span<const uint32_t> published_cycles;
    std::span<const uint32_t> fetched_cycles;    // ascending, never empty
    std::span<const Mirror> mirrors;             // preferred first
    std::span<const Variable> variables;
    std::vector<uint32_t> (*leads_fn)(uint32_t cycle_hour);
    std::string (*path_fn)(const Unit& unit, std::string_view param);
    uint32_t first_lead_delay;  // minutes after the cycle time
    uint32_t last_lead_delay;
    std::pair<uint32_t, uint32_t> (*delays_by_hour)(uint32_t cycle_hour) = nullptr;  // null when fixed
    bool ai = false;
    bool bzip2 = false;  // files served compressed
    InventoryKind inventory;
    std::optional<Coverage> coverage = std::nullopt;  // none for a global model

    // Lead hours published for a cycle of that hour, ascending.
    std::vector<uint32_t> leads(uint32_t cycle_hour) const { return leads_fn(cycle_hour); }
    // Path of the unit's file below a mirror's base URL; models with one file per field need the param.
    std::string path(const Unit& unit, std::string_view param) const { return path_fn(unit, param); }
    // (first, last) publication delay in minutes for a cycle of that hour.
    std::pair<uint32_t, uint32_t> delays(uint32_t cycle_hour) const;
    // A mirror by name ("google" standing for "gcs"), or a "local" mirror for an http(s) base URL.
    core::Result<Mirror> mirror_by_name(std::string_view text) const;
    // Path of the unit's inventory, none for a model without one.
    std::optional<std::string> index_path(const Unit& unit) const;
    // Last segment of index_path: the name the inventory is archived under.
    std::optional<std::string> index_file_name(const Unit& unit) const;
    // The model's variable with that standard key, ASCII case ignored; null when it has none.
    const Variable* variable(std::string_view key) const;
    // Newest fetched cycle at or before t (defined in latest.cpp).
    core::Instant latest_cycle(core::Instant t) const;
};

extern const Model GFS;
extern const Model ECMWF_IFS;
extern const Model ECMWF_AIFS;
extern const Model AIGFS;
extern const Model GDPS;
extern const Model ICON_EU;

// The six models in their fixed order: gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu.
extern const std::array<const Model*, 6> MODELS;

// The model whose id matches the text, trimmed of Unicode white space, ASCII case ignored.
const Model* model_by_name(std::string_view text);

// The configured GFS mirror names resolved in their order (Model::mirror_by_name); the first name that
// does not resolve stops the walk with its error.
core::Result<std::vector<Mirror>> resolve_gfs_mirrors(std::span<const std::string> names);

// Quantity::from_key of each variable's key, in order, skipping keys not in the table.
std::vector<Quantity> quantities_from_keys(std::span<const Variable> variables);
// The model's display quantities (tcdc, tmp2, apcp, prate, csnow, asnow) in the model's order.
std::vector<Quantity> resolve_variables(const Model& model);

}  // namespace orvane::fetch
