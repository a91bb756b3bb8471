#pragma once
// Files written whole: the bytes go to a temporary sibling that is renamed over the file, so a reader
// sees the old file or the new one, never a part of either.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace orvane::core {

struct StoreOptions {
    // The word of a failed rename: "{verb} {temporary} to {path}".
    std::string_view rename_verb = "renaming";
    // A failed write or rename leaves the temporary file in place (else it is removed).
    bool keep_temporary_on_failure = false;
    // The parent directories are created first.
    bool create_parents = true;
    // When the temporary file cannot be created (a folder where only existing files may be
    // written), the bytes are written straight into the file instead.
    bool direct_without_temporary = false;
    // A temporary file that exists already is not reused (it may be the user's): the write then goes
    // straight into the file when direct_without_temporary allows it, else fails.
    bool exclusive_temporary = false;
    // The permissions of a new file, less the umask.
    unsigned mode = 0644;
};

// Writes every byte to an open descriptor (at *offset, advanced, when one is given), again after an
// interrupted or partial write; a write that takes no bytes fails as "failed to write whole buffer".
// The descriptor stays open.
Status write_all(int fd, std::string_view bytes, off_t* offset = nullptr);

// The whole content of a file (following links). Fails with the system's error alone ("No such file
// or directory (os error 2)"); its number goes to `os_error` when one is given.
Result<std::string> read_file(const std::filesystem::path& path, int* os_error = nullptr);

// Writes the bytes straight into the file (created with `mode` less the umask, or truncated): for
// files no reader sees until they are complete, such as those of a folder renamed into place after.
// Fails with the system's error alone, as read_file does.
Status write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0666);

// Writes the bytes to `temporary` (created or truncated), then renames it over `path`. Fails with
// "writing {temporary}" over the system's error, or "{verb} {temporary} to {path}".
Status store_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                     std::string_view bytes, const StoreOptions& options = {});

// Writes the bytes to path's ".part" sibling (the extension replaced), creating the parent
// directories, then renames it over path. A failed write leaves no temporary file behind.
Status store_part(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane::core
