#pragma once
// The lab: the user's experimental plug-ins, each a folder of web files with a plugin.json, found on
// disk at each listing (nothing is cached, installed or registered) and served to the page, which
// loads each as a module. The folder is the application data directory's "lab"; without one the list
// is empty and every file answers 404. Listing and serving never create it.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/wire/status.h"
#include "http/message.h"
#include "http/router.h"

namespace orvane::api::status {

inline constexpr std::string_view kLabTarget = "zel_api::lab";

// A plug-in's folder name: not empty, only "a" to "z", "0" to "9" and "-".
bool is_plugin_name(std::string_view name);

// A path that stays inside a plug-in's folder: the one safe-path check (no "..", ".", empty segment,
// backslash, NUL or other control byte, leading "/"), and no trailing "/" either, since plug-ins name
// files only.
bool is_lab_path(std::string_view decoded);

// One folder's record, `name` always set; the first failing step sets `error` and stops: the name
// rule, the folder's real path inside the lab folder ("the plugin's folder leads out of the lab
// folder": a link elsewhere, whose files are not served either), reading plugin.json ("plugin.json: {os text}"), parsing it ("plugin.json: {parser text}"),
// then "plugin.json: no entry" (not an object, or no text entry), "plugin.json: the entry {} is not a
// path inside the plugin's folder", "plugin.json: no host version" (no integer from 0 to 2^32 − 1).
// Keys of another JSON type count as absent; title, version and icon are read whatever the entry
// and host give, and an unsafe entry is still listed. The last two steps' errors are logged as
// warnings "lab plugin {name}: {error}" under "zel_api::lab". The host version is not compared with
// this program's, nor is the entry's existence checked: the page decides.
wire::LabPlugin read_lab_plugin(const std::filesystem::path& lab_dir, std::string_view name);

// Every listed folder's record (wire::lab_plugin_list), sorted by name in byte order.
std::vector<wire::LabPlugin> scan_lab_plugins(const std::filesystem::path& lab_dir);

// GET /api/lab: {"host":1,"plugins":[...]}, run on the blocking pool; a scan that throws lists none.
Answer get_lab_plugins(const std::optional<std::filesystem::path>& lab_dir);

// GET /api/lab/{name}/{*path}: the file with its content type and Cache-Control "no-cache", as a
// plain GET (the caller's validators and ranges are not passed on). 404 with an empty body without a
// lab directory, for a name or path the rules refuse (checked on the decoded parameters), a file
// whose real path, links followed, leads out of the lab folder, a missing file or a path through a
// file; 500 in plain text for any other failure to open it. A plug-in need not be usable to have its
// files served.
http::Response get_lab_file(const std::optional<std::filesystem::path>& lab_dir, const http::Request& request);

// The two lab routes over the lab directory, inside the CORS and tracing layers but not compressed.
void lab_routes(http::Router& router, const std::optional<std::filesystem::path>& lab_dir);

}  // namespace orvane::api::status
