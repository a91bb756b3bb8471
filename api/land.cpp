/*
 * Loads the land index at start and, on a background thread, fetches it when it is missing.
 * fetch_land_file repeats land_pass until one succeeds: a pass takes the file under the data
 * directory or downloads it, then loads it and hands it to Sources. A download goes to a .part
 * file and gets its final name only after its checks, so a later pass that finds the name loads it
 * without asking the host. A file that does not load is moved aside to .bad, which is what makes
 * the next pass download again.
 */
#include "api/land.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "api/sources.h"
#include "core/file.h"
#include "core/log.h"
#include "core/sha256.h"
#include "core/text.h"
#include "fetch/http.h"

namespace orvane::api {

namespace fs = std::filesystem;
using core::Error;

namespace {

Error os_error(int err, std::string context) { return Error(core::os_error_text(err)).context(std::move(context)); }

fs::path aside_path(const fs::path& path) {
    fs::path aside = path;
    aside += ".bad";
    return aside;
}

// Moves a file that does not load out of the way (over an older one set aside), so that it can be
// fetched or put there again; false, logged, when it cannot be moved.
bool move_aside(const fs::path& path, const Error& why) {
    const fs::path aside = aside_path(path);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (!ec) return true;
    LOG_WARN(kFilesTarget, fmt::format("the land index in {} does not load ({}) and cannot be moved to {}: {}",
                                       path.string(), why.to_string(), aside.string(), core::os_error_text(ec.value())));
    return false;
}

bool is_hex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The host's published digest, empty when the checksum file is not there (404).
core::Result<std::string> expected_digest(const fetch::HttpClient& client, const std::string& url,
                                                         const core::CancelToken& cancel) {
    const std::string shown = fetch::without_credentials(url);  // the texts never carry the host's password
    auto answer = client.get(url, cancel);
    if (!answer) {
        if (answer.error().stage == fetch::HttpFailure::Stage::Body)
            return core::fail(std::move(answer.error().error).context(fmt::format("reading {}", shown)));
        return core::fail(std::move(answer.error().error).context(fmt::format("asking {}", shown)));
    }
    if (answer->status == 404) return std::string();
    // Any status outside 2xx but 404 fails the pass, so a host in trouble is not taken for one
    // that publishes no checksum.
    if (answer->status < 200 || answer->status > 299) return core::fail(fetch::answered_error(shown, answer->status));
    std::string_view body = answer->body;
    size_t start = 0;
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start]))) ++start;
    size_t end = start;
    while (end < body.size() && !std::isspace(static_cast<unsigned char>(body[end]))) ++end;
    // Only the first word counts, so a line of digest, spaces and file name works too. It is
    // lowered because download() compares it with its own digest as plain text. An empty body
    // gives an empty word, which fails the length check and is thus not mistaken for the 404 case.
    std::string word = core::ascii_lower(body.substr(start, end - start));
    if (!is_hex64(word)) return core::failf("{} holds no SHA-256", shown);
    return word;
}

// Owns the part file's stream. The destructor closes it on early returns but drops the result, so
// a path that keeps the file must call finish() and look at its answer.
struct PartFile {
    FILE* file = nullptr;
    ~PartFile() {
        if (file) std::fclose(file);
    }
    // Closes it; false with errno set when the last writes did not reach the file.
    bool close() {
        // The member is cleared before fclose, since a stream may not be closed twice, even after
        // a failed close. A second close(), or the destructor after it, then finds null and does
        // nothing.
        FILE* f = std::exchange(file, nullptr);
        return !f || std::fclose(f) == 0;
    }
    // Closes it with its bytes on the disk, as they must be before the rename names them.
    bool finish() {
        if (file && (std::fflush(file) != 0 || !core::flush_file(::fileno(file)))) {
            // close() can overwrite errno, and the caller builds its message from it, so the first
            // failure's value is put back.
            const int err = errno;
            close();
            errno = err;
            return false;
        }
        return close();
    }
};

// The body streamed to the part file with a running digest and byte count, checked, then renamed
// over the destination; checked against `expected` unless it is empty. Returns the byte count.
core::Result<uint64_t> download(const fetch::HttpClient& client, const std::string& url, const fs::path& dest,
                                const std::string& expected, LandStatusSink& status,
                                core::Instant started, const core::CancelToken& cancel) {
    const std::string shown = fetch::without_credentials(url);  // the texts never carry the host's password
    fs::path part = dest;
    part += ".part";
    PartFile out;
    core::Sha256 digest;
    uint64_t bytes = 0;
    std::optional<uint64_t> announced;
    // The callbacks can only answer false to stop the transfer; the reason is left here and is
    // looked at before the client's own answer.
    std::optional<Error> failure;  // one of ours, met inside the transfer
    // Set once this call has its own open part file; discard() removes the name only then, so it
    // leaves alone something this call could not replace.
    bool part_made = false;
    // The file's own header tells its length: a body that is no index, runs past that length, or
    // announces (by its header or the answer's) more than any index holds, is stopped there rather
    // than taken whole.
    std::string header;
    std::optional<uint64_t> header_length;

    fetch::HttpClient::BodyStream stream{
        [&](long code, std::optional<uint64_t> length) {
            announced = length;
            // No failure is set for a bad status: the checks after the transfer word that error.
            // Nothing has been created on the disk yet.
            if (code < 200 || code > 299) return false;
            // Without an announced length this check is skipped, and the limit rests on the length
            // in the file's own header.
            if (length && *length > route::kLandMaxBytes) {
                failure = Error(fmt::format("{}: {} bytes announced, more than a land index may hold ({} at most)",
                                            shown, *length, route::kLandMaxBytes));
                return false;
            }
            std::error_code ec;
            fs::create_directories(dest.parent_path(), ec);
            if (ec) {
                failure = os_error(ec.value(), fmt::format("creating {}", dest.parent_path().string()));
                return false;
            }
            // A new file: a part left by a stop, or a link or FIFO put at its name, is never opened.
            auto created = core::create_new_file(part, 0644);
            if (!created) {
                failure = std::move(created.error()).context(fmt::format("creating {}", part.string()));
                return false;
            }
            out.file = ::fdopen(*created, "wb");
            if (!out.file) {
                ::close(*created);
                failure = os_error(errno, fmt::format("creating {}", part.string()));
                return false;
            }
            part_made = true;
            return true;
        },
        [&](std::string_view piece) {
            // A piece may end anywhere, even inside the header, so the header's bytes gather over
            // as many pieces as it takes. Once full it no longer grows, and its length is read
            // just once. Pieces that come before it is full are already hashed and written below.
            if (header.size() < route::kLandHeaderBytes) {
                header.append(piece.substr(0, route::kLandHeaderBytes - header.size()));
                if (header.size() == route::kLandHeaderBytes) {
                    header_length = route::LandIndex::announced_length(header);
                    if (!header_length) {
                        failure = Error(fmt::format("{} is not a land index of this version (zel-route land build)", shown));
                        return false;
                    }
                    if (*header_length > route::kLandMaxBytes) {
                        failure = Error(fmt::format("{}: its header announces {} bytes, more than a land index may "
                                                    "hold ({} at most)",
                                                    shown, *header_length, route::kLandMaxBytes));
                        return false;
                    }
                }
            }
            // Tested before the write, so the part file never grows past the header's length once
            // that is known: with 1000 announced and 900 written, a piece of 100 passes and one of
            // 101 is refused. A body that ends too early is not noticed here.
            if (header_length && bytes + piece.size() > *header_length) {
                failure = Error(fmt::format("{}: more than the {} bytes its header announces", shown, *header_length));
                return false;
            }
            // Hashing the pieces as they arrive covers the whole body, header included, without
            // reading the file again afterwards.
            digest.update(piece);
            if (std::fwrite(piece.data(), 1, piece.size(), out.file) != piece.size()) {
                failure = os_error(errno, fmt::format("writing {}", part.string()));
                return false;
            }
            bytes += piece.size();
            status.land_progress(bytes, announced, started);
            return true;
        }};
    auto answer = client.get_streamed(url, cancel, stream);

    // From the first byte written on, a failure takes the part file with it.
    auto discard = [&](Error e) -> core::Result<uint64_t> {
        // The result of this close does not matter: the file is being given up and e already holds
        // the reason.
        out.close();
        if (part_made) {
            std::error_code ignored;
            fs::remove(part, ignored);
        }
        return core::fail(std::move(e));
    };
    // This goes first because a callback that stops the transfer may also make the client report
    // an error, which would hide the real reason.
    if (failure) return discard(std::move(*failure));
    if (!answer) {
        auto& f = answer.error();
        using Stage = fetch::HttpFailure::Stage;
        if (f.stage == Stage::Request) return discard(std::move(f.error).context(fmt::format("asking {}", shown)));
        // A broken transfer of known length is told by its counts, such as "400000 bytes of
        // 1000000", in place of the client's error.
        if (f.stage == Stage::Body && announced && bytes < *announced)
            return discard(Error(fmt::format("{}: {} bytes of {}", shown, bytes, *announced)));
        if (f.stage == Stage::Body) return discard(std::move(f.error).context(fmt::format("reading {}", shown)));
        return discard(std::move(f.error));
    }
    if (answer->status < 200 || answer->status > 299) return discard(fetch::answered_error(shown, answer->status));
    // finish() comes before the checks below and leaves no open stream, so the close() in a later
    // discard() does nothing.
    if (!out.finish()) return discard(os_error(errno, fmt::format("writing {}", part.string())));
    if (announced && bytes != *announced) return discard(Error(fmt::format("{}: {} bytes of {}", shown, bytes, *announced)));
    // With no published digest this comparison is skipped, and the content is judged only by its
    // lengths and by the load that follows in land_pass.
    if (!expected.empty()) {
        std::string got = digest.hex_digest();
        if (got != expected)
            return discard(Error(fmt::format("{}: its SHA-256 is {}, the storage says {}", shown, got, expected)));
    }
    std::error_code ec;
    // The part file lies in the same folder as the destination, so this is a plain rename and no
    // copy: a reader finds the old state or the complete file under the final name, never a
    // half-written one.
    fs::rename(part, dest, ec);
    if (ec) return core::fail(os_error(ec.value(), fmt::format("renaming {} to {}", part.string(), dest.string())));
    // finish() flushed the file's bytes; the folder is flushed as well because the new name is an
    // entry of the folder, not of the file.
    core::flush_folder(dest.parent_path());
    return bytes;
}

// One pass: the file found or downloaded, then loaded and put in place.
core::Status land_pass(const std::string& files_url, Sources& sources, LandStatusSink& status,
                       const LandFetchOptions& options, const core::CancelToken& cancel) {
    fs::path dest = land_path(sources.data_dir(), "f");
    core::Instant started = core::Instant::now();
    std::error_code ec;
    // An error while looking counts as missing and leads to a download. A file put there by hand
    // between two passes is picked up here.
    if (fs::exists(dest, ec)) {
        LOG_INFO(kFilesTarget, fmt::format("the land index found in {}", dest.string()));
        status.land_load_started(started);
    } else {
        ORVANE_TRY(fetch::HttpClient client, fetch::http_client(options.request_timeout));
        status.land_download_started(started);
        std::string sum_url = fetch::join_url(files_url, "land/land-f.bin.sha256");
        std::string file_url = fetch::join_url(files_url, "land/land-f.bin");
        // The digest is asked for before the large file, so a host that cannot answer for it fails
        // the pass without a long transfer.
        ORVANE_TRY(std::string expected, expected_digest(client, sum_url, cancel));
        ORVANE_TRY(uint64_t bytes, download(client, file_url, dest, expected, status, started, cancel));
        // Whole millions of bytes, rounded down: 1,999,999 bytes are logged as 1.
        LOG_INFO(kFilesTarget, fmt::format("the land index downloaded to {}", dest.string()),
                 {"mb", bytes / 1'000'000}, {"checked", !expected.empty()});
        status.land_loading();
    }
    auto land = load_land_index(sources.data_dir(), "f");
    if (!land) {
        // If the move fails, move_aside has logged it and the next pass finds the same file again,
        // so no new download happens until it is gone.
        if (move_aside(dest, land.error()))
            LOG_WARN(kFilesTarget, fmt::format("the land index in {} does not load ({}): moved to {}, to be fetched again",
                                               dest.string(), land.error().to_string(), aside_path(dest).string()));
        return core::fail(std::move(land).error());
    }
    // A missing "f" is a success without land for load_land_index. It must be turned into a
    // failure here, or an empty land would go into the slot and the pass would count as done.
    if (!*land) return core::failf("no land index at {}", dest.string());  // removed meanwhile
    sources.replace_land(std::move(*land));
    status.land_finished();
    return {};
}

}  // namespace

fs::path land_path(const fs::path& data_dir, std::string_view resolution) {
    // Such a path is taken as it stands: a relative one starts from the working directory, not
    // from the data directory.
    if (resolution.ends_with(".bin")) return fs::path(resolution);
    return data_dir / "land" / fmt::format("land-{}.bin", resolution);
}

core::Result<route::SharedLand> load_land_index(const fs::path& data_dir, std::string_view resolution) {
    if (resolution == "none") return route::SharedLand();
    fs::path path = land_path(data_dir, resolution);
    std::error_code ec;
    // Only "f" may be absent. For other resolutions the load below runs into the missing file and
    // its error goes to the caller.
    if (resolution == "f" && !fs::exists(path, ec)) {
        LOG_WARN(kApiTarget, fmt::format("no land index at {} (zel-route land build, or the storage's): routes ignore "
                                         "the land until it is in",
                                         path.string()));
        return route::SharedLand();
    }
    auto t0 = std::chrono::steady_clock::now();
    ORVANE_TRY(route::LandIndex index, route::LandIndex::load(path.string()));
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    LOG_INFO(kApiTarget, fmt::format("land {} from {} in {:.2f} s", index.source(), path.string(), secs));
    return std::make_shared<const route::LandIndex>(std::move(index));
}

core::Result<StartLand> load_start_land(const fs::path& data_dir, std::string_view resolution, bool refetchable,
                                        const LandRestore& restore) {
    auto land = load_land_index(data_dir, resolution);
    // A missing "f" also leaves here, with an empty land and no warning. `restore` is therefore
    // tried only after a file was set aside, not when there was none.
    if (land) return StartLand{std::move(*land), std::nullopt};
    if (resolution != "f") return core::fail(std::move(land).error());
    const fs::path path = land_path(data_dir, resolution);
    std::error_code ec;
    // symlink_status looks at the name itself and does not follow a link, as the rename does too.
    // When nothing stands there any more, or it cannot be moved, the load's error is returned.
    if (!fs::exists(fs::symlink_status(path, ec)) || !move_aside(path, land.error())) return core::fail(std::move(land).error());
    const std::string moved = fmt::format("the land index in {} does not load: moved to {}", path.string(),
                                          aside_path(path).string());

    std::optional<Error> restore_failed;
    if (restore) {
        auto placed = restore(path);
        if (placed && *placed) {
            ORVANE_TRY(route::SharedLand own, load_land_index(data_dir, resolution));
            Error warning = Error(land.error()).context(moved + ", the program's own index put in its place");
            LOG_WARN(kApiTarget, warning.to_string());
            return StartLand{std::move(own), std::move(warning)};
        }
        // A failed restore does not end the start; its error is kept for the warning. A restore
        // that answers false adds nothing to the text.
        if (!placed) restore_failed = std::move(placed).error();
    }
    std::string tail = refetchable ? ", to be fetched again" : "; routes ignore the land until an index is in place";
    if (restore_failed) tail += fmt::format(" (the program's own could not be put there: {})", restore_failed->to_string());
    Error warning = Error(land.error()).context(moved + tail);
    LOG_WARN(kApiTarget, warning.to_string());
    return StartLand{route::SharedLand(), std::move(warning)};
}

// The running task is stopped first, because assigning to a std::thread that is still joinable
// ends the process. The self check keeps a handle from cancelling its own task. Afterwards `other`
// holds no thread, so its destructor has nothing to wait for.
LandDownload& LandDownload::operator=(LandDownload&& other) noexcept {
    if (this != &other) {
        stop();
        cancel_ = std::move(other.cancel_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void LandDownload::wait() {
    if (thread_.joinable()) thread_.join();
}

void LandDownload::stop() {
    // An empty, moved-from, joined or detached handle has no joinable thread, so repeated calls
    // are harmless and the destructor can call this in any state.
    if (!thread_.joinable()) return;
    // The cancel must precede the join: the task loops until it succeeds, and a join alone could
    // wait through every retry.
    cancel_.cancel();
    thread_.join();
}

void LandDownload::detach() {
    // A detached thread is no longer joinable, so the destructor's stop() returns at once and
    // neither cancels the task nor waits for it.
    if (thread_.joinable()) thread_.detach();
}

void fetch_land_file(const std::string& files_url, Sources& sources, LandStatusSink& status,
                     const LandFetchOptions& options, const core::CancelToken& cancel) {
    while (!cancel.cancelled()) {
        auto pass = land_pass(files_url, sources, status, options, cancel);
        // The token is looked at again after the pass, so a pass that failed because of the stop
        // is neither logged nor reported as a failure.
        if (pass || cancel.cancelled()) return;
        LOG_WARN(kFilesTarget,
                 fmt::format("the land index from {}: {}; again in a minute", fetch::without_credentials(files_url),
                             pass.error().to_string()));
        status.land_failed(pass.error());
        // The wait goes through the token and not a plain sleep, so stop() need not sit out the
        // whole retry time; a true answer ends the task.
        if (cancel.sleep_for(options.retry)) return;
    }
}

LandDownload ensure_land_loaded(std::shared_ptr<Sources> sources, std::shared_ptr<LandStatusSink> status,
                                LandFetchOptions options) {
    if (!sources->files_url() || !sources->land_auto_fetch() || sources->land()) return {};
    // Claimed last, because the claim is given once per process: a call turned away by the
    // conditions above does not use it up.
    if (!sources->claim_land_download()) return {};
    core::CancelToken cancel;
    // The task owns shares of both objects and copies of the options and token, so it can outlive
    // the caller and a detached handle. The handle gets the token too, which is how its stop()
    // reaches the task.
    std::thread task([sources = std::move(sources), status = std::move(status), options, cancel] {
        fetch_land_file(*sources->files_url(), *sources, *status, options, cancel);
    });
    return LandDownload(std::move(cancel), std::move(task));
}

}  // namespace orvane::api
