#pragma once
// The status records as the page sees them: one model's fetch state, one running download, the runs
// received, the fetch errors and the lab plug-ins; and the small list steps the status endpoints and
// the fetch loop share. The fetch loop fills the records; the endpoints write them with these writers.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/writer.h"
#include "core/time.h"

namespace orvane::api::wire {

// One running download. `model` and `what` are static texts (a model id or "land"; "wind",
// "display", "load" or "land").
struct Download {
    std::string_view model;
    std::optional<core::Instant> cycle;
    std::string_view what;
    uint64_t done = 0;
    uint64_t total = 0;
    uint64_t bytes = 0;
    core::Instant since;
    std::optional<uint32_t> hours;
    std::optional<uint32_t> to_hours;
    bool operator==(const Download&) const = default;
};

// The fetch state of one model (or of the land index); a new entry holds these defaults.
struct ModelFetchState {
    bool enabled = false;
    std::optional<core::Instant> cycle;
    uint64_t leads = 0;
    uint64_t expected = 0;
    bool complete = false;
    uint64_t display_leads = 0;
    std::optional<core::Instant> last_check;
    std::optional<core::Instant> last_loaded;
    std::optional<std::string> last_error;
    bool publishing = false;
    std::optional<Download> pass;
    bool operator==(const ModelFetchState&) const = default;
};

// Every key is always written, an absent value as null; times are RFC 3339 texts in UTC.
// {"model", "cycle", "what", "done", "total", "bytes", "since", "hours", "toHours"}
void write_json(core::json::Writer& w, const Download& download);
// {"enabled", "cycle", "leads", "expected", "complete", "displayLeads", "lastCheck", "lastLoaded",
//  "lastError", "publishing", "pass"}
void write_json(core::json::Writer& w, const ModelFetchState& state);

// One entry of the fetch errors, {"model", "error"}, when the state has a last error; else writes
// nothing and gives false. The caller walks the states in ascending order of model id.
bool model_error_json(core::json::Writer& w, std::string_view model, const ModelFetchState& state);

// What one stored cycle of a model holds, for the runs list. The complete leads are the wind runs'
// own reading of the catalogue (wind::complete_leads) and the display count the fetch loop's
// (count_complete_leads): the status endpoint works them out and hands them over.
struct RunReceived {
    core::Instant cycle;
    std::span<const uint32_t> complete_leads;  // ascending
    uint64_t received = 0;                     // lead entries listing UGRD, VGRD and PRMSL
    uint64_t display_received = 0;             // leads holding every display variable of the model
};

// Whether one lead entry's variables list all of UGRD, VGRD and PRMSL (names compared exactly).
bool lists_wind_and_pressure(std::span<const std::string> variables);

// The `received` count of a cycle's lead entries (each with its `variables`).
template <class Entries>
uint64_t count_received(const Entries& entries) {
    uint64_t n = 0;
    for (const auto& e : entries) n += lists_wind_and_pressure(e.variables) ? 1 : 0;
    return n;
}

// One entry of the runs list, {"cycle", "leads", "maxLead", "received", "displayReceived"}; a cycle
// without any complete lead writes nothing and gives false.
bool run_received_json(core::json::Writer& w, const RunReceived& run);

// Whether the lead hour is one of the list's; for an entry, its lead hour (`lead`).
inline bool lead_in_list(uint32_t lead, std::span<const uint32_t> list) {
    return std::find(list.begin(), list.end(), lead) != list.end();
}
template <class Entry>
bool entry_lead_in_list(const Entry& entry, std::span<const uint32_t> list) {
    return lead_in_list(entry.lead, list);
}

// The lab interface version this program offers.
inline constexpr uint32_t kLabHostVersion = 1;

// One lab plug-in as its folder's plugin.json describes it; `error` says why it cannot be used.
struct LabPlugin {
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> version;
    std::optional<std::string> entry;  // a path inside the plug-in's folder
    std::optional<uint32_t> host;      // the lab interface version the plug-in needs
    std::optional<std::string> icon;
    std::optional<std::string> error;
    bool operator==(const LabPlugin&) const = default;
};

// The answer of GET /api/lab.
struct LabPlugins {
    uint32_t host = kLabHostVersion;
    std::vector<LabPlugin> plugins;
};

// {"name", then "title", "version", "entry", "host", "icon", "error" each only when present}
void write_json(core::json::Writer& w, const LabPlugin& plugin);
// {"host", "plugins"}
void write_json(core::json::Writer& w, const LabPlugins& plugins);

// Reads one plug-in folder (the lab directory and the folder's name) into its record; a folder that
// cannot be used gives a record with its error.
using LabPluginReader = std::function<LabPlugin(const std::filesystem::path& lab_dir, std::string_view name)>;

// The plug-ins of the lab directory, in the directory's order: one record per folder (links
// followed) whose name is UTF-8 and does not begin with a dot; unreadable entries and plain files are
// left out, and a directory that cannot be read gives none.
std::vector<LabPlugin> lab_plugin_list(const std::filesystem::path& lab_dir, const LabPluginReader& read_plugin);

}  // namespace orvane::api::wire
