#pragma once
// Files written whole: the bytes go to a temporary sibling that is renamed over the file, so a reader
// sees the old file or the new one, never a part of either.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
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

// What open_regular_file and read_file say of a FIFO, a device or a folder at the name.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// A regular file opened for reading (following links), without ever blocking on the open: a folder
// fails as reading one does ("Is a directory", EISDIR), anything else at the name with
// kNotRegularFile (EINVAL to `os_error`). Fails with the system's error
// alone ("No such file or directory (os error 2)"); its number goes to `os_error` when one is given.
Result<int> open_regular_file(const std::filesystem::path& path, int* os_error = nullptr);

// The whole content of a regular file, as open_regular_file opens it. Past `max_bytes` it fails with
// "the file is larger than {max_bytes} bytes" (EFBIG), having read no more than that (nothing at all
// of a file whose size is already past it).
Result<std::string> read_file(const std::filesystem::path& path, int* os_error = nullptr,
                              size_t max_bytes = std::numeric_limits<size_t>::max());

// A new file at `path`, open for writing (`mode` less the umask): whatever stood at the name, a file,
// a link or a FIFO, is unlinked first, never opened, and the file is created exclusively, so a link
// planted there is never followed. Fails with the system's error alone (a folder at the name: "Is a
// directory").
Result<int> create_new_file(const std::filesystem::path& path, unsigned mode);

// Writes the bytes into a new file at `path`, made as create_new_file makes it, and puts them on the
// disk: for files no reader sees until they are complete, such as those of a folder renamed into
// place after (whose folders then go through flush_folder). Fails with the system's error alone, as
// read_file does.
Status write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0666);

// Puts what was written through the descriptor on the disk (its data and the size that finds it).
// Fails with the system's error alone.
Status flush_file(int fd);

// Puts a folder's entries on the disk: what makes a file created, linked or renamed into it last
// through a power cut. A folder that cannot be opened or flushed (some file systems refuse it) is
// left as it is.
void flush_folder(const std::filesystem::path& folder);

// Writes the bytes to `temporary` (a new file, as create_new_file makes it; with exclusive_temporary
// an existing one is left alone), puts them on the disk, renames it over `path` and flushes the
// folder. Fails with "writing {temporary}" over the system's error, or "{verb} {temporary} to {path}".
Status store_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                     std::string_view bytes, const StoreOptions& options = {});

// Writes the bytes to path's ".part" sibling (the extension replaced), creating the parent
// directories, then renames it over path. A failed write leaves no temporary file behind.
Status store_part(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane::core
