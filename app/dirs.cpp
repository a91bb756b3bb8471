/*
 * Works out where the application's folders lie and limits who may write in them.
 * Environment::from_process takes a snapshot of the variables, and the path functions compute from
 * that snapshot alone, without touching the disk. The remaining functions act on the file system
 * or on the process's umask. They report system errors with the folder's path as context, except
 * writable_by_others, which answers none when the folder cannot be read.
 */
#include "app/dirs.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "app/descriptor.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// A relative value counts as unset: with XDG_CONFIG_HOME=conf the base becomes .config under the
// home directory.
std::optional<fs::path> absolute_of(const std::optional<std::string>& v) {
    if (!v || v->empty() || v->front() != '/') return std::nullopt;
    return fs::path(*v);
}

core::Result<fs::path> base_dir(const std::optional<std::string>& xdg, const Environment& env, const char* under_home) {
    if (auto p = absolute_of(xdg)) return *p;
    // The home directory is looked at only after the XDG value is ruled out, so a missing home is
    // no error while that value is absolute.
    if (!env.home || env.home->empty()) return core::fail("no home directory");
    return fs::path(*env.home) / under_home;
}

}  // namespace

Environment Environment::from_process() {
    Environment env;
    env.home = variable("HOME");
    if (!env.home || env.home->empty()) {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        // getpwuid_r returns 0 with found left null when the user has no entry, so both are
        // checked. pw_dir points into buf and is copied before buf goes out of scope.
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            env.home = std::string(found->pw_dir);
    }
    env.xdg_config_home = variable("XDG_CONFIG_HOME");
    env.xdg_data_home = variable("XDG_DATA_HOME");
    env.log_filter = variable(kLogFilterVariable);
    auto no_color = variable("NO_COLOR");
    env.no_color = no_color && !no_color->empty();
    return env;
}

core::Result<fs::path> config_dir(const Environment& env) {
    ORVANE_TRY(fs::path base, base_dir(env.xdg_config_home, env, ".config"));
    return base / std::string(kIdentifier);
}

core::Result<fs::path> app_data_dir(const Environment& env) {
    auto base = base_dir(env.xdg_data_home, env, ".local/share");
    if (!base) return core::fail(std::move(base).error().context("the data directory"));
    return *base / std::string(kIdentifier);
}

core::Result<fs::path> log_dir(const Environment& env) {
    ORVANE_TRY(fs::path data, app_data_dir(env));
    return data / "logs";
}

fs::path lab_dir(const fs::path& dir) { return dir / "lab"; }

mode_t keep_others_from_writing() {
    // umask can be read only by setting it, so it is 0 for a moment until the next line. That line
    // only adds bits: 002 becomes 022, and 077 stays 077.
    const mode_t found = ::umask(0);
    ::umask(found | S_IWGRP | S_IWOTH);
    return found;
}

core::Status create_private_dir(const fs::path& dir) {
    auto failed = [&](int err) {
        return core::fail(core::Error(core::os_error_text(err)).context(fmt::format("creating {}", dir.string())));
    };
    std::error_code ec;
    // "a/b/" is the folder b, whose parent is a.
    fs::path folder = dir.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    if (fs::path parent = folder.parent_path(); !parent.empty() && parent != folder) {
        // Missing parents get the ordinary mode the umask allows; only the last folder is made
        // private.
        fs::create_directories(parent, ec);
        if (ec) return failed(ec.value());
    }
    // The mode is given at creation, so the new folder is never open to others even briefly.
    // EEXIST passes here, and the check below tells a folder from anything else at that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    // Something other than a folder at the name fails as create_directories does.
    if (!fs::is_directory(dir, ec)) return failed(ec ? ec.value() : ENOTDIR);
    return {};
}

core::Result<bool> tighten_dir(const fs::path& dir) {
    auto failed = [&](int err) {
        return core::fail(
            core::Error(core::os_error_text(err)).context(fmt::format("setting the mode of {}", dir.string())));
    };
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return failed(errno);
    if ((st.st_mode & 077) == 0) return false;
    // st_mode also holds the file type, which 07777 masks off. The owner's and special bits stay:
    // 02775 becomes 02700.
    if (::chmod(dir.c_str(), st.st_mode & 07777 & ~mode_t{077}) != 0) return failed(errno);
    return true;
}

std::optional<mode_t> writable_by_others(const fs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Reading rights alone do not count: 0755 gives none, while 0775 is returned.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return std::nullopt;
    return st.st_mode & 07777;
}

namespace {

// Owns one file descriptor and closes it on every return path. A negative value stands for a
// failed open and is not closed; copying is barred because two owners would close the same number
// twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

core::Status own_folder_in(const fs::path& parent, const std::string& name) {
    const fs::path path = parent / name;
    auto failed = [&](std::string why) {
        return core::fail(core::Error(std::move(why)).context(fmt::format("keeping {} to this account", path.string())));
    };
    // Every step from the parent's descriptor and the bare name: what stands at the name is looked at
    // once, and a link put there between two steps is never followed to another folder.
    Descriptor up(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (up.get() < 0) return failed(core::os_error_text(errno));
    // A folder made here belongs to this account and starts at 0700 or narrower, so it needs none
    // of the checks below.
    if (::mkdirat(up.get(), name.c_str(), 0700) == 0) return {};
    if (errno != EEXIST) return failed(core::os_error_text(errno));
    struct stat st {};
    // Without AT_SYMLINK_NOFOLLOW this would describe the link's target, and the link branch below
    // could never be taken.
    if (::fstatat(up.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(core::os_error_text(errno));
    const uid_t self = ::geteuid();
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid == self) return {};
        return failed("a link of another account's stands there");
    }
    if (!S_ISDIR(st.st_mode)) return failed("it is not a folder");
    // The name may have changed since fstatat. O_NOFOLLOW makes a link put there meanwhile fail
    // the open, and O_DIRECTORY does the same for a file.
    Descriptor folder(::openat(up.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) return failed(core::os_error_text(errno));
    // Owner and mode are read again from the open folder, so the checks and the fchmod below
    // concern the same folder whatever the name points to by then.
    if (::fstat(folder.get(), &st) != 0) return failed(core::os_error_text(errno));
    if (st.st_uid != self) return failed("the folder is another account's");
    if ((st.st_mode & 077) == 0) return {};
    // As in tighten_dir, only the group's and others' bits go: 0755 becomes 0700.
    if (::fchmod(folder.get(), st.st_mode & 07777 & ~mode_t{077}) != 0) return failed(core::os_error_text(errno));
    return {};
}

}  // namespace orvane::app
