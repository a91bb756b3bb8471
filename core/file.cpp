#include "core/file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace orvane::core {

namespace fs = std::filesystem;

namespace {

Error os_error(const std::error_code& ec) { return Error(os_error_text(ec.value())); }

// write_all, then the descriptor closed: the first failure of the two.
Status write_and_close(int fd, std::string_view bytes) {
    Status written = write_all(fd, bytes);
    if (::close(fd) != 0 && written) return fail(os_error_text(errno));
    return written;
}

}  // namespace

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

Result<std::string> read_file(const fs::path& path, int* os_error) {
    auto failed = [&](int err) {
        if (os_error) *os_error = err;
        return fail(os_error_text(err));
    };
    if (os_error) *os_error = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return failed(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Status write_file(const fs::path& path, std::string_view bytes, unsigned mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return fail(os_error_text(errno));
    return write_and_close(fd, bytes);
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
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = ::open(temporary.c_str(), flags | (options.exclusive_temporary ? O_EXCL : 0), options.mode);
    if (fd < 0) {
        int err = errno;
        if (!options.direct_without_temporary)
            return fail(Error(os_error_text(err)).context(fmt::format("writing {}", temporary.string())));
        fd = ::open(path.c_str(), flags, options.mode);
        if (fd < 0) return fail(Error(os_error_text(errno)).context(fmt::format("writing {}", path.string())));
        if (auto w = write_and_close(fd, bytes); !w)
            return fail(std::move(w.error()).context(fmt::format("writing {}", path.string())));
        return {};
    }
    if (auto w = write_and_close(fd, bytes); !w) {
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
    return {};
}

Status store_part(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename() || path == path.root_path()) return fail("path has no parent");
    fs::path tmp = path;
    tmp.replace_extension("part");
    return store_through(path, tmp, bytes);
}

}  // namespace orvane::core
