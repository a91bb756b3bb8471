#include "boat/io.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "core/text.h"

namespace orvane::boat {

core::Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto reading = [&](std::string cause) {
        return core::fail(core::Error(std::move(cause)).context(fmt::format("reading {}", path.string())));
    };
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return reading(core::os_error_text(errno));
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    if (std::ferror(f.get())) return reading(core::os_error_text(errno));
    if (!core::is_valid_utf8(text)) return reading("stream did not contain valid UTF-8");
    return text;
}

}  // namespace orvane::boat
