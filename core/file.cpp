#include "core/file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace orvane::core {

namespace fs = std::filesystem;

namespace {
Error os_error(const std::error_code& ec) { return Error(os_error_text(ec.value())); }
}  // namespace

Status store_part(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename() || path == path.root_path()) return fail("path has no parent");
    fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return fail(os_error(ec).context(fmt::format("creating {}", parent.string())));
    }
    fs::path tmp = path;
    tmp.replace_extension("part");
    auto writing = [&](int err) {
        ::unlink(tmp.c_str());
        return fail(Error(os_error_text(err)).context(fmt::format("writing {}", tmp.string())));
    };
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(Error(os_error_text(errno)).context(fmt::format("writing {}", tmp.string())));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return writing(err);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return writing(errno);
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        ::unlink(tmp.c_str());
        return fail(os_error(ec).context(fmt::format("renaming {} to {}", tmp.string(), path.string())));
    }
    return {};
}

}  // namespace orvane::core
