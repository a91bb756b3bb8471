#include "fetch/on_disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "fetch/archive.h"

namespace orvane::fetch {

std::optional<uint64_t> size_on_disk(const std::filesystem::path& data_dir, std::string_view stored) {
    auto file = stored_file(data_dir, stored);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::vector<CatalogueSummary> summary_on_disk(const std::filesystem::path& data_dir,
                                              std::span<const CatalogueFile> files) {
    std::vector<CatalogueSummary> out;
    // The model and cycle of the last file found there, so that each cycle counts once.
    const CatalogueFile* last = nullptr;
    for (const CatalogueFile& f : files) {
        std::optional<uint64_t> size = size_on_disk(data_dir, f.path);
        if (!size) continue;
        if (!last || last->model != f.model) out.push_back(CatalogueSummary{f.model, 0, 0, f.cycle, f.cycle});
        CatalogueSummary& s = out.back();
        if (!last || last->model != f.model || last->cycle != f.cycle) s.cycles += 1;
        const auto room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - s.bytes);
        s.bytes += static_cast<int64_t>(std::min(*size, room));
        s.oldest = std::min(s.oldest, f.cycle);
        s.newest = std::max(s.newest, f.cycle);
        last = &f;
    }
    return out;
}

core::Result<std::vector<CatalogueFile>> gone_messages(const std::filesystem::path& data_dir, Catalogue& catalogue,
                                                      std::string_view model, std::string_view product,
                                                      core::Instant cycle) {
    ORVANE_TRY(std::vector<CatalogueFile> rows, catalogue.files_of_cycle(model, product, cycle));
    std::vector<CatalogueFile> gone;
    for (CatalogueFile& row : rows) {
        auto file = stored_file(data_dir, row.path);
        if (!file) continue;
        struct stat st {};
        // Only a file known to be absent: one that cannot be looked at now (a folder without
        // access) is no reason to forget it.
        if (::stat(file->c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) continue;
        gone.push_back(std::move(row));
    }
    return gone;
}

}  // namespace orvane::fetch
