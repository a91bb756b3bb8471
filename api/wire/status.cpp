/*
 * Writes the status records as JSON and collects the lab plug-ins from disk. The writers append to
 * a Writer that the caller owns and may hold open inside a larger array or object, so each
 * write_json leaves exactly one complete value there. The two functions that return bool may write
 * nothing, and their result tells the caller whether an entry was added. No state is kept between
 * calls.
 */
#include "api/wire/status.h"

#include <system_error>

#include "core/text.h"

namespace orvane::api::wire {

namespace json = core::json;
namespace fs = std::filesystem;

void write_json(json::Writer& w, const Download& d) {
    w.begin_object()
        .member("model", d.model)
        .member("cycle", d.cycle)
        .member("what", d.what)
        .member("done", d.done)
        .member("total", d.total)
        .member("bytes", d.bytes)
        .member("since", d.since)
        .member("hours", d.hours)
        .member("toHours", d.to_hours)
        .end_object();
}

void write_json(json::Writer& w, const ModelFetchState& s) {
    w.begin_object()
        .member("enabled", s.enabled)
        .member("cycle", s.cycle)
        .member("leads", s.leads)
        .member("expected", s.expected)
        .member("complete", s.complete)
        .member("displayLeads", s.display_leads)
        .member("lastCheck", s.last_check)
        .member("lastLoaded", s.last_loaded)
        .member("lastError", s.last_error)
        .member("publishing", s.publishing);
    // The pass is an object with its own writer, so its key is written apart; exactly one value
    // must follow it in either branch, or the JSON would be broken.
    w.key("pass");
    if (s.pass) write_json(w, *s.pass);
    else w.null();
    w.end_object();
}

bool model_error_json(json::Writer& w, std::string_view model, const ModelFetchState& state) {
    if (!state.last_error) return false;
    w.begin_object().member("model", model).member("error", *state.last_error).end_object();
    return true;
}

bool lists_wind_and_pressure(std::span<const std::string> variables) {
    // Order and further names do not matter: PRMSL, TMP, UGRD, VGRD passes, while UGRD and VGRD
    // alone do not.
    auto has = [&](std::string_view name) { return std::find(variables.begin(), variables.end(), name) != variables.end(); };
    return has("UGRD") && has("VGRD") && has("PRMSL");
}

bool run_received_json(json::Writer& w, const RunReceived& run) {
    // This has to come before back(), which is undefined on an empty span. As the leads ascend,
    // the last is the greatest: 0, 3, 6 gives leads 3 and maxLead 6.
    if (run.complete_leads.empty()) return false;
    w.begin_object()
        .member("cycle", run.cycle)
        .member("leads", static_cast<uint64_t>(run.complete_leads.size()))
        .member("maxLead", run.complete_leads.back())
        .member("received", run.received)
        .member("displayReceived", run.display_received)
        .end_object();
    return true;
}

void write_json(json::Writer& w, const LabPlugin& p) {
    w.begin_object().member("name", p.name);
    if (p.title) w.member("title", *p.title);
    if (p.version) w.member("version", *p.version);
    if (p.entry) w.member("entry", *p.entry);
    if (p.host) w.member("host", *p.host);
    if (p.icon) w.member("icon", *p.icon);
    if (p.error) w.member("error", *p.error);
    w.end_object();
}

void write_json(json::Writer& w, const LabPlugins& plugins) {
    w.begin_object().member("host", plugins.host).key("plugins").begin_array();
    for (const auto& p : plugins.plugins) write_json(w, p);
    w.end_array().end_object();
}

std::vector<LabPlugin> lab_plugin_list(const fs::path& lab_dir, const LabPluginReader& read_plugin) {
    std::vector<LabPlugin> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; an error later in
    // the walk ends it and keeps the plug-ins read so far.
    fs::directory_iterator it(lab_dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A separate error code, so that one bad entry is skipped without ending the walk.
        std::error_code dir_ec;
        if (!fs::is_directory(it->path(), dir_ec) || dir_ec) continue;
        std::string name = it->path().filename().string();
        if (!core::is_valid_utf8(name) || name.starts_with('.')) continue;
        out.push_back(read_plugin(lab_dir, name));
    }
    return out;
}

}  // namespace orvane::api::wire
