#include "fetch/on_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "fetch/archive.h"

namespace orvane::fetch {

std::optional<uint64_t> size_on_disk(const std::filesystem::path& data_dir, std::string_view stored) {
    auto file = stored_file(data_dir, stored);
    if (!file) return std::nullopt;
    struct stat st {};
    if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

namespace {

// A folder of the archive as one walk finds it, links below it not followed: its regular files by
// the stored path that names them ("archive/gfs/…/UGRD_10m.grb2") with their sizes, and the names
// of what else stands there but folders (links, FIFOs), below which only the stored-path check may
// say what a row names.
struct ArchiveWalk {
    std::unordered_map<std::string, uint64_t> files;
    std::unordered_set<std::string> others;

    // `folder` as a stored path names it ("archive", "archive/gfs/0p25/20250301/06"). The links on
    // the way to it are followed: the archive's own folder may be one (to another disk), as
    // stored_file allows.
    ArchiveWalk(const std::filesystem::path& data_dir, const std::string& folder) {
        const int root = ::open((data_dir / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) return;
        std::string prefix = folder + "/";
        walk(root, prefix, 0);
    }

    // Each folder is read through its descriptor and each file looked at by its name in it, so that
    // the disk is not asked to walk the whole path again for every file.
    void walk(int dir, std::string& prefix, int depth) {
        DIR* d = ::fdopendir(dir);
        if (!d) {
            ::close(dir);
            return;
        }
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            unsigned char type = e->d_type;
            const bool looked = (type == DT_UNKNOWN || type == DT_REG) &&
                                ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (type == DT_UNKNOWN) type = !looked ? DT_UNKNOWN : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            const size_t was = prefix.size();
            prefix += name;
            if (type == DT_DIR && depth < kDepth) {
                const int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) {
                    prefix += '/';
                    walk(sub, prefix, depth + 1);
                }
            } else if (type == DT_REG && looked) {
                files.emplace(prefix, static_cast<uint64_t>(st.st_size));
            } else if (type != DT_DIR || depth >= kDepth) {
                others.insert(prefix);
            }
            prefix.resize(was);
        }
        ::closedir(d);
    }

    // Deeper than any folder of the archive's layout: what lies below is left to the stored-path check.
    static constexpr int kDepth = 16;

    // The size of the file a row names, as size_on_disk gives it; a file the walk found answers
    // without asking the disk again, and a path that meets nothing but folders on its way, none.
    std::optional<uint64_t> size(const std::filesystem::path& data_dir, const std::string& stored) const {
        if (auto at = files.find(stored); at != files.end()) return at->second;
        if (others.empty()) return std::nullopt;
        for (size_t at = stored.find('/'); at != std::string::npos; at = stored.find('/', at + 1))
            if (others.contains(stored.substr(0, at))) return size_on_disk(data_dir, stored);
        if (others.contains(stored)) return size_on_disk(data_dir, stored);
        return std::nullopt;
    }
};

}  // namespace

std::vector<CatalogueSummary> summary_on_disk(const std::filesystem::path& data_dir,
                                              std::span<const CatalogueFile> files) {
    const ArchiveWalk archive(data_dir, "archive");
    std::vector<CatalogueSummary> out;
    // The model and cycle of the last file found there, so that each cycle counts once.
    const CatalogueFile* last = nullptr;
    for (const CatalogueFile& f : files) {
        std::optional<uint64_t> size = archive.size(data_dir, f.path);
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
    // The run's folder as the archive lays it out: a row whose file is found there is not gone, and
    // the others are asked of the disk one by one, through the stored-path check.
    const ArchiveWalk run(data_dir, fmt::format("archive/{}/{}/{}/{}", model, product, core::format_utc(cycle, "%Y%m%d"),
                                                core::format_utc(cycle, "%H")));
    std::vector<CatalogueFile> gone;
    for (CatalogueFile& row : rows) {
        if (run.files.contains(row.path)) continue;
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
