/*
 * Turns a GET or HEAD for a file on disk into a response, settling conditions first, then ranges,
 * then the whole file. Every route ends in file_answer, which needs a file that is already open
 * and regular: file_response opens it by path or takes it from the caller, and serve_dir first
 * maps the request path to a file inside its folder. The response takes over the shared open file
 * as its body, so nothing is read here. The handlers keep only their own paths and options, and no
 * state passes from one request to the next.
 */
#include "http/static_files.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/text.h"
#include "core/time.h"
#include "http/safe_path.h"

namespace orvane::http {

namespace {

// Starts at Thursday because day 0 of Unix time, 1 January 1970, was one; http_date indexes it by
// days since then, modulo 7.
constexpr std::string_view kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(int64_t unix_secs) {
    auto c = core::Instant::from_unix(unix_secs).civil();
    // Rounds toward minus infinity, as plain division would put the last second of 1969 on day 0:
    // -1 gives -(86400 / 86400) = -1. The next line's second modulo lifts that to index 6, "Wed".
    int64_t days = unix_secs >= 0 ? unix_secs / 86400 : -((-unix_secs + 86399) / 86400);
    auto wd = kWeekdays[((days % 7) + 7) % 7];
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", wd, c.day, kMonths[c.month - 1], c.year, c.hour,
                       c.minute, c.second);
}

// Accepts only the fixed-length form that http_date writes. Any other date form gives none, and
// file_answer then treats the condition as not met and sends the file.
std::optional<int64_t> parse_http_date(std::string_view s) {
    // "Sun, 06 Nov 1994 08:49:37 GMT" is 29 bytes.
    if (s.size() != 29 || s[3] != ',' || s.substr(25) != " GMT") return std::nullopt;
    // The whole field must be digits: from_chars skips no blanks and may stop early, so the end
    // pointer is checked as well as the error.
    auto num = [&](size_t at, size_t len) -> std::optional<unsigned> {
        unsigned v = 0;
        auto r = std::from_chars(s.data() + at, s.data() + at + len, v);
        if (r.ec != std::errc() || r.ptr != s.data() + at + len) return std::nullopt;
        return v;
    };
    unsigned month = 0;
    for (unsigned i = 0; i < 12; ++i)
        if (s.substr(8, 3) == kMonths[i]) month = i + 1;
    auto d = num(5, 2), y = num(12, 4), h = num(17, 2), mi = num(20, 2), se = num(23, 2);
    if (!month || !d || !y || !h || !mi || !se) return std::nullopt;
    auto t = core::Instant::from_civil({*y, month, *d, *h, *mi, *se, 0});
    if (!t) return std::nullopt;
    return t->unix_seconds();
}

// The quotes are part of the tag, so it compares directly with header text. The time is in
// nanoseconds, so a rewrite within one second changes the tag even where Last-Modified stays the
// same.
std::string etag_of(const OpenFile& f) { return fmt::format("\"{:x}-{:x}\"", f.size(), f.mtime_ns()); }

// Drops the weak mark, so that W/"x" and "x" compare equal, which is the weak comparison
// If-None-Match calls for.
std::string_view opaque(std::string_view tag) {
    tag = core::trim_unicode(tag);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
}

// A malformed list counts as no match, which costs a full answer but never a wrong 304.
bool none_match(std::string_view header, std::string_view etag) {
    auto tags = entity_tags(header);
    if (!tags) return false;
    for (std::string_view tag : *tags)
        if (tag == "*" || opaque(tag) == opaque(etag)) return true;
    return false;
}

struct ByteRange {
    uint64_t first = 0, last = 0;  // inclusive
};
// None leads to a 200 with the whole file, Unsatisfiable to a 416; `out` is written only for
// Satisfiable.
enum class RangeRead { None, Satisfiable, Unsatisfiable };

// One range of "bytes=..."; malformed values and several ranges are read as none.
RangeRead read_range(std::string_view h, uint64_t size, ByteRange& out) {
    h = core::trim_unicode(h);
    if (!h.starts_with("bytes=")) return RangeRead::None;
    h.remove_prefix(6);
    h = core::trim_unicode(h);
    if (h.find(',') != std::string_view::npos) return RangeRead::None;
    size_t dash = h.find('-');
    if (dash == std::string_view::npos) return RangeRead::None;
    auto number = [](std::string_view t, uint64_t& v) {
        t = core::trim_unicode(t);
        if (t.empty()) return false;
        auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() && r.ptr == t.data() + t.size();
    };
    std::string_view a = h.substr(0, dash), b = h.substr(dash + 1);
    uint64_t first = 0, last = 0;
    // A suffix range, the last N bytes: "-500" of 1000 bytes gives 500-999, and of 300 bytes gives
    // 0-299. The test for an empty file must come before size - 1, which would wrap around.
    if (core::trim_unicode(a).empty()) {
        if (!number(b, last)) return RangeRead::None;
        if (last == 0 || size == 0) return RangeRead::Unsatisfiable;
        out = {size - std::min(last, size), size - 1};
        return RangeRead::Satisfiable;
    }
    if (!number(a, first)) return RangeRead::None;
    if (core::trim_unicode(b).empty()) {
        last = size == 0 ? 0 : size - 1;
    } else {
        // The order is checked before the end is clamped. For 1000 bytes, "2000-3000" must reach
        // the 416 test below; clamped first, its end of 999 would make it look malformed and be
        // ignored.
        if (!number(b, last) || last < first) return RangeRead::None;
        if (size > 0) last = std::min(last, size - 1);
    }
    if (first >= size) return RangeRead::Unsatisfiable;
    out = {first, last};
    return RangeRead::Satisfiable;
}

// `f` must not be null. `path` serves only to pick the content type.
Response file_answer(const Request& req, const std::filesystem::path& path, std::shared_ptr<const OpenFile> f) {
    std::string etag = etag_of(*f);
    int64_t mtime = f->mtime_ns() / 1'000'000'000;
    std::string modified = http_date(mtime);

    // The validators are set before any return, so the 304 and the 416 carry them too.
    Response r;
    r.headers.set("accept-ranges", "bytes");
    r.headers.set("last-modified", modified);
    r.headers.set("etag", etag);

    // If-None-Match takes precedence: when it is present, even without a match, If-Modified-Since
    // is not read.
    auto inm = req.headers.get("if-none-match");
    bool not_modified = false;
    if (inm) {
        not_modified = none_match(*inm, etag);
    } else if (auto ims = req.headers.get("if-modified-since")) {
        auto since = parse_http_date(*ims);
        // Both sides are whole seconds; with the file's nanoseconds kept, a client echoing
        // Last-Modified would seem out of date.
        not_modified = since && mtime <= *since;
    }
    if (not_modified) {
        r.status = 304;
        return r;
    }

    r.headers.set("content-type", mime_type(path.filename().string()));
    uint64_t size = f->size();
    auto range_header = req.headers.get("range");
    if (range_header) {
        if (auto if_range = req.headers.get("if-range")) {
            std::string_view v = core::trim_unicode(*if_range);
            // Needs an exact match with the current tag or date, since joining parts of two
            // versions would corrupt the client's copy. A weak tag fails here, and the whole file
            // is sent.
            if (v != etag && v != modified) range_header.reset();
        }
    }
    ByteRange range;
    RangeRead rr = range_header ? read_range(*range_header, size, range) : RangeRead::None;
    if (rr == RangeRead::Unsatisfiable) {
        r.status = 416;
        r.headers.set("content-range", fmt::format("bytes */{}", size));
        r.headers.remove("content-type");
        return r;
    }
    if (rr == RangeRead::Satisfiable) {
        r.status = 206;
        r.headers.set("content-range", fmt::format("bytes {}-{}/{}", range.first, range.last, size));
        // Both ends are inclusive, hence the + 1: 0-499 is 500 bytes.
        r.file = FileBody{std::move(f), range.first, range.last - range.first + 1};
        return r;
    }
    r.status = 200;
    r.file = FileBody{std::move(f), 0, size};
    return r;
}

// Opens a regular file; none when it is missing, unreadable or not a regular file.
std::shared_ptr<const OpenFile> open_regular(const std::filesystem::path& path) {
    auto f = OpenFile::open(path);
    if (!f || !(*f)->is_regular()) return nullptr;
    return std::move(*f);
}

}  // namespace

// The returned views point into `value`, which must outlive them. An empty value gives an empty
// list, not none.
std::optional<std::vector<std::string_view>> entity_tags(std::string_view value) {
    for (char c : value) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and be
        // refused as control bytes.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7f) return std::nullopt;
    }
    std::string_view trimmed = core::trim_unicode(value);
    if (trimmed == "*") return std::vector<std::string_view>{trimmed};
    std::vector<std::string_view> tags;
    size_t i = 0;
    const auto blanks = [&] {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    };
    while (true) {
        blanks();
        if (i == value.size()) return tags;
        if (value[i] == ',') {
            ++i;
            continue;
        }
        const size_t start = i;
        if (value.substr(i, 2) == "W/") i += 2;
        if (i >= value.size() || value[i] != '"') return std::nullopt;
        const size_t close = value.find('"', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        i = close + 1;
        tags.push_back(value.substr(start, i - start));
        blanks();
        // Tags must be separated by a comma, so "a" "b" is refused; the comma itself is consumed
        // on the next turn of the loop.
        if (i < value.size() && value[i] != ',') return std::nullopt;
    }
}

// Only the text after the last dot counts. The result refers to static storage, so it may outlive
// `name`.
std::string_view mime_type(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext = core::ascii_lower(name.substr(dot + 1));
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"webmanifest", "application/manifest+json"},
        {"wasm", "application/wasm"},
        {"pbf", "application/x-protobuf"},
        {"pmtiles", "application/vnd.pmtiles"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/markdown; charset=utf-8"},
        {"xml", "application/xml"},
        {"csv", "text/csv"},
        {"gpx", "application/gpx+xml"},
        {"kml", "application/vnd.google-earth.kml+xml"},
        {"bin", "application/octet-stream"},
    };
    for (const auto& [e, type] : table)
        if (e == ext) return type;
    return "application/octet-stream";
}

Response file_response(const Request& req, const std::filesystem::path& file) {
    auto f = open_regular(file);
    if (!f) return Response::empty(404);
    return file_answer(req, file, std::move(f));
}

Response file_response(const Request& req, const std::filesystem::path& file, std::shared_ptr<const OpenFile> opened) {
    return file_answer(req, file, std::move(opened));
}

Handler serve_file(std::filesystem::path file) {
    return [file = std::move(file)](Request& req) { return file_response(req, file); };
}

Handler serve_dir(std::filesystem::path dir, DirOptions options) {
    return [dir = std::move(dir), options = std::move(options)](Request& req) {
        // The inner lambda gathers all the returns in one place, so that the cache header below
        // also reaches the 404s and 304s.
        auto answer = [&]() -> Response {
            auto decoded = decode_path(req.path);
            if (!decoded) return Response::empty(404);
            std::string rel = decoded->substr(decoded->starts_with('/') ? 1 : 0);
            // "/" becomes "index.html" and "/docs/" becomes "docs/index.html".
            if (rel.empty() || rel.ends_with('/')) rel += "index.html";
            if (!is_safe_relative_path(rel)) return Response::empty(404);
            auto path = resolve_inside(dir, rel);
            if (!path) return Response::empty(404);
            std::error_code ec;
            // A folder asked for without its final slash. The longer path is resolved afresh,
            // since index.html may itself be a link, and may come back empty, hence the test that
            // follows.
            if (std::filesystem::is_directory(*path, ec)) path = resolve_inside(dir, rel + "/index.html");
            if (path)
                if (auto f = open_regular(*path)) return file_answer(req, *path, std::move(f));
            if (options.fallback) return file_response(req, *options.fallback);
            return Response::empty(404);
        }();
        if (options.no_cache) answer.headers.set("cache-control", "no-cache");
        return answer;
    };
}

core::Result<Handler> page_files(const std::filesystem::path& web_dir) {
    auto index = web_dir / "index.html";
    std::error_code ec;
    // Checked once, at setup; the index is opened anew for each request that needs it.
    if (!std::filesystem::is_regular_file(index, ec))
        return core::failf("no index.html in {}: build the web app first (run `npm run build` in web/)",
                           web_dir.string());
    return serve_dir(web_dir, {.fallback = index, .no_cache = true});
}

}  // namespace orvane::http
