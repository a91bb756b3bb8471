/*
 * Holds the working parts of the request and response values: method names, an ordered header
 * list, lookups in a request, opening a file to send, and ready-made responses. Header and
 * parameter lookups scan from the front and return views into the stored strings, so a result
 * lasts only until that storage changes. The response helpers for text and JSON both go through
 * Response::bytes.
 */
#include "http/message.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/json/body.h"
#include "core/text.h"

namespace orvane::http {

namespace {
// Indexed by the value of Method, so the order must match the enumeration, with "OTHER" last.
constexpr std::string_view kMethodNames[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "OTHER"};
}

std::string_view method_name(Method m) { return kMethodNames[static_cast<size_t>(m)]; }

Method method_from_name(std::string_view name) {
    // Stops short of the last entry, which is the fallback and not a method to look for.
    for (size_t i = 0; i + 1 < std::size(kMethodNames); ++i)
        if (kMethodNames[i] == name) return static_cast<Method>(i);
    return Method::Other;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (core::ascii_iequals(n, name)) return std::string_view(v);
    return std::nullopt;
}

void Headers::set(std::string_view name, std::string_view value) {
    // Removing first means the new field goes to the end of the list, not to the old one's place.
    // The value must not be a view into a field removed here.
    remove(name);
    fields_.emplace_back(std::string(name), std::string(value));
}

void Headers::add(std::string_view name, std::string_view value) { fields_.emplace_back(std::string(name), std::string(value)); }

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const auto& f) { return core::ascii_iequals(f.first, name); });
}

void Headers::append_list(std::string_view name, std::string_view items) {
    // Only the first field of the name is extended; later ones are neither changed nor searched
    // for duplicates.
    for (auto& [n, v] : fields_) {
        if (!core::ascii_iequals(n, name)) continue;
        size_t start = 0;
        while (start <= items.size()) {
            size_t comma = items.find(',', start);
            std::string_view item = core::trim_unicode(items.substr(start, comma - start));
            bool present = false;
            size_t s = 0;
            // Taken anew for each item, because appending may move the string and because items
            // just added must count as present. With "Origin" stored, "origin, Accept-Encoding"
            // gives "Origin, Accept-Encoding".
            std::string_view have = v;
            while (s <= have.size() && !item.empty()) {
                size_t c = have.find(',', s);
                if (core::ascii_iequals(core::trim_unicode(have.substr(s, c - s)), item)) present = true;
                if (c == std::string_view::npos) break;
                s = c + 1;
            }
            if (!item.empty() && !present) {
                if (!v.empty()) v += ", ";
                v += item;
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return;
    }
    // With no such field yet the items are stored as given, repeats included.
    add(name, items);
}

std::optional<std::string_view> Request::param(std::string_view name) const {
    for (const auto& [n, v] : params)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Request::query_pairs() const {
    if (query.empty()) return {};
    return core::json::parse_form_pairs(query);
}

core::Result<std::shared_ptr<const OpenFile>> OpenFile::open(const std::filesystem::path& path) {
    // Never blocks: a FIFO in a served folder opens at once, and is answered as not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return core::fail(core::Error(core::os_error_text(errno)).context(fmt::format("opening {}", path)));
    std::shared_ptr<OpenFile> f(new OpenFile());
    // From here the destructor owns the descriptor, so the failure return below closes it too.
    f->fd_ = fd;
    struct stat st {};
    // Asks the descriptor and not the path, so size, time and kind belong to the file actually
    // opened even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return core::failf("reading {}: {}", path, core::os_error_text(errno));
    f->size_ = static_cast<uint64_t>(st.st_size);
    f->mtime_ns_ = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    f->regular_ = S_ISREG(st.st_mode);
    return std::shared_ptr<const OpenFile>(std::move(f));
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

Response Response::empty(int status) {
    Response r;
    r.status = status;
    return r;
}

Response Response::text(int status, std::string body) {
    return bytes(status, "text/plain; charset=utf-8", std::move(body));
}

Response Response::json(int status, std::string body) { return bytes(status, "application/json", std::move(body)); }

Response Response::bytes(int status, std::string_view content_type, std::string body) {
    Response r;
    r.status = status;
    r.headers.set("content-type", content_type);
    r.body = std::move(body);
    return r;
}

}  // namespace orvane::http
