// A start over a catalogue whose rows name files outside the archive, as a damaged or planted one
// may: nothing they name is opened or removed, and the run loads from the leads that remain.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/support/decoy/decoy.h"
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

}  // namespace
