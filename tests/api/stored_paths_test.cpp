// A start over a catalogue whose rows name files outside the archive, as a damaged or planted one
// may: nothing they name is opened or removed, and the run loads from the leads that remain. So too
// over a lead whose messages decode but are not the ones their rows name, and over a row whose path
// is not text: the lead alone is dropped.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/support/decoy/decoy.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/grib_writer/run_archive.h"
#include "wind/loading.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using api::ApiState;
using api::testing::quick_config;
using api::testing::TempDir;
using core::Instant;

const Instant kCycle = Instant::from_ymd_hms(2026, 5, 1, 6);

std::vector<uint32_t> hours(uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t h = 0; h <= to; ++h) out.push_back(h);
    return out;
}

TEST(StoredPaths, AStartOpensNothingOutsideTheArchive) {
    TempDir dir;
    support::Decoys decoys;
    const fs::path data = dir.path();
    const std::string not_grib = "the player's own file, no weather";
    {
        auto catalogue = fetch::Catalogue::open(data / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue) << catalogue.error().to_string();
        support::ArchiveOptions options;
        options.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
        ASSERT_TRUE(support::archive_run(data, *catalogue, fetch::GFS, kCycle, hours(8), options));
        auto plant = [&](uint32_t lead, std::string_view variable, const std::string& path) {
            auto rows = catalogue->messages_of_cycle("gfs", "0p25", kCycle);
            ASSERT_TRUE(rows);
            for (auto row : *rows)
                if (row.lead_h == lead && row.variable == variable) {
                    row.path = path;
                    ASSERT_TRUE(catalogue->insert(row));
                }
        };
        // An absolute path, and one up out of the data folder.
        plant(1, "UGRD", decoys.add("absolute.grb2", not_grib).string());
        plant(3, "VGRD", "archive/../" + fs::relative(decoys.add("up.grb2", not_grib), data).string());
        // Rows as written, with links in the archive to the decoys: one in a message's place, one in
        // a lead folder's place.
        const fs::path prmsl = data / support::archive_file(fetch::GFS, kCycle, 5, "PRMSL");
        fs::remove(prmsl);
        fs::create_symlink(decoys.add("linked.grb2", not_grib), prmsl);
        const fs::path lead7 = (data / support::archive_file(fetch::GFS, kCycle, 7, "UGRD")).parent_path();
        for (std::string_view variable : {"UGRD", "VGRD", "PRMSL"}) {
            const fs::path file = data / support::archive_file(fetch::GFS, kCycle, 7, variable);
            decoys.add(fs::path("lead7") / file.filename(), not_grib);
        }
        fs::remove_all(lead7);
        fs::create_directory_symlink(decoys.folder() / "lead7", lead7);
    }

    core::log::Capture logs;
    auto start = ApiState::create(quick_config(data));
    ASSERT_TRUE(start) << start.error().to_string();

    EXPECT_EQ(decoys.touched(), std::vector<std::string>{});
    EXPECT_TRUE(decoys.whole());
    // The run is the complete leads that remain: GFS's three-hourly schedule allows the gaps.
    auto runs = start->state->sources.runs_snapshot();
    ASSERT_EQ(runs.runs().size(), 1u);
    EXPECT_EQ(runs.runs()[0]->leads(), (std::vector<uint32_t>{0, 2, 4, 6, 8}));
    EXPECT_TRUE(runs.runs()[0]->has_msl());

    // The refused rows are out of the catalogue, to be fetched again; the leads' other rows stay.
    auto catalogue = fetch::Catalogue::open(data / "catalogue.sqlite3");
    ASSERT_TRUE(catalogue);
    auto leads = catalogue->leads_of_cycle("gfs", "0p25", kCycle);
    ASSERT_TRUE(leads);
    ASSERT_EQ(leads->size(), 8u);
    EXPECT_EQ((*leads)[1], (std::pair<uint32_t, std::vector<std::string>>{1, {"PRMSL", "VGRD"}}));
    EXPECT_EQ((*leads)[3], (std::pair<uint32_t, std::vector<std::string>>{3, {"PRMSL", "UGRD"}}));
    EXPECT_EQ((*leads)[5], (std::pair<uint32_t, std::vector<std::string>>{5, {"UGRD", "VGRD"}}));
    EXPECT_EQ((*leads)[7].first, 8u);  // lead 7 has no row left

    // Each refused row logged with what it named; the player sees the last in the fetch status.
    std::vector<std::string> refused;
    for (const auto& e : logs.events_of(wind::kStoreTarget))
        if (e.message == "a catalogue row that names no file of the archive is dropped, to be fetched again")
            refused.push_back(e.field("lead").value_or("") + " " + e.field("variable").value_or("") + ": " +
                              e.field("error").value_or(""));
    const std::string named = "the catalogue names no file of the archive: ";
    EXPECT_EQ(refused, (std::vector<std::string>{
                           "1 UGRD: " + named + "the path is absolute",
                           "3 VGRD: " + named + "the path holds \"..\"",
                           "5 PRMSL: " + named + "the path leads out of archive/ through a link",
                           "7 UGRD: " + named + "the path leads out of archive/ through a link",
                           "7 VGRD: " + named + "the path leads out of archive/ through a link",
                           "7 PRMSL: " + named + "the path leads out of archive/ through a link",
                       }));
    auto gfs = start->state->fetch_status.find("gfs");
    ASSERT_TRUE(gfs && gfs->last_error);
    EXPECT_EQ(*gfs->last_error, "gfs 2026-05-01T06Z: a lead that does not decode is dropped, to be fetched again: lead 7 "
                                "UGRD: " + named + "the path leads out of archive/ through a link");
}

// What a case plants in a stored run: its files, and SQL run straight on the catalogue's file.
struct Planting {
    fs::path data;
    fetch::Catalogue& catalogue;
    support::GridSpec grid;

    fs::path file(uint32_t lead, std::string_view variable) const {
        return data / support::archive_file(fetch::GFS, kCycle, lead, variable);
    }
    // The message in a file's place, as the archive's writer makes it (UGRD, VGRD or PRMSL).
    void write(uint32_t lead, std::string_view variable, Instant reference, const support::GridSpec& on) const {
        auto spec = support::field(variable, reference, lead, on, [&](double lat, double lon) {
            return support::default_value(variable, lead, lat, lon);
        });
        ASSERT_TRUE(support::write_grib_file(file(lead, variable), spec));
    }
    void sql(const std::string& text) const {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(catalogue.db().get(), text.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << text << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    void set_path(uint32_t lead, std::string_view variable, const std::string& value) const {
        sql(fmt::format("UPDATE messages SET path = {} WHERE lead_h = {} AND variable = '{}'", value, lead, variable));
    }
};

// One lead of a stored run whose messages decode but are not the ones their rows name, or whose row
// holds a path that is not text, costs that lead alone at start: the run loads with the leads before
// it, every good file is as it was, the lead's bad rows are gone (to be fetched again), a file that
// decodes is removed only from the message's own place, and the fetch status says which lead went.
TEST(StoredPaths, ALeadThatDoesNotFitOrARowNotOfItsTypeCostsThatLeadAlone) {
    const std::vector<uint32_t> leads = {0, 3, 6, 9, 12};
    const std::string fit = "gfs 2026-05-01T06Z: a lead that does not fit its run is dropped, to be fetched again: ";
    const std::string refused = "gfs 2026-05-01T06Z: a lead that does not decode is dropped, to be fetched again: "
                                "lead 6 UGRD: the catalogue names no file of the archive: column 0 (path): expected text, found ";
    const support::GridSpec other_grid{72, 37, 90, 0, 5, 5};
    struct Case {
        std::string name;
        std::function<void(const Planting&)> plant;
        std::vector<std::string> kept_rows;  // of lead 6
        std::vector<std::string> gone;       // lead 6's messages no longer at their place
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a UGRD file that holds VGRD",
         [](const Planting& p) {
             fs::copy_file(p.file(6, "VGRD"), p.file(6, "UGRD"), fs::copy_options::overwrite_existing);
         },
         {"PRMSL", "VGRD"}, {"UGRD"}, fit + "lead 6 UGRD: the message holds VGRD, not UGRD"},
        {"a UGRD message of another cycle",
         [](const Planting& p) { p.write(6, "UGRD", kCycle.plus_seconds(-21600), p.grid); },
         {"PRMSL", "VGRD"}, {"UGRD"},
         fit + "lead 6 UGRD: the message is of the cycle 2026-05-01 00:00:00 UTC, not 2026-05-01 06:00:00 UTC"},
        {"a row that names another lead's file",
         [](const Planting& p) {
             p.set_path(6, "UGRD", fmt::format("'{}'", support::archive_file(fetch::GFS, kCycle, 3, "UGRD")));
         },
         {"PRMSL", "VGRD"}, {}, fit + "lead 6 UGRD: the message is of lead 3 h, not 6 h"},
        {"a link in the message's place to another lead's file",
         [](const Planting& p) {
             fs::remove(p.file(6, "UGRD"));
             fs::create_symlink(fs::path("..") / "f003" / p.file(3, "UGRD").filename(), p.file(6, "UGRD"));
         },
         {"PRMSL", "VGRD"}, {"UGRD"}, fit + "lead 6 UGRD: the message is of lead 3 h, not 6 h"},
        {"the lead's folder a link to another lead's",
         [](const Planting& p) {
             const fs::path folder = p.file(6, "UGRD").parent_path();
             fs::remove_all(folder);
             fs::create_directory_symlink("f003", folder);
         },
         {}, {}, fit + "lead 6 UGRD: the message is of lead 3 h, not 6 h"},
        {"a lead on another grid",
         [&](const Planting& p) {
             for (std::string_view variable : {"UGRD", "VGRD", "PRMSL"}) p.write(6, variable, kCycle, other_grid);
         },
         {}, {"UGRD", "VGRD", "PRMSL"},
         fit + "lead 6 UGRD: the grid 72x37 from 90°, 0° by 5°x5° is not the run's, 36x19 from 90°, 0° by 10°x10°"},
        {"a VGRD on another grid than its lead's UGRD",
         [&](const Planting& p) { p.write(6, "VGRD", kCycle, other_grid); },
         {"PRMSL", "UGRD"}, {"VGRD"},
         fit + "lead 6 VGRD: the grid 72x37 from 90°, 0° by 5°x5° is not the run's, 36x19 from 90°, 0° by 10°x10°"},
        {"a path held as a blob", [](const Planting& p) { p.set_path(6, "UGRD", "CAST('archive/x' AS BLOB)"); },
         {"PRMSL", "VGRD"}, {}, refused + "a blob"},
        {"a path held as NULL", [](const Planting& p) { p.set_path(6, "UGRD", "NULL"); },
         {"PRMSL", "VGRD"}, {}, refused + "null"},
        {"a path held as an integer", [](const Planting& p) { p.set_path(6, "UGRD", "42"); },
         {"PRMSL", "VGRD"}, {}, refused + "an integer"},
    };
    // Each case on a run of its own; a fatal failure ends its case alone.
    auto one = [&](const Case& c) {
        TempDir dir;
        const fs::path data = dir.path();
        std::map<fs::path, std::string> good;
        {
            auto catalogue = fetch::Catalogue::open(data / "catalogue.sqlite3");
            ASSERT_TRUE(catalogue) << catalogue.error().to_string();
            support::ArchiveOptions options;
            options.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
            ASSERT_TRUE(support::archive_run(data, *catalogue, fetch::GFS, kCycle, leads, options));
            // As another program may have declared it: a path column of no type, that may be empty.
            Planting p{data, *catalogue, options.grid};
            p.sql("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'path TEXT NOT NULL', "
                  "'path') WHERE name = 'messages'; PRAGMA writable_schema = OFF");
        }
        {
            auto catalogue = fetch::Catalogue::open(data / "catalogue.sqlite3");
            ASSERT_TRUE(catalogue) << catalogue.error().to_string();
            Planting p{data, *catalogue, support::GridSpec{36, 19, 90, 0, 10, 10}};
            c.plant(p);
            for (uint32_t lead : leads)
                for (std::string variable : {"UGRD", "VGRD", "PRMSL"}) {
                    if (lead == 6 && std::find(c.gone.begin(), c.gone.end(), variable) != c.gone.end()) continue;
                    good[p.file(lead, variable)] = api::testing::read_file(p.file(lead, variable));
                    ASSERT_FALSE(good[p.file(lead, variable)].empty()) << lead << " " << variable;
                }
        }

        auto start = ApiState::create(quick_config(data));
        ASSERT_TRUE(start) << start.error().to_string();
        // The complete leads stop at the lead dropped, as at a lead never fetched.
        auto runs = start->state->sources.runs_snapshot();
        ASSERT_EQ(runs.runs().size(), 1u);
        EXPECT_EQ(runs.runs()[0]->leads(), (std::vector<uint32_t>{0, 3}));
        EXPECT_TRUE(runs.runs()[0]->has_msl());

        for (const auto& [file, bytes] : good) EXPECT_EQ(api::testing::read_file(file), bytes) << file;
        for (const std::string& variable : c.gone) {
            std::error_code ec;
            const fs::path file = data / support::archive_file(fetch::GFS, kCycle, 6, variable);
            EXPECT_FALSE(fs::exists(fs::symlink_status(file, ec))) << file;
        }

        auto catalogue = fetch::Catalogue::open(data / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue);
        auto stored = catalogue->leads_of_cycle("gfs", "0p25", kCycle);
        ASSERT_TRUE(stored);
        std::vector<std::pair<uint32_t, std::vector<std::string>>> expected;
        for (uint32_t lead : leads) {
            std::vector<std::string> rows = {"PRMSL", "UGRD", "VGRD"};
            if (lead == 6) rows = c.kept_rows;
            if (!rows.empty()) expected.emplace_back(lead, rows);
        }
        EXPECT_EQ(*stored, expected);

        auto gfs = start->state->fetch_status.find("gfs");
        ASSERT_TRUE(gfs && gfs->last_error);
        EXPECT_EQ(*gfs->last_error, c.error);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        one(c);
    }
}

// A row whose key holds what the program never writes there (a variable that is not text, a cycle
// that is no time, a negative lead, no level) is damage of the file, not of one lead: the start sets
// the catalogue aside whole, makes it again from the archive, and loads the run from it.
TEST(StoredPaths, ARowWhoseKeyIsNotOfItsTypeHasTheCatalogueMadeAgainFromTheArchive) {
    const std::vector<uint32_t> leads = {0, 3, 6, 9, 12};
    struct Case {
        std::string name;
        std::string set;  // what the planted row's UGRD of lead 6 holds instead
        std::string why;  // the end of the fetch status's text
    };
    const std::vector<Case> cases = {
        {"a variable held as a blob", "variable = CAST(variable AS BLOB)",
         "column 2 (variable): expected text, found a blob"},
        {"a cycle that is no time", "cycle = 'yesterday'", "bad time yesterday: input contains invalid characters"},
        {"a negative lead", "lead_h = -6", "column 1 (lead_h): integer -6 out of range 0 to 4294967295"},
        {"a level held as NULL", "level = NULL", "column 3 (level): expected text, found null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path data = dir.path();
        const fs::path path = data / "catalogue.sqlite3";
        {
            auto catalogue = fetch::Catalogue::open(path);
            ASSERT_TRUE(catalogue) << catalogue.error().to_string();
            support::ArchiveOptions options;
            options.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
            ASSERT_TRUE(support::archive_run(data, *catalogue, fetch::GFS, kCycle, leads, options));
            Planting p{data, *catalogue, options.grid};
            p.sql("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'level TEXT NOT NULL', "
                  "'level') WHERE name = 'messages'; PRAGMA writable_schema = OFF");
        }
        {
            auto catalogue = fetch::Catalogue::open(path);
            ASSERT_TRUE(catalogue) << catalogue.error().to_string();
            Planting p{data, *catalogue, support::GridSpec{36, 19, 90, 0, 10, 10}};
            p.sql(fmt::format("UPDATE messages SET {} WHERE lead_h = 6 AND variable = 'UGRD'", c.set));
        }
        const std::string planted = api::testing::read_file(path);
        ASSERT_FALSE(planted.empty());

        auto start = ApiState::create(quick_config(data));
        ASSERT_TRUE(start) << start.error().to_string();
        auto runs = start->state->sources.runs_snapshot();
        ASSERT_EQ(runs.runs().size(), 1u);
        EXPECT_EQ(runs.runs()[0]->leads(), leads);
        EXPECT_TRUE(runs.runs()[0]->has_msl());

        EXPECT_EQ(api::testing::read_file(fetch::kept_copy(path, 1)), planted);
        auto gfs = start->state->fetch_status.find("gfs");
        ASSERT_TRUE(gfs && gfs->last_error);
        EXPECT_EQ(*gfs->last_error,
                  fmt::format("the catalogue {} cannot be read: moved to {}, a new one made with the 15 messages the "
                              "archive holds (0 files left out, to be fetched again): {}",
                              path.string(), fetch::kept_copy(path, 1).string(), c.why));
    }
}

}  // namespace
