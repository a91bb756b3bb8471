#pragma once
// A folder for a benchmark's large generated inputs (archives, mirrors). By default it is a fresh
// folder in the temporary folder, removed with its owner, so that a run leaves nothing behind; a
// folder given by hand is kept and reused by later runs.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace orvane::support {

class WorkFolder {
public:
    // kept: a folder given by hand, used when it is new, empty or marked complete (nothing else of
    // the user's is ever written over); none: a fresh "<prefix>-XXXXXX" in the temporary folder.
    static core::Result<WorkFolder> make(const std::optional<std::filesystem::path>& kept, std::string_view prefix);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    ~WorkFolder();  // removes a temporary folder and all it holds

    const std::filesystem::path& path() const { return path_; }
    bool temporary() const { return temporary_; }
    // Whether the inputs were written whole by an earlier run (kept folders only).
    bool complete() const;
    void mark_complete() const;

private:
    WorkFolder(std::filesystem::path path, bool temporary) : path_(std::move(path)), temporary_(temporary) {}

    std::filesystem::path path_;
    bool temporary_ = false;
};

}  // namespace orvane::support
