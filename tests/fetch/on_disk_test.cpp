// What of the catalogue is on disk: the summary counts the files that are there, as they are, and
// the rows whose files are gone are found, on a catalogue of rows and an archive the test lays out
// file by file (links and folders in a file's place among them).

#include "fetch/on_disk.h"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fetch/archive.h"

namespace orvane::fetch {

void PrintTo(const CatalogueSummary& s, std::ostream* out) {
    *out << fmt::format("{{{} cycles {} bytes {} {} to {}}}", s.model, s.cycles, s.bytes, catalogue_time(s.oldest),
                        catalogue_time(s.newest));
}

namespace {

namespace fs = std::filesystem;
using core::Instant;

const Instant c00 = Instant::from_ymd_hms(2025, 3, 1, 0);
const Instant c06 = Instant::from_ymd_hms(2025, 3, 1, 6);
const Instant c12 = Instant::from_ymd_hms(2025, 3, 1, 12);

class OnDisk : public ::testing::Test {
public:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              fmt::format("orvane-on-disk-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                          ::getpid());
        fs::remove_all(dir);
        data = dir / "data";
        auto c = Catalogue::open(data / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        catalogue.emplace(std::move(*c));
    }
    void TearDown() override {
        catalogue.reset();
        fs::remove_all(dir);
    }

    static std::string path_of(std::string_view model, Instant cycle, uint32_t lead, std::string_view variable) {
        return fmt::format("archive/{}/0p25/{}/{}/f{:03}/{}.grb2", model, core::format_utc(cycle, "%Y%m%d"),
                           core::format_utc(cycle, "%H"), lead, variable);
    }
    // A row of the catalogue naming `stored`, with the size it claims.
    void row(std::string_view model, Instant cycle, uint32_t lead, std::string_view variable, std::string stored,
             int64_t claimed = 1000) {
        CatalogueRow r{.model = std::string(model), .product = "0p25", .cycle = cycle, .lead_h = lead,
                       .variable = std::string(variable), .level = "10 m above ground", .path = std::move(stored),
                       .bytes = claimed, .source = "aws", .msg_num = 1, .offset = 0, .fetched_at = cycle};
        ASSERT_TRUE(catalogue->insert(r));
    }
    // A file of `size` bytes at a path below the data directory.
    void file(const std::string& stored, size_t size) {
        const fs::path p = data / stored;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(size, 'g');
    }
    // A row and its file.
    void stored(std::string_view model, Instant cycle, uint32_t lead, std::string_view variable, size_t size) {
        const std::string p = path_of(model, cycle, lead, variable);
        file(p, size);
        row(model, cycle, lead, variable, p);
    }
    std::vector<CatalogueSummary> summary() {
        auto files = catalogue->files();
        EXPECT_TRUE(files) << files.error().to_string();
        return summary_on_disk(data, files ? *files : std::vector<CatalogueFile>{});
    }
    std::vector<std::string> gone(std::string_view model, Instant cycle) {
        auto g = gone_messages(data, *catalogue, model, "0p25", cycle);
        EXPECT_TRUE(g) << g.error().to_string();
        std::vector<std::string> out;
        for (const auto& f : g ? *g : std::vector<CatalogueFile>{}) out.push_back(fmt::format("{} {}", f.lead_h, f.variable));
        return out;
    }

    fs::path dir, data;
    std::optional<Catalogue> catalogue;
};

// Only files that are there count, by their size on disk, whatever their rows claim; a cycle counts
// when one of its files is there, and the oldest and newest are among those.
TEST_F(OnDisk, TheSummaryCountsTheFilesThatAreThereAsTheyAre) {
    stored("gfs", c00, 0, "UGRD", 100);
    row("gfs", c00, 0, "VGRD", path_of("gfs", c00, 0, "VGRD"));  // gone
    row("gfs", c06, 0, "UGRD", path_of("gfs", c06, 0, "UGRD"));  // a cycle all gone
    stored("gfs", c12, 3, "UGRD", 50);
    stored("gfs", c12, 6, "UGRD", 7);
    stored("ecmwf-ifs", c06, 0, "UGRD", 30);
    row("icon-eu", c00, 0, "UGRD", path_of("icon-eu", c00, 0, "UGRD"));
    EXPECT_EQ(summary(), (std::vector<CatalogueSummary>{{"ecmwf-ifs", 1, 30, c06, c06}, {"gfs", 2, 157, c00, c12}}));

    // The whole archive removed under the catalogue: nothing is on disk.
    fs::remove_all(data / "archive");
    EXPECT_EQ(summary(), std::vector<CatalogueSummary>{});
}

// A row counts only for a regular file of the archive: a link within it is followed; an absolute
// path, a way up, a link that leads out, a folder or a FIFO in a file's place count nothing, even
// where something is there.
TEST_F(OnDisk, OnlyRegularFilesOfTheArchiveCount) {
    struct Case {
        std::string name;
        std::function<std::string(OnDisk&)> lay_out;  // makes what the row names; gives its stored path
        std::optional<uint64_t> size;
    };
    const fs::path outside = dir / "outside.grb2";
    const std::vector<Case> cases = {
        {"a file", [](OnDisk& t) { auto p = path_of("gfs", c00, 0, "UGRD"); t.file(p, 11); return p; }, 11},
        {"an empty file", [](OnDisk& t) { auto p = path_of("gfs", c00, 1, "UGRD"); t.file(p, 0); return p; }, 0},
        {"a link within the archive",
         [](OnDisk& t) {
             auto target = path_of("gfs", c00, 2, "UGRD");
             t.file(target, 12);
             auto p = path_of("gfs", c00, 2, "VGRD");
             fs::create_symlink(t.data / target, t.data / p);
             return p;
         },
         12},
        {"through a folder link within the archive",
         [](OnDisk& t) {
             t.file(path_of("gfs", c06, 7, "UGRD"), 13);
             const fs::path hour = t.data / path_of("gfs", c12, 7, "UGRD");
             fs::create_directories(hour.parent_path().parent_path().parent_path());
             fs::create_symlink("06", hour.parent_path().parent_path());
             return path_of("gfs", c12, 7, "UGRD");
         },
         13},
        {"through a folder link out of the archive",
         [&](OnDisk& t) {
             const fs::path away = dir / "away";
             fs::create_directories(away / "f007");
             std::ofstream(away / "f007" / "UGRD.grb2", std::ios::binary) << "outside";
             const Instant c18 = Instant::from_ymd_hms(2025, 3, 1, 18);
             const fs::path hour = (t.data / path_of("gfs", c18, 7, "UGRD")).parent_path().parent_path();
             fs::create_symlink(away, hour);
             return path_of("gfs", c18, 7, "UGRD");
         },
         std::nullopt},
        {"nothing there", [](OnDisk&) { return path_of("gfs", c00, 3, "UGRD"); }, std::nullopt},
        {"an absolute path",
         [&](OnDisk&) {
             std::ofstream(outside, std::ios::binary) << "outside";
             return outside.string();
         },
         std::nullopt},
        {"a way up",
         [&](OnDisk&) {
             std::ofstream(outside, std::ios::binary) << "outside";
             return std::string("archive/../../outside.grb2");
         },
         std::nullopt},
        {"a link out of the archive",
         [&](OnDisk& t) {
             std::ofstream(outside, std::ios::binary) << "outside";
             auto p = path_of("gfs", c00, 4, "UGRD");
             fs::create_directories((t.data / p).parent_path());
             fs::create_symlink(outside, t.data / p);
             return p;
         },
         std::nullopt},
        {"a folder",
         [](OnDisk& t) {
             auto p = path_of("gfs", c00, 5, "UGRD");
             fs::create_directories(t.data / p);
             return p;
         },
         std::nullopt},
        {"a FIFO",
         [](OnDisk& t) {
             auto p = path_of("gfs", c00, 6, "UGRD");
             fs::create_directories((t.data / p).parent_path());
             EXPECT_EQ(::mkfifo((t.data / p).c_str(), 0600), 0);
             return p;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = c.lay_out(*this);
        EXPECT_EQ(size_on_disk(data, p), c.size);
        ASSERT_TRUE(catalogue->files());
        row("gfs", c06, 0, "UGRD", p);
        const auto s = summary();
        if (c.size) EXPECT_EQ(s, (std::vector<CatalogueSummary>{{"gfs", 1, static_cast<int64_t>(*c.size), c06, c06}}));
        else EXPECT_EQ(s, std::vector<CatalogueSummary>{});
        ASSERT_TRUE(catalogue->delete_message("gfs", "0p25", c06, 0, "UGRD", "10 m above ground"));
    }
}

// The archive's own folder may be a link, to another disk: what lies there counts, and is not gone.
TEST_F(OnDisk, AnArchiveFolderThatIsALinkIsFollowed) {
    const fs::path disk = dir / "other-disk" / "archive";
    fs::create_directories(disk);
    fs::create_directories(data);
    fs::create_symlink(disk, data / "archive");
    stored("gfs", c00, 0, "UGRD", 100);
    row("gfs", c00, 0, "VGRD", path_of("gfs", c00, 0, "VGRD"));
    EXPECT_TRUE(fs::exists(disk / "gfs/0p25/20250301/00/f000/UGRD.grb2"));
    EXPECT_EQ(summary(), (std::vector<CatalogueSummary>{{"gfs", 1, 100, c00, c00}}));
    EXPECT_EQ(gone("gfs", c00), (std::vector<std::string>{"0 VGRD"}));
}

// Rows whose file is absent are gone, also when a folder on the way is missing or is a file; a file
// there (of any size), a folder in its place, or a row that names no file of the archive is not.
TEST_F(OnDisk, GoneMessagesAreThoseWithNothingAtTheirPath) {
    stored("gfs", c00, 0, "UGRD", 100);
    stored("gfs", c00, 0, "VGRD", 0);
    row("gfs", c00, 1, "UGRD", path_of("gfs", c00, 1, "UGRD"));
    row("gfs", c00, 1, "VGRD", path_of("gfs", c00, 1, "VGRD"));
    fs::create_directories(data / path_of("gfs", c00, 2, "UGRD"));
    row("gfs", c00, 2, "UGRD", path_of("gfs", c00, 2, "UGRD"));
    row("gfs", c00, 3, "UGRD", "/nowhere/at/all.grb2");
    row("gfs", c00, 3, "VGRD", "archive/../nowhere.grb2");
    row("gfs", c06, 0, "UGRD", path_of("gfs", c06, 0, "UGRD"));  // another cycle
    row("icon-eu", c00, 0, "UGRD", path_of("icon-eu", c00, 0, "UGRD"));  // another model
    EXPECT_EQ(gone("gfs", c00), (std::vector<std::string>{"1 UGRD", "1 VGRD"}));
    EXPECT_EQ(gone("gfs", c06), (std::vector<std::string>{"0 UGRD"}));
    EXPECT_EQ(gone("gfs", c12), std::vector<std::string>{});

    // A file where the cycle's date folder goes: nothing of it can be there.
    fs::remove_all(data / "archive" / "gfs");
    file("archive/gfs/0p25/20250301", 5);
    EXPECT_EQ(gone("gfs", c00), (std::vector<std::string>{"0 UGRD", "0 VGRD", "1 UGRD", "1 VGRD", "2 UGRD"}));
    // The whole archive removed.
    fs::remove_all(data / "archive");
    EXPECT_EQ(gone("gfs", c00), (std::vector<std::string>{"0 UGRD", "0 VGRD", "1 UGRD", "1 VGRD", "2 UGRD"}));
    EXPECT_EQ(gone("icon-eu", c00), (std::vector<std::string>{"0 UGRD"}));
    // Finding them takes nothing out.
    EXPECT_EQ(catalogue->files()->size(), 9u);
}

// A folder that cannot be looked into hides whether its files are there: they are not taken as gone.
// (Root looks into every folder: the case needs another account.)
TEST_F(OnDisk, AFolderThatCannotBeLookedIntoHidesNothingAsGone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root looks into every folder";
    stored("gfs", c00, 0, "UGRD", 100);
    const fs::path hour = data / "archive/gfs/0p25/20250301/00";
    fs::permissions(hour, fs::perms::none);
    EXPECT_EQ(gone("gfs", c00), std::vector<std::string>{});
    fs::permissions(hour, fs::perms::owner_all);
}

}  // namespace
}  // namespace orvane::fetch
