#pragma once
// The user's settings: thirteen keys kept in settings.json in the configuration directory. Read
// once at start (normalised and written back every time), served to the page and changed by it
// while the application runs. `models`, `forecastDays` and `keepDays` take effect when saved; the
// other keys at the next start, and needs_restart tells when one of those has changed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"
#include "core/json/value.h"

namespace orvane::app {

// The default of filesUrl: empty, no file host. The land index ships with the program; a file host
// the user names serves a newer one, the coast tiles and the race list.
std::string default_files_url();

struct Settings {
    uint16_t port = 8083;
    std::optional<std::string> data_dir;  // "dataDir"; none means the application data directory
    bool fetch = true;
    std::vector<std::string> models{"gfs"};
    uint32_t keep_days = 3;
    std::optional<bool> keep_gfs;  // none until normalised: then true exactly when dataDir is set
    uint32_t forecast_days = 10;
    bool display_on_demand = true;
    std::string files_url = default_files_url();
    std::string update_channel = "stable";
    std::string update_url;
    bool telemetry = false;  // stored and served; nothing is sent
    bool welcomed = false;

    static const core::json::Record<Settings>& json_record();
    bool operator==(const Settings&) const = default;
};

// What applying changed settings did to the downloads (the page's notices).
struct SettingsChange {
    std::vector<std::string> added;    // model ids now fetched
    std::vector<std::string> removed;  // model ids no longer fetched; their runs deleted
    bool steps = false;                // the forecast's length changed
    bool keep_days = false;            // the days kept changed; older runs deleted

    bool operator==(const SettingsChange&) const = default;
};

// The defaults of every key, not normalised (keepGfs absent).
Settings settings_default();

// Trims, lower-cases and deduplicates the models ("gfs" first), raises a port below 1024 to 8083,
// trims dataDir (blank: absent), settles keepGfs, rounds forecastDays to 10 or 16, trims the
// addresses and keeps updateChannel to "stable" or "beta". Cannot fail.
void normalise_settings(Settings& s);

// Whether the two differ in a key that takes effect only at start: port, dataDir, keepGfs, fetch,
// displayOnDemand, filesUrl, updateChannel, updateUrl.
bool needs_restart(const Settings& at_start, const Settings& now);

// The readers: an object of the thirteen keys, each matched exactly; unknown keys skipped, missing
// ones defaulted, a repeated key refused ("duplicate field `port`"), null only for dataDir and
// keepGfs. Text errors end with " at line L column C"; only white space may follow the object.
// Neither normalises.
core::Result<Settings> settings_from_json_text(std::string_view text);
core::Result<Settings> settings_from_json_value(const core::json::Value& value);

// The thirteen keys in file order, keepGfs null when absent: as a value, compact text, and the
// file's pretty layout (two blanks of indent, no line break after the closing brace).
core::json::Value settings_to_json_value(const Settings& s);
std::string settings_to_json_text(const Settings& s);
std::string settings_to_pretty_text(const Settings& s);

core::json::Value settings_change_to_json_value(const SettingsChange& c);

// The settings file: defaults when it is missing, "reading {path}" over the system's or the
// reader's message otherwise (a content the reader refuses under "the settings do not read: mend the
// file, or delete it to start with the defaults"); normalised and saved back every time.
core::Result<Settings> load_settings(const std::filesystem::path& path);
// Through "<name>.json.tmp" beside it, made with mode 0600 (the file may hold a file host's user and
// password), renamed over it: "writing {tmp}" or "moving {tmp} to
// {path}", each over the system's error; a failure leaves the temporary file and the old file.
core::Status save_settings(const Settings& s, const std::filesystem::path& path);

// The GFS lead pattern of a forecast length: below 11 days "0-120/1,123-240/3", else
// "0-120/1,123-384/3".
std::string_view gfs_leads_of(uint32_t forecast_days);

}  // namespace orvane::app
