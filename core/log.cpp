/*
 * Decides which log events are wanted, turns each into one line of text and passes it to spdlog,
 * with optional recording in memory. One process-wide state holds the filter, the logger and the
 * list of captures behind a shared mutex: emitting takes it shared, while changing the setup or
 * adding and removing a capture takes it exclusively and then recomputes an atomic level ceiling.
 * That ceiling is read without the lock, so unwanted events are turned away cheaply. The filter is
 * asked again on emission, because an event may have been let through for a capture alone. Files
 * change with the UTC day as messages arrive, and old ones are pruned at each opening.
 */
#include "core/log.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core/text.h"

namespace orvane::core::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        case Level::Off: break;
    }
    return "OFF";
}

// When a name repeats, the first field wins.
std::optional<std::string> Event::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return f.value;
    return std::nullopt;
}

// A target: words of letters, digits and "_" joined by "::" (a module path).
static bool is_target(std::string_view t) {
    if (t.empty()) return false;
    size_t i = 0;
    while (i < t.size()) {
        // Each round takes one word, then needs the end of the text or a "::" with something after
        // it: "a::b" passes, while "a:b", "a::" and "::a" fail. A '-' counts as part of a word.
        size_t start = i;
        while (i < t.size() && (is_ascii_alnum(t[i]) || t[i] == '_' || t[i] == '-')) ++i;
        if (i == start) return false;
        if (i == t.size()) break;
        if (t.substr(i, 2) != "::") return false;
        i += 2;
        if (i == t.size()) return false;
    }
    return true;
}

static std::optional<Level> parse_level(std::string_view s) {
    std::string l = ascii_lower(trim_unicode(s));
    if (l == "off") return Level::Off;
    if (l == "error") return Level::Error;
    if (l == "warn") return Level::Warn;
    if (l == "info") return Level::Info;
    if (l == "debug") return Level::Debug;
    if (l == "trace") return Level::Trace;
    return std::nullopt;
}

// Only strict reading returns none, so the fallback filter is never used here.
Filter Filter::parse(std::string_view directives) { return read(directives, false).value_or(Filter()); }

std::optional<Filter> Filter::parse_strict(std::string_view directives) { return read(directives, true); }

std::optional<Filter> Filter::read(std::string_view directives, bool strict) {
    Filter f;
    size_t start = 0;
    // The bound is inclusive so that an empty last piece, as in "info,", still takes a valid
    // substr and is skipped. An empty text therefore leaves the default level at Info, in strict
    // mode too.
    while (start <= directives.size()) {
        size_t comma = directives.find(',', start);
        std::string_view d = directives.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        d = trim_unicode(d);
        if (!d.empty()) {
            size_t eq = d.find('=');
            if (eq == std::string_view::npos) {
                // Level words are tried before targets, so a component called "debug" needs the
                // "target=level" form. A later bare level replaces an earlier one.
                if (auto lv = parse_level(d)) {
                    f.default_level_ = *lv;
                } else if (strict && !is_target(d)) {
                    return std::nullopt;
                } else {
                    // A bare target enables everything it logs.
                    f.targets_.emplace_back(std::string(d), Level::Trace);
                }
            } else if (auto lv = parse_level(d.substr(eq + 1))) {
                auto target = trim_unicode(d.substr(0, eq));
                if (strict && !is_target(target)) return std::nullopt;
                f.targets_.emplace_back(std::string(target), *lv);
            } else if (strict) {
                return std::nullopt;
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Longest first lets enabled() stop at its first match. The stable sort keeps the written
    // order among equal lengths, so "a=warn,a=debug" leaves "a" at Warn.
    std::stable_sort(f.targets_.begin(), f.targets_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return f;
}

// The first matching prefix decides, even when it is stricter than the default: "info,zel=warn"
// refuses an Info event from "zel". The match is on plain text and does not stop at "::", so "zel"
// covers "zelda" as well.
bool Filter::enabled(Level level, std::string_view target) const {
    for (const auto& [prefix, lv] : targets_)
        if (target.starts_with(prefix)) return level <= lv;
    return level <= default_level_;
}

Level Filter::max_level() const {
    Level m = default_level_;
    for (const auto& t : targets_) m = std::max(m, t.second);
    return m;
}

// Shared by a Capture and the list in Logging. max_level is set before registration and only read
// afterwards, so the mutex has just the events to guard.
struct Capture::State {
    Level max_level;
    mutable std::mutex mutex;
    std::vector<Event> events;
};

namespace {

// The mutex guards the filter, the logger and the captures. max_level is stored under the
// exclusive lock but loaded without it, hence the atomic.
struct Logging {
    std::shared_mutex mutex;
    Filter filter = Filter::parse("info");
    std::shared_ptr<spdlog::logger> logger;
    std::vector<std::shared_ptr<Capture::State>> captures;
    // Fast rejection: nothing above this level passes the filter or any capture.
    std::atomic<uint8_t> max_level{static_cast<uint8_t>(Level::Info)};

    // Call with the exclusive lock held after each change to the filter or the captures. A ceiling
    // left too low would make enabled() drop wanted events; with the filter at Info and a capture
    // at Trace it becomes Trace.
    void update_max_level() {
        Level m = filter.max_level();
        for (const auto& c : captures) m = std::max(m, c->max_level);
        max_level.store(static_cast<uint8_t>(m));
    }
};

Logging& logging() {
    // Built once on first use, even with several threads, and never deleted, so destructors of
    // static objects can still log at exit.
    static Logging* l = [] {
        auto* state = new Logging;
        auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
        state->logger = std::make_shared<spdlog::logger>("orvane", sink);
        state->logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%v%$", spdlog::pattern_time_type::utc);
        // An spdlog logger starts at info; trace leaves the decision to our own filter.
        state->logger->set_level(spdlog::level::trace);
        return state;
    }();
    return *l;
}

// The day's log for appending: a link at its name is not followed (the lines would go to a file
// elsewhere), and a FIFO or anything else that is not a regular file is refused without waiting.
Result<std::FILE*> open_log_file(const std::filesystem::path& path) {
    // Opening a FIFO that has no reader fails at once under O_NONBLOCK; one that has a reader
    // opens and is refused by the check below. That check looks at the descriptor, not the path,
    // so it concerns the very file that gets written.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // Blocking again: a regular file's writes never wait, and the stream expects whole writes.
    (void)::fcntl(fd, F_SETFL, O_APPEND);
    // From here the stream owns the descriptor and fclose ends both. If fdopen fails, the
    // descriptor must still be closed by hand.
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
    }
    return f;
}

// One file a day, named by the UTC date ("<prefix>.YYYY-MM-DD.log"), appended to. When a day's file
// is opened, the oldest files of the same prefix and suffix go so that `keep` remain, that one
// included. Every line is flushed as it is written.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens nothing: init calls open_for itself so that a failure can be reported.
    DailyFileSink(std::filesystem::path directory, std::string prefix, size_t keep)
        : directory_(std::move(directory)), prefix_(std::move(prefix)), keep_(keep) {}
    ~DailyFileSink() override {
        if (file_) std::fclose(file_);
    }

    // Opens the file of the day of `now`; fails with "opening {}: <os error>".
    Status open_for(std::chrono::system_clock::time_point now) {
        // Takes no lock: it runs either before the sink is shared or from sink_it_, where
        // base_sink already holds its mutex.
        std::string day = utc_day(now);
        auto path = directory_ / fmt::format("{}.{}.log", prefix_, day);
        auto opened = open_log_file(path);
        if (!opened) return fail(std::move(opened.error()).context(fmt::format("opening {}", path.string())));
        std::FILE* f = *opened;
        // The old stream is closed only once the new one is open. After a failure file_ and day_
        // are unchanged, so the next message of the new day tries again.
        if (file_) std::fclose(file_);
        file_ = f;
        day_ = std::move(day);
        prune();
        return {};
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The message's own time picks the file, not the clock. A late message stamped before
        // midnight therefore switches back to the previous day's file, and the next one switches
        // forward again.
        std::string day = utc_day(msg.time);
        // A failed switch to the new day keeps writing to the old file.
        if (day != day_) (void)open_for(msg.time);
        if (!file_) return;
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    // Zero padding makes the alphabetical order of the names the order of the days, which prune()
    // relies on.
    static std::string utc_day(std::chrono::system_clock::time_point t) {
        std::time_t secs = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        gmtime_r(&secs, &tm);
        return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }

    void prune() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // The error_code forms do not throw: a folder that cannot be read just ends the loop.
        for (std::filesystem::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            // The dot after the prefix keeps longer prefixes apart: "orvane" does not take the
            // files of "orvane2".
            if (!name.starts_with(prefix_ + ".") || !name.ends_with(".log")) continue;
            // A separate code, so that one entry failing its type check is skipped without ending
            // the loop.
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        // With nine files and keep_ at 7, indexes 0 and 1 go. Adding keep_ to i, rather than
        // subtracting it from the size, avoids unsigned wrap when there are fewer files than that.
        for (size_t i = 0; i + keep_ < files.size(); ++i) std::filesystem::remove(files[i], ec);
    }

    std::filesystem::path directory_;
    std::string prefix_;
    size_t keep_;
    std::FILE* file_ = nullptr;
    std::string day_;
};

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

}  // namespace

// Everything that can fail comes before the lock, so a failed call leaves the previous logger and
// filter in use.
Status init(const Options& options) {
    std::vector<spdlog::sink_ptr> sinks;
    if (options.console) {
        auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(
            options.color ? spdlog::color_mode::always : spdlog::color_mode::never);
        sinks.push_back(console);
    }
    if (options.directory) {
        std::error_code ec;
        std::filesystem::create_directories(*options.directory, ec);
        if (ec) return failf("creating {}: {}", options.directory->string(), ec.message());
        auto file = std::make_shared<DailyFileSink>(*options.directory, options.file_prefix, options.keep_files);
        // Opened here because sink_it_ ignores a failed opening.
        ORVANE_TRY_STATUS(file->open_for(std::chrono::system_clock::now()));
        sinks.push_back(std::move(file));
    }
    auto logger = std::make_shared<spdlog::logger>("orvane", sinks.begin(), sinks.end());
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%v%$", spdlog::pattern_time_type::utc);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    auto& l = logging();
    std::unique_lock lock(l.mutex);
    // No emit can be inside the old logger while the lock is exclusive.
    l.logger = std::move(logger);
    l.filter = options.filter;
    l.update_max_level();
    return {};
}

void set_filter(Filter filter) {
    auto& l = logging();
    std::unique_lock lock(l.mutex);
    l.filter = std::move(filter);
    l.update_max_level();
}

void flush() {
    auto& l = logging();
    std::shared_lock lock(l.mutex);
    if (l.logger) l.logger->flush();
}

bool enabled(Level level, std::string_view target) {
    auto& l = logging();
    // A relaxed load is enough for an early refusal: a thread racing with set_filter may briefly
    // see the old ceiling, and events that pass are checked again under the lock.
    if (static_cast<uint8_t>(level) > l.max_level.load(std::memory_order_relaxed)) return false;
    std::shared_lock lock(l.mutex);
    if (l.filter.enabled(level, target)) return true;
    // A capture can want an event that the filter refuses.
    for (const auto& c : l.captures)
        if (level <= c->max_level) return true;
    return false;
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    auto& l = logging();
    std::shared_lock lock(l.mutex);
    for (const auto& c : l.captures) {
        if (level > c->max_level) continue;
        // Other threads may be emitting under the same shared lock, so each capture's list needs
        // its own mutex.
        std::lock_guard g(c->mutex);
        c->events.push_back(Event{level, std::string(target), std::string(message), std::vector<Field>(fields)});
    }
    if (!l.filter.enabled(level, target) || !l.logger) return;
    // Levels are right-aligned to five characters, giving " INFO zel_fetch: done status=200".
    std::string line = fmt::format("{:>5} {}: {}", level_name(level), target, message);
    for (const auto& f : fields) fmt::format_to(std::back_inserter(line), " {}={}", f.name, f.value);
    // The line goes in as an argument, so braces in a message are not read as format directives.
    l.logger->log(to_spdlog(level), "{}", line);
}

Capture::Capture(Level max_level) : state_(std::make_shared<State>()) {
    // Set before registration, because emitting threads can read it as soon as the lock is
    // released.
    state_->max_level = max_level;
    auto& l = logging();
    std::unique_lock lock(l.mutex);
    l.captures.push_back(state_);
    l.update_max_level();
}

Capture::~Capture() {
    auto& l = logging();
    std::unique_lock lock(l.mutex);
    // Compares pointers, so just this capture is removed. The exclusive lock waits for running
    // emits to finish first.
    std::erase(l.captures, state_);
    l.update_max_level();
}

std::vector<Event> Capture::events() const {
    std::lock_guard g(state_->mutex);
    // The copy is made while the lock is still held.
    return state_->events;
}

std::vector<Event> Capture::events_of(std::string_view target) const {
    std::lock_guard g(state_->mutex);
    std::vector<Event> out;
    // Targets must be equal here, unlike the prefix match of the filter.
    for (const auto& e : state_->events)
        if (e.target == target) out.push_back(e);
    return out;
}

void Capture::clear() {
    std::lock_guard g(state_->mutex);
    state_->events.clear();
}

}  // namespace orvane::core::log
