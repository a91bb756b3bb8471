#pragma once
// The land index of the API: read from the data directory at start, and, for the one resolution the
// file host offers ("f"), downloaded in the background when it is missing: checked against the host's
// published SHA-256, loaded and swapped into the land slot while the API keeps serving. Routes
// computed before that ignore the land.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/cancel.h"
#include "core/error.h"
#include "core/time.h"
#include "route/land.h"

namespace orvane::api {

class Sources;

inline constexpr std::string_view kFilesTarget = "zel_api::files";
// The fetch status entry of the land download.
inline constexpr std::string_view kLandEntry = "land";

// The land index file of a resolution: the resolution itself when it ends in ".bin", else
// data_dir/land/land-{resolution}.bin.
std::filesystem::path land_path(const std::filesystem::path& data_dir, std::string_view resolution);

// Reads the whole index on the calling thread. None for "none", and none with a warning when the
// file of "f" is missing (it can still come from the file host); any other missing or bad file fails.
core::Result<route::SharedLand> load_land_index(const std::filesystem::path& data_dir, std::string_view resolution);

// Puts the program's own land index at the path when nothing stands there: true when it did, false
// when there is none to put or a file appeared there meanwhile.
using LandRestore = std::function<core::Result<bool>(const std::filesystem::path& path)>;

// The land at start, and what to show in the fetch status when the file had to be set aside.
struct StartLand {
    route::SharedLand land;
    std::optional<core::Error> warning;
};

// load_land_index at start. The file of "f" is the program's own (put there from the program, or
// downloaded): one that does not load never stops the start. It is moved aside to land-f.bin.bad
// (replacing an older one) with a warning, and the program's own index put in its place and loaded
// when `restore` puts one; else the API starts without land, to be fetched again when the file host
// can send it (`refetchable`). A file named by its path, or of another resolution, is the user's:
// one that does not load fails the start as before.
core::Result<StartLand> load_start_land(const std::filesystem::path& data_dir, std::string_view resolution,
                                        bool refetchable, const LandRestore& restore = {});

// What the land download reports to the fetch status, entry "land".
class LandStatusSink {
public:
    virtual ~LandStatusSink() = default;
    virtual void land_load_started(core::Instant started) = 0;      // the file is there: loading it
    virtual void land_download_started(core::Instant started) = 0;  // asking the file host
    virtual void land_progress(uint64_t bytes, std::optional<uint64_t> total, core::Instant started) = 0;
    virtual void land_loading() = 0;  // downloaded; loading it
    virtual void land_finished() = 0;
    virtual void land_failed(const core::Error& error) = 0;
};

struct LandFetchOptions {
    std::chrono::milliseconds retry{std::chrono::seconds(60)};            // the wait after a failed pass
    std::chrono::milliseconds request_timeout{std::chrono::seconds(3600)};  // one whole download
};

// The background download, running on a thread of its own (its transfers and the index load block).
// Destroying or stopping the handle cancels the task and waits for it.
class LandDownload {
public:
    LandDownload() = default;
    LandDownload(core::CancelToken cancel, std::thread thread) : cancel_(std::move(cancel)), thread_(std::move(thread)) {}
    LandDownload(LandDownload&&) noexcept = default;
    LandDownload& operator=(LandDownload&& other) noexcept;
    ~LandDownload() { stop(); }

    bool started() const { return thread_.joinable(); }
    // Waits until the index is in place (or the task was stopped).
    void wait();
    void stop();
    // Lets the task run on for the rest of the process.
    void detach();

private:
    core::CancelToken cancel_;
    std::thread thread_;
};

// Starts the download when the file host's address is set, the resolution is "f" and no index is
// held; otherwise, or when it ran before in this process, returns a handle that started nothing.
LandDownload ensure_land_loaded(std::shared_ptr<Sources> sources, std::shared_ptr<LandStatusSink> status,
                                LandFetchOptions options = {});

// The task itself: passes until the index is in place, each failed pass logged, reported and
// followed by the retry wait. Returns when the index is in place or the token is cancelled.
void fetch_land_file(const std::string& files_url, Sources& sources, LandStatusSink& status,
                     const LandFetchOptions& options, const core::CancelToken& cancel);

}  // namespace orvane::api
