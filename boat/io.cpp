/*
 * Reads a whole file as text, refusing bytes that are not valid UTF-8, and wraps either failure in
 * the same context so that the message names the path.
 */
#include "boat/io.h"

#include <fmt/format.h>

#include "core/file.h"
#include "core/text.h"

namespace orvane::boat {

core::Result<std::string> read_text_file(const std::filesystem::path& path, size_t max_bytes) {
    auto reading = [&](core::Error cause) {
        return core::fail(std::move(cause).context(fmt::format("reading {}", path.string())));
    };
    auto text = core::read_file(path, nullptr, max_bytes);
    if (!text) return reading(std::move(text.error()));
    if (!core::is_valid_utf8(*text)) return reading(core::Error("stream did not contain valid UTF-8"));
    return text;
}

}  // namespace orvane::boat
