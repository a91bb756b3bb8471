#pragma once
// The support tools of the menu: the last lines of the application's own log copied to the
// clipboard, and a prepared mail to the maker's support address.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "core/error.h"

namespace orvane::app {

inline constexpr size_t kLogTailLines = 3000;

struct LogTail {
    std::string text;  // the lines joined by "\n", and one "\n" after the last
    size_t lines = 0;  // 1 to kLogTailLines
};

// The last lines of the log files of `dir` (regular files, links followed, named "orvane…" ending
// ".log"), newest file first, each read whole and decoded as UTF-8 (invalid bytes as U+FFFD), "\r"
// before "\n" dropped; older files are opened only while lines are missing. None when there is no
// line; a failure when the folder or a file cannot be read.
core::Result<std::optional<LogTail>> read_log_tail(const std::filesystem::path& dir, size_t limit = kLogTailLines);

// "Orvane 1.3.2 on linux x86_64"
std::string identity_text();
// The clipboard's text: a header line naming the application and the count, then the tail.
std::string clipboard_text(const LogTail& tail);

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hexadecimal).
std::string mailto_encode(std::string_view text);

// The menu's copy-log and report-problem.
void copy_log(ShellState& state);
void report_problem(ShellState& state);

}  // namespace orvane::app
