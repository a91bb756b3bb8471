/*
 * Holds the constant tables of quantities and models and the lookups that read them. A model
 * record joins spans over static arrays with plain function pointers for its lead hours and file
 * paths, and the Model methods work through these. Inventory paths are derived from the file path,
 * so a change to a path function also moves the inventory. Names and keys are resolved by linear
 * search, ignoring ASCII case. The one piece of state that changes at run time is the store of
 * user-given base URLs, which a mutex guards.
 */
#include "fetch/model.h"

#include <deque>
#include <mutex>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"
#include "fetch/plan.h"

namespace orvane::fetch {

using core::Instant;

// constinit fills the table before any dynamic initialisation runs, so static objects in other
// translation units can read it whatever their order.
constinit const std::array<Quantity, 10> QUANTITIES = {{
    {"ugrd10", "UGRD", "10 m above ground", "UGRD_10m"},
    {"vgrd10", "VGRD", "10 m above ground", "VGRD_10m"},
    {"prmsl", "PRMSL", "mean sea level", "PRMSL_msl"},
    {"gust", "GUST", "surface", "GUST_sfc"},
    {"tmp2", "TMP", "2 m above ground", "TMP_2m"},
    {"tcdc", "TCDC", "entire atmosphere", "TCDC_atm"},
    {"prate", "PRATE", "surface", "PRATE_sfc"},
    {"csnow", "CSNOW", "surface", "CSNOW_sfc"},
    {"apcp", "APCP", "surface", "APCP_sfc"},
    {"asnow", "ASNOW", "surface", "ASNOW_sfc"},
}};

// Returns a copy of the row; its texts still point at string literals, so they outlive the copy.
std::optional<Quantity> Quantity::from_key(std::string_view key) {
    for (const auto& q : QUANTITIES)
        if (core::ascii_iequals(q.key, key)) return q;
    return std::nullopt;
}

// The parameter alone is not enough: "UGRD" at a level other than "10 m above ground" gives none.
std::optional<Quantity> Quantity::from_grib(std::string_view param, std::string_view level) {
    for (const auto& q : QUANTITIES)
        if (q.param == param && q.level == level) return q;
    return std::nullopt;
}

namespace {

// ---- lead schedules ----

void add_range(std::vector<uint32_t>& out, uint32_t first, uint32_t last, uint32_t step) {
    // The last hour is included when the steps land on it: 150, 360, 6 ends with 354, 360. A step
    // of 0 would never finish.
    for (uint32_t h = first; h <= last; h += step) out.push_back(h);
}

// The cycle hour is unused but needed to fit leads_fn; the schedule is the same for each cycle,
// 129 leads from 0 to 384.
std::vector<uint32_t> gfs_leads(uint32_t) {
    std::vector<uint32_t> v;
    add_range(v, 0, 384, 3);
    return v;
}
std::vector<uint32_t> ifs_leads(uint32_t hour) {
    std::vector<uint32_t> v;
    add_range(v, 0, 144, 3);
    // The 00 and 12 cycles go on past 144 in steps of 6. Starting at 150 avoids a second 144 and
    // keeps the list ascending: 49 + 36 = 85 leads, against 49 for 06 and 18.
    if (hour % 12 == 0) add_range(v, 150, 360, 6);
    return v;
}
std::vector<uint32_t> aifs_leads(uint32_t) {
    std::vector<uint32_t> v;
    add_range(v, 0, 360, 6);
    return v;
}
std::vector<uint32_t> aigfs_leads(uint32_t) {
    std::vector<uint32_t> v;
    add_range(v, 0, 384, 6);
    return v;
}
std::vector<uint32_t> gdps_leads(uint32_t) {
    std::vector<uint32_t> v;
    add_range(v, 0, 240, 3);
    return v;
}
std::vector<uint32_t> icon_eu_leads(uint32_t hour) {
    std::vector<uint32_t> v;
    // Cycles 00, 06, 12 and 18 have hourly leads to 78 and then 81 to 120 by threes, 79 + 14 = 93
    // in all; the cycles between them stop at 30.
    if (hour % 6 == 0) {
        add_range(v, 0, 78, 1);
        add_range(v, 81, 120, 3);
    } else {
        add_range(v, 0, 30, 1);
    }
    return v;
}

// Minutes after the cycle time: 453 is 7 h 33 min for the 00 and 12 cycles, 386 is 6 h 26 min for
// the others.
std::pair<uint32_t, uint32_t> ifs_delays(uint32_t hour) {
    return hour % 12 == 0 ? std::pair<uint32_t, uint32_t>{453, 456} : std::pair<uint32_t, uint32_t>{386, 389};
}

// ---- file paths ----

std::string date_of(Instant t) { return core::format_utc(t, "%Y%m%d"); }
std::string hour_of(Instant t) { return core::format_utc(t, "%H"); }

std::string gfs_path(const Unit& u, std::string_view) {
    // NOAA moved the files below "atmos/" from the 2021-03-23 cycles on.
    bool atmos = u.cycle >= Instant::from_ymd_hms(2021, 3, 23);
    std::string h = hour_of(u.cycle);
    // The 06 cycle of 2024-01-01 with product 0p25 and lead 6 gives
    // "gfs.20240101/06/atmos/gfs.t06z.pgrb2.0p25.f006". The parameter is ignored, because one file
    // holds all the fields.
    return fmt::format("gfs.{}/{}/{}gfs.t{}z.pgrb2.{}.f{:03}", date_of(u.cycle), h, atmos ? "atmos/" : "", h,
                       u.product, u.lead);
}
std::string aigfs_path(const Unit& u, std::string_view) {
    std::string h = hour_of(u.cycle);
    return fmt::format("aigfs.{}/{}/model/atmos/grib2/aigfs.t{}z.sfc.f{:03}.grib2", date_of(u.cycle), h, h, u.lead);
}
std::string ecmwf_path(const Unit& u, std::string_view system) {
    std::string d = date_of(u.cycle);
    std::string h = hour_of(u.cycle);
    // The lead is not padded here, unlike in the other paths: lead 6 of the 06 cycle ends in
    // "20240101060000-6h-oper-fc.grib2". The resolution is written into the path, so the unit's
    // product has no effect.
    return fmt::format("{}/{}z/{}/0p25/oper/{}{}0000-{}h-oper-fc.grib2", d, h, system, d, h, u.lead);
}
std::string ifs_path(const Unit& u, std::string_view) { return ecmwf_path(u, "ifs"); }
std::string aifs_path(const Unit& u, std::string_view) { return ecmwf_path(u, "aifs-single"); }
std::string gdps_path(const Unit& u, std::string_view param) {
    std::string d = date_of(u.cycle);
    std::string h = hour_of(u.cycle);
    // One file per field, so the parameter is part of the name:
    // "20240101T00Z_MSC_GDPS_Pressure_MSL_LatLon0.15_PT006H.grib2" for lead 6. The lead appears
    // twice, as a directory and in the name.
    return fmt::format("{}/WXO-DD/model_gdps/15km/{}/{:03}/{}T{}Z_MSC_GDPS_{}_LatLon0.15_PT{:03}H.grib2", d, h, u.lead,
                       d, h, param, u.lead);
}
std::string icon_eu_path(const Unit& u, std::string_view param) {
    std::string h = hour_of(u.cycle);
    // The parameter appears in lower case as the directory and as given in the file name, "t_2m"
    // and "T_2M". The directories carry only the cycle hour; the date stands in the file name
    // alone.
    return fmt::format("icon-eu/grib/{}/{}/icon-eu_europe_regular-lat-lon_single-level_{}{}_{:03}_{}.grib2.bz2", h,
                       core::ascii_lower(param), date_of(u.cycle), h, u.lead, param);
}

// ---- the records ----

constexpr uint32_t kSixHourly[] = {0, 6, 12, 18};
// A list used as fetched_cycles must stay ascending and non-empty, because latest_cycle walks it
// from the back and falls back on its last element.
constexpr uint32_t kTwiceDaily[] = {0, 12};
constexpr uint32_t kThreeHourly[] = {0, 3, 6, 9, 12, 15, 18, 21};

constexpr std::string_view kGfsProducts[] = {"0p25", "0p50", "1p00"};
constexpr std::string_view k0p25[] = {"0p25"};
constexpr std::string_view k0p15[] = {"0p15"};
constexpr std::string_view k0p0625[] = {"0p0625"};

// Mirror names must be lower case in these tables: mirror_by_name lowers the user's text but
// compares the table's name as it is.
constexpr Mirror kGfsMirrors[] = {
    {"aws", "https://noaa-gfs-bdp-pds.s3.amazonaws.com/"},
    {"gcs", "https://storage.googleapis.com/global-forecast-system/"},
    {"azure", "https://noaagfs.blob.core.windows.net/gfs/"},
};
constexpr Mirror kEcmwfMirrors[] = {
    {"ecmwf", "https://data.ecmwf.int/forecasts/"},
    {"aws", "https://ecmwf-forecasts.s3.eu-central-1.amazonaws.com/"},
    {"gcs", "https://storage.googleapis.com/ecmwf-open-data/"},
};
constexpr Mirror kAigfsMirrors[] = {{"aws", "https://noaa-nws-aigfs-pds.s3.amazonaws.com/"}};
constexpr Mirror kGdpsMirrors[] = {{"eccc", "https://dd.weather.gc.ca/"}};
constexpr Mirror kIconEuMirrors[] = {{"dwd", "https://opendata.dwd.de/weather/nwp/"}};

// Parameter and level must match the idx text exactly, as find_idx_entry compares them with case
// and spacing intact.
constexpr Variable kGfsVariables[] = {
    {"ugrd10", "UGRD", "10 m above ground"}, {"vgrd10", "VGRD", "10 m above ground"},
    {"prmsl", "PRMSL", "mean sea level"},    {"tcdc", "TCDC", "entire atmosphere"},
    {"prate", "PRATE", "surface"},           {"tmp2", "TMP", "2 m above ground"},
    {"csnow", "CSNOW", "surface"},           {"gust", "GUST", "surface"},
};
// The factor scales decoded values: a tcdc of 0.4 becomes 40, an apcp of 0.0025 becomes 2.5.
constexpr Variable kIfsVariables[] = {
    {"ugrd10", "10u", ""}, {"vgrd10", "10v", ""},       {"prmsl", "msl", ""},          {"tcdc", "tcc", "", 100.0f},
    {"tmp2", "2t", ""},    {"apcp", "tp", "", 1000.0f}, {"asnow", "sf", "", 1000.0f},
};
// Same names as the IFS table, but tcdc keeps the default factor of 1, so the two tables cannot be
// merged.
constexpr Variable kAifsVariables[] = {
    {"ugrd10", "10u", ""}, {"vgrd10", "10v", ""},       {"prmsl", "msl", ""},          {"tcdc", "tcc", ""},
    {"tmp2", "2t", ""},    {"apcp", "tp", "", 1000.0f}, {"asnow", "sf", "", 1000.0f},
};
// The factor is spelled out for apcp only to reach the member after it. A first lead of 1 excludes
// lead 0, so with 6-hourly leads the field starts at 6.
constexpr Variable kAigfsVariables[] = {
    {"ugrd10", "UGRD", "10 m above ground"}, {"vgrd10", "VGRD", "10 m above ground"},
    {"prmsl", "PRMSL", "mean sea level"},    {"tmp2", "TMP", "2 m above ground"},
    {"apcp", "APCP", "surface", 1.0f, 1},
};
// These parameters go straight into the file names, so their spelling and case must be the
// server's. With 3-hourly leads, prate starts at 3.
constexpr Variable kGdpsVariables[] = {
    {"ugrd10", "WindU_AGL-10m", ""},      {"vgrd10", "WindV_AGL-10m", ""},
    {"prmsl", "Pressure_MSL", ""},        {"tcdc", "TotalCloudCover_Sfc", ""},
    {"prate", "PrecipRate_Sfc", "", 1.0f, 1}, {"tmp2", "AirTemp_AGL-2m", ""},
};
constexpr Variable kIconEuVariables[] = {
    {"ugrd10", "U_10M", ""}, {"vgrd10", "V_10M", ""}, {"prmsl", "PMSL", ""},
    {"tcdc", "CLCT", ""},    {"tmp2", "T_2M", ""},    {"apcp", "TOT_PREC", ""},
};

}  // namespace

constinit const Model GFS = {
    .id = "gfs",
    .label = "GFS 0.25°",
    .provider = "NOAA (United States)",
    .attribution = "NOAA GFS",
    .products = kGfsProducts,
    .published_cycles = kSixHourly,
    .fetched_cycles = kSixHourly,
    .mirrors = kGfsMirrors,
    .variables = kGfsVariables,
    .leads_fn = gfs_leads,
    .path_fn = gfs_path,
    .first_lead_delay = 214,
    .last_lead_delay = 325,
    .inventory = InventoryKind::Idx,
};
// The two fixed delays repeat the values for 00 and 12; delays() does not read them, since
// delays_by_hour is set.
constinit const Model ECMWF_IFS = {
    .id = "ecmwf-ifs",
    .label = "ECMWF IFS 0.25°",
    .provider = "ECMWF (Europe)",
    .attribution = "ECMWF open data, CC BY 4.0",
    .products = k0p25,
    .published_cycles = kSixHourly,
    .fetched_cycles = kSixHourly,
    .mirrors = kEcmwfMirrors,
    .variables = kIfsVariables,
    .leads_fn = ifs_leads,
    .path_fn = ifs_path,
    .first_lead_delay = 453,
    .last_lead_delay = 456,
    .delays_by_hour = ifs_delays,
    .inventory = InventoryKind::Index,
};
constinit const Model ECMWF_AIFS = {
    .id = "ecmwf-aifs",
    .label = "ECMWF AIFS 0.25° (AI)",
    .provider = "ECMWF (Europe)",
    .attribution = "ECMWF open data, CC BY 4.0",
    .products = k0p25,
    .published_cycles = kSixHourly,
    .fetched_cycles = kSixHourly,
    .mirrors = kEcmwfMirrors,
    .variables = kAifsVariables,
    .leads_fn = aifs_leads,
    .path_fn = aifs_path,
    .first_lead_delay = 345,
    .last_lead_delay = 350,
    .ai = true,
    .inventory = InventoryKind::Index,
};
constinit const Model AIGFS = {
    .id = "aigfs",
    .label = "NOAA AIGFS 0.25° (AI)",
    .provider = "NOAA (United States)",
    .attribution = "NOAA AIGFS",
    .products = k0p25,
    .published_cycles = kSixHourly,
    .fetched_cycles = kSixHourly,
    .mirrors = kAigfsMirrors,
    .variables = kAigfsVariables,
    .leads_fn = aigfs_leads,
    .path_fn = aigfs_path,
    .first_lead_delay = 450,
    .last_lead_delay = 470,
    .ai = true,
    .inventory = InventoryKind::Idx,
};
// Without an inventory, index_path gives none and the check for a published cycle requests the
// ugrd10 file instead, so that key has to stay in the variable table.
constinit const Model GDPS = {
    .id = "gdps",
    .label = "Canada GDPS 0.15°",
    .provider = "ECCC (Canada)",
    .attribution = "Environment and Climate Change Canada",
    .products = k0p15,
    .published_cycles = kTwiceDaily,
    .fetched_cycles = kTwiceDaily,
    .mirrors = kGdpsMirrors,
    .variables = kGdpsVariables,
    .leads_fn = gdps_leads,
    .path_fn = gdps_path,
    .first_lead_delay = 220,
    .last_lead_delay = 287,
    .inventory = InventoryKind::None,
};
// Published cycles are listed every 3 hours but fetched every 6, so at 16:00 latest_cycle gives
// 12, not 15. The bzip2 flag goes with the ".bz2" ending that icon_eu_path writes.
constinit const Model ICON_EU = {
    .id = "icon-eu",
    .label = "ICON-EU 0.0625° (Europe)",
    .provider = "DWD (Germany)",
    .attribution = "Deutscher Wetterdienst (DWD)",
    .products = k0p0625,
    .published_cycles = kThreeHourly,
    .fetched_cycles = kSixHourly,
    .mirrors = kIconEuMirrors,
    .variables = kIconEuVariables,
    .leads_fn = icon_eu_leads,
    .path_fn = icon_eu_path,
    .first_lead_delay = 159,
    .last_lead_delay = 217,
    .bzip2 = true,
    .inventory = InventoryKind::None,
    .coverage = Coverage{.north = 70.5, .west = -23.5, .south = 29.5, .east = 62.5},
};

constinit const std::array<const Model*, 6> MODELS = {&GFS, &ECMWF_IFS, &ECMWF_AIFS, &AIGFS, &GDPS, &ICON_EU};

// Gives a pointer to a constant record that nobody has to free, or null when no id matches; labels
// are not searched.
const Model* model_by_name(std::string_view text) {
    std::string_view t = core::trim_unicode(text);
    for (const Model* m : MODELS)
        if (core::ascii_iequals(m->id, t)) return m;
    return nullptr;
}

std::pair<uint32_t, uint32_t> Model::delays(uint32_t cycle_hour) const {
    // The function by hour wins over the fixed numbers: for ECMWF_IFS, hour 6 gives 386 and 389,
    // not 453 and 456.
    if (delays_by_hour) return delays_by_hour(cycle_hour);
    return {first_lead_delay, last_lead_delay};
}

namespace {

// Base URLs given by the user live for the rest of the process, like the built-in ones; one copy
// of each distinct text is kept, so resolving the same setting again adds nothing.
std::string_view intern(std::string text) {
    static std::mutex mutex;
    // A deque leaves its elements in place when it grows at the end. The views handed out point
    // into these strings, and a vector could move them on growth and leave the views dangling.
    static std::deque<std::string> texts;
    // Held across both the search and the insertion, so two threads that bring the same new text
    // cannot both add it.
    std::lock_guard lock(mutex);
    for (const auto& t : texts)
        if (t == text) return t;
    texts.push_back(std::move(text));
    return texts.back();
}

}  // namespace

core::Result<Mirror> Model::mirror_by_name(std::string_view text) const {
    std::string_view trimmed = core::trim_unicode(text);
    std::string lower = core::ascii_lower(trimmed);
    if ((lower.size() >= 7 && lower.starts_with("http://")) || (lower.size() >= 8 && lower.starts_with("https://"))) {
        // The scheme is tested on the lowered copy, but the base is built from the text as typed,
        // because the path of a URL can be case-sensitive.
        std::string base(trimmed);
        // Added before interning, so a base typed with and without the final slash ends up as one
        // stored text.
        if (!base.ends_with('/')) base += '/';
        return Mirror{"local", intern(std::move(base))};
    }
    // Only an alias: for a model with no "gcs" mirror, such as GDPS, "google" fails like any
    // unknown name.
    if (lower == "google") lower = "gcs";
    for (const auto& m : mirrors)
        if (m.name == lower) return m;
    return core::failf("unknown mirror {} for {} ({}, or a base URL such as http://127.0.0.1:8080/)",
                       core::quote(trimmed), id, fmt::join(mirrors | std::views::transform(&Mirror::name), ", "));
}

// An empty list gives an empty vector, not an error, and a repeated name is kept twice. One bad
// name discards the mirrors resolved before it.
core::Result<std::vector<Mirror>> resolve_gfs_mirrors(std::span<const std::string> names) {
    std::vector<Mirror> out;
    out.reserve(names.size());
    for (const auto& name : names) {
        auto m = GFS.mirror_by_name(name);
        if (!m) return std::unexpected(std::move(m).error());
        out.push_back(*m);
    }
    return out;
}

std::optional<std::string> Model::index_path(const Unit& unit) const {
    switch (inventory) {
        case InventoryKind::Idx:
            // Appends to the full file name: "gfs.t06z.pgrb2.0p25.f006" becomes
            // "gfs.t06z.pgrb2.0p25.f006.idx". The empty parameter does no harm, as the path
            // functions of the models with an inventory ignore it.
            return path(unit, "") + ".idx";
        case InventoryKind::Index: {
            std::string p = path(unit, "");
            // Here the ending is replaced, not extended: the 6 characters of ".grib2" are cut, so
            // "-6h-oper-fc.grib2" becomes "-6h-oper-fc.index".
            if (p.ends_with(".grib2")) p.resize(p.size() - 6);
            return p + ".index";
        }
        case InventoryKind::None:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> Model::index_file_name(const Unit& unit) const {
    auto p = index_path(unit);
    if (!p) return std::nullopt;
    auto slash = p->rfind('/');
    // A path without a slash is already the file name.
    if (slash == std::string::npos) return p;
    return p->substr(slash + 1);
}

// The pointer leads into the model's own variable table and stays valid as long as that table
// does.
const Variable* Model::variable(std::string_view key) const {
    for (const auto& v : variables)
        if (core::ascii_iequals(v.key, key)) return &v;
    return nullptr;
}

std::vector<Quantity> quantities_from_keys(std::span<const Variable> variables) {
    std::vector<Quantity> out;
    for (const auto& v : variables)
        if (auto q = Quantity::from_key(v.key)) out.push_back(*q);
    return out;
}

std::vector<Quantity> resolve_variables(const Model& model) {
    std::vector<Quantity> out;
    // Looping over the model's variables on the outside is what keeps the model's order; kDisplay
    // only filters. GFS gives tcdc, prate, tmp2, csnow, with wind, pressure and gust left out. The
    // exact comparison works because q.key comes from the standard table, whose keys are lower
    // case.
    for (const auto& q : quantities_from_keys(model.variables)) {
        static constexpr std::string_view kDisplay[] = {"tcdc", "tmp2", "apcp", "prate", "csnow", "asnow"};
        for (auto k : kDisplay)
            if (q.key == k) out.push_back(q);
    }
    return out;
}

}  // namespace orvane::fetch
