#pragma once
// Reading the files of the rules tree.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/json/error.h"

namespace orvane::boat {

// Far above any rules, race or zones file, far below what a device or a runaway file would bring.
inline constexpr size_t kTextFileLimit = size_t{256} << 20;

// The whole file as UTF-8 text; the error is "reading {path}" around the cause. Only a regular file
// of at most `max_bytes` is read (a FIFO or a device planted at the name is refused at once).
core::Result<std::string> read_text_file(const std::filesystem::path& path, size_t max_bytes = kTextFileLimit);

// A JSON reader's result as ours: its fault, with the position when it has one, becomes the error.
template <class T>
core::Result<T> json_result(std::expected<T, core::json::ReadError> r) {
    if (!r) return core::fail(r.error().to_string());
    return std::move(*r);
}

}  // namespace orvane::boat
