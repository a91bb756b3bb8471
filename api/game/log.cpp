#include "api/game/log.h"

#include "core/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "core/json/writer.h"
#include "core/log.h"

namespace orvane::api::game {

namespace fs = std::filesystem;

namespace {

// Whether a non-empty file's last byte is something other than a line feed: a line cut short by an
// earlier failure (or a crash) that the next line must not be glued to.
bool ends_mid_line(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

}  // namespace

GameLog::GameLog(std::optional<fs::path> dir, UtcClock clock) : dir_(std::move(dir)), clock_(std::move(clock)) {}

GameLog::~GameLog() {
    if (!dir_) return;
    auto open = open_.lock();
    if (open->fd >= 0) ::close(open->fd);
}

void GameLog::warn(Open& open, const std::string& text) {
    if (open.warned) return;
    open.warned = true;
    LOG_WARN(kLogTarget, fmt::format("the game's answers are not being written down: {}", text));
}

void GameLog::write(std::string_view kind, std::string_view key, const LogPayload& payload) {
    if (!dir_) return;
    auto open = open_.lock();
    if (!key.empty())
        if (auto it = open->last.find(kind); it != open->last.end() && it->second == key) return;

    const core::Instant now = now_from(clock_);
    std::string today = core::format_utc(now, "%Y-%m-%d");
    bool mid_line = false;
    if (open->fd < 0 || open->date != today) {
        std::error_code ec;
        fs::create_directories(*dir_, ec);
        if (ec) return warn(*open, fmt::format("{}: {}", dir_->string(), core::os_error_text(ec.value())));
        fs::path path = *dir_ / fmt::format(fmt::runtime(kFilePattern), today);
        // Read and write: the last byte of a file found is read back. A link at the name is not
        // followed, and a FIFO (whose writes would wait for a reader) is refused.
        int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) return warn(*open, fmt::format("{}: {}", path.string(), core::os_error_text(errno)));
        if (struct stat st {}; ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return warn(*open, fmt::format("{}: {}", path.string(), core::kNotRegularFile));
        }
        (void)::fcntl(fd, F_SETFL, O_APPEND);
        LOG_INFO(kLogTarget, fmt::format("the game's answers go to {}", path.string()));
        if (open->fd >= 0) ::close(open->fd);
        open->fd = fd;
        open->date = std::move(today);
        open->warned = false;
        mid_line = ends_mid_line(fd);
    }

    // The payload's "kind" and "at" take the places of ours; a repeated name keeps its first place.
    std::string kind_json, at_json;
    core::json::append_string(kind_json, kind);
    core::json::append_string(at_json, core::format_rfc3339(now));
    std::vector<std::pair<std::string_view, std::string_view>> rest;
    rest.reserve(payload.size());
    for (const LogMember& m : payload) {
        if (m.name == "kind") kind_json = m.json;
        else if (m.name == "at") at_json = m.json;
        else {
            auto same = std::find_if(rest.begin(), rest.end(), [&](const auto& r) { return r.first == m.name; });
            if (same != rest.end()) same->second = m.json;
            else rest.emplace_back(m.name, m.json);
        }
    }
    std::string line = mid_line ? "\n" : "";
    core::json::Writer w(line);
    w.begin_object().key("kind").raw(kind_json).key("at").raw(at_json);
    for (const auto& [name, json] : rest) w.key(name).raw(json);
    w.end_object();
    line += '\n';

    struct stat st{};
    const off_t before = ::fstat(open->fd, &st) == 0 ? st.st_size : -1;
    if (auto written = core::write_all(open->fd, line); !written) {
        // Cut back what reached the file, so the next line starts on a line of its own; should that
        // fail too, the next open sees the torn end and starts with a line feed.
        if (before >= 0) (void)::ftruncate(open->fd, before);
        ::close(open->fd);
        open->fd = -1;
        return warn(*open, written.error().message());
    }
    open->last.insert_or_assign(std::string(kind), std::string(key));
}

}  // namespace orvane::api::game
