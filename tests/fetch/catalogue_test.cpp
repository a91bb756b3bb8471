#include "fetch/catalogue.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sqlite3.h>

#include "fetch/sqlite.h"
#include "tests/support/sync_log/sync_log.h"

namespace orvane::fetch {

void PrintTo(const CatalogueFile& f, std::ostream* out) {
    *out << fmt::format("{{{} {} {} {} {} {} {}}}", f.model, f.product, catalogue_time(f.cycle), f.lead_h, f.variable,
                        f.level, f.path);
}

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

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What stands at a name, as the cases below give it: a file's bytes, or one of these.
const std::string kAbsent = "(nothing)", kFolder = "(a folder)", kFifo = "(a FIFO)";

// A short text of what a case puts or finds at a name: the kind, or a file's size and digest.
std::string shown(const std::string& what) {
    if (what == kAbsent || what == kFolder || what == kFifo) return what;
    return fmt::format("{} bytes, hash {:x}", what.size(), std::hash<std::string>{}(what));
}

std::string found_at(const fs::path& path) {
    auto status = fs::symlink_status(path);
    if (!fs::exists(status)) return kAbsent;
    if (fs::is_directory(status)) return kFolder;
    if (fs::is_fifo(status)) return kFifo;
    return shown(file_text(path));
}

void put_at(const fs::path& path, const std::string& what) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (what == kAbsent) return;
    if (what == kFolder) {
        fs::create_directories(path / "inside");
    } else if (what == kFifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
        std::ofstream(path, std::ios::binary) << what;
    }
}

TEST_F(CatalogueTest, WhatCannotServeAsTheCatalogueIsSetAsideWithItsLogAndANewOneMade) {
    const fs::path path = dir / "sub" / "catalogue.sqlite3";
    const std::vector<std::string> suffixes = {"", "-wal", "-shm", "-journal"};
    auto at = [&](std::string_view suffix) { return fs::path(path) += std::string(suffix); };
    auto aside = [&](std::string_view suffix) { return fs::path(path) += ".bad" + std::string(suffix); };
    auto second = [&](std::string_view suffix) { return fs::path(path) += ".bad.2" + std::string(suffix); };
    // A catalogue of 400 rows with every page in the file; and its file with the last rows still
    // in its log, as a connection stopped before it folded the log in leaves them.
    std::string good, logged_file, logged_wal, logged_shm;
    {
        fs::remove_all(dir);
        auto c = open();
        for (uint32_t lead = 0; lead < 400; ++lead) ASSERT_TRUE(c.insert(row("UGRD", lead)));
    }
    good = file_text(path);
    ASSERT_GT(good.size(), 8 * 4096u);
    {
        auto c = open();
        ASSERT_EQ(sqlite3_db_config(c.db().get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        for (uint32_t lead = 0; lead < 400; ++lead) ASSERT_TRUE(c.insert(row("VGRD", lead)));
    }
    logged_file = file_text(path);
    logged_wal = file_text(at("-wal"));
    logged_shm = file_text(at("-shm"));
    ASSERT_GT(logged_wal.size(), 4096u);

    std::string pages_damaged = good;  // pages 6 to 8 overwritten, the first untouched
    for (size_t i = 5 * 4096; i < 8 * 4096; ++i) pages_damaged[i] = static_cast<char>((i * 7919) % 251);

    struct Case {
        std::string name;
        std::vector<std::string> found;  // at the file, its log, its index
        std::string reason;              // the end of the refusal; empty when it opens
        size_t rows_kept = 1;            // when it opens
    };
    const std::vector<Case> cases = {
        {"a catalogue", {good, kAbsent, kAbsent}, "", 400},
        {"a catalogue with its log", {logged_file, logged_wal, logged_shm}, "", 800},
        {"not a database", {std::string(5000, 'x'), "log of the refused file", "index"}, "file is not a database"},
        {"its first page damaged", {good.substr(0, 100) + std::string(4096 - 100, '\xab') + good.substr(4096), kAbsent,
                                    kAbsent},
         "database disk image is malformed"},
        {"pages past the first damaged", {pages_damaged, kAbsent, kAbsent}, "database disk image is malformed"},
        // A log that SQLite would fold into a file that is no database, and delete.
        {"not a database beside a log", {std::string(logged_file.size(), 'x'), logged_wal, logged_shm},
         "file is not a database"},
        {"an empty file", {"", kAbsent, kAbsent}, "the file is empty"},
        {"an empty file beside a log", {"", logged_wal, logged_shm}, "the file is empty"},
        {"a FIFO", {kFifo, kAbsent, kAbsent}, "not a regular file"},
        {"a folder", {kFolder, kAbsent, kAbsent}, "Is a directory (os error 21)"},
        {"a folder for its log", {good, kFolder, kAbsent},
         fmt::format("its log {}: Is a directory (os error 21)", at("-wal").string())},
        {"a folder for its index", {good, kAbsent, kFolder},
         fmt::format("its index {}: Is a directory (os error 21)", at("-shm").string())},
        {"a folder for its journal", {good, kAbsent, kAbsent, kFolder},
         fmt::format("its journal {}: Is a directory (os error 21)", at("-journal").string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(path.parent_path());
        auto found = [&](size_t i) { return i < c.found.size() ? c.found[i] : kAbsent; };
        for (size_t i = 0; i < suffixes.size(); ++i) put_at(at(suffixes[i]), found(i));
        // What an earlier start set aside, a folder among it: never replaced.
        put_at(aside(""), "older");
        put_at(aside("-wal"), kFolder);
        put_at(aside("-shm"), kAbsent);

        auto opened = Catalogue::open_or_replace(path);
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto rows = opened->catalogue.listing("gfs", "0p25");
        ASSERT_TRUE(rows) << rows.error().to_string();
        if (c.reason.empty()) {
            EXPECT_FALSE(opened->replaced) << opened->replaced->to_string();
            EXPECT_EQ(rows->size(), c.rows_kept);
            EXPECT_EQ(found_at(aside("")), shown("older"));
            EXPECT_FALSE(opened->made);
            EXPECT_EQ(found_at(second("")), kAbsent);
            continue;
        }
        ASSERT_TRUE(opened->replaced);
        EXPECT_TRUE(opened->replaced->to_string().ends_with(c.reason)) << opened->replaced->to_string();
        EXPECT_TRUE(opened->made);
        EXPECT_TRUE(rows->empty());
        // The new one works; what was found is kept aside as it was, in the first copy free, the
        // older one as it stood.
        ASSERT_TRUE(opened->catalogue.insert(row("VGRD", 6)));
        EXPECT_EQ(opened->kept, second(""));
        EXPECT_EQ(found_at(aside("")), shown("older"));
        EXPECT_EQ(found_at(aside("-wal")), kFolder);
        EXPECT_EQ(found_at(second("")), shown(c.found[0]));
        // SQLite's own new log and index go with the file it opened: a log without a frame.
        if (c.found[1] == kAbsent && fs::is_regular_file(second("-wal"))) {
            EXPECT_EQ(fs::file_size(second("-wal")), 0u);
        } else {
            EXPECT_EQ(found_at(second("-wal")), shown(c.found[1]));
        }
        if (c.found[2] != kAbsent) {
            EXPECT_EQ(found_at(second("-shm")), shown(c.found[2]));
        }
        EXPECT_EQ(found_at(second("-journal")), shown(found(3)));
        EXPECT_TRUE(opened->catalogue.damage() == std::nullopt);
    }
    // A file that cannot be read is no reason to set it aside: it fails as opening fails.
    if (::geteuid() != 0) {
        fs::remove_all(dir);
        put_at(path.parent_path(), kFolder);
        put_at(path, good);
        fs::permissions(path, fs::perms::none);
        EXPECT_FALSE(Catalogue::open_or_replace(path));
        EXPECT_FALSE(fs::exists(aside("")));
    }
}

// Damage that the check at opening cannot see (an index whose entries name rows that are not in
// the table) is noted by the connection when a query meets it, and the catalogue then goes aside
// as one refused at opening does.
TEST_F(CatalogueTest, DamageAQueryMeetsIsNotedAndTheCatalogueReplaced) {
    const fs::path path = dir / "sub" / "catalogue.sqlite3";
    {
        auto c = open();
        for (uint32_t lead = 0; lead < 50; ++lead) ASSERT_TRUE(c.insert(row("UGRD", lead)));
        // The key's index swapped with that of a table whose row ids the catalogue does not hold.
        for (const char* sql :
             {"CREATE TABLE other AS SELECT * FROM messages WHERE 0",
              "CREATE UNIQUE INDEX other_key ON other (model, product, cycle, lead_h, variable, level)",
              "INSERT INTO other (rowid, model, product, cycle, lead_h, variable, level, path, bytes, source, msg_num, "
              "offset, fetched_at) SELECT rowid + 1000, model, product, cycle, lead_h, variable, level, path, bytes, "
              "source, msg_num, offset, fetched_at FROM messages"})
            ASSERT_EQ(sqlite3_exec(c.db().get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        auto root = [&](std::string_view name) {
            auto s = sqlite::Stmt::prepare(c.db(), "SELECT rootpage FROM sqlite_schema WHERE name = ?1", 1);
            EXPECT_TRUE(s && s->bind(1, name) && *s->step());
            return *s->int64(0);
        };
        const int64_t key = root("sqlite_autoindex_messages_1"), other = root("other_key");
        const std::string swap = fmt::format(
            "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = {} WHERE name = 'other_key'; "
            "UPDATE sqlite_schema SET rootpage = {} WHERE name = 'sqlite_autoindex_messages_1'; "
            "PRAGMA writable_schema = OFF",
            key, other);
        ASSERT_EQ(sqlite3_exec(c.db().get(), swap.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string found = shown(file_text(path));
    auto opened = Catalogue::open_or_replace(path);
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_FALSE(opened->replaced) << opened->replaced->to_string();
    Catalogue& c = opened->catalogue;
    // Queries of other kinds of failure note nothing; one that meets the damage does.
    EXPECT_FALSE(sqlite::Stmt::prepare(c.db(), "SELECT nothing FROM messages", 0));
    EXPECT_EQ(c.damage(), std::nullopt);
    auto path_of = c.message_path("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 6), 3, "UGRD", "10 m above ground");
    ASSERT_FALSE(path_of);
    ASSERT_TRUE(c.damage());
    EXPECT_EQ(c.damage()->to_string(), "database disk image is malformed");

    auto replaced = Catalogue::replace(std::move(c), path);
    ASSERT_TRUE(replaced) << replaced.error().to_string();
    ASSERT_TRUE(replaced->replaced);
    EXPECT_EQ(replaced->replaced->to_string(), "database disk image is malformed");
    EXPECT_TRUE(replaced->catalogue.listing("gfs", "0p25")->empty());
    EXPECT_EQ(found_at(fs::path(path) += ".bad"), found);
    // Its log, folded in at its last close, went with it, as the connection that found the damage left it.
    EXPECT_EQ(fs::file_size(fs::path(path) += ".bad-wal"), 0u);
}

// A copy set aside is never replaced: a catalogue that cannot serve goes to the first copy none of
// whose names is taken, and once the three are, it is removed; the copies stay byte for byte.
TEST_F(CatalogueTest, KeptCopiesAreNeverReplacedAndBounded) {
    const fs::path path = dir / "sub" / "catalogue.sqlite3";
    auto copy = [&](int n, std::string_view suffix) { return fs::path(kept_copy(path, n)) += std::string(suffix); };
    EXPECT_EQ(kept_copy(path, 1), fs::path(path) += ".bad");
    EXPECT_EQ(kept_copy(path, 2), fs::path(path) += ".bad.2");
    EXPECT_EQ(kept_copy(path, 3), fs::path(path) += ".bad.3");
    struct Case {
        std::string name;
        std::vector<fs::path> taken;  // each with bytes of its own
        int goes_to;                  // 0: removed
    };
    const std::vector<Case> cases = {
        {"none taken", {}, 1},
        {"the first taken", {copy(1, "")}, 2},
        {"only the first's log left", {copy(1, "-wal")}, 2},
        {"only the first's journal left", {copy(1, "-journal")}, 2},
        {"the first and the third taken", {copy(1, ""), copy(3, "")}, 2},
        {"every copy taken", {copy(1, ""), copy(2, "-shm"), copy(3, "")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(path.parent_path());
        put_at(path, std::string(5000, 'x'));
        put_at(fs::path(path) += "-wal", "the log of a file that is no database");
        for (const auto& t : c.taken) put_at(t, "kept before: " + t.filename().string());

        auto opened = Catalogue::open_or_replace(path);
        ASSERT_TRUE(opened) << opened.error().to_string();
        ASSERT_TRUE(opened->replaced);
        EXPECT_TRUE(opened->made);
        for (const auto& t : c.taken) EXPECT_EQ(found_at(t), shown("kept before: " + t.filename().string())) << t;
        if (c.goes_to == 0) {
            EXPECT_EQ(opened->kept, std::nullopt);
            EXPECT_TRUE(opened->moved.empty());
            EXPECT_EQ(opened->removed, (std::vector<fs::path>{path, fs::path(path) += "-wal"}));
        } else {
            EXPECT_EQ(opened->kept, kept_copy(path, c.goes_to));
            EXPECT_EQ(opened->moved, (std::vector<fs::path>{copy(c.goes_to, ""), copy(c.goes_to, "-wal")}));
            EXPECT_TRUE(opened->removed.empty());
            EXPECT_EQ(found_at(copy(c.goes_to, "")), shown(std::string(5000, 'x')));
            EXPECT_EQ(found_at(copy(c.goes_to, "-wal")), shown("the log of a file that is no database"));
        }
        // Nothing else was made beside them.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(path.parent_path())) ++entries;
        EXPECT_EQ(entries, c.taken.size() + (c.goes_to ? 2u : 0u) + 3u);  // the new file, its log and index
    }
}

// A catalogue made at the opening is whole before it takes the name: its rows in one transaction in
// a temporary, put on the disk, renamed into place and the folder flushed; the file holds all of it
// with no log beside it. A filling that fails leaves nothing; what a making cut short left under the
// temporary name goes at the next opening, and only that.
TEST_F(CatalogueTest, ACatalogueMadeAnewIsWholeBeforeItTakesItsName) {
    const fs::path path = dir / "sub" / "catalogue.sqlite3";
    const fs::path temporary = fs::path(path) += ".part";
    auto fill_with = [](uint32_t leads, bool fail_after) -> CatalogueFill {
        return [=](Catalogue& c) -> core::Status {
            for (uint32_t lead = 0; lead < leads; ++lead) ORVANE_TRY_STATUS(c.insert(row("UGRD", lead)));
            if (fail_after) return core::fail("the archive cannot be read");
            return {};
        };
    };
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path.parent_path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };

    fs::create_directories(path.parent_path());
    // Left by a making cut short, and a file of the user's beside them.
    for (std::string_view s : {"", "-journal", "-wal", "-shm"}) put_at(fs::path(temporary) += std::string(s), "cut short");
    put_at(fs::path(path) += ".part.mine", "mine");
    {
        support::SyncLog log;
        auto opened = Catalogue::open_or_replace(path, fill_with(300, false));
        ASSERT_TRUE(opened) << opened.error().to_string();
        EXPECT_TRUE(opened->made);
        EXPECT_FALSE(opened->replaced);
        EXPECT_TRUE(opened->moved.empty() && opened->removed.empty());
        EXPECT_EQ(opened->catalogue.listing("gfs", "0p25")->size(), 300u);
        // The temporary's bytes on the disk before the rename names them, the folder after it.
        const long synced = log.find({"fdatasync", temporary.string(), {}});
        const long renamed = log.find({"rename", temporary.string(), path.string()});
        ASSERT_GE(synced, 0);
        ASSERT_GT(renamed, synced);
        EXPECT_GT(log.find({"fsync", path.parent_path().string(), {}}, renamed), renamed);
        // The file alone is the whole catalogue, in WAL mode as every connection opens it.
        const std::string bytes = file_text(path);
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes[18], 2);
        EXPECT_EQ(bytes[19], 2);
        const fs::path alone = dir / "alone" / "catalogue.sqlite3";
        fs::create_directories(alone.parent_path());
        fs::copy_file(path, alone);
        auto copied = Catalogue::open(alone);
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->listing("gfs", "0p25")->size(), 300u);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"catalogue.sqlite3", "catalogue.sqlite3.part.mine"}));

    // A filling that fails: no catalogue and no temporary; what was set aside stays.
    fs::remove(path);
    put_at(fs::path(path) += ".bad", "kept");
    auto failed = Catalogue::open_or_replace(path, fill_with(50, true));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), fmt::format("writing {}: the archive cannot be read", temporary.string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"catalogue.sqlite3.bad", "catalogue.sqlite3.part.mine"}));
    EXPECT_EQ(found_at(fs::path(path) += ".bad"), shown("kept"));

    // A folder at the temporary's name is not ours to remove: the making fails and says where.
    put_at(temporary, kFolder);
    auto blocked = Catalogue::open_or_replace(path, fill_with(1, false));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().to_string(), fmt::format("writing {}: Is a directory (os error 21)", temporary.string()));
    EXPECT_TRUE(fs::is_directory(temporary / "inside"));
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
    auto stored = c.message_path("gfs", "0p25", again.cycle, 3, "UGRD", "10 m above ground");
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->path, "elsewhere.grb2");
    EXPECT_EQ((*stored)->bytes, 7);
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

// Every row's key and file, by model, cycle, product, lead and variable; a row that does not read as
// the table's kinds (a path stored as bytes, a time that is none, a lead out of range, a variable
// stored as bytes) is left out, and the rest are still listed.
TEST_F(CatalogueTest, FilesListTheRowsThatReadByModelAndCycle) {
    auto c = open();
    const Instant c06 = Instant::from_ymd_hms(2025, 3, 1, 6), c00 = Instant::from_ymd_hms(2025, 3, 1, 0);
    CatalogueRow other = row("UGRD", 0);
    other.model = "icon-eu";
    other.product = "0p0625";
    CatalogueRow second_product = row("UGRD", 0);
    second_product.product = "0p50";
    for (const auto& r : {other, row("VGRD", 3), row("UGRD", 3), second_product, row("UGRD", 0, c00)})
        ASSERT_TRUE(c.insert(r));
    for (const char* sql : {
             "INSERT INTO messages VALUES ('gfs','0p25','2025-03-01T06:00:00Z',6,'UGRD','l',X'61',1,'aws',1,0,'t')",
             "INSERT INTO messages VALUES ('gfs','0p25','2025-03-01 12',0,'UGRD','l','archive/x',1,'aws',1,0,'t')",
             "INSERT INTO messages VALUES ('gfs','0p25','2025-03-01T06:00:00Z',-1,'UGRD','l','archive/x',1,'aws',1,0,'t')",
             "INSERT INTO messages VALUES ('gfs','0p25','2025-03-01T06:00:00Z',9,X'55','l','archive/x',1,'aws',1,0,'t')"})
        ASSERT_EQ(sqlite3_exec(c.db().get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    auto file = [](const CatalogueRow& r) {
        return CatalogueFile{r.model, r.product, r.cycle, r.lead_h, r.variable, r.level, r.path};
    };
    auto all = c.files();
    ASSERT_TRUE(all) << all.error().to_string();
    EXPECT_EQ(*all, (std::vector<CatalogueFile>{file(row("UGRD", 0, c00)), file(row("UGRD", 3)), file(row("VGRD", 3)),
                                               file(second_product), file(other)}));
    auto run = c.files_of_cycle("gfs", "0p25", c06);
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(*run, (std::vector<CatalogueFile>{file(row("UGRD", 3)), file(row("VGRD", 3))}));
    EXPECT_TRUE(c.files_of_cycle("gfs", "0p25", Instant::from_ymd_hms(2025, 3, 1, 18))->empty());
}

// SQLite's words for a write that the file or its disk refuses say nothing of which file: the error
// names it, by its own name only (no folder above it, so that any answer may carry it).
TEST_F(CatalogueTest, AWriteTheFileRefusesNamesTheFile) {
    struct Case {
        std::string name;
        std::function<std::string(const Catalogue&)> refuse;  // the pragma that makes the file refuse writes
        std::string words;
    };
    const std::vector<Case> cases = {
        {"read-only", [](const Catalogue&) { return std::string("PRAGMA query_only = 1"); },
         "attempt to write a readonly database"},
        {"full",
         [](const Catalogue& c) {
             auto s = sqlite::Stmt::prepare(c.db(), "PRAGMA page_count", 0);
             EXPECT_TRUE(s && *s->step());
             return fmt::format("PRAGMA max_page_count = {}", *s->int64(0));
         },
         "database or disk is full"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path path = dir / k.name / "catalogue.sqlite3";
        auto opened = Catalogue::open(path);
        ASSERT_TRUE(opened) << opened.error().to_string();
        Catalogue& c = *opened;
        ASSERT_TRUE(c.insert(row("UGRD", 0)));
        ASSERT_EQ(sqlite3_exec(c.db().get(), k.refuse(c).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        core::Status written;
        for (uint32_t lead = 1; lead < 10000 && written; ++lead) {
            CatalogueRow r = row("UGRD", lead);
            r.path = std::string(2000, 'p');
            written = c.insert(r);
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().to_string(), "catalogue.sqlite3 cannot be written: " + k.words);
        EXPECT_EQ(written.error().to_string().find(dir.string()), std::string::npos);
        // What reads still reads.
        EXPECT_TRUE(*c.message_path("gfs", "0p25", row("UGRD", 0).cycle, 0, "UGRD", "10 m above ground"));
        if (k.name == "read-only") {
            auto deleted = c.delete_message("gfs", "0p25", row("UGRD", 0).cycle, 0, "UGRD", "10 m above ground");
            ASSERT_FALSE(deleted);
            EXPECT_EQ(deleted.error().to_string(), "catalogue.sqlite3 cannot be written: " + k.words);
        }
    }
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
