/*
 * Reads, settles, compares and writes the application's settings. load_settings starts from the
 * defaults, replaces them with the file's content if there is one, passes the result through
 * normalise_settings and saves it again, so the file on disk ends up holding the settled values.
 * The JSON readers work from the record in json_record, while the writers build their object from
 * a separate list in settings_to_json_value; the two must name the same keys. The readers do not
 * normalise, so callers that use them directly must do so themselves.
 */
#include "app/settings.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "api/config.h"
#include "core/file.h"
#include "core/text.h"

namespace orvane::app {

namespace json = core::json;

std::string default_files_url() { return {}; }

// Built once, on the first call, and shared by every later one. A new key needs an entry here and
// in settings_to_json_value, and in needs_restart too if it takes effect only at start; missing
// from the writer, it would be lost at the next save.
const json::Record<Settings>& Settings::json_record() {
    static const auto r = json::Record<Settings>("Settings")
                              .defaulted("port", &Settings::port)
                              .optional("dataDir", &Settings::data_dir)
                              .defaulted("fetch", &Settings::fetch)
                              .defaulted("models", &Settings::models)
                              .defaulted("keepDays", &Settings::keep_days)
                              .optional("keepGfs", &Settings::keep_gfs)
                              .defaulted("forecastDays", &Settings::forecast_days)
                              .defaulted("displayOnDemand", &Settings::display_on_demand)
                              .defaulted("filesUrl", &Settings::files_url)
                              .defaulted("updateChannel", &Settings::update_channel)
                              .defaulted("updateUrl", &Settings::update_url)
                              .defaulted("telemetry", &Settings::telemetry)
                              .defaulted("welcomed", &Settings::welcomed);
    return r;
}

Settings settings_default() { return Settings{}; }

// Works in place, and a second run on its own result changes nothing, so saving and loading again
// is stable.
void normalise_settings(Settings& s) {
    // The first of each id kept, in order; a set of those seen keeps this linear in the list's length.
    std::vector<std::string> models{"gfs"};
    // "gfs" counts as seen from the outset, so a listed "GFS" is not added twice: {" ECMWF ",
    // "gfs", "ecmwf"} becomes {"gfs", "ecmwf"}.
    std::unordered_set<std::string> seen{"gfs"};
    for (const auto& m : s.models) {
        auto id = core::trim_unicode(m);
        if (id.empty()) continue;
        std::string lower = core::ascii_lower(id);
        // The insert copies `lower` into the set, so it may still be moved into the list
        // afterwards.
        if (seen.insert(lower).second) models.push_back(std::move(lower));
    }
    s.models = std::move(models);
    // Only the lower bound needs a test, as the 16-bit type caps the rest: 80 becomes 8083, 1024
    // stays.
    if (s.port < 1024) s.port = 8083;
    if (s.data_dir) {
        auto trimmed = core::trim_unicode(*s.data_dir);
        if (trimmed.empty()) s.data_dir.reset();
        else s.data_dir = std::string(trimmed);
    }
    // Must follow the trimming of dataDir, so that a blank folder counts as none and gives false.
    // A value already set is kept, even if dataDir changes later.
    if (!s.keep_gfs) s.keep_gfs = s.data_dir.has_value();
    // Two lengths only: 10 or less gives 10, 11 or more gives 16. gfs_leads_of splits at the same
    // point.
    s.forecast_days = s.forecast_days >= 11 ? 16 : 10;
    s.files_url = std::string(core::trim_unicode(s.files_url));
    // The match is exact, so "Beta" or " beta" also ends as "stable".
    if (s.update_channel != "beta") s.update_channel = "stable";
    s.update_url = std::string(core::trim_unicode(s.update_url));
}

// Compare normalised settings: an absent keepGfs differs from one set to false, and an untrimmed
// address from its trimmed form, so raw input could ask for a restart without need.
bool needs_restart(const Settings& a, const Settings& b) {
    return a.port != b.port || a.data_dir != b.data_dir || a.keep_gfs != b.keep_gfs || a.fetch != b.fetch ||
           a.display_on_demand != b.display_on_demand || a.files_url != b.files_url ||
           a.update_channel != b.update_channel || a.update_url != b.update_url;
}

core::Result<Settings> settings_from_json_text(std::string_view text) {
    auto r = json::from_text<Settings>(text);
    if (!r) return core::fail(r.error().to_string());
    return std::move(*r);
}

core::Result<Settings> settings_from_json_value(const json::Value& value) {
    auto r = json::from_value<Settings>(value);
    if (!r) return core::fail(r.error().to_string());
    return std::move(*r);
}

namespace {

// An absent value still yields a JSON value, so its key stays in the written object.
json::Value optional_value(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }
json::Value optional_value(const std::optional<bool>& v) { return v ? json::Value(*v) : json::Value(); }

json::Value strings(const std::vector<std::string>& list) {
    json::Value::Array a;
    a.reserve(list.size());
    for (const auto& s : list) a.emplace_back(s);
    return json::Value(std::move(a));
}

}  // namespace

json::Value settings_to_json_value(const Settings& s) {
    return json::Value::object({
        {"port", json::Value(uint64_t{s.port})},
        {"dataDir", optional_value(s.data_dir)},
        {"fetch", json::Value(s.fetch)},
        {"models", strings(s.models)},
        {"keepDays", json::Value(uint64_t{s.keep_days})},
        {"keepGfs", optional_value(s.keep_gfs)},
        {"forecastDays", json::Value(uint64_t{s.forecast_days})},
        {"displayOnDemand", json::Value(s.display_on_demand)},
        {"filesUrl", json::Value(s.files_url)},
        {"updateChannel", json::Value(s.update_channel)},
        {"updateUrl", json::Value(s.update_url)},
        {"telemetry", json::Value(s.telemetry)},
        {"welcomed", json::Value(s.welcomed)},
    });
}

std::string settings_to_json_text(const Settings& s) { return json::to_json(settings_to_json_value(s)); }

std::string settings_to_pretty_text(const Settings& s) { return json::to_json(settings_to_json_value(s), true); }

json::Value settings_change_to_json_value(const SettingsChange& c) {
    return json::Value::object({
        {"added", strings(c.added)},
        {"removed", strings(c.removed)},
        {"steps", json::Value(c.steps)},
        {"keepDays", json::Value(c.keep_days)},
    });
}

core::Result<Settings> load_settings(const std::filesystem::path& path) {
    Settings s;
    int err = 0;
    // `err` tells a missing file from one that cannot be read. Only ENOENT may fall through to the
    // defaults; on another error, such as a refused permission, the save below could replace the
    // user's settings with defaults.
    auto text = core::read_file(path, &err);
    if (!text && err != ENOENT)
        return core::fail(std::move(text).error().context(fmt::format("reading {}", path.string())));
    if (text) {
        auto read = settings_from_json_text(*text);
        // The user's own file: never set aside nor replaced, but the refusal says what to do.
        if (!read)
            return core::fail(std::move(read)
                                  .error()
                                  .context(fmt::format("reading {}", path.string()))
                                  .context("the settings do not read: mend the file, or delete it to start with the defaults"));
        s = std::move(*read);
    }
    // Runs for defaults and read settings alike, and before the save, so a first start writes a
    // file with keepGfs already settled.
    normalise_settings(s);
    ORVANE_TRY_STATUS(save_settings(s, path));
    return s;
}

core::Status save_settings(const Settings& s, const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    // Turns settings.json into settings.json.tmp in the same folder, so the final rename stays
    // within one file system. Parent folders are not created here; the directory must already
    // exist.
    tmp.replace_extension("json.tmp");
    // The player's alone, whatever the umask: the file may hold a file host's user and password.
    return core::store_through(path, tmp, settings_to_pretty_text(s),
                               {.rename_verb = "moving", .keep_temporary_on_failure = true, .create_parents = false,
                                .mode = 0600});
}

// Both results view string literals, so they stay valid for the whole run. Lengths that are not
// normalised work too: 7 takes the first pattern, 12 the second.
std::string_view gfs_leads_of(uint32_t forecast_days) {
    return forecast_days < 11 ? "0-120/1,123-240/3" : "0-120/1,123-384/3";
}

}  // namespace orvane::app
