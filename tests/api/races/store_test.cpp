// The race store over a race list on disk: which entries become races and under what names and ids,
// what is left out and why, and when the file is read again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "api/races/store.h"
#include "core/file.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/api/races/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::races {
namespace {

namespace fs = std::filesystem;
using api::testing::TempDir;
using testing::Entry;
using testing::kNow;
using testing::race_list;
using testing::write_file;

class RaceStoreTest : public ::testing::Test {
protected:

    fs::path list() const { return dir_.path() / "list.json"; }
    RaceStore& store() {
        if (!store_) store_ = std::make_unique<RaceStore>(list().string(), dir_.path(), std::nullopt, clock_.clock());
        return *store_;
    }
    // Writes the list with a modification time of its own, so that the store sees a change.
    void write_list(const std::string& text) {
        write_file(list(), text);
        timespec times[2] = {{0, UTIME_OMIT}, {++mtime_, 0}};
        ::utimensat(AT_FDCWD, list().c_str(), times, 0);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& r : *store().races(*boats_)) out.push_back(r.id);
        return out;
    }
    std::vector<std::string> left_out() { return store().cache().lock()->left_out; }
    std::optional<std::string> error() { return store().cache().lock()->error; }

    const boat::Boats* boats_ = &api::testing::shipped_boats();
    TempDir dir_;
    api::testing::ManualClock clock_{kNow};
    std::unique_ptr<RaceStore> store_;
    time_t mtime_ = 1'700'000'000;
};

TEST_F(RaceStoreTest, SourcesAndPaths) {
    RaceStore https("https://files.example/races/list.json", dir_.path(), "https://files.example/");
    EXPECT_EQ(https.list_path(), dir_.path() / "races" / "list.json");
    EXPECT_EQ(https.source_url(), "https://files.example/races/list.json");
    EXPECT_FALSE(https.copy_url());  // the copy would be the source itself
    RaceStore other("http://maker.example/list", dir_.path(), "https://files.example");
    EXPECT_EQ(other.copy_url(), "https://files.example/races/list.json");
    RaceStore blank("http://maker.example/list", dir_.path(), "  ");
    EXPECT_FALSE(blank.copy_url());
    RaceStore upper("HTTP://maker.example/list", dir_.path());
    EXPECT_FALSE(upper.source_url());
    EXPECT_EQ(upper.list_path(), fs::path("HTTP://maker.example/list"));
    RaceStore relative("lists/mine.json", dir_.path());
    EXPECT_EQ(relative.list_path(), fs::path("lists/mine.json"));
    EXPECT_EQ(relative.zones_path(), dir_.path() / "races" / "zones.json");
    // Nothing to read yet: no races, no error, no message.
    core::log::Capture capture;
    EXPECT_TRUE(relative.races(*boats_)->empty());
    EXPECT_TRUE(capture.events().empty());
    EXPECT_FALSE(relative.cache().lock()->error);
}

TEST_F(RaceStoreTest, EntriesBecomeRaces) {
    Entry leg1 = Entry("779_1").leg_name("Leg 1");
    Entry leg2 = Entry("779_2").leg_name("Leg 2");
    leg2.leg.start = testing::kStart.plus_seconds(3600);
    Entry single = Entry("780_1").leg_name("Leg");
    single.leg.start = testing::kStart.plus_seconds(-3600);
    Entry unnamed = Entry("781_1").name(std::nullopt).leg_name("Only leg");
    Entry same_names = Entry("782_1").leg_name("Race");
    Entry upper = Entry("AB_1");
    write_list(race_list({leg2, leg1, single, unnamed, same_names, upper}));
    // In start order, then by id.
    EXPECT_EQ(ids(), (std::vector<std::string>{"780_1", "779_1", "781_1", "782_1", "ab_1", "779_2"}));
    auto races = store().races(*boats_);
    auto name_of = [&](std::string_view id) {
        for (const auto& r : *races)
            if (r.id == id) return r.name;
        return std::string("?");
    };
    EXPECT_EQ(name_of("779_1"), "Race · Leg 1");
    EXPECT_EQ(name_of("779_2"), "Race · Leg 2");
    EXPECT_EQ(name_of("780_1"), "Race");
    EXPECT_EQ(name_of("781_1"), "Only leg");
    EXPECT_EQ(name_of("782_1"), "Race");
    EXPECT_EQ((*races)[0].boats, std::vector<std::string>{"imoca"});
    EXPECT_EQ((*races)[0].polar_id, 4u);
    EXPECT_TRUE(left_out().empty());
    EXPECT_TRUE(store().find_race(*boats_, "ab_1"));
    EXPECT_FALSE(store().find_race(*boats_, "AB_1"));
}

TEST_F(RaceStoreTest, EndsPolarIdsAndLeftOut) {
    const int64_t week_ms = 604'800'000;
    Entry week_and_a_second = Entry("1_1").end_text(std::to_string(kNow.unix_millis() - week_ms - 1000));
    Entry just_a_week = Entry("2_1").end_text(std::to_string(kNow.unix_millis() - week_ms));
    Entry text_end = Entry("3_1").end_text(fmt::format("\" {}.9 \"", kNow.unix_millis() - week_ms - 1));
    Entry object_data = Entry("4_1").data(R"({"start":{}})");
    Entry bad_json = Entry("5_1").data(R"("{not json")");
    Entry plus = Entry("6_1").polar_id(R"("+2")");
    plus.leg.polar_id.reset();
    Entry minus = Entry("7_1").polar_id(R"("-3")");
    minus.leg.polar_id.reset();
    Entry letters = Entry("8_1").polar_id(R"("12a")");
    letters.leg.polar_id.reset();
    Entry leg_wins = Entry("9_1").polar_id(R"("+4")");
    leg_wins.leg.polar_id = 3;
    Entry no_leg = Entry("10_1").data(R"("   ")");
    write_list("[1, \"x\", {\"name\":\"no rid\"}," +
               race_list({week_and_a_second, just_a_week, text_end, object_data, bad_json, plus, minus, letters,
                          leg_wins, no_leg})
                   .substr(1));
    EXPECT_EQ(ids(), (std::vector<std::string>{"2_1", "6_1", "9_1"}));
    auto six = store().find_race(*boats_, "6_1");
    EXPECT_EQ(six->polar_id, 2u);
    EXPECT_EQ(six->boats, std::vector<std::string>{"figaro3"});
    auto nine = store().find_race(*boats_, "9_1");
    EXPECT_EQ(nine->polar_id, 3u);
    EXPECT_EQ(nine->boats, std::vector<std::string>{"class40"});
    auto left = left_out();
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0], "4_1: no leg in the list");
    EXPECT_EQ(left[1].rfind("5_1: its leg is not JSON: ", 0), 0u) << left[1];
    EXPECT_EQ(left[2], "7_1: no boat and no polar id");
    EXPECT_EQ(left[3], "8_1: no boat and no polar id");
    EXPECT_EQ(left[4], "10_1: no leg in the list");
}

TEST_F(RaceStoreTest, ListZonesAndNotes) {
    Entry listed = Entry("1_1").zones(testing::zone_list());
    Entry own = Entry("2_1").zones(testing::zone_list(50));
    own.leg.zones = testing::zone_list(60);
    Entry noted = Entry("3_1");
    std::string leg = noted.leg.json();
    leg.replace(leg.find(R"({"group":1,)"), 11, R"({"group":1,"cvo":1,)");
    std::string quoted_leg;
    core::json::append_string(quoted_leg, leg);
    noted.data(quoted_leg);
    write_list(race_list({listed, own, noted}));
    // The entry's zones go into a leg that has none; a leg's own stay.
    EXPECT_EQ(store().find_race(*boats_, "1_1")->zones.at(0).points.at(0).lat, 45);
    EXPECT_EQ(store().find_race(*boats_, "2_1")->zones.at(0).points.at(0).lat, 60);
    // A race that carries a note is kept, its note left out under the rid.
    EXPECT_TRUE(store().find_race(*boats_, "3_1"));
    EXPECT_EQ(left_out(), std::vector<std::string>{
                              "3_1: checkpoint 1 (no name): its `cvo` key, not understood; imported as a line like the others"});
}

TEST_F(RaceStoreTest, ADuplicateIdRefusesTheWholeList) {
    core::log::Capture capture;
    write_list(race_list({Entry("779_1"), Entry("780_1")}));
    EXPECT_EQ(ids().size(), 2u);
    write_list(race_list({Entry("779_1"), Entry("779_1").name("Other"), Entry("781_1")}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"779_1", "780_1"}));
    EXPECT_EQ(error(), "the race id 779_1 twice in the list");
    auto warns = capture.events_of(kRacesTarget);
    ASSERT_FALSE(warns.empty());
    EXPECT_EQ(warns.back().message,
              "the race list " + list().string() + " does not read: the race id 779_1 twice in the list; the races before stay");
    // The same bad file is not read again; an object is no list; a good list leaves the error.
    capture.clear();
    EXPECT_EQ(ids().size(), 2u);
    EXPECT_TRUE(capture.events().empty());
    write_list(R"({"rid":"1_1"})");
    ids();
    EXPECT_EQ(error(), "the race list is not a JSON array: invalid type: map, expected a sequence");
    write_list("[]");
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(left_out().empty());
    EXPECT_EQ(error(), "the race list is not a JSON array: invalid type: map, expected a sequence");
}

TEST_F(RaceStoreTest, ReadAgainWhenTheFileTimeChanges) {
    core::log::Capture capture;
    write_list(race_list({Entry("779_1")}));
    ids();
    ids();
    EXPECT_EQ(capture.events_of(kRacesTarget).size(), 1u);
    EXPECT_EQ(capture.events_of(kRacesTarget)[0].message, "races from " + list().string());
    EXPECT_EQ(capture.events_of(kRacesTarget)[0].field("races"), "1");
    // Touched without a change: read again.
    timespec times[2] = {{0, UTIME_OMIT}, {++mtime_, 5}};
    ::utimensat(AT_FDCWD, list().c_str(), times, 0);
    ids();
    EXPECT_EQ(capture.events_of(kRacesTarget).size(), 2u);
    write_list(race_list({Entry("779_1"), Entry("800_1")}));
    EXPECT_EQ(ids().size(), 2u);
    // A served list handed out stays as it was when the store moves on.
    auto before = store().races(*boats_);
    write_list(race_list({Entry("900_1")}));
    EXPECT_EQ(ids(), std::vector<std::string>{"900_1"});
    EXPECT_EQ(before->size(), 2u);
}

TEST_F(RaceStoreTest, KeptZonesFillRacesWithoutZones) {
    write_file(dir_.path() / "races" / "zones.json",
               R"({"1_1":{"updated":"2025-05-30T10:00:00Z","zones":[{"name":null,"points":[{"lat":1,"lon":2},)"
               R"({"lat":3,"lon":4},{"lat":5,"lon":6}]}]},"2_1":{"updated":"2025-05-30T10:00:00Z","zones":[]}})");
    Entry bare = Entry("1_1");
    Entry listed = Entry("3_1").zones(testing::zone_list());
    write_list(race_list({bare, listed}));
    EXPECT_EQ(store().find_race(*boats_, "1_1")->zones.at(0).points.at(2).lon, 6);
    EXPECT_EQ(store().find_race(*boats_, "3_1")->zones.at(0).points.at(0).lat, 45);
    // The store's own list keeps the list's races as they came.
    EXPECT_TRUE(store().cache().lock()->races.at(0).zones.empty());
}

// Kept zones that do not read (damaged, not text, a folder in the file's place) are warned about
// and kept aside as zones.json.bad, over an older one, so that the next zones post, which writes a
// new zones.json, loses nothing of what they held.
TEST_F(RaceStoreTest, KeptZonesThatDoNotReadAreSetAside) {
    struct Case {
        std::string name;
        std::string bytes;  // empty: a folder holding a file
        std::string why;    // the start of the reason given
    };
    const std::vector<Case> cases = {
        {"trailing characters", R"({"1_1":{"updated":"2025-05-30T10:00:00Z","zones":[]}} x)", "trailing characters"},
        {"not text", std::string("\xff\xfe\x00zones\x80", 10), "reading "},
        {"a folder", "", "reading "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir other;
        const fs::path zones = other.path() / "races" / "zones.json";
        if (c.bytes.empty()) {
            write_file(zones / "inside", "mine");
        } else {
            write_file(zones, c.bytes);
        }
        write_file(fs::path(zones) += ".bad", "older");
        core::log::Capture capture;
        RaceStore bad(list().string(), other.path());
        EXPECT_TRUE(bad.cache().lock()->kept_zones.empty());
        EXPECT_FALSE(fs::exists(zones));
        if (c.bytes.empty()) {
            EXPECT_EQ(core::read_file(fs::path(zones) += ".bad/inside").value_or(""), "mine");
        } else {
            EXPECT_EQ(core::read_file(fs::path(zones) += ".bad").value_or(""), c.bytes);
        }
        auto events = capture.events_of(kRacesTarget);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, core::log::Level::Warn);
        const std::string head = zones.string() + " does not read (";
        EXPECT_TRUE(events[0].message.starts_with(head + c.why)) << events[0].message;
        EXPECT_TRUE(events[0].message.ends_with("): moved to " + zones.string() + ".bad, no zones kept"))
            << events[0].message;
        // The next start finds no zones, and says nothing.
        capture.clear();
        RaceStore again(list().string(), other.path());
        EXPECT_TRUE(capture.events_of(kRacesTarget).empty());
    }
}

}  // namespace
}  // namespace orvane::api::races
