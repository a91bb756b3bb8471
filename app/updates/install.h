#pragma once
// Installing the update the last check found: the file is streamed to disk beside the running AppImage
// (with a size cap and a stall timeout, its progress reported at most every 250 ms), verified against
// the configured public key (file signature, trusted comment, signed version) before anything uses it,
// unpacked when it is a gzip-compressed tar, swapped into place keeping the old file's mode (the old
// file is moved back on any failure), and the application restarted through the shell.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace orvane::updates {

class Updates;

// Starts an installation in the background unless one runs: true when this call started it.
bool start_install(const std::shared_ptr<Updates>& updates);

// The installation itself, for a caller that holds the install turn (Updates::begin_install); it gives
// the turn back when it ends. Failures are logged and shown in the status; success restarts the process.
void install_update(const std::shared_ptr<Updates>& updates);

// Puts `replacement` at `target` with the target's permission bits: the target is moved to `backup`
// first and moved back when the replacement cannot take its place. `rename` stands in for ::rename.
using RenameFn = std::function<int(const char* from, const char* to)>;
core::Status swap_into(const std::filesystem::path& target, const std::filesystem::path& replacement,
                       const std::filesystem::path& backup, const RenameFn& rename = ::rename);

// The entry of a gzip-compressed tar archive whose name ends in ".AppImage", written to `out` (at most
// `max_bytes`); fails with "binary for the current target not found in the archive" when there is none.
core::Status extract_appimage(const std::filesystem::path& archive, const std::filesystem::path& out,
                              uint64_t max_bytes);

// Replaces this process with the program, given `args` after its own path; returns only on failure.
// Every socket of the server is close-on-exec, so the new process finds the API's port free.
core::Error exec_restart(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace orvane::updates
