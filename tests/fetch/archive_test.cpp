/*
 * Exercises the archive on a real directory tree: where a message file lies, which stored paths
 * may be opened, how old cycles are retired and how the catalogue is rebuilt from the files. Files
 * and catalogue rows have to agree, so the retire tests plant both, or deliberately just one of
 * them, and then compare the counts returned with what is left on disk and in the catalogue.
 * Symbolic links get special attention, because following one while deleting would destroy files
 * outside the archive.
 */
#include "fetch/archive.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/log.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::fetch {
namespace {

namespace fs = std::filesystem;
using core::Instant;

// Gives each test a directory of its own. The test name and process id in the path keep tests
// apart when several processes run at once.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              fmt::format("orvane-archive-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
        // Process ids are reused, so a run that was stopped before TearDown may have left a
        // directory of the same name.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(ArchiveTest, Layout) {
    // Date and hour become separate folders, and the lead is padded with zeros to three digits.
    Unit u{&GFS, "0p25", Instant::from_ymd_hms(2025, 3, 1, 6), 3, {}};
    EXPECT_EQ(archive_path("/data", u), fs::path("/data/archive/gfs/0p25/20250301/06/f003"));
    u.lead = 120;
    EXPECT_EQ(archive_path("/data", u).filename(), "f120");
    // Three digits are a minimum width, so a lead of 1000 is not cut.
    u.lead = 1000;
    EXPECT_EQ(archive_path("/data", u).filename(), "f1000");

    // The root is stripped by path components, and a trailing slash on it makes no difference. A
    // path that does not lie below the root comes back whole.
    EXPECT_EQ(archive_relative_path("/data", "/data/archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2"),
              "archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2");
    EXPECT_EQ(archive_relative_path("/data/", "/data/archive/x.grb2"), "archive/x.grb2");
    EXPECT_EQ(archive_relative_path("data", "data/archive/x.grb2"), "archive/x.grb2");
    // Whole components only: /database is not below /data.
    EXPECT_EQ(archive_relative_path("/data", "/database/x.grb2"), "/database/x.grb2");
    EXPECT_EQ(archive_relative_path("/data", "rel/x.grb2"), "rel/x.grb2");
}

TEST_F(ArchiveTest, RemoveEmptyDir) {
    fs::create_directories(dir / "only_ds");
    // A folder holding nothing but .DS_Store counts as empty and goes together with that file.
    std::ofstream(dir / "only_ds" / ".DS_Store") << "x";
    ASSERT_TRUE(remove_empty_dir(dir / "only_ds"));
    EXPECT_FALSE(fs::exists(dir / "only_ds"));

    fs::create_directories(dir / "empty");
    ASSERT_TRUE(remove_empty_dir(dir / "empty"));
    EXPECT_FALSE(fs::exists(dir / "empty"));

    fs::create_directories(dir / "full");
    std::ofstream(dir / "full" / ".DS_Store") << "x";
    std::ofstream(dir / "full" / "keep") << "x";
    // Success means that nothing went wrong, not that the folder was removed: this one stays.
    ASSERT_TRUE(remove_empty_dir(dir / "full"));
    // The .DS_Store must still be there, so it may not be deleted before the folder is known to
    // hold nothing else.
    EXPECT_TRUE(fs::exists(dir / "full" / ".DS_Store"));

    // A folder that is already gone is the wanted state and no failure.
    EXPECT_TRUE(remove_empty_dir(dir / "absent"));
}

// What a damaged or planted catalogue may name: a row is trusted no further than the archive, every
// link on the way followed.
TEST_F(ArchiveTest, StoredPathsNameFilesOfTheArchiveOnly) {
    // The data directory is one level below the test's directory, so that "outside" is really
    // outside it and is still cleaned up by TearDown.
    const fs::path data = dir / "data", outside = dir / "outside";
    const fs::path hour = data / "archive/gfs/0p25/20250301/06";
    fs::create_directories(hour / "f003");
    fs::create_directories(outside / "folder");
    for (const fs::path& f : {hour / "f003/u.grb2", outside / "file", outside / "folder/u.grb2", data / "catalogue.sqlite3"})
        std::ofstream(f) << "x";
    fs::create_symlink(outside / "file", hour / "f003/to-outside.grb2");
    // A relative link resolves from the folder it stands in, so this one ends inside the archive
    // and is allowed.
    fs::create_symlink("../f003/u.grb2", hour / "f003/to-inside.grb2");
    fs::create_symlink(outside / "none", hour / "f003/nowhere.grb2");
    // Here the link is a folder on the way, and the file at the end is an ordinary one; checking
    // the last component alone would miss it.
    fs::create_directory_symlink(outside / "folder", hour / "f006");
    // Leads from archive/ to the data directory above it, which makes the catalogue itself
    // reachable by a path without "..".
    fs::create_directory_symlink("..", data / "archive/up");
    // Points at itself, so following it cannot end.
    fs::create_symlink("loop", data / "archive/loop");

    const std::string refused = "the catalogue names no file of the archive: ";
    // An empty second text means the path is accepted. An absolute path is refused even when it
    // names a file of the archive. The NUL case passes its length of 32, since a plain C string
    // would end at "archive/x" and look harmless.
    const std::pair<std::string, std::string> cases[] = {
        {"archive/gfs/0p25/20250301/06/f003/u.grb2", ""},
        {"archive/gfs/0p25/20250301/06/f009/v.grb2", ""},  // not there (yet): fetched again
        {"archive/gfs/0p25/20250301/06/f003/to-inside.grb2", ""},
        {(hour / "f003/u.grb2").string(), "the path is absolute"},
        {"/dev/zero", "the path is absolute"},
        {"../outside/file", "the path holds \"..\""},
        {"archive/../catalogue.sqlite3", "the path holds \"..\""},
        {"archive/gfs/../../../outside/file", "the path holds \"..\""},
        {std::string("archive/x\0/../../../outside/file", 32), "the path holds a NUL byte"},
        {"catalogue.sqlite3", "the path is not a file below archive/"},
        {"land/land-f.bin", "the path is not a file below archive/"},
        {"archive", "the path is not a file below archive/"},
        {"", "the path is not a file below archive/"},
        {"archive//gfs/u.grb2", "the path is not a file below archive/"},
        {"archive/./gfs/u.grb2", "the path is not a file below archive/"},
        {"archive/gfs/", "the path is not a file below archive/"},
        {"archive/gfs/0p25/20250301/06/f003/to-outside.grb2", "the path leads out of archive/ through a link"},
        {"archive/gfs/0p25/20250301/06/f006/u.grb2", "the path leads out of archive/ through a link"},
        {"archive/up/catalogue.sqlite3", "the path leads out of archive/ through a link"},
        {"archive/gfs/0p25/20250301/06/f003/nowhere.grb2",
         "the path cannot be followed: No such file or directory (os error 2)"},
        {"archive/loop/u.grb2", "the path cannot be followed: Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& [stored, want] : cases) {
        SCOPED_TRACE(stored);
        // The check is made against the file system as it stands, which is why the links above are
        // real ones.
        auto file = stored_file(data, stored);
        if (want.empty()) {
            ASSERT_TRUE(file) << file.error().to_string();
            // The result is the stored path joined to the root, not the target that a link
            // resolves to.
            EXPECT_EQ(*file, data / stored);
        } else {
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error().to_string(), refused + want);
        }
    }

    // An archive folder moved elsewhere and linked back in its place holds its files still.
    const fs::path moved = dir / "moved";
    fs::create_directory(moved);
    // The rename has to come first, to free the name that the link then takes.
    fs::rename(data / "archive", moved / "archive");
    fs::create_directory_symlink(moved / "archive", data / "archive");
    // The archive folder's own link must be resolved before files are compared with it; otherwise
    // each file would seem to lead out.
    EXPECT_TRUE(stored_file(data, "archive/gfs/0p25/20250301/06/f003/u.grb2"));
    // Moving the archive does not loosen the rule: a link to a file outside is refused under the
    // new root too.
    EXPECT_FALSE(stored_file(moved, "archive/gfs/0p25/20250301/06/f003/to-outside.grb2"));
}

// Adds an open catalogue to the test directory, so that files and rows can be planted together and
// retired together.
class RetireTest : public ArchiveTest {
protected:
    void SetUp() override {
        // Must run first, as it creates the directory in which the catalogue file is opened.
        ArchiveTest::SetUp();
        auto c = Catalogue::open(dir / "catalogue.sqlite3");
        ASSERT_TRUE(c);
        // Opening can fail, so the catalogue is moved out of the result after the check; a fatal
        // failure in SetUp keeps the test body from running.
        catalogue.emplace(std::move(*c));
    }
    // Stores one message file and its row.
    void store(const Model& m, std::string product, Instant cycle, uint32_t lead, std::string variable, int64_t bytes) {
        // The file is written first and the row is built from its path, so both name the same
        // place. The byte count is the file's length as well as the row's size, which lets tests
        // add up the freed bytes by hand.
        Unit u{&m, product, cycle, lead, {}};
        fs::path file = archive_path(dir, u) / (variable + ".grb2");
        ASSERT_TRUE(store_part(file, std::string(static_cast<size_t>(bytes), 'x')));
        CatalogueRow r{std::string(m.id), product, cycle, lead, variable, "lvl", archive_relative_path(dir, file), bytes,
                       "aws", 1, 0, Instant::now()};
        ASSERT_TRUE(catalogue->insert(r));
    }
    fs::path hour_dir(const Model& m, std::string product, Instant cycle) {
        // With lead 0 the path ends in HH/f000, so its parent is the cycle's hour folder, shared
        // by all leads.
        return archive_path(dir, Unit{&m, product, cycle, 0, {}}).parent_path();
    }
    // Optional because there is no catalogue until SetUp has opened one.
    std::optional<Catalogue> catalogue;
};

TEST_F(RetireTest, CutoffEqualKeepsOneSecondLaterRemoves) {
    Instant c00 = Instant::from_ymd_hms(2025, 3, 1, 0), c06 = Instant::from_ymd_hms(2025, 3, 1, 6);
    store(GFS, "0p25", c00, 0, "UGRD", 10);
    store(GFS, "0p25", c00, 3, "UGRD", 20);
    store(GFS, "0p25", c06, 0, "UGRD", 40);

    // A cycle exactly at the cutoff is kept; the comparison is strictly "before".
    auto kept = retire_before(dir, *catalogue, GFS, c00);
    ASSERT_TRUE(kept) << kept.error().to_string();
    EXPECT_EQ(*kept, (RetireCounts{0, 0, 0}));

    auto removed = retire_before(dir, *catalogue, GFS, c00.plus_seconds(1));
    ASSERT_TRUE(removed) << removed.error().to_string();
    // One cycle, two messages and 10 + 20 bytes. The 40 bytes of 06Z stay.
    EXPECT_EQ(*removed, (RetireCounts{1, 2, 30}));
    EXPECT_FALSE(fs::exists(hour_dir(GFS, "0p25", c00)));
    // The date directory still holds 06Z.
    EXPECT_TRUE(fs::exists(hour_dir(GFS, "0p25", c06)));
    EXPECT_EQ(*catalogue->cycles("gfs", "0p25"), (std::vector<Instant>{c06}));
}

// Retiring a cycle reads its rows' keys and sizes: a row whose path is no text goes with its cycle.
TEST_F(RetireTest, ARowWhosePathIsNotTextGoesWithItsCycle) {
    Instant c00 = Instant::from_ymd_hms(2025, 3, 1, 0);
    store(GFS, "0p25", c00, 0, "UGRD", 10);
    store(GFS, "0p25", c00, 0, "VGRD", 20);
    // Changes the stored type of one path from text to blob, directly through the SQLite handle.
    // Reading that row's path as text would fail, and the cycle could then not be retired.
    ASSERT_EQ(sqlite3_exec(catalogue->db().get(), "UPDATE messages SET path = CAST(path AS BLOB) WHERE variable = 'UGRD'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto removed = retire_before(dir, *catalogue, GFS, c00.plus_seconds(1));
    ASSERT_TRUE(removed) << removed.error().to_string();
    // The altered row counts like the other: two messages, 30 bytes.
    EXPECT_EQ(*removed, (RetireCounts{1, 2, 30}));
    EXPECT_FALSE(fs::exists(hour_dir(GFS, "0p25", c00)));
    EXPECT_TRUE(catalogue->cycles("gfs", "0p25")->empty());
}

TEST_F(RetireTest, GoneHourDirsDsStoreAndEveryProduct) {
    Instant day1 = Instant::from_ymd_hms(2025, 3, 1, 0), day2 = Instant::from_ymd_hms(2025, 3, 2, 12);
    store(GFS, "0p25", day1, 0, "UGRD", 1);
    store(GFS, "0p50", day1, 0, "UGRD", 2);
    store(GFS, "1p00", day2, 0, "UGRD", 4);
    // 0p50's hour directory is already gone; its row still counts.
    fs::remove_all(hour_dir(GFS, "0p50", day1));
    // A ".DS_Store" beside 0p25's hour directory does not keep the date directory.
    std::ofstream(hour_dir(GFS, "0p25", day1).parent_path() / ".DS_Store") << "x";
    // A date directory emptied some other way goes at the sweep; so does a cycle's folder that no row
    // names, older than the cutoff.
    fs::create_directories(dir / "archive/gfs/1p00/20240101");
    // A cycle folder without files or rows. It is counted when removed, unlike the bare date
    // folder above.
    fs::create_directories(dir / "archive/gfs/1p00/20240102/00");

    auto r = retire_before(dir, *catalogue, GFS, Instant::from_ymd_hms(2025, 4, 1));
    ASSERT_TRUE(r) << r.error().to_string();
    // Three cycles with one message each, 1 + 2 + 4 bytes, and one cycle folder that no row named.
    // The count does not depend on 0p50's files still being there.
    EXPECT_EQ(*r, (RetireCounts{3, 3, 7, 1}));
    for (auto p : {"0p25", "0p50", "1p00"}) {
        EXPECT_TRUE(catalogue->cycles("gfs", p)->empty());
        // Emptied date folders go, but the product folders stay.
        EXPECT_TRUE(fs::is_directory(dir / "archive/gfs" / p)) << p;
    }
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/0p25/20250301"));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/1p00/20250302"));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/1p00/20240101"));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/1p00/20240102"));
}

TEST_F(RetireTest, CycleFoldersTheCatalogueDoesNotKnowGoWhenOlderThanTheCutoff) {
    const Instant cutoff = Instant::from_ymd_hms(2025, 3, 10);
    store(GFS, "0p25", Instant::from_ymd_hms(2025, 3, 1), 0, "UGRD", 10);
    store(GFS, "0p25", Instant::from_ymd_hms(2025, 3, 12, 6), 0, "UGRD", 5);
    // Writes a file without a row, so the catalogue knows nothing of its cycle.
    auto plant = [&](const std::string& folder) {
        fs::create_directories(dir / "archive/gfs/0p25" / folder);
        std::ofstream(dir / "archive/gfs/0p25" / folder / "UGRD_10m.grb2") << "GRIB";
    };
    // What a clean-up stopped between a cycle's rows and its files leaves: folders without rows.
    plant("20250305/12/f000");
    // A second lead of the same cycle: folders are counted by cycle, so 5 March 12Z counts once.
    plant("20250305/12/f003");
    plant("20250309/18/f000");
    // Newer than the cutoff without rows: a download may be writing it before its rows.
    plant("20250311/00/f000");
    // Names that are no cycle folders stay, whatever they hold.
    for (auto other : {"20250305/notes", "20250305/24", "2025030/00", "20250231/00", "notes/00"}) plant(other);
    // A link in a cycle folder's place is not followed nor removed.
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "keep") << "x";
    fs::create_directories(dir / "archive/gfs/0p25/20250306");
    // One link takes the place of an hour folder and the next that of a date folder. Both dates
    // are older than the cutoff, so age alone does not spare them.
    fs::create_directory_symlink(dir / "outside", dir / "archive/gfs/0p25/20250306/00");
    fs::create_directory_symlink(dir / "outside", dir / "archive/gfs/0p25/20250307");

    auto r = retire_before(dir, *catalogue, GFS, cutoff);
    ASSERT_TRUE(r) << r.error().to_string();
    // The catalogued 1 March cycle gives one cycle, one message and 10 bytes. The final 2 stands
    // for 5 March 12Z and 9 March 18Z, which had files but no rows.
    EXPECT_EQ(*r, (RetireCounts{1, 1, 10, 2}));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/0p25/20250301"));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/0p25/20250305/12"));
    // Its sole hour folder is gone, so the date folder goes too; 5 March stays because of the
    // other names in it.
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/0p25/20250309"));
    EXPECT_TRUE(fs::exists(dir / "archive/gfs/0p25/20250312/06/f000/UGRD.grb2"));
    EXPECT_TRUE(fs::exists(dir / "archive/gfs/0p25/20250311/00/f000/UGRD_10m.grb2"));
    for (auto other : {"20250305/notes", "20250305/24", "2025030/00", "20250231/00", "notes/00"})
        EXPECT_TRUE(fs::exists(dir / "archive/gfs/0p25" / other / "UGRD_10m.grb2")) << other;
    EXPECT_TRUE(fs::is_symlink(dir / "archive/gfs/0p25/20250306/00"));
    EXPECT_TRUE(fs::is_symlink(dir / "archive/gfs/0p25/20250307"));
    // Checked through the real path: deleting through either link would have emptied this folder.
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
    EXPECT_EQ(*catalogue->cycles("gfs", "0p25"), (std::vector<Instant>{Instant::from_ymd_hms(2025, 3, 12, 6)}));
}

// A catalogued cycle whose folders lead out of the archive through a link (planted, or a date
// folder linked to another disk) loses its rows; what the link leads to stays whole, and so does a
// product folder linked out, with the cycle folders that no row names.
TEST_F(RetireTest, FoldersThatLeadOutOfTheArchiveAreLeft) {
    const Instant c00 = Instant::from_ymd_hms(2025, 3, 1, 0), c12 = Instant::from_ymd_hms(2025, 3, 2, 12);
    store(GFS, "0p25", c00, 0, "UGRD", 10);
    store(GFS, "0p25", c12, 0, "UGRD", 20);
    const fs::path outside = dir / "outside";
    // An old, complete cycle folder without a row, which the sweep would remove if it followed the
    // product link made below.
    fs::create_directories(outside / "0p50/20250101/00/f000");
    std::ofstream(outside / "0p50/20250101/00/f000/UGRD_10m.grb2") << "keep";
    // 1 March's folder moved out and linked back.
    fs::rename(dir / "archive/gfs/0p25/20250301", outside / "20250301");
    // From here on the rows of 1 March lead through a link, although their stored paths have not
    // changed.
    fs::create_directory_symlink(outside / "20250301", dir / "archive/gfs/0p25/20250301");
    fs::create_directory_symlink(outside / "0p50", dir / "archive/gfs/0p50");

    // The capture has to exist before the call, as the log events counted below are raised during
    // it.
    core::log::Capture logs;
    auto r = retire_before(dir, *catalogue, GFS, Instant::from_ymd_hms(2025, 4, 1));
    ASSERT_TRUE(r) << r.error().to_string();
    // Both cycles lose their rows and are counted with 10 + 20 bytes, though the files of 1 March
    // remain. The zero shows that the folder behind the product link was not taken for a forgotten
    // cycle.
    EXPECT_EQ(*r, (RetireCounts{2, 2, 30, 0}));
    EXPECT_TRUE(catalogue->cycles("gfs", "0p25")->empty());
    EXPECT_TRUE(fs::exists(outside / "20250301/00/f000/UGRD.grb2"));
    EXPECT_TRUE(fs::exists(outside / "0p50/20250101/00/f000/UGRD_10m.grb2"));
    EXPECT_FALSE(fs::exists(dir / "archive/gfs/0p25/20250302"));
    size_t left = 0;
    // Events are matched by their exact message, so rewording the log text changes this count.
    for (const auto& e : logs.events_of("zel_fetch::fetch"))
        if (e.message == "a folder of the archive that leads out of it is left as it is") ++left;
    EXPECT_EQ(left, 3u);  // the hour folder, its date folder, the product folder
}

TEST_F(RetireTest, NothingCataloguedStillSweeps) {
    fs::create_directories(dir / "archive/icon-eu/0p0625/20250101");
    std::ofstream(dir / "archive/icon-eu/0p0625/20250101/.DS_Store") << "x";
    auto r = retire_before(dir, *catalogue, ICON_EU, Instant::from_ymd_hms(2025, 4, 1));
    ASSERT_TRUE(r);
    // Removing a date folder that holds no cycle leaves the counts at zero.
    EXPECT_EQ(*r, (RetireCounts{}));
    EXPECT_FALSE(fs::exists(dir / "archive/icon-eu/0p0625/20250101"));
    EXPECT_TRUE(fs::exists(dir / "archive/icon-eu/0p0625"));
    // No archive at all is no error either.
    EXPECT_TRUE(retire_before(dir / "nowhere", *catalogue, GDPS, Instant::from_ymd_hms(2025, 4, 1)));
}

TEST_F(RetireTest, TheArchiveCataloguedAgain) {
    const Instant c06 = Instant::from_ymd_hms(2025, 3, 1, 6);
    // Writes a file at a path relative to the test directory without adding a row. Binary mode
    // keeps the bytes, and so the sizes compared later, exact.
    auto put = [&](const std::string& relative, const std::string& bytes) {
        fs::create_directories((dir / relative).parent_path());
        std::ofstream(dir / relative, std::ios::binary) << bytes;
    };
    put("archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2", support::fake_grib(120));
    put("archive/gfs/0p25/20250301/06/f003/PRMSL_msl.grb2", support::fake_grib(70));
    put("archive/gfs/0p25/20250301/06/f120/TCDC_atm.grb2", support::fake_grib(30));
    put("archive/icon-eu/0p0625/20250301/00/f000/UGRD_10m.grb2", support::fake_grib(21));
    // Cut short by a stop, or no message at all: left out, to be fetched again.
    put("archive/gfs/0p25/20250301/06/f003/VGRD_10m.grb2", support::fake_grib(120).substr(0, 60));
    put("archive/gfs/0p25/20250301/06/f004/VGRD_10m.grb2", "");
    // Not the archive's own names: left alone, neither catalogued nor counted.
    for (auto other : {"archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2.part", "archive/gfs/0p25/20250301/06/f003/HGT_500.grb2",
                       "archive/gfs/0p25/20250301/06/f3/UGRD_10m.grb2", "archive/gfs/0p25/20250301/6/f003/UGRD_10m.grb2",
                       "archive/gfs/0p30/20250301/06/f003/UGRD_10m.grb2", "archive/nomodel/0p25/20250301/06/f003/UGRD_10m.grb2",
                       "archive/gfs/0p25/20250301/06/f003/notes.txt"})
        put(other, support::fake_grib(30));
    // A link among the files is neither catalogued nor counted, even though its target is a good
    // message.
    fs::create_symlink(dir / "archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2",
                       dir / "archive/gfs/0p25/20250301/06/f003/VGRD_10m.grb2.link");

    auto again = catalogue_archive(dir, *catalogue);
    ASSERT_TRUE(again) << again.error().to_string();
    // Four files are catalogued, three of GFS and one of ICON-EU. The two left out are the message
    // cut to 60 of its 120 bytes and the empty file.
    EXPECT_EQ(*again, (CataloguedAgain{4, 2}));
    auto rows = catalogue->messages_of_cycle("gfs", "0p25", c06);
    ASSERT_TRUE(rows) << rows.error().to_string();
    ASSERT_EQ(rows->size(), 3u);
    // Rows come ordered by lead and then by variable, not in the order written: PRMSL and UGRD at
    // lead 3, then TCDC at lead 120.
    const CatalogueRow& u = (*rows)[1];
    EXPECT_EQ(u.lead_h, 3u);
    EXPECT_EQ(u.variable, "UGRD");
    // The level text is recovered from the "10m" in the file name.
    EXPECT_EQ(u.level, "10 m above ground");
    EXPECT_EQ(u.path, "archive/gfs/0p25/20250301/06/f003/UGRD_10m.grb2");
    EXPECT_EQ(u.bytes, 120);
    // The file does not tell where it was once downloaded from, so the row names the archive as
    // its source.
    EXPECT_EQ(u.source, "archive");
    EXPECT_EQ(((*rows)[0].variable), "PRMSL");
    EXPECT_EQ(((*rows)[2].lead_h), 120u);
    EXPECT_EQ(((*rows)[2].variable), "TCDC");
    EXPECT_EQ(*catalogue->cycles("icon-eu", "0p0625"), std::vector<Instant>{Instant::from_ymd_hms(2025, 3, 1)});
}

}  // namespace
}  // namespace orvane::fetch
