#pragma once
// Reading the files of the rules tree.

#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/json/error.h"

namespace orvane::boat {

// The whole file as UTF-8 text; the error is "reading {path}" around the cause.
core::Result<std::string> read_text_file(const std::filesystem::path& path);

// A JSON reader's fault as an error value.
inline core::Error json_error(const core::json::ReadError& e) { return core::Error(e.to_string()); }

}  // namespace orvane::boat
