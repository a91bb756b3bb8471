#pragma once
// Files served from disk: one file, or a folder with a fallback file (the page). Answers carry
// Last-Modified, a strong ETag (size and modification time), Accept-Ranges; If-None-Match and
// If-Modified-Since answer 304; one byte range answers 206 (If-Range honoured), an unsatisfiable one 416
// with "bytes */size"; several ranges are ignored (200 with the whole file). Bodies are streamed from the
// open file, never read whole. Content types come from the extension (mime_type).

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "http/message.h"
#include "http/router.h"

namespace orvane::http {

// The content type of a file name by its extension, in any case: .html, .js and .mjs (text/javascript),
// .css, .json, .wasm, .pbf, .pmtiles, images, fonts, ...; application/octet-stream for the others.
std::string_view mime_type(std::string_view file_name);

// The entity tags an If-None-Match (or If-Match) value lists, each as sent with its quotes and any "W/"
// ("\"a,b\"", "W/\"x\""), or "*" alone: a comma inside a tag's quotes is part of the tag, blanks and
// empty items between tags are skipped. None when the value is no such list (an unquoted or unclosed
// tag, a control byte).
std::optional<std::vector<std::string_view>> entity_tags(std::string_view value);

// The answer for one file on disk to a GET or HEAD request (its Range and validators read); 404 with an
// empty body when it is missing or not a regular file.
Response file_response(const Request& request, const std::filesystem::path& file);

// The same for a file the caller has opened already and found regular (it tells a missing file from
// one it may not read, which this form answers alike).
Response file_response(const Request& request, const std::filesystem::path& file, std::shared_ptr<const OpenFile> opened);

// A handler that serves one file.
Handler serve_file(std::filesystem::path file);

struct DirOptions {
    // Served (status 200) for every safe path that names no file of the folder; a refused path never
    // gets it.
    std::optional<std::filesystem::path> fallback;
    // Sets Cache-Control "no-cache" on every answer, replacing what the file service set.
    bool no_cache = false;
};

// A handler that serves the folder's files by the request path: the path is decoded, then refused when
// unsafe (safe_path.h: "..", NUL and control bytes, links out of the folder, a path beyond the check's
// bounds); a folder serves its index.html. A refused path answers 404 with an empty body, so that a
// probe for what lies outside the folder never looks like a page; a missing file answers the fallback,
// or 404 with an empty body without one.
Handler serve_dir(std::filesystem::path dir, DirOptions options = {});

// The page's files: serve_dir over `web_dir` with its index.html as the fallback and Cache-Control
// "no-cache". Fails with "no index.html in {web_dir}: build the web app first (...)" when the folder
// holds no regular file index.html.
core::Result<Handler> page_files(const std::filesystem::path& web_dir);

}  // namespace orvane::http
