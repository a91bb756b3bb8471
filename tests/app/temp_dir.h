#pragma once
// A temporary folder, removed with everything in it.

#include <cstdlib>
#include <filesystem>

namespace orvane::app::testing {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/orvane-app-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvane::app::testing
