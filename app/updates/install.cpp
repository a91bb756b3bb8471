/*
 * Replaces the running AppImage with the update held by the Updates object and restarts into it.
 * start_install claims the install turn and hands install_update to the shell as a background
 * task; that copies the pending update and calls install, which works in a staging folder:
 * download, verify through a read-only mapping, unpack when gzip, then swap. The staging folder
 * goes when install returns, before the restart, and after a successful swap it takes the previous
 * program with it. Errors travel up with context added on the way, and install_update logs them
 * and puts them in the status.
 */
#include "app/updates/install.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "app/updates/manager.h"
#include "app/updates/signature.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "fetch/http.h"

namespace orvane::updates {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

core::Error os_failure(std::string what, int err) { return core::Error(core::os_error_text(err)).context(std::move(what)); }

// A private folder (mode 0700) beside the target, so that every rename stays on one file system; it
// goes with what it holds unless kept.
class Staging {
public:
    static core::Result<Staging> create(const fs::path& dir) {
        std::string pattern = (dir / ".orvane-update-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return core::fail(os_failure("failed to create temporary directory", errno));
        return Staging(fs::path(pattern));
    }
    // The source is left with an empty path, which the destructor takes as nothing to remove;
    // otherwise a moved-from object would delete the folder its successor still uses.
    Staging(Staging&& o) noexcept : path_(std::exchange(o.path_, {})), keep_(o.keep_) {}
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        std::error_code ec;
        if (!path_.empty() && !keep_) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    explicit Staging(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
    bool keep_ = false;
};

// Owns one descriptor, with -1 for none. Declaring the move constructor removes the copy, so two
// objects never close the same number.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

core::Result<Fd> create_file(const fs::path& path) {
    // O_EXCL fails when the name exists, even as a link, so nothing already there is written
    // through. The mode has no execute bit; swap_into sets the final one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return core::fail(os_failure(fmt::format("creating {}", path.string()), errno));
    return Fd(fd);
}

// Writes everything at the offset, or at the file position when none.
core::Status write_all(int fd, const char* data, size_t size, std::optional<off_t> offset, const fs::path& path) {
    if (auto w = core::write_all(fd, {data, size}, offset ? &*offset : nullptr); !w)
        return core::fail(std::move(w.error()).context(fmt::format("writing {}", path.string())));
    return {};
}

// The data is on disk before anything takes its name.
core::Status finish_file(Fd fd, const fs::path& path) {
    if (::fsync(fd.get()) != 0) return core::fail(os_failure(fmt::format("writing {}", path.string()), errno));
    // Released before the close, so that the destructor does not close the number again: after a
    // failed close Linux may already have given it to another thread.
    if (::close(fd.release()) != 0) return core::fail(os_failure(fmt::format("writing {}", path.string()), errno));
    return {};
}

// A file mapped read-only, for verifying it without a copy in memory.
class Mapped {
public:
    static core::Result<Mapped> open(const fs::path& path) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return core::fail(os_failure(fmt::format("reading {}", path.string()), errno));
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0) return core::fail(os_failure(fmt::format("reading {}", path.string()), errno));
        Mapped m;
        m.size_ = static_cast<size_t>(st.st_size);
        // mmap refuses a length of zero, so an empty file becomes an object without a mapping, and
        // its view is empty.
        if (m.size_ == 0) return m;
        // The mapping outlives the descriptor, which is closed when this function returns.
        void* p = ::mmap(nullptr, m.size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (p == MAP_FAILED) return core::fail(os_failure(fmt::format("reading {}", path.string()), errno));
        m.data_ = static_cast<const char*>(p);
        return m;
    }
    Mapped(Mapped&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(o.size_) {}
    ~Mapped() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    std::string_view view() const { return data_ ? std::string_view(data_, size_) : std::string_view(); }

private:
    Mapped() = default;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

Clock::time_point progress_now(const UpdaterConfig& c) { return c.progress_clock ? c.progress_clock() : Clock::now(); }

std::string too_large(uint64_t cap) { return fmt::format("the update file is larger than {} bytes", cap); }

// Streams the update file to `path`, reporting progress through the status.
core::Status download(Updates& updates, const PendingUpdate& update, const fs::path& path, Clock::time_point& last) {
    const UpdaterConfig& c = updates.config();
    // Any failure below leaves a partial file behind; it lies in the caller's staging folder and
    // goes with it.
    ORVANE_TRY(Fd fd, create_file(path));
    // No bound on the whole download, which may take long on a slow link; a stall ends it.
    ORVANE_TRY(fetch::HttpClient client,
               updater_client(c, "application/octet-stream", std::chrono::milliseconds(0), c.stall_timeout));

    // Starts outside 200 to 299, so that an answer whose head was never seen cannot pass for a
    // success.
    long status = 0;
    std::optional<uint64_t> total;
    uint64_t got = 0;
    std::optional<core::Error> failure;
    fetch::HttpClient::BodyStream stream{
        [&](long s, std::optional<uint64_t> length) {
            status = s;
            total = length;
            if (s < 200 || s >= 300) return false;
            // A declared length over the cap ends the transfer before any of the body. The count
            // below is still needed, since the length may be absent or too small: with a cap of
            // 1000 and no length, pieces of 600 and 500 bytes give 600, then 1100, and the second
            // is not written.
            if (length && *length > c.max_download) {
                failure = core::Error(too_large(c.max_download));
                return false;
            }
            return true;
        },
        [&](std::string_view piece) {
            got += piece.size();
            if (got > c.max_download) {
                failure = core::Error(too_large(c.max_download));
                return false;
            }
            // With an interval of 250 ms and pieces arriving at 100, 260, 400 and 520 ms, reports
            // go out at 260 and at 520, because each report restarts the interval.
            if (auto now = progress_now(c); now - last > c.progress_every) {
                last = now;
                updates.set_install_progress(got, total);
            }
            if (auto w = write_all(fd.get(), piece.data(), piece.size(), std::nullopt, path); !w) {
                failure = std::move(w).error();
                return false;
            }
            return true;
        },
    };
    auto answer = client.get_streamed(update.download_url, core::CancelToken(), stream);
    // Looked at before the client's answer: when a callback stopped the transfer, its reason is
    // the one to tell.
    if (failure) return core::fail(std::move(*failure));
    if (!answer) return core::fail(answer.error().error.to_string());
    if (status < 200 || status >= 300)
        return core::failf("`Download request failed with status: {}`", core::http_status_text(static_cast<int>(status)));
    return finish_file(std::move(fd), path);
}

// Downloads, verifies and swaps in the update; gives the installed program's path.
core::Result<fs::path> install(Updates& updates, const PendingUpdate& update, Clock::time_point& last) {
    const UpdaterConfig& c = updates.config();
    if (c.bundle != BundleType::AppImage)
        return core::failf("this build ({}) cannot install updates: only the AppImage replaces itself",
                           bundle_name(c.bundle));
    if (!c.appimage) return core::fail("the AppImage to replace is unknown: APPIMAGE is not set");
    std::error_code ec;
    // The folder is needed for staging, and a bare file name has no parent path: "x.AppImage"
    // started in /opt becomes /opt/x.AppImage, with the parent /opt.
    fs::path target = fs::absolute(*c.appimage, ec);
    if (ec) return core::fail(os_failure(fmt::format("reading {}", c.appimage->string()), ec.value()));

    ORVANE_TRY(Staging staging, Staging::create(target.parent_path()));
    fs::path downloaded = staging.path() / "download";
    ORVANE_TRY_STATUS(download(updates, update, downloaded, last));

    bool gzip = false;
    {
        ORVANE_TRY(PublicKey key, PublicKey::from_base64(c.public_key));
        ORVANE_TRY(Mapped file, Mapped::open(downloaded));
        ORVANE_TRY_STATUS(verify_update(file.view(), update.signature, key, update.version, c.require_signed_version));
        // Read from the mapping once the signature has passed. A file without the gzip mark is
        // taken to be the AppImage itself and is swapped in as downloaded.
        gzip = file.view().starts_with("\x1f\x8b");
    }
    fs::path replacement = downloaded;
    if (gzip) {
        replacement = staging.path() / "new.AppImage";
        // The cap is applied a second time because a small archive can unpack to a very large
        // file.
        ORVANE_TRY_STATUS(extract_appimage(downloaded, replacement, c.max_download));
    }
    fs::path backup = staging.path() / "previous.AppImage";
    // After a failure the backup exists only if moving it back failed too: a failed first move
    // never created it, and a successful move back took it away.
    if (auto s = swap_into(target, replacement, backup); !s) {
        // The old file could not be moved back: keep it where the message says.
        if (fs::exists(backup, ec)) staging.keep();
        return std::unexpected(std::move(s).error());
    }
    return target;
}

}  // namespace

core::Status swap_into(const fs::path& target, const fs::path& replacement, const fs::path& backup,
                       const RenameFn& rename) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) return core::fail(os_failure(fmt::format("reading {}", target.string()), errno));
    // Done before any rename, so that the program has its execute bits from the moment it takes
    // the name. The mask drops the file type: 0100755 becomes 0755.
    if (::chmod(replacement.c_str(), st.st_mode & 07777) != 0)
        return core::fail(os_failure(fmt::format("setting the mode of {}", replacement.string()), errno));
    if (rename(target.c_str(), backup.c_str()) != 0)
        return core::fail(os_failure(fmt::format("moving {} aside", target.string()), errno));
    if (rename(replacement.c_str(), target.c_str()) != 0) {
        // Built before the move back, whose own rename could overwrite errno. The caller gets this
        // first failure, with the backup's place added only when the move back fails.
        core::Error e = os_failure(fmt::format("moving the update to {}", target.string()), errno);
        if (rename(backup.c_str(), target.c_str()) != 0)
            return core::fail(std::move(e).context(
                fmt::format("the previous file could not be moved back and stays at {}", backup.string())));
        return core::fail(std::move(e));
    }
    // The directory entry itself on disk; a failure here changes nothing that was done.
    if (int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

core::Status extract_appimage(const fs::path& archive_path, const fs::path& out, uint64_t max_bytes) {
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    if (!a) return core::fail("out of memory");
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    auto archive_failure = [&](std::string_view what) {
        const char* text = archive_error_string(a.get());
        return core::fail(core::Error(text ? text : "unknown error").context(std::string(what)));
    };
    if (archive_read_open_filename(a.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
        return archive_failure("reading the update archive");
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        // Only a regular file counts, and the first match ends the walk. "dir/x.AppImage" matches;
        // "x.AppImage.sig" does not, as its extension is ".sig". The entry's name is only tested:
        // `out` alone decides where the bytes go.
        if (archive_entry_filetype(entry) != AE_IFREG || !name || fs::path(name).extension() != ".AppImage") continue;
        ORVANE_TRY(Fd fd, create_file(out));
        uint64_t written = 0;
        for (;;) {
            const void* buf = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int r = archive_read_data_block(a.get(), &buf, &size, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK) return archive_failure("reading the update archive");
            // The furthest end reached, not the sum of the blocks, because a sparse file has gaps:
            // 4096 bytes at offset 0 and 4096 at 12288 give 16384. Checked before the write, so
            // nothing lands beyond the cap.
            written = std::max<uint64_t>(written, static_cast<uint64_t>(offset) + size);
            if (written > max_bytes) return core::fail(too_large(max_bytes));
            ORVANE_TRY_STATUS(write_all(fd.get(), static_cast<const char*>(buf), size, static_cast<off_t>(offset), out));
        }
        // A file whose last stretch is a hole ends at its full length.
        if (::ftruncate(fd.get(), static_cast<off_t>(std::max<uint64_t>(written, archive_entry_size(entry)))) != 0)
            return core::fail(os_failure(fmt::format("writing {}", out.string()), errno));
        return finish_file(std::move(fd), out);
    }
    // Only the archive's regular end means that the entry is missing; any other code is a read
    // failure and is told as such.
    if (rc != ARCHIVE_EOF) return archive_failure("reading the update archive");
    return core::fail("binary for the current target not found in the archive");
}

bool start_install(const std::shared_ptr<Updates>& updates) {
    if (!updates->begin_install()) return false;
    // The turn is already held here, so a second call is refused even before the task runs. The
    // captured pointer keeps the object alive until the task ends.
    updates->shell().spawn([updates] { install_update(updates); });
    return true;
}

void install_update(const std::shared_ptr<Updates>& updates) {
    // Gives the turn back on every way out, including the return when nothing is pending; without
    // it no later installation could start.
    struct Turn {
        Updates& u;
        ~Turn() { u.end_install(); }
    } turn{*updates};

    // A copy, so that a check replacing the pending update meanwhile does not change what is being
    // installed.
    std::optional<PendingUpdate> update = updates->pending_copy();
    if (!update) return;
    LOG_INFO(kLogTarget, "installing the update", {"version", update->version});
    Clock::time_point last = progress_now(updates->config());
    updates->set_install_started();

    auto installed = install(*updates, *update, last);
    core::Error failure;
    if (installed) {
        LOG_INFO(kLogTarget, "the update is installed: restarting", {"version", update->version});
        // Replacing the process discards its memory, and with it any log lines not yet written
        // out.
        core::log::flush();
        // A restart that returns has failed, so both branches end in the report below, here with
        // the new file already in place.
        failure = updates->shell().restart(*installed);
    } else {
        failure = std::move(installed).error();
    }
    LOG_WARN(kLogTarget, fmt::format("installing the update: {}", failure.to_string()));
    updates->set_install_failed(failure);
}

core::Error exec_restart(const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into `all`, which must therefore be complete before this loop and stay
    // unchanged until execv, which also needs the closing null.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Whatever was opened without close-on-exec (by a library) is closed by the exec too, so that the
    // new process finds the API's port and its files free.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(program.c_str(), argv.data());
    // Reached only when execv failed. The descriptors are merely marked, not closed, so this
    // process can go on using them.
    return os_failure(fmt::format("restarting {}", program.string()), errno);
}

}  // namespace orvane::updates
