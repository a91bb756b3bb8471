// The game log's files and lines: one file a UTC day, repeats skipped, a lost record never spoiling the
// next one.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include "api/game/log.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::game {
namespace {

namespace fs = std::filesystem;
using core::Instant;
using testing::ManualClock;
using testing::TempDir;

// Each pair is a member name and its value as ready JSON text. The text goes into the line as it
// stands, so a string value must bring its own quotes.
LogPayload boat_payload(std::string json = R"({"lat":1,"lon":2})") { return {{"boat", std::move(json)}}; }

// A log without a folder is off, and callers may still call write, which then has nothing to do.
TEST(GameLog, DisabledCreatesNothing) {
    TempDir dir;
    GameLog log(std::nullopt);
    EXPECT_FALSE(log.enabled());
    log.write("boat", "k", boat_payload());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(GameLog, LinesRepeatsAndTheirOrder) {
    TempDir dir;
    // The full nine digits of the fraction must come back in every "at" below that the log itself
    // sets.
    ManualClock clock(Instant::from_ymd_hms(2025, 6, 1, 9, 41, 7).plus_nanos(114'208'326));
    GameLog log(dir.path() / "game-watch", clock.clock());
    // Nothing exists before the first record.
    EXPECT_FALSE(fs::exists(dir.path() / "game-watch"));
    // The second argument is the key that repeats are told by. It does not appear in the line; the
    // pairs do, after "kind" and "at" and in the order given.
    log.write("wind", "2025-06-01T09:38:00+00:00",
              {{"wind", R"({"lastWindUpdate":"2025-06-01T09:38:00Z"})"}, {"cycle", R"("2025-06-01T06:00:00Z")"}});
    log.write("boat", "a", boat_payload());
    log.write("fleet", "", {{"fleet", R"({"boats":[]})"}});
    log.write("boat", "a", boat_payload());  // a repeat, though a fleet came between
    log.write("fleet", "", {{"fleet", R"({"boats":[]})"}});  // an empty key never repeats
    log.write("boat", "b", boat_payload("{\"name\":\"Éole\"}"));
    // The file is chosen by the clock and not by the payload: this record carries an "at" of 1 and
    // still lands in the file of 1 June. Of the two "route" values the later one, [], is kept.
    log.write("route", "", {{"kind", R"("mine")"}, {"route", "{}"}, {"at", "1"}, {"route", "[]"}});
    const fs::path file = dir.path() / "game-watch" / "api-2025-06-01.jsonl";
    // Seven writes give six lines, as only the second boat "a" is skipped. The comparison is of
    // the whole file, so order, spacing and the closing line feed count too.
    EXPECT_EQ(testing::read_file(file),
              R"({"kind":"wind","at":"2025-06-01T09:41:07.114208326Z","wind":{"lastWindUpdate":"2025-06-01T09:38:00Z"},"cycle":"2025-06-01T06:00:00Z"})"
              "\n"
              R"({"kind":"boat","at":"2025-06-01T09:41:07.114208326Z","boat":{"lat":1,"lon":2}})"
              "\n"
              R"({"kind":"fleet","at":"2025-06-01T09:41:07.114208326Z","fleet":{"boats":[]}})"
              "\n"
              R"({"kind":"fleet","at":"2025-06-01T09:41:07.114208326Z","fleet":{"boats":[]}})"
              "\n"
              R"({"kind":"boat","at":"2025-06-01T09:41:07.114208326Z","boat":{"name":"Éole"}})"
              "\n"
              // A payload's own "kind" and "at" keep the first places; a repeated name its first place.
              R"({"kind":"mine","at":1,"route":[]})"
              "\n");
    // Later records are appended to this file, so its owner must keep the right to write to it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST(GameLog, MidnightOpensTheNextDaysFile) {
    TempDir dir;
    ManualClock clock(Instant::from_ymd_hms(2025, 6, 1, 23, 59, 59).plus_nanos(900'000'000));
    core::log::Capture capture;
    GameLog log(dir.path() / "game-watch", clock.clock());
    log.write("boat", "1", boat_payload());
    // Only 0.2 seconds pass, but the UTC date changes, and the date alone names the file.
    clock.set(Instant::from_ymd_hms(2025, 6, 2).plus_nanos(100'000'000));
    log.write("boat", "1", boat_payload());  // a repeat opens nothing
    // The last key outlives the change of day. A log that forgot it at midnight would open the new
    // file here with a boat it had already written.
    EXPECT_FALSE(fs::exists(dir.path() / "game-watch" / "api-2025-06-02.jsonl"));
    log.write("boat", "2", boat_payload());
    EXPECT_EQ(testing::read_file(dir.path() / "game-watch" / "api-2025-06-01.jsonl"),
              "{\"kind\":\"boat\",\"at\":\"2025-06-01T23:59:59.900Z\",\"boat\":{\"lat\":1,\"lon\":2}}\n");
    EXPECT_EQ(testing::read_file(dir.path() / "game-watch" / "api-2025-06-02.jsonl"),
              "{\"kind\":\"boat\",\"at\":\"2025-06-02T00:00:00.100Z\",\"boat\":{\"lat\":1,\"lon\":2}}\n");
    // One message for each file opened: the first day's, then the second's. The skipped repeat
    // adds none.
    auto events = capture.events_of(kLogTarget);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].message,
              "the game's answers go to " + (dir.path() / "game-watch" / "api-2025-06-02.jsonl").string());
}

TEST(GameLog, AFolderInTheWayWarnsOnceThenRecovers) {
    TempDir dir;
    // A plain file with the folder's name keeps the folder from being created. The temporary
    // stream closes at the end of this statement, so the file is on disk before the log is used.
    std::ofstream(dir.path() / "game-watch") << "in the way";
    core::log::Capture capture;
    ManualClock clock;
    GameLog log(dir.path() / "game-watch", clock.clock());
    log.write("boat", "1", boat_payload());
    log.write("boat", "2", boat_payload());
    log.write("boat", "1", boat_payload());
    auto events = capture.events_of(kLogTarget);
    // Three records are lost, but only the first failure is reported; otherwise a lasting fault
    // would add a warning with every record.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, core::log::Level::Warn);
    // rfind with position 0 tests for a prefix. What follows the path is the reason for the
    // failure, whose wording can differ between systems, so it is left out of the comparison.
    EXPECT_EQ(events[0].message.rfind("the game's answers are not being written down: " +
                                          (dir.path() / "game-watch").string() + ": ",
                                      0),
              0u)
        << events[0].message;

    fs::remove(dir.path() / "game-watch");
    capture.clear();
    // The lost record was not taken for written: offered again, it goes in.
    log.write("boat", "1", boat_payload());
    events = capture.events_of(kLogTarget);
    // The single message is the usual one for an opened file, at Info level, which also shows that
    // the log works again.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, core::log::Level::Info);
    EXPECT_EQ(testing::read_file(dir.path() / "game-watch" / "api-2025-06-01.jsonl"),
              "{\"kind\":\"boat\",\"at\":\"2025-06-01T12:00:00Z\",\"boat\":{\"lat\":1,\"lon\":2}}\n");
}

// A file size limit makes a write stop part-way and then fail, as a full disk does.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so keep the scope short. Going over it raises
    // SIGXFSZ, which ends the process by default; ignored, it lets the write fail with an error
    // instead. Only the soft limit is lowered, because a process without privileges could not
    // raise the hard one again.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // The limit goes back before the handler does, so the signal is never at its old action while
    // the low limit still holds.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(GameLog, AFailedWriteLeavesNoTornLine) {
    TempDir dir;
    ManualClock clock;
    core::log::Capture capture;
    GameLog log(dir.path() / "game-watch", clock.clock());
    const fs::path file = dir.path() / "game-watch" / "api-2025-06-01.jsonl";
    log.write("boat", "1", boat_payload());
    const std::string first = testing::read_file(file);
    {
        // There is room for 20 more bytes, and the line needs over 200, so the write starts and
        // cannot finish. The block ends before the next record, which must find the old limit.
        FileSizeLimit limit(first.size() + 20);
        log.write("boat", "2", boat_payload(R"({"name":")" + std::string(200, 'x') + R"("})"));
    }
    // The part that went in was cut back, and the warning said why.
    EXPECT_EQ(testing::read_file(file), first);
    auto events = capture.events_of(kLogTarget);
    // The first event is the opening of the file, the second the warning.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].message.rfind("the game's answers are not being written down: ", 0), 0u);
    // The next record reopens the file and stands on a line of its own; the lost one is not a repeat.
    log.write("boat", "2", boat_payload());
    EXPECT_EQ(testing::read_file(file), first + "{\"kind\":\"boat\",\"at\":\"2025-06-01T12:00:00Z\",\"boat\":{\"lat\":1,\"lon\":2}}\n");
}

TEST(GameLog, AFileEndingMidLineGetsALineFeedFirst) {
    TempDir dir;
    fs::create_directories(dir.path() / "game-watch");
    const fs::path file = dir.path() / "game-watch" / "api-2025-06-01.jsonl";
    // The text stops inside a member name with no line feed, as a run cut off during a write would
    // leave it.
    std::ofstream(file) << "{\"kind\":\"boat\",\"at\":\"2025-06-01T11:00:00Z\",\"bo";
    ManualClock clock;
    GameLog log(dir.path() / "game-watch", clock.clock());
    log.write("boat", "1", boat_payload());
    log.write("boat", "2", boat_payload());
    const std::string line = "{\"kind\":\"boat\",\"at\":\"2025-06-01T12:00:00Z\",\"boat\":{\"lat\":1,\"lon\":2}}\n";
    // The line feed is added once, before the first new record. The torn text stays as it was on
    // its own line, and the second record follows the first directly.
    EXPECT_EQ(testing::read_file(file), "{\"kind\":\"boat\",\"at\":\"2025-06-01T11:00:00Z\",\"bo\n" + line + line);
}

}  // namespace
}  // namespace orvane::api::game
