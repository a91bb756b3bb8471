#pragma once
// Reading the files of the rules tree.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/json/error.h"

namespace orvane::boat {

// The whole file as UTF-8 text; the error is "reading {path}" around the cause.
core::Result<std::string> read_text_file(const std::filesystem::path& path);

// A JSON reader's result as ours: its fault, with the position when it has one, becomes the error.
template <class T>
core::Result<T> json_result(std::expected<T, core::json::ReadError> r) {
    if (!r) return core::fail(r.error().to_string());
    return std::move(*r);
}

}  // namespace orvane::boat
