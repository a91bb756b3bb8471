#include "core/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace orvane::core {

namespace fs = std::filesystem;

namespace {

Error os_error(const std::error_code& ec) { return Error(os_error_text(ec.value())); }

// write_all, then the descriptor closed: the first failure of the two. `flush` puts the bytes on
// the disk first, for a file that is renamed into place after.
Status write_and_close(int fd, std::string_view bytes, bool flush = false) {
    Status written = write_all(fd, bytes);
    if (written && flush) written = flush_file(fd);
    if (::close(fd) != 0 && written) return fail(os_error_text(errno));
    return written;
}

// A rename is lasting once its folder is on the disk too.
void flush_folder_of(const fs::path& file) {
    const fs::path folder = file.parent_path();
    flush_folder(folder.empty() ? fs::path(".") : folder);
}

}  // namespace

Status flush_file(int fd) {
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR) return fail(os_error_text(errno));
    }
    return {};
}

void flush_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

Status write_all(int fd, std::string_view bytes, off_t* offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const char* from = bytes.data() + done;
        const size_t left = bytes.size() - done;
        ssize_t n = offset ? ::pwrite(fd, from, left, *offset) : ::write(fd, from, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) return fail("failed to write whole buffer");
        done += static_cast<size_t>(n);
        if (offset) *offset += n;
    }
    return {};
}

Result<int> open_regular_file(const fs::path& path, int* os_error) {
    if (os_error) *os_error = 0;
    auto failed = [&](int err, std::string text) -> Result<int> {
        if (os_error) *os_error = err;
        return fail(std::move(text));
    };
    // O_NONBLOCK: a FIFO planted at the name opens at once instead of holding the caller until a
    // writer comes, and is then refused with any other file that is not a regular one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return failed(errno, os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return failed(err, os_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // A folder says what reading one says.
        if (S_ISDIR(st.st_mode)) return failed(EISDIR, os_error_text(EISDIR));
        return failed(EINVAL, std::string(kNotRegularFile));
    }
    return fd;
}

Result<std::string> read_file(const fs::path& path, int* os_error, size_t max_bytes) {
    ORVANE_TRY(int fd, open_regular_file(path, os_error));
    auto too_large = [&] {
        ::close(fd);
        if (os_error) *os_error = EFBIG;
        return fail(fmt::format("the file is larger than {} bytes", max_bytes));
    };
    std::string out;
    // A file larger than the cap by its size is refused before a byte of it is read (a disk image
    // named by mistake costs nothing); one that grows meanwhile still stops at the cap below.
    if (struct stat st {}; ::fstat(fd, &st) == 0 && st.st_size > 0) {
        if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
        out.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            if (os_error) *os_error = err;
            return fail(os_error_text(err));
        }
        if (n == 0) break;
        if (static_cast<size_t>(n) > max_bytes - out.size()) return too_large();
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<int> create_new_file(const fs::path& path, unsigned mode) {
    // Whatever stands at the name (a temporary an earlier stop left, a link or a FIFO put there) is
    // unlinked, never opened; O_EXCL then makes the file new and refuses a link that appears in
    // between, so no byte goes through the name to somewhere else. A process that keeps planting at
    // the name can make the write fail, never move it.
    for (int attempt = 0;; ++attempt) {
        (void)::unlink(path.c_str());  // a folder stays, and is named below
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int err = errno;
        std::error_code ec;
        if (err == EEXIST && fs::is_directory(fs::symlink_status(path, ec))) return fail(os_error_text(EISDIR));
        if (err != EEXIST || attempt == 3) return fail(os_error_text(err));
    }
}

Status write_file(const fs::path& path, std::string_view bytes, unsigned mode) {
    ORVANE_TRY(int fd, create_new_file(path, mode));
    return write_and_close(fd, bytes, true);
}

Status store_through(const fs::path& path, const fs::path& temporary, std::string_view bytes,
                     const StoreOptions& options) {
    if (options.create_parents) {
        fs::path parent = path.parent_path();
        if (!parent.empty()) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec) return fail(os_error(ec).context(fmt::format("creating {}", parent.string())));
        }
    }
    // An exclusive temporary that exists already may be the user's own file: it is left alone.
    Result<int> created = options.exclusive_temporary
                              ? [&]() -> Result<int> {
                                    int fd = ::open(temporary.c_str(),
                                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
                                    if (fd < 0) return fail(os_error_text(errno));
                                    return fd;
                                }()
                              : create_new_file(temporary, options.mode);
    if (!created) {
        if (!options.direct_without_temporary)
            return fail(std::move(created.error()).context(fmt::format("writing {}", temporary.string())));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, options.mode);
        if (fd < 0) return fail(Error(os_error_text(errno)).context(fmt::format("writing {}", path.string())));
        if (auto w = write_and_close(fd, bytes); !w)
            return fail(std::move(w.error()).context(fmt::format("writing {}", path.string())));
        return {};
    }
    if (auto w = write_and_close(*created, bytes, true); !w) {
        if (!options.keep_temporary_on_failure) ::unlink(temporary.c_str());
        return fail(std::move(w.error()).context(fmt::format("writing {}", temporary.string())));
    }
    std::error_code ec;
    fs::rename(temporary, path, ec);
    if (ec) {
        if (!options.keep_temporary_on_failure) ::unlink(temporary.c_str());
        return fail(os_error(ec).context(
            fmt::format("{} {} to {}", options.rename_verb, temporary.string(), path.string())));
    }
    flush_folder_of(path);
    return {};
}

Status store_part(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename() || path == path.root_path()) return fail("path has no parent");
    fs::path tmp = path;
    tmp.replace_extension("part");
    return store_through(path, tmp, bytes);
}

}  // namespace orvane::core
