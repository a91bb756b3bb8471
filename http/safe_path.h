#pragma once
// The one check of paths that come from requests (page files, coast tiles, lab plug-ins, the shell's open
// and save). A path is decoded first and checked after, so "%2e%2e" is caught as "..", and "%00" as a NUL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::http {

// Percent-decodes a path or one of its segments ("+" stays a plus). None when an escape is malformed
// ("%zz", a lone "%") or the result is not UTF-8.
std::optional<std::string> decode_path(std::string_view raw);

// A decoded relative path that may be joined to a folder: not empty, not absolute, no "." or ".."
// segment, no empty segment, no NUL or other control byte (below 0x20, and 0x7f), no backslash and no
// drive letter (C:). A single trailing "/" is allowed (a folder).
bool is_safe_relative_path(std::string_view decoded);

// No file a request may name lies deeper or has a longer name than these: a path beyond them is refused
// before the file system is asked, so that the check's work stays small whatever a request sends.
inline constexpr size_t kMaxCheckedSegments = 32;
inline constexpr size_t kMaxSegmentBytes = 255;  // the longest file name Linux file systems hold
inline constexpr size_t kMaxCheckedPathBytes = 1024;

// The file `relative` (decoded) names inside `root`, when the path is safe, within the bounds above
// and, following links, it stays inside `root`. A path that does not exist yet is checked through its
// nearest existing parent, so a file about to be written is accepted when its folder lies inside
// `root`. Linear in the path's length.
std::optional<std::filesystem::path> resolve_inside(const std::filesystem::path& root, std::string_view relative);

}  // namespace orvane::http
