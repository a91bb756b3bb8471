#pragma once
// Structured logging: each event has a level, a target (the component, such as "zel_fetch::client"),
// a message and named fields. A filter in the style "info,zel_fetch=debug,orvane_http=warn" decides
// what is written; events go to the console and, once configured, to a daily log file.

#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"

namespace orvane::core::log {

enum class Level : uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

struct Field {
    std::string name;
    std::string value;

    Field(std::string_view n, std::string v) : name(n), value(std::move(v)) {}
    Field(std::string_view n, std::string_view v) : name(n), value(v) {}
    Field(std::string_view n, const char* v) : name(n), value(v) {}
    template <class T>
    Field(std::string_view n, const T& v) : name(n), value(fmt::format("{}", v)) {}
};

struct Event {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;

    // The value of a field, or none.
    std::optional<std::string> field(std::string_view name) const;
};

// A filter: a default level and per-target levels; the longest matching target prefix wins.
class Filter {
public:
    Filter() = default;
    // Directives separated by commas: "level" or "target=level"; levels off, error, warn, info,
    // debug, trace in any case. Directives that do not read are ignored.
    static Filter parse(std::string_view directives);
    // The same, but none when any directive does not read (a target is words joined by "::").
    static std::optional<Filter> parse_strict(std::string_view directives);
    bool enabled(Level level, std::string_view target) const;
    Level max_level() const;

private:
    static std::optional<Filter> read(std::string_view directives, bool strict);
    Level default_level_ = Level::Info;
    std::vector<std::pair<std::string, Level>> targets_;
};

struct Options {
    Filter filter;
    // The folder of the daily files "<prefix>.YYYY-MM-DD.log" (the UTC date), appended to, each line
    // flushed as it is written, `keep_files` kept; none for console only. The files never hold colour.
    std::optional<std::filesystem::path> directory;
    std::string file_prefix = "orvane";
    size_t keep_files = 7;
    // The console is the standard error stream, in colour unless `color` is off.
    bool console = true;
    bool color = true;
};

// Replaces the filter and the outputs. Without a call, events at INFO and above go to the console.
// Fails with "opening <file>: <os error>" when the day's file cannot be opened.
Status init(const Options& options);
void set_filter(Filter filter);
void flush();

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields);

// Records every event emitted while it lives (whatever the filter), for tests.
class Capture {
public:
    explicit Capture(Level max_level = Level::Trace);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Event> events() const;
    std::vector<Event> events_of(std::string_view target) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace orvane::core::log

// Builds the fields only when the event passes the filter.
#define ORVANE_LOG(level, target, message, ...)                                                       \
    do {                                                                                              \
        if (::orvane::core::log::enabled(level, target))                                              \
            ::orvane::core::log::emit(level, target, message, {__VA_ARGS__});                         \
    } while (0)
#define LOG_ERROR(target, message, ...) ORVANE_LOG(::orvane::core::log::Level::Error, target, message, __VA_ARGS__)
#define LOG_WARN(target, message, ...) ORVANE_LOG(::orvane::core::log::Level::Warn, target, message, __VA_ARGS__)
#define LOG_INFO(target, message, ...) ORVANE_LOG(::orvane::core::log::Level::Info, target, message, __VA_ARGS__)
#define LOG_DEBUG(target, message, ...) ORVANE_LOG(::orvane::core::log::Level::Debug, target, message, __VA_ARGS__)
#define LOG_TRACE(target, message, ...) ORVANE_LOG(::orvane::core::log::Level::Trace, target, message, __VA_ARGS__)
