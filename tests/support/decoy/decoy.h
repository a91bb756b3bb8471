#pragma once
// Files outside a data folder for a test to point the program at (through planted catalogue rows
// and links), watched with inotify from the moment they are made: every open, read, change or
// removal of one is seen, for root as for anyone (file modes and access times prove nothing there).

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir/temp_dir.h"

namespace orvane::support {

class Decoys {
public:
    Decoys() : dir_("orvane-decoys"), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
    }
    ~Decoys() {
        if (fd_ >= 0) ::close(fd_);
    }
    Decoys(const Decoys&) = delete;
    Decoys& operator=(const Decoys&) = delete;

    // The folder the decoys are in, for links into it.
    const std::filesystem::path& folder() const { return dir_.path(); }

    // A new decoy file, `relative` to the folder (its folders made), watched from now on.
    std::filesystem::path add(const std::filesystem::path& relative, const std::string& content) {
        const auto path = dir_.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        const int wd = ::inotify_add_watch(fd_, path.c_str(),
                                           IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        if (wd < 0) throw std::runtime_error("inotify_add_watch failed for " + path.string());
        watched_[wd] = Watched{path, content};
        return path;
    }

    // What was done to the decoys so far, in order ("opened /tmp/…/a", "removed /tmp/…/b"); empty
    // when nothing was.
    std::vector<std::string> touched() {
        drain();
        return seen_;
    }

    // Each decoy is still there with what it was made with. The watch ends first (reading them here
    // would count): touched() then says what was seen before.
    bool whole() {
        drain();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        for (const auto& [wd, w] : watched_) {
            std::ifstream in(w.path, std::ios::binary);
            if (!in || std::string(std::istreambuf_iterator<char>(in), {}) != w.content) return false;
        }
        return true;
    }

private:
    struct Watched {
        std::filesystem::path path;
        std::string content;
    };

    void drain() {
        if (fd_ < 0) return;
        alignas(inotify_event) char buf[sizeof(inotify_event) + NAME_MAX + 1];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return;  // EAGAIN: nothing more
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                auto w = watched_.find(e->wd);
                if (w == watched_.end()) continue;
                const std::string& p = w->second.path.string();
                if (e->mask & IN_OPEN) seen_.push_back("opened " + p);
                if (e->mask & IN_ACCESS) seen_.push_back("read " + p);
                if (e->mask & IN_MODIFY) seen_.push_back("written " + p);
                if (e->mask & IN_ATTRIB) seen_.push_back("changed or unlinked " + p);
                if (e->mask & IN_DELETE_SELF) seen_.push_back("removed " + p);
                if (e->mask & IN_MOVE_SELF) seen_.push_back("moved " + p);
            }
        }
    }

    TempDir dir_;
    int fd_ = -1;
    std::map<int, Watched> watched_;
    std::vector<std::string> seen_;
};

}  // namespace orvane::support
