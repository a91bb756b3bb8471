// The lab: the user's experimental plug-ins, each a folder of web files with a plugin.json, found on
// disk at each listing (nothing is cached, installed or registered) and served to the page, which
// loads each as a module. The folder is the application data directory's "lab"; without one the list
// is empty and every file answers 404. Listing and serving never create it.

#include "api/status/handlers.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "api/wire/status.h"
#include "boat/io.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/log.h"
#include "http/safe_path.h"
#include "http/static_files.h"

namespace orvane::api::status {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLabTarget = "zel_api::lab";

constexpr std::string_view kBadName = "a plugin's name is lower-case letters, digits and dashes";
constexpr std::string_view kOutside = "the plugin's folder leads out of the lab folder";

std::optional<std::string> text_member(const core::json::Value& object, std::string_view key) {
    const core::json::Value* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
}

// A JSON integer from 0 to 2^32 − 1; a float, a negative number or a text is no host version.
std::optional<uint32_t> host_member(const core::json::Value& object) {
    const core::json::Value* v = object.find("host");
    if (!v || !v->is_number()) return std::nullopt;
    const core::json::Number& n = v->as_number();
    if (n.kind == core::json::Number::Kind::Unsigned && n.u <= std::numeric_limits<uint32_t>::max())
        return static_cast<uint32_t>(n.u);
    if (n.kind == core::json::Number::Kind::Signed && n.i >= 0 && n.i <= std::numeric_limits<uint32_t>::max())
        return static_cast<uint32_t>(n.i);
    return std::nullopt;
}

// A plug-in's folder name: not empty, only "a" to "z", "0" to "9" and "-".
bool is_plugin_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// A path that stays inside a plug-in's folder: the one safe-path check (no "..", ".", empty segment,
// backslash, NUL or other control byte, leading "/"), and no trailing "/" either, since plug-ins name
// files only.
bool is_lab_path(std::string_view decoded) { return !decoded.ends_with('/') && http::is_safe_relative_path(decoded); }

// One folder's record, `name` always set; the first failing step sets `error` and stops: the name
// rule, the folder's real path inside the lab folder ("the plugin's folder leads out of the lab
// folder": a link elsewhere, whose files are not served either), reading plugin.json ("plugin.json: {os text}"), parsing it ("plugin.json: {parser text}"),
// then "plugin.json: no entry" (not an object, or no text entry), "plugin.json: the entry {} is not a
// path inside the plugin's folder", "plugin.json: no host version" (no integer from 0 to 2^32 − 1).
// Keys of another JSON type count as absent; title, version and icon are read whatever the entry
// and host give, and an unsafe entry is still listed. The last two steps' errors are logged as
// warnings "lab plugin {name}: {error}" under "zel_api::lab". The host version is not compared with
// this program's, nor is the entry's existence checked: the page decides.
wire::LabPlugin read_lab_plugin(const fs::path& lab_dir, std::string_view name) {
    wire::LabPlugin p;
    p.name = std::string(name);
    if (!is_plugin_name(name)) {
        p.error = std::string(kBadName);
        return p;
    }
    // A folder that is a link out of the lab folder is not read: its files would not be served.
    if (!http::resolve_inside(lab_dir, name)) {
        p.error = std::string(kOutside);
        return p;
    }
    // A plug-in's description is a few lines: a link to a device or a huge file is refused, not read.
    constexpr size_t kPluginFileLimit = size_t{1} << 20;
    auto text = boat::read_text_file(lab_dir / name / "plugin.json", kPluginFileLimit);
    if (!text) {
        p.error = fmt::format("plugin.json: {}", text.error().root_cause());
        return p;
    }
    auto doc = core::json::parse_document(*text);
    if (!doc) {
        p.error = fmt::format("plugin.json: {}", doc.error().to_string());
        return p;
    }
    if (!doc->is_object()) {
        p.error = "plugin.json: no entry";
    } else {
        p.entry = text_member(*doc, "entry");
        p.host = host_member(*doc);
        p.title = text_member(*doc, "title");
        p.version = text_member(*doc, "version");
        p.icon = text_member(*doc, "icon");
        if (!p.entry) p.error = "plugin.json: no entry";
        else if (!is_lab_path(*p.entry))
            p.error = fmt::format("plugin.json: the entry {} is not a path inside the plugin's folder", *p.entry);
        else if (!p.host) p.error = "plugin.json: no host version";
    }
    if (p.error) LOG_WARN(kLabTarget, fmt::format("lab plugin {}: {}", p.name, *p.error));
    return p;
}

// Every listed folder's record (wire::lab_plugin_list), sorted by name in byte order.
std::vector<wire::LabPlugin> scan_lab_plugins(const fs::path& lab_dir) {
    auto plugins = wire::lab_plugin_list(lab_dir, read_lab_plugin);
    std::stable_sort(plugins.begin(), plugins.end(),
                     [](const wire::LabPlugin& a, const wire::LabPlugin& b) { return a.name < b.name; });
    return plugins;
}

}  // namespace

Answer get_lab_plugins(const std::optional<fs::path>& lab_dir) {
    wire::LabPlugins list;
    if (lab_dir) {
        try {
            list.plugins = scan_lab_plugins(*lab_dir);
        } catch (const std::exception&) {
            list.plugins.clear();
        }
    }
    std::string body;
    core::json::Writer w(body);
    wire::write_json(w, list);
    return http::Response::json(200, std::move(body));
}

http::Response get_lab_file(const std::optional<fs::path>& lab_dir, const http::Request& request) {
    if (!lab_dir) return http::Response::empty(404);
    auto name = request.param("name");
    auto path = request.param("path");
    if (!name || !path || !is_plugin_name(*name) || !is_lab_path(*path)) return http::Response::empty(404);
    // The folder and the file are checked together against the lab folder, so that a link in either
    // that leads out of it is refused.
    auto file = http::resolve_inside(*lab_dir, fmt::format("{}/{}", *name, *path));
    if (!file) return http::Response::empty(404);
    auto opened = http::OpenFile::open(*file);
    if (!opened) {
        std::error_code ec;
        (void)fs::status(*file, ec);
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
            ec == std::errc::filename_too_long || ec == std::errc::too_many_symbolic_link_levels)
            return http::Response::empty(404);
        // Any web page may ask: the text names the file inside the lab folder, never where that lies.
        return http::Response::text(500, fmt::format("opening the lab file {}/{}: {}", *name, *path,
                                                     opened.error().root_cause()));
    }
    if (!(*opened)->is_regular()) return http::Response::empty(404);
    http::Request plain;
    plain.path = request.path;
    http::Response res = http::file_response(plain, *file, std::move(*opened));
    res.headers.set("cache-control", "no-cache");
    // A plug-in's file is what its name says it is, never sniffed into a page on the API's origin.
    res.headers.set("x-content-type-options", "nosniff");
    return res;
}

void lab_routes(http::Router& router, const std::optional<fs::path>& lab_dir) {
    router.get("/api/lab", handler([lab_dir](http::Request&) { return get_lab_plugins(lab_dir); }),
               http::RouteOptions{}.blocking());
    router.get("/api/lab/{name}/{*path}",
               [lab_dir](http::Request& request) { return get_lab_file(lab_dir, request); }, http::RouteOptions{});
}

}  // namespace orvane::api::status
