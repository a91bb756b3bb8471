// The race list refresh against a loopback file host: when it downloads, where it falls back to, how
// it retries, and what the race store then shows.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "api/races/handlers.h"
#include "api/races/refresh.h"
#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/api/races/fixtures.h"
#include "tests/api/requests.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::api::races {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using api::testing::ManualClock;
using api::testing::TempDir;
using core::Instant;
using support::FileHost;
using testing::Entry;
using testing::race_list;

TEST(RefreshWait, UntilHalfAMinutePastMidnight) {
    struct Case {
        Instant now;
        nanoseconds wait;
    } cases[] = {
        {Instant::from_ymd_hms(2025, 6, 1, 12), seconds(43'230)},
        {Instant::from_ymd_hms(2025, 6, 1, 23, 59, 59).plus_nanos(500'000'000), milliseconds(30'500)},
        {Instant::from_ymd_hms(2025, 6, 1, 0, 0, 30), seconds(86'400)},
        {Instant::from_ymd_hms(2025, 6, 1, 0, 0, 45), seconds(86'385)},
        {Instant::from_ymd_hms(2025, 6, 1).plus_nanos(1), seconds(86'430) - nanoseconds(1)},
    };
    for (const auto& c : cases) EXPECT_EQ(next_refresh_wait(c.now), c.wait) << core::format_rfc3339(c.now);
}

// The file host serves the source and the copy; the task's sleeps move the clock instead of waiting,
// and the task stops after a number of them.
class RefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_ = race_list({Entry("779_1"), Entry("780_1")});
        host_.put("source/list.json", list_);
        host_.put("races/list.json", race_list({Entry("900_1")}));
    }
    std::string source() const { return host_.base_url() + "source/list.json"; }
    RaceStore& store(std::optional<std::string> files_base = std::nullopt) {
        store_ = std::make_unique<RaceStore>(source(), dir_.path(), files_base, clock_.clock());
        return *store_;
    }
    RefreshHooks hooks(size_t sleeps) {
        RefreshHooks h;
        h.clock = clock_.clock();
        h.sleep = [this, sleeps](nanoseconds d) {
            std::lock_guard lock(mutex_);
            slept_.push_back(d);
            clock_.advance_nanos(d.count());
            return slept_.size() <= sleeps;
        };
        return h;
    }
    fs::path saved() const { return dir_.path() / "races" / "list.json"; }
    void age_saved(int64_t seconds_old) {
        testing::write_file(saved(), "[]");
        Instant t = clock_.now().plus_seconds(-seconds_old);
        timespec times[2] = {{0, UTIME_OMIT}, {t.unix_seconds(), static_cast<long>(t.subsec_nanos())}};
        ::utimensat(AT_FDCWD, saved().c_str(), times, 0);
    }
    std::vector<nanoseconds> slept() {
        std::lock_guard lock(mutex_);
        return slept_;
    }

    TempDir dir_;
    FileHost host_;
    ManualClock clock_{Instant::from_ymd_hms(2025, 6, 1, 10, 15)};
    std::unique_ptr<RaceStore> store_;
    std::string list_;
    std::mutex mutex_;
    std::vector<nanoseconds> slept_;
};

TEST_F(RefreshTest, AFreshListIsNotDownloadedAtStart) {
    age_saved(23 * 3600);
    RaceStore& s = store();
    refresh_race_list(s, dir_.path(), hooks(0));
    EXPECT_EQ(host_.count("source/list.json"), 0u);
    ASSERT_EQ(slept().size(), 1u);
    EXPECT_EQ(slept()[0], next_refresh_wait(Instant::from_ymd_hms(2025, 6, 1, 10, 15)));
}

TEST_F(RefreshTest, AMissingOrOldListIsDownloadedAtOnceThenDaily) {
    for (int64_t age : {-1, 86'401}) {
        if (age >= 0) age_saved(age);
        core::log::Capture capture;
        RaceStore& s = store();
        refresh_race_list(s, dir_.path(), hooks(1));
        EXPECT_EQ(host_.count("source/list.json"), age < 0 ? 2u : 4u);
        // Downloaded as received, through list.part and a rename.
        EXPECT_FALSE(fs::exists(dir_.path() / "races" / "list.part"));
        // The store reads what came from the file host.
        auto races = s.races(boat::Boats{});
        ASSERT_EQ(races->size(), 2u);
        EXPECT_EQ((*races)[0].id, "779_1");
        auto cache = s.cache().lock();
        EXPECT_EQ(cache->fetched, Instant::from_ymd_hms(2025, 6, 2, 0, 0, 30)) << age;
        EXPECT_FALSE(cache->error);
        auto events = capture.events_of(kRacesTarget);
        ASSERT_GE(events.size(), 1u);
        EXPECT_EQ(events[0].message, "the race list fetched from " + source());
        EXPECT_EQ(events[0].field("kb"), std::to_string(list_.size() / 1000));
        clock_.set(Instant::from_ymd_hms(2025, 6, 1, 10, 15));
        slept_.clear();
    }
}

TEST_F(RefreshTest, TheCopyStandsInForAFailedSource) {
    host_.always("source/list.json", FileHost::Reply::with_status(500));
    core::log::Capture capture;
    RaceStore& s = store(host_.base_url());
    ASSERT_EQ(s.copy_url(), host_.base_url() + "races/list.json");
    s.cache().lock()->error = "an earlier failure";
    EXPECT_TRUE(download_race_list(s, dir_.path(), hooks(0)));
    EXPECT_TRUE(slept().empty());
    auto events = capture.events_of(kRacesTarget);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, core::log::Level::Warn);
    EXPECT_EQ(events[0].message, "the race list from " + source() + ": " + source() + " answered 500 Internal Server Error; the storage's copy");
    EXPECT_EQ(events[1].message, "the race list fetched from " + host_.base_url() + "races/list.json");
    EXPECT_FALSE(s.cache().lock()->error);
    EXPECT_TRUE(s.find_race(boat::Boats{}, "900_1"));  // the copy's list is the one saved
}

// A source and a file host named with a user and a password: neither reaches a log line, the
// store's error or the races' answer, while the download goes to the address as it is.
TEST_F(RefreshTest, NoUserOrPasswordIsLoggedOrAnswered) {
    const std::string base = host_.base_url();
    const std::string with_password = "http://orvane:s3cret@" + base.substr(std::string("http://").size());
    const std::string shown = "http://***@" + base.substr(std::string("http://").size());
    core::log::Capture capture;
    store_ = std::make_unique<RaceStore>(with_password + "source/list.json", dir_.path(), with_password,
                                         clock_.clock());
    ASSERT_TRUE(download_race_list(*store_, dir_.path(), hooks(0)));
    EXPECT_EQ(capture.events_of(kRacesTarget).back().message, "the race list fetched from " + shown + "source/list.json");
    EXPECT_EQ(host_.requests().back().header("authorization"), "Basic b3J2YW5lOnMzY3JldA==");

    host_.always("source/list.json", FileHost::Reply::with_status(500));
    host_.always("races/list.json", FileHost::Reply::with_status(404));
    EXPECT_FALSE(download_race_list(*store_, dir_.path(), hooks(0))) << "stopped in its hourly sleep";
    const std::optional<std::string> error = store_->cache().lock()->error;
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, shown + "source/list.json answered 500 Internal Server Error; and the copy: " + shown +
                          "races/list.json answered 404 Not Found");
    auto answer = api::testing::reply(get_races(*store_, boat::Boats{}));
    EXPECT_NE(answer.body.find(R"("source":")" + shown + "source/list.json\""), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find("s3cret"), std::string::npos) << answer.body;
    std::vector<std::string> messages;
    for (const auto& e : capture.events()) {
        messages.push_back(e.message);
        EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
    }
    EXPECT_GE(messages.size(), 3u);
}

TEST_F(RefreshTest, BothFailingAreRetriedHourlyUntilHour23) {
    host_.always("source/list.json", FileHost::Reply::with_status(500));
    host_.always("races/list.json", FileHost::Reply::bytes("[]"));
    core::log::Capture capture;
    RaceStore& s = store(host_.base_url());
    // 10:15 fails, 11:15 ... 22:15 fail again, 23:15 fails and gives up for the day.
    EXPECT_TRUE(download_race_list(s, dir_.path(), hooks(100)));
    EXPECT_EQ(slept(), std::vector<nanoseconds>(13, seconds(3600)));
    EXPECT_EQ(host_.count("source/list.json"), 14u);
    const std::string copy = host_.base_url() + "races/list.json";
    EXPECT_EQ(s.cache().lock()->error,
              source() + " answered 500 Internal Server Error; and the copy: the list from " + copy + " is empty");
    auto events = capture.events_of(kRacesTarget);
    EXPECT_EQ(events.back().message, "the race list: " + source() + " answered 500 Internal Server Error; and the copy: the list from " + copy +
                                         " is empty; again in an hour");
    EXPECT_FALSE(fs::exists(saved()));
    // A stop asked during the hourly sleep ends the cycle.
    slept_.clear();
    clock_.set(Instant::from_ymd_hms(2025, 6, 1, 10, 15));
    EXPECT_FALSE(download_race_list(s, dir_.path(), hooks(0)));
}

TEST_F(RefreshTest, ATaskOnItsOwnThreadStopsAtOnce) {
    RaceStore& s = store();
    auto task = RaceListRefresh::start(s, dir_.path());
    for (int i = 0; i < 1000 && !s.cache().lock()->fetched; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(s.cache().lock()->fetched);
    EXPECT_TRUE(fs::exists(saved()));
    // Now it sleeps until the next day.
    auto started = steady_clock::now();
    task->stop();
    EXPECT_LT(steady_clock::now() - started, seconds(5));
    EXPECT_EQ(host_.count("source/list.json"), 1u);
}

TEST_F(RefreshTest, TheFetchLoopsStartBeginsIt) {
    ApiConfig config = api::testing::quick_config(dir_.path());
    config.race_list_url = source();
    auto created = ApiState::create(config);
    ASSERT_TRUE(created) << created.error().to_string();
    ASSERT_TRUE(start_fetch_loop(*created));
    ASSERT_TRUE(start_fetch_loop(*created));  // a second start starts nothing more
    for (int i = 0; i < 1000 && !created->state->races->cache().lock()->fetched; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(fs::exists(saved()));
    EXPECT_EQ(host_.count("source/list.json"), 1u);
    // A list from a file is never downloaded.
    TempDir other;
    auto local = ApiState::create(api::testing::quick_config(other.path()));
    ASSERT_TRUE(local);
    ASSERT_TRUE(start_fetch_loop(*local));
    EXPECT_FALSE(local->state->race_refresh);
}

}  // namespace
}  // namespace orvane::api::races
