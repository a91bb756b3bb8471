#include "fetch/catalogue.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fetch/sqlite.h"

namespace orvane::fetch {
namespace {

namespace fs = std::filesystem;
using core::Instant;

fs::path temp_dir(std::string_view name) {
    fs::path p = fs::temp_directory_path() / fmt::format("orvane-{}-{}", name, ::getpid());
    fs::remove_all(p);
    return p;
}

CatalogueRow row(std::string variable, uint32_t lead, Instant cycle = Instant::from_ymd_hms(2025, 3, 1, 6)) {
    CatalogueRow r;
    r.model = "gfs";
    r.product = "0p25";
    r.cycle = cycle;
    r.lead_h = lead;
    r.variable = std::move(variable);
    r.level = "10 m above ground";
    r.path = fmt::format("archive/gfs/0p25/x/f{:03}/{}.grb2", lead, r.variable);
    r.bytes = 1000 + lead;
    r.source = "aws";
    r.msg_num = 5;
    r.offset = 123456;
    r.fetched_at = Instant::from_ymd_hms(2025, 3, 1, 10, 11, 12);
    return r;
}

// Stores a row the way another program might, with every column's value given as text or integer.
void raw_insert(const Catalogue& c, std::vector<std::variant<int64_t, std::string>> values) {
    auto s = sqlite::Stmt::prepare(c.db(),
                                   "INSERT INTO messages VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)", 12);
    ASSERT_TRUE(s);
    for (size_t i = 0; i < values.size(); ++i) {
        if (auto* n = std::get_if<int64_t>(&values[i])) ASSERT_TRUE(s->bind(static_cast<int>(i + 1), *n));
        else ASSERT_TRUE(s->bind(static_cast<int>(i + 1), std::get<std::string>(values[i])));
    }
    auto step = s->step();
    ASSERT_TRUE(step) << step.error().to_string();
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { dir = temp_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
    void TearDown() override { fs::remove_all(dir); }
    Catalogue open() {
        auto c = Catalogue::open(dir / "sub" / "catalogue.sqlite3");
        EXPECT_TRUE(c) << c.error().to_string();
        return std::move(*c);
    }
    fs::path dir;
};

TEST_F(CatalogueTest, OpenCreatesDirectoryAndKeepsRows) {
    {
        auto c = open();
        EXPECT_TRUE(fs::exists(dir / "sub" / "catalogue.sqlite3"));
        EXPECT_TRUE(c.summary()->empty());
        ASSERT_TRUE(c.insert(row("UGRD", 3)));
    }
    auto c = open();
    auto rows = c.messages_of_cycle("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 6));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0], row("UGRD", 3));
}

TEST_F(CatalogueTest, OpenFailures) {
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "x";
    auto creating = Catalogue::open(dir / "file" / "catalogue.sqlite3");
    ASSERT_FALSE(creating);
    EXPECT_EQ(creating.error().message(), fmt::format("creating {}", (dir / "file").string()));

    auto nul = Catalogue::open(dir / std::string("cat\0x.sqlite3", 13));
    ASSERT_FALSE(nul);
    EXPECT_TRUE(nul.error().message().starts_with("opening catalogue ")) << nul.error().to_string();

    fs::create_directories(dir / "adir");
    auto isdir = Catalogue::open(dir / "adir");
    ASSERT_FALSE(isdir);
    EXPECT_EQ(isdir.error().message(), fmt::format("opening catalogue {}", (dir / "adir").string()));
}

TEST_F(CatalogueTest, AFileSQLiteRefusesIsSetAsideAndANewCatalogueMade) {
    const fs::path path = dir / "sub" / "catalogue.sqlite3";
    std::string good;
    {
        auto c = open();
        for (uint32_t lead = 0; lead < 400; ++lead) ASSERT_TRUE(c.insert(row("UGRD", lead)));
    }
    {
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 8192u);
    const std::string fifo = "FIFO";  // a FIFO in the file's place, not bytes
    struct Case {
        std::string name;
        std::string bytes;   // the file at the path; empty: the good catalogue stays
        std::string reason;  // SQLite's refusal; empty when it opens
    };
    const std::vector<Case> cases = {
        {"a catalogue", "", ""},
        {"not a database", std::string(5000, 'x'), "file is not a database"},
        {"its first page damaged", good.substr(0, 100) + std::string(4096 - 100, '\xab') + good.substr(4096),
         "database disk image is malformed"},
        {"a FIFO", fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        {
            auto made = open();
            ASSERT_TRUE(made.insert(row("UGRD", 3)));
        }
        if (!c.bytes.empty()) {
            fs::remove(path);
            if (c.bytes == fifo) {
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            } else {
                std::ofstream(path, std::ios::binary) << c.bytes;
            }
            // What the last connection left beside it, and what an earlier start set aside.
            std::ofstream(fs::path(path) += "-wal") << "log of the refused file";
            std::ofstream(fs::path(path) += "-shm") << "index";
            std::ofstream(fs::path(path) += ".bad") << "older";
        }
        auto opened = Catalogue::open_or_replace(path);
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto rows = opened->catalogue.leads_of_cycle("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 6));
        ASSERT_TRUE(rows) << rows.error().to_string();
        if (c.reason.empty()) {
            EXPECT_FALSE(opened->replaced);
            EXPECT_EQ(rows->size(), 1u);
            EXPECT_FALSE(fs::exists(fs::path(path) += ".bad"));
            continue;
        }
        ASSERT_TRUE(opened->replaced);
        EXPECT_EQ(opened->replaced->root_cause(), c.reason);
        EXPECT_TRUE(rows->empty());
        // The new one works; the refused file is kept aside, the older one replaced.
        ASSERT_TRUE(opened->catalogue.insert(row("VGRD", 6)));
        const fs::path aside = fs::path(path) += ".bad";
        if (c.bytes == fifo) {
            EXPECT_TRUE(fs::is_fifo(aside));
        } else {
            std::ifstream in(aside, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
        }
        // The new file's own log and index, not the refused one's.
        EXPECT_FALSE(fs::exists(fs::path(path) += "-shm") && fs::file_size(fs::path(path) += "-shm") == 5);
    }
    // Whatever else fails to open still fails, and nothing is set aside.
    fs::remove_all(dir);
    fs::create_directories(path);
    auto folder = Catalogue::open_or_replace(path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), fmt::format("opening catalogue {}", path.string()));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(fs::path(path) += ".bad"));
}

TEST_F(CatalogueTest, InsertReplacesAndDeleteIgnoresAbsentKeys) {
    auto c = open();
    ASSERT_TRUE(c.insert(row("UGRD", 3)));
    CatalogueRow again = row("UGRD", 3);
    again.path = "elsewhere.grb2";
    again.bytes = 7;
    again.source = "gcs";
    again.msg_num = 9;
    again.offset = 0;
    again.fetched_at = Instant::from_ymd_hms(2025, 3, 2);
    ASSERT_TRUE(c.insert(again));
    auto rows = *c.messages_of_cycle("gfs", "0p25", again.cycle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], again);
    EXPECT_EQ(*c.message_path("gfs", "0p25", again.cycle, 3, "UGRD", "10 m above ground"),
              (std::pair<std::string, int64_t>{"elsewhere.grb2", 7}));
    EXPECT_EQ(*c.message_path("gfs", "0p25", again.cycle, 3, "VGRD", "10 m above ground"), std::nullopt);

    CatalogueRow key_only = row("UGRD", 3);
    key_only.path = "ignored";
    ASSERT_TRUE(c.delete_row(key_only));
    ASSERT_TRUE(c.delete_row(key_only));
    EXPECT_TRUE(c.messages_of_cycle("gfs", "0p25", again.cycle)->empty());
}

TEST_F(CatalogueTest, QueriesOrderAndGroup) {
    auto c = open();
    Instant c06 = Instant::from_ymd_hms(2025, 3, 1, 6), c00 = Instant::from_ymd_hms(2025, 3, 1, 0);
    for (auto r : {row("VGRD", 3), row("UGRD", 3), row("UGRD", 0), row("PRMSL", 0), row("prmsl", 0), row("UGRD", 0, c00)})
        ASSERT_TRUE(c.insert(r));
    CatalogueRow other = row("UGRD", 0);
    other.model = "icon-eu";
    other.product = "0p0625";
    other.bytes = 5;
    ASSERT_TRUE(c.insert(other));

    using Leads = std::vector<std::pair<uint32_t, std::vector<std::string>>>;
    // Byte order: upper case before lower case, PRMSL before UGRD.
    EXPECT_EQ(*c.leads_of_cycle("gfs", "0p25", c06), (Leads{{0, {"PRMSL", "UGRD", "prmsl"}}, {3, {"UGRD", "VGRD"}}}));
    EXPECT_EQ(*c.cycles("gfs", "0p25"), (std::vector<Instant>{c00, c06}));
    EXPECT_TRUE(c.cycles("gfs", "0p50")->empty());

    auto listing = *c.listing("gfs", "0p25");
    ASSERT_EQ(listing.size(), 6u);
    EXPECT_EQ(listing[0], (CatalogueEntry{c00, 0, "UGRD", "10 m above ground"}));
    EXPECT_EQ(listing[1].variable, "PRMSL");
    EXPECT_EQ(listing[5], (CatalogueEntry{c06, 3, "VGRD", "10 m above ground"}));

    auto summary = *c.summary();
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0], (CatalogueSummary{"gfs", 2, 1000 * 6 + 3 + 3, c00, c06}));
    EXPECT_EQ(summary[1], (CatalogueSummary{"icon-eu", 1, 5, c06, c06}));
}

TEST_F(CatalogueTest, BadStoredTimesFailOnlyTheQueriesThatReadThem) {
    auto c = open();
    Instant good = Instant::from_ymd_hms(2025, 3, 1, 6);
    ASSERT_TRUE(c.insert(row("UGRD", 0, good)));
    raw_insert(c, {std::string("gfs"), std::string("0p25"), std::string("2025-03-01 12"), int64_t{0}, std::string("UGRD"),
                   std::string("lvl"), std::string("p"), int64_t{1}, std::string("aws"), int64_t{1}, int64_t{0},
                   std::string("2025-03-01T13:00:00Z")});
    raw_insert(c, {std::string("gfs"), std::string("0p25"), std::string("2025-03-01T06:00:00Z"), int64_t{3},
                   std::string("UGRD"), std::string("lvl"), std::string("p"), int64_t{1}, std::string("aws"), int64_t{1},
                   int64_t{0}, std::string("yesterday")});

    auto cycles = c.cycles("gfs", "0p25");
    ASSERT_FALSE(cycles);
    EXPECT_EQ(cycles.error().message(), "bad time 2025-03-01 12");
    EXPECT_EQ(c.listing("gfs", "0p25").error().message(), "bad time 2025-03-01 12");
    EXPECT_EQ(c.summary().error().message(), "bad time 2025-03-01 12");  // the largest cycle
    EXPECT_EQ(c.messages_of_cycle("gfs", "0p25", good).error().message(), "bad time yesterday");
    EXPECT_TRUE(c.leads_of_cycle("gfs", "0p25", good));
    EXPECT_TRUE(*c.message_path("gfs", "0p25", good, 3, "UGRD", "lvl"));
}

TEST_F(CatalogueTest, OutOfRangeIntegersFailTheirQuery) {
    auto c = open();
    Instant t = Instant::from_ymd_hms(2025, 3, 1, 6);
    std::string ts = catalogue_time(t);
    raw_insert(c, {std::string("gfs"), std::string("0p25"), ts, int64_t{0}, std::string("UGRD"), std::string("l"),
                   std::string("p"), int64_t{-5}, std::string("aws"), int64_t{1}, int64_t{-7}, ts});
    auto rows = c.messages_of_cycle("gfs", "0p25", t);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].bytes, -5);
    EXPECT_EQ((*rows)[0].offset, -7);

    raw_insert(c, {std::string("gfs"), std::string("0p25"), ts, int64_t{-1}, std::string("UGRD"), std::string("l"),
                   std::string("p"), int64_t{1}, std::string("aws"), int64_t{1}, int64_t{0}, ts});
    EXPECT_FALSE(c.leads_of_cycle("gfs", "0p25", t));
    EXPECT_FALSE(c.messages_of_cycle("gfs", "0p25", t));
    ASSERT_TRUE(c.delete_row(CatalogueRow{"gfs", "0p25", t, 0, "UGRD", "l", "", 0, "", 0, 0, t}));
    // lead_h -1 is still there; a msg_num of -1 fails the same way.
    raw_insert(c, {std::string("gfs"), std::string("0p25"), ts, int64_t{4}, std::string("UGRD"), std::string("l"),
                   std::string("p"), int64_t{1}, std::string("aws"), int64_t{-1}, int64_t{0}, ts});
    EXPECT_FALSE(c.messages_of_cycle("gfs", "0p25", t));
}

TEST_F(CatalogueTest, TimesAreStoredWithWholeSeconds) {
    auto c = open();
    CatalogueRow r = row("UGRD", 0);
    r.fetched_at = Instant::from_unix(1740823872, 987654321);
    ASSERT_TRUE(c.insert(r));
    auto s = sqlite::Stmt::prepare(c.db(), "SELECT cycle, fetched_at FROM messages", 0);
    ASSERT_TRUE(s);
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(*s->text(0), "2025-03-01T06:00:00Z");
    EXPECT_EQ(*s->text(1), "2025-03-01T10:11:12Z");
}

TEST_F(CatalogueTest, ReaderGoesOnDuringAWriteAndWritersWait) {
    auto writer = open();
    auto reader = open();
    auto second = open();
    ASSERT_TRUE(writer.insert(row("UGRD", 0)));
    ASSERT_TRUE(writer.db().get() != nullptr);
    // Hold a write transaction open, as a long insert would.
    auto begin = sqlite::Stmt::prepare(writer.db(), "BEGIN IMMEDIATE", 0);
    ASSERT_TRUE(begin && begin->step());
    ASSERT_TRUE(writer.insert(row("VGRD", 0)));

    // The reader sees the committed state at once.
    auto leads = reader.leads_of_cycle("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 6));
    ASSERT_TRUE(leads) << leads.error().to_string();
    EXPECT_EQ(leads->at(0).second, (std::vector<std::string>{"UGRD"}));

    // Another writer waits for the lock rather than failing.
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto end = sqlite::Stmt::prepare(writer.db(), "COMMIT", 0);
        ASSERT_TRUE(end && end->step());
    });
    auto waited = second.insert(row("PRMSL", 0));
    commit.join();
    ASSERT_TRUE(waited) << waited.error().to_string();
    EXPECT_EQ(reader.leads_of_cycle("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 6))->at(0).second,
              (std::vector<std::string>{"PRMSL", "UGRD", "VGRD"}));
}

}  // namespace
}  // namespace orvane::fetch
