/*
 * Hands out a folder that is either temporary and deleted by its owner, or kept and reused once a
 * file named "complete" stands in it. make() decides which; the caller fills the folder and calls
 * mark_complete() last, since a later run takes that file as proof of whole inputs.
 */
#include "tests/support/work_folder/work_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace orvane::support {

namespace fs = std::filesystem;

core::Result<WorkFolder> WorkFolder::make(const std::optional<fs::path>& kept, std::string_view prefix) {
    std::error_code ec;
    if (!kept) {
        fs::path base = fs::temp_directory_path(ec);
        if (ec) return core::failf("finding the temporary folder: {}", ec.message());
        std::string pattern = (base / fmt::format("{}-XXXXXX", prefix)).string();
        if (!::mkdtemp(pattern.data())) return core::failf("making {}: {}", pattern, std::strerror(errno));
        return WorkFolder(pattern, true);
    }
    WorkFolder folder(*kept, false);
    if (folder.complete()) return folder;
    // is_empty gives false on an error, so a folder that can't be read is refused too.
    if (fs::exists(*kept, ec) && !fs::is_empty(*kept, ec))
        return core::failf("{} is neither empty nor a finished set of inputs", kept->string());
    fs::create_directories(*kept, ec);
    if (ec) return core::failf("making {}: {}", kept->string(), ec.message());
    return folder;
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : path_(std::move(other.path_)), temporary_(other.temporary_) {
    // The moved-from object must give up the folder, or its destructor would delete what the new
    // owner holds.
    other.path_.clear();
    other.temporary_ = false;
}

WorkFolder::~WorkFolder() {
    std::error_code ec;
    if (temporary_ && !path_.empty()) fs::remove_all(path_, ec);
}

bool WorkFolder::complete() const {
    std::error_code ec;
    return fs::exists(path_ / "complete", ec);
}

void WorkFolder::mark_complete() const { std::ofstream(path_ / "complete") << "ok\n"; }

}  // namespace orvane::support
