#pragma once
// Files written whole: the bytes go to a temporary sibling that is renamed over the file, so a reader
// sees the old file or the new one, never a part of either.

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace orvane::core {

// Writes the bytes to path's ".part" sibling (the extension replaced), creating the parent
// directories, then renames it over path. A failed write leaves no temporary file behind.
Status store_part(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane::core
