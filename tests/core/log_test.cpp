#include "core/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orvane::core;
using log::Level;

TEST(Log, FilterDirectives) {
    auto f = log::Filter::parse("info,zel_fetch=debug,zel_fetch::client=warn, orvane_http=WARN ,bogus=loud");
    EXPECT_TRUE(f.enabled(Level::Info, "zel_api::fetch"));
    EXPECT_FALSE(f.enabled(Level::Debug, "zel_api::fetch"));
    EXPECT_TRUE(f.enabled(Level::Debug, "zel_fetch::fetch"));
    EXPECT_FALSE(f.enabled(Level::Info, "zel_fetch::client"));
    EXPECT_TRUE(f.enabled(Level::Warn, "zel_fetch::client"));
    EXPECT_FALSE(f.enabled(Level::Info, "orvane_http::trace"));
    EXPECT_EQ(f.max_level(), Level::Debug);
    EXPECT_FALSE(log::Filter::parse("off").enabled(Level::Error, "x"));
    EXPECT_TRUE(log::Filter::parse("").enabled(Level::Info, "x"));
}

TEST(Log, CaptureRecordsEventsWithFields) {
    log::Capture capture;
    LOG_DEBUG("zel_fetch::client", "retrying", {"attempt", 2}, {"url", "http://127.0.0.1/x"});
    LOG_WARN("zel_fetch::latest", "no cycle");
    auto events = capture.events_of("zel_fetch::client");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, Level::Debug);
    EXPECT_EQ(events[0].message, "retrying");
    EXPECT_EQ(events[0].field("attempt"), "2");
    EXPECT_EQ(events[0].field("url"), "http://127.0.0.1/x");
    EXPECT_FALSE(events[0].field("missing"));
    EXPECT_EQ(capture.events().size(), 2u);
}

TEST(Log, FieldsAreNotBuiltWhenNothingListens) {
    log::set_filter(log::Filter::parse("warn"));
    int built = 0;
    auto costly = [&] {
        ++built;
        return 1;
    };
    LOG_DEBUG("zel_fetch::client", "quiet", {"n", costly()});
    EXPECT_EQ(built, 0);
    log::set_filter(log::Filter::parse("info"));
}

namespace {

namespace fs = std::filesystem;

struct LogDir {
    fs::path path;
    LogDir() {
        char tmpl[] = "/tmp/orvane-log-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~LogDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
        (void)orvane::core::log::init({});
    }
};

std::string utc_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

TEST(LogFile, DailyFileByTheUtcDateWithoutColourFlushedAsWritten) {
    LogDir dir;
    orvane::core::log::Options o;
    o.directory = dir.path;
    o.console = false;
    o.color = true;
    ASSERT_TRUE(orvane::core::log::init(o));
    LOG_WARN("zel_app_lib", "written at once", {"k", 1});
    auto file = dir.path / ("orvane." + utc_today() + ".log");
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(" WARN zel_app_lib: written at once k=1"), std::string::npos) << line;
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line[10], 'T');
}

TEST(LogFile, OpeningADaysFileKeepsSeven) {
    LogDir dir;
    for (int day = 1; day <= 8; ++day)
        std::ofstream(dir.path / fmt::format("orvane.2020-01-{:02}.log", day)) << "old\n";
    std::ofstream(dir.path / "other.2020-01-01.log") << "not ours\n";
    std::ofstream(dir.path / "orvane.notes") << "not a log\n";
    orvane::core::log::Options o;
    o.directory = dir.path;
    o.console = false;
    ASSERT_TRUE(orvane::core::log::init(o));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = {"orvane.2020-01-03.log", "orvane.2020-01-04.log", "orvane.2020-01-05.log",
                                     "orvane.2020-01-06.log", "orvane.2020-01-07.log", "orvane.2020-01-08.log",
                                     "orvane." + utc_today() + ".log", "orvane.notes", "other.2020-01-01.log"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
}

TEST(LogFile, AFolderThatCannotHoldTheFileFails) {
    LogDir dir;
    std::ofstream(dir.path / "file") << "x";
    orvane::core::log::Options o;
    o.directory = dir.path / "file";
    o.console = false;
    EXPECT_FALSE(orvane::core::log::init(o));
}

// The day's file planted as a link to another file, or as a FIFO: refused at once, with what it is,
// and the other file is not written.
TEST(LogFile, APlantedLinkOrFifoIsRefusedAtOnce) {
    LogDir dir;
    const fs::path victim = dir.path / "victim";
    std::ofstream(victim) << "mine";
    const fs::path today = dir.path / "logs" / ("orvane." + utc_today() + ".log");
    fs::create_directories(today.parent_path());
    orvane::core::log::Options o;
    o.directory = today.parent_path();
    o.console = false;

    fs::create_symlink(victim, today);
    auto linked = orvane::core::log::init(o);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().to_string(), "opening " + today.string() + ": Too many levels of symbolic links (os error 40)");
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");

    fs::remove(today);
    ASSERT_EQ(::mkfifo(today.c_str(), 0644), 0);
    auto piped = orvane::core::log::init(o);
    ASSERT_FALSE(piped);
    // What the system says of a FIFO opened to write, without waiting, while nothing reads it.
    EXPECT_EQ(piped.error().to_string(), "opening " + today.string() + ": No such device or address (os error 6)");
}

TEST(LogFilter, StrictReadingRefusesWhatDoesNotRead) {
    using orvane::core::log::Filter;
    using orvane::core::log::Level;
    for (const char* ok : {"info", "warn,zel_api=debug", "zel_app_lib::actions=trace", "orvane_http::trace=warn,info", "", "zel_app_lib"})
        EXPECT_TRUE(Filter::parse_strict(ok)) << ok;
    for (const char* bad : {"zel_api=loud", "=debug", "zel api=info", "a::=info", "info,,x=y"})
        EXPECT_FALSE(Filter::parse_strict(bad)) << bad;
    auto f = Filter::parse_strict("warn,zel_api=debug");
    EXPECT_TRUE(f->enabled(Level::Debug, "zel_api::files"));
    EXPECT_FALSE(f->enabled(Level::Info, "zel_app_lib"));
}

}  // namespace
