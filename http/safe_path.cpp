#include "http/safe_path.h"

#include <algorithm>
#include <system_error>

#include "core/text.h"

namespace orvane::http {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether `inner` is `outer` or lies below it, comparing whole components.
bool within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> decode_path(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) return std::nullopt;
        int hi = hex(raw[i + 1]), lo = hex(raw[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!core::is_valid_utf8(out)) return std::nullopt;
    return out;
}

bool is_safe_relative_path(std::string_view p) {
    if (p.empty() || p.front() == '/') return false;
    if (p.back() == '/') p.remove_suffix(1);
    if (p.empty()) return false;
    for (unsigned char c : p)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    if (p.size() >= 2 && p[1] == ':') return false;
    size_t start = 0;
    while (true) {
        size_t slash = p.find('/', start);
        std::string_view seg = p.substr(start, slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& root, std::string_view relative) {
    if (relative.size() > kMaxCheckedPathBytes || !is_safe_relative_path(relative)) return std::nullopt;
    if (relative.back() == '/') relative.remove_suffix(1);
    size_t segments = 0;
    for (size_t start = 0; start <= relative.size(); ++segments) {
        size_t slash = std::min(relative.find('/', start), relative.size());
        if (slash - start > kMaxSegmentBytes) return std::nullopt;
        start = slash + 1;
    }
    if (segments > kMaxCheckedSegments) return std::nullopt;

    std::error_code ec;
    auto base = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // The nearest part of the path that exists, with links followed, must stay inside the root. It is
    // found from the whole path upwards, one segment at a time, each step a prefix of the text: the
    // bounds above keep the file system's calls to a few short ones.
    size_t end = relative.size();
    std::filesystem::path existing;
    while (true) {
        existing = end == 0 ? base : base / relative.substr(0, end);
        if (end == 0 || std::filesystem::exists(std::filesystem::symlink_status(existing, ec))) break;
        size_t slash = relative.rfind('/', end - 1);
        end = slash == std::string_view::npos ? 0 : slash;
    }
    auto real = std::filesystem::canonical(existing, ec);
    if (ec || !within(base, real)) return std::nullopt;
    std::string_view rest = end == relative.size() ? std::string_view() : relative.substr(end == 0 ? 0 : end + 1);
    return rest.empty() ? real : real / rest;
}

}  // namespace orvane::http
