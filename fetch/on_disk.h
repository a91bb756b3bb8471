#pragma once
// What of the catalogue is on disk. A row says that a message was stored; whether its file is still
// there is asked of the disk, since the player, a clean-up tool or another program may remove the
// archive under a running program. What is reported as on disk is what is there, and a row whose
// file is gone can be taken out, so that its message is fetched again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"

namespace orvane::fetch {

// The size of the file a row's stored path names, when one is there: a regular file (links
// followed) that stored_file accepts as a file of the archive. None for anything else.
std::optional<uint64_t> size_on_disk(const std::filesystem::path& data_dir, std::string_view stored);

// What the catalogue's files hold on disk now, one summary per model that has any (in the order of
// `files`, by model): the cycles of which at least one file is there, the bytes of those files as
// they are, and the oldest and newest of those cycles. `files` come by model and cycle, as
// Catalogue::files gives them.
std::vector<CatalogueSummary> summary_on_disk(const std::filesystem::path& data_dir,
                                              std::span<const CatalogueFile> files);

// The rows of one cycle of a model's product whose file is gone: nothing stands at the path the row
// names (nor, it may be, at a folder on the way). A row whose path names no file of the archive is
// not among them: its readers refuse it (stored_file), which takes it out; nor is one that does not
// read (Catalogue::files). Reads the catalogue and the disk only; fails with the catalogue's error.
core::Result<std::vector<CatalogueFile>> gone_messages(const std::filesystem::path& data_dir, Catalogue& catalogue,
                                                      std::string_view model, std::string_view product,
                                                      core::Instant cycle);

}  // namespace orvane::fetch
