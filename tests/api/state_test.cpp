/*
 * Builds the API's start state with ApiState::create over temporary data directories and checks
 * the plan, the runs held in memory, the fetch status, the land index and the log that come out,
 * or the text of the refusal. Most tests are tables: a case changes the quick configuration or
 * prepares files on disk, the state is created once, and the result is compared with the row.
 * Files and catalogues must be in place, and closed, before the create call, since loading and
 * repair happen inside it. A log capture likewise has to exist before that call to see what it
 * reports.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "api/state.h"
#include "core/file.h"
#include "core/log.h"
#include "core/time.h"
#include "fetch/sqlite.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/land_writer/land_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using api::ApiConfig;
using api::ApiState;
using api::testing::quick_config;
using api::testing::TempDir;
using core::Instant;

// The plan holds pointers to models, so their ids are copied out in plan order and compared as
// text. Callers compare whole vectors, which makes a different order a failure too.
std::vector<std::string> ids(const std::vector<const fetch::Model*>& models) {
    std::vector<std::string> out;
    for (const auto* m : models) out.emplace_back(m->id);
    return out;
}

// Expected in exactly this order when fetching is on and the case names no models.
const std::vector<std::string> kAllModels = {"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"};

TEST(ApiStateCreate, ConfigurationTable) {
    struct Case {
        std::string name;
        std::function<void(ApiConfig&)> change;
        std::string error;  // the whole chain; empty when construction succeeds
        // Defaults to an empty function so that error rows can leave it out; the loop tests it
        // before calling it.
        std::function<void(const api::ApiStart&)> check = {};
    };
    const std::vector<Case> cases = {
        {"defaults, fetch off", [](ApiConfig&) {}, "",
         [](const api::ApiStart& s) {
             // With fetching off there are no settings and the plan names no models, yet the
             // leads, the days to keep and the run count are still filled in.
             EXPECT_FALSE(s.settings);
             auto plan = s.state->sources.plan();
             EXPECT_TRUE(plan.models.empty());
             EXPECT_EQ(plan.gfs_leads.size(), 209u);
             EXPECT_EQ(plan.keep_days, 3u);
             EXPECT_TRUE(plan.keep_gfs);
             EXPECT_TRUE(plan.retired_models.empty());
             EXPECT_EQ(s.state->sources.plan_leads(), plan.gfs_leads);
             EXPECT_FALSE(s.state->sources.fetch_switch());
             EXPECT_EQ(s.state->sources.run_count(), 2u);
             EXPECT_FALSE(s.state->sources.land());
             EXPECT_FALSE(s.state->sources.land_name());
             EXPECT_FALSE(s.state->sources.land_auto_fetch());
             EXPECT_EQ(s.state->sources.boats().boats.size(), 16u);
             // The start time was taken a moment before this line runs, so a minute of slack is
             // allowed in place of equality.
             EXPECT_NEAR(static_cast<double>(s.state->sources.started_at()),
                         static_cast<double>(Instant::now().unix_seconds()), 60);
         }},
        {"fetch off with display on demand", [](ApiConfig& c) { c.display_on_demand = true; }, "",
         [](const api::ApiStart& s) {
             EXPECT_FALSE(s.settings);
             EXPECT_TRUE(s.state->sources.plan().models.empty());
         }},
        {"fetch on",
         [](ApiConfig& c) {
             c.fetch = true;
             c.fetch_count = 0;
             c.display_on_demand = true;
         },
         "",
         [](const api::ApiStart& s) {
             // An ASSERT, because the lines below dereference the settings. Inside this function
             // it returns from the check alone, and the loop goes on to the next case.
             ASSERT_TRUE(s.settings);
             EXPECT_EQ(s.settings->gfs_mirrors.size(), 3u);
             EXPECT_EQ(s.settings->gfs_mirrors[0].name, "aws");
             EXPECT_EQ(s.settings->every, std::chrono::seconds(300));
             EXPECT_EQ(s.settings->gfs_every_publishing, std::chrono::seconds(60));
             // The count of 0 asked for above comes out as one worker.
             EXPECT_EQ(s.settings->workers, 1u);
             EXPECT_TRUE(s.settings->display_on_demand);
             EXPECT_EQ(ids(s.state->sources.plan().models), kAllModels);
             EXPECT_EQ(s.state->sources.plan().gfs_mirrors, s.settings->gfs_mirrors);
             EXPECT_TRUE(s.state->sources.fetch_switch());
         }},
        {"GFS three times in any case",
         [](ApiConfig& c) {
             c.fetch = true;
             // Names are trimmed and matched without regard to case, and repeats are dropped with
             // the first place kept: these five entries give gfs, then icon-eu.
             c.models = {"gfs", "GFS", " Gfs ", "icon-eu", "ICON-EU"};
         },
         "", [](const api::ApiStart& s) { EXPECT_EQ(ids(s.state->sources.plan().models), (std::vector<std::string>{"gfs", "icon-eu"})); }},
        {"run count 0", [](ApiConfig& c) { c.stored_runs = 0; }, "",
         [](const api::ApiStart& s) {
             // A request for 0 stored runs is reported as 1 here, while the snapshot below stays
             // empty. This directory has no archive; the next test shows that 0 loads nothing from
             // a full one as well.
             EXPECT_EQ(s.state->sources.run_count(), 1u);
             EXPECT_TRUE(s.state->sources.runs_snapshot().runs().empty());
         }},
        {"blank files host",
         [](ApiConfig& c) {
             // Spaces and tabs alone count as no host at all. The land resolution f still turns
             // the land's automatic fetch on, which the defaults leave off.
             c.files_url = " \t ";
             c.land_resolution = "f";
         },
         "",
         [](const api::ApiStart& s) {
             EXPECT_FALSE(s.state->sources.files_url());
             EXPECT_TRUE(s.state->sources.land_auto_fetch());
         }},
        {"files host kept as written", [](ApiConfig& c) { c.files_url = "http://127.0.0.1:1/x/"; }, "",
         [](const api::ApiStart& s) { EXPECT_EQ(s.state->sources.files_url(), "http://127.0.0.1:1/x/"); }},
        {"lab folder", [](ApiConfig& c) { c.lab_dir = "/somewhere/lab"; }, "",
         [](const api::ApiStart& s) { EXPECT_EQ(s.state->sources.lab_dir(), fs::path("/somewhere/lab")); }},
        {"unknown model", [](ApiConfig& c) { c.models = {"gfs", "ecmwf-xyz"}; }, "unknown model ecmwf-xyz in --models"},
        {"bad every with fetch off", [](ApiConfig& c) { c.every = "soon"; }, ""},
        {"bad every with fetch on",
         [](ApiConfig& c) {
             // The interval is only read when fetching is on: the row above gives a bad one with
             // fetching off and still starts.
             c.fetch = true;
             c.every = "5 weeks";
         },
         "bad duration unit in \"5 weeks\" (s, m, h)"},
        {"bad wait while publishing",
         [](ApiConfig& c) {
             c.fetch = true;
             c.gfs_every_publishing = "1d";
         },
         "bad duration unit in \"1d\" (s, m, h)"},
        {"bad game delay", [](ApiConfig& c) { c.game_delay = "6 days"; },
         "game delay: bad duration unit in \"6 days\" (s, m, h)"},
        {"game delay too large", [](ApiConfig& c) { c.game_delay = "18446744073709551"; },
         "game delay: \"18446744073709551\" is too large"},
        {"bad leads", [](ApiConfig& c) { c.gfs_leads = "0-x"; }, "*"},
        {"unknown mirror", [](ApiConfig& c) { c.gfs_mirrors = {"aws", "ftp-somewhere"}; }, "*"},
        {"rules folder missing", [](ApiConfig& c) { c.rules_dir = "/nonexistent/rules"; }, "loading the rules from /nonexistent/rules*"},
        {"land of another resolution missing", [](ApiConfig& c) { c.land_resolution = "h"; }, "*"},
        {"land f missing is no error", [](ApiConfig& c) { c.land_resolution = "f"; }, "",
         [](const api::ApiStart& s) { EXPECT_FALSE(s.state->sources.land()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that nothing one start writes can be found by the
        // next.
        TempDir dir;
        ApiConfig config = quick_config(dir.path());
        c.change(config);
        auto start = ApiState::create(config);
        if (c.error.empty()) {
            // An ASSERT here ends the whole test, not just this case, so later rows do not run
            // after an unexpected refusal.
            ASSERT_TRUE(start) << start.error().to_string();
            if (c.check) c.check(*start);
        } else {
            ASSERT_FALSE(start);
            std::string got = start.error().to_string();
            // A trailing star turns the expected text into a prefix, for messages whose ending is
            // not fixed here. The star is cut off before comparing, so a row with the star alone
            // accepts whatever error comes, but still requires one.
            if (c.error.ends_with('*')) EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 1))) << got;
            else EXPECT_EQ(got, c.error);
        }
    }
}

TEST(ApiStateCreate, LoadsTheNewestRunsAndLogsThem) {
    TempDir dir;
    {
        // The inner scope closes this catalogue before ApiState::create opens the same file below.
        auto catalogue = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(catalogue);
        support::ArchiveOptions options;
        options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
        const std::vector<uint32_t> leads{0, 1, 2};
        for (unsigned hour : {0u, 6u, 12u}) {
            auto s = support::archive_run(dir.path(), *catalogue, fetch::GFS, Instant::from_ymd_hms(2025, 3, 1, hour),
                                          leads, options);
            ASSERT_TRUE(s) << s.error().to_string();
        }
    }
    struct Case {
        uint64_t stored;
        std::string message;
        std::string loaded;
    };
    // Of the runs at 00Z, 06Z and 12Z, a limit of 2 keeps the newest two and names them oldest
    // first. A limit of 0 loads none and still logs the line, with an empty list.
    for (const auto& c : std::vector<Case>{{2, "runs in memory: 2", "2025-03-01T06Z, 2025-03-01T12Z"},
                                           {0, "runs in memory: 0", ""}}) {
        core::log::Capture capture;
        ApiConfig config = quick_config(dir.path());
        config.stored_runs = c.stored;
        config.game_delay = "5h";
        auto start = ApiState::create(config);
        ASSERT_TRUE(start) << start.error().to_string();
        bool logged = false;
        for (const auto& e : capture.events_of("zel_api"))
            if (e.message == c.message) {
                logged = true;
                EXPECT_EQ(e.field("loaded"), c.loaded);
            }
        EXPECT_TRUE(logged) << c.message;
        auto runs = start->state->sources.runs_snapshot();
        EXPECT_EQ(runs.runs().size(), c.stored);
        EXPECT_EQ(runs.delay(), std::chrono::hours(5));
        // The run count never goes below one: 2 stays 2, and 0 is reported as 1 although no run
        // was loaded.
        EXPECT_EQ(start->state->sources.run_count(), std::max<uint64_t>(c.stored, 1));
    }
}

// SQL run straight on a catalogue's file, as damage or another program might leave it.
void run_sql(const fetch::Catalogue& c, const std::string& sql) {
    char* err = nullptr;
    // sqlite3_exec runs the statements of a semicolon-separated string in turn and stops at the
    // first that fails, so one call can carry a whole sequence, such as the schema edit further
    // down.
    int rc = sqlite3_exec(c.db().get(), sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    // The message is allocated by SQLite and must go back through its own free function, which
    // does nothing with the null left after success.
    sqlite3_free(err);
}

// Collects the first column of each row. A failed step ends the loop just as the last row does,
// and a value that cannot be read becomes -1, so callers that need a certain number of rows check
// the size themselves.
std::vector<int64_t> numbers(const fetch::Catalogue& c, const std::string& sql) {
    std::vector<int64_t> out;
    auto s = fetch::sqlite::Stmt::prepare(c.db(), sql, 0);
    EXPECT_TRUE(s) << sql;
    while (s && s->step().value_or(false)) out.push_back(s->int64(0).value_or(-1));
    return out;
}

// A catalogue that cannot serve, whatever shows it (the opening's check of every page, what stands
// at its names, or a query of the run load), never stops the start: it goes aside, a new one is made
// from the archive, the run loads from it, and the fetch status says so.
TEST(ApiStateCreate, ACatalogueThatCannotServeIsMadeAgainFromTheArchiveAndItsRunLoaded) {
    const Instant cycle = Instant::from_ymd_hms(2025, 3, 1, 6);
    // Rows of older cycles whose files are gone, as a catalogue that has run a while holds: the
    // file then has pages past the first few.
    auto pad = [&](const fetch::Catalogue& c) {
        // Makes 3000 rows with distinct keys: each block of 300 is one day, each three rows within
        // it one lead, and the remainder picks the variable. Row 0 is February 1, lead 0, UGRD;
        // row 2999 is February 10, lead 99, PRMSL.
        run_sql(c, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
                   "INSERT INTO messages SELECT 'gfs', '0p25', '2025-02-' || printf('%02d', 1 + i / 300) || 'T00:00:00Z', "
                   "(i % 300) / 3, CASE i % 3 WHEN 0 THEN 'UGRD' WHEN 1 THEN 'VGRD' ELSE 'PRMSL' END, "
                   "'10 m above ground', 'archive/gfs/0p25/gone/f' || i || '.grb2', 1000, 'aws', 1, 0, "
                   "'2025-02-01T04:00:00Z' FROM n");
    };
    struct Case {
        std::string name;
        std::function<void(const fs::path& dir, const fs::path& path)> damage;
        std::string reason;  // in the refusal, after the start's own words
    };
    const std::vector<Case> cases = {
        {"three pages of the key's index past its root overwritten",
         [&](const fs::path&, const fs::path& path) {
             std::vector<int64_t> pages;
             {
                 // Opened in a scope of its own so that the connection is closed, and its log
                 // folded into the file, before the file's bytes are read and rewritten below.
                 auto c = fetch::Catalogue::open(path);
                 ASSERT_TRUE(c);
                 pages = numbers(*c, "SELECT pageno FROM dbstat WHERE name = 'sqlite_autoindex_messages_1' AND "
                                     "pagetype = 'leaf' ORDER BY pageno");
             }
             // The loop below damages the third to fifth leaves in the list, so at least five are
             // needed; the sixth leaves sound index pages on both sides of the damage.
             ASSERT_GE(pages.size(), 6u);
             auto text = core::read_file(path);
             ASSERT_TRUE(text);
             // SQLite numbers pages from 1, so page p starts at byte (p - 1) * 4096; page 3, for
             // one, covers bytes 8192 to 12287. This relies on the catalogue's page size being
             // 4096.
             for (size_t k = 2; k < 5; ++k)
                 for (size_t i = 0; i < 4096; ++i)
                     (*text)[static_cast<size_t>(pages[k] - 1) * 4096 + i] = static_cast<char>((i * 7919 + k) % 251);
             ASSERT_TRUE(core::write_file(path, *text, 0644));
         },
         ": reading every page: Page "},
        {"an empty file",
         [](const fs::path&, const fs::path& path) { ASSERT_TRUE(core::write_file(path, "", 0644)); },
         "the file is empty"},
        {"a folder", [](const fs::path&, const fs::path& path) {
             // The file must go first, as a directory cannot be created over it. The folder inside
             // keeps the new one from being empty, so a plain remove would not clear it out of the
             // way.
             fs::remove(path);
             fs::create_directories(path / "inside");
         },
         "Is a directory (os error 21)"},
        {"a folder at its log", [](const fs::path&, const fs::path& path) {
             // The += joins text to the name without a separator, giving catalogue.sqlite3-wal
             // beside the file, where SQLite looks for its write-ahead log.
             fs::create_directories(fs::path(path) += "-wal");
         },
         "Is a directory (os error 21)"},
        // The key's index swapped with one whose row ids the table does not hold: every page reads,
        // and the run's first lookup of a file meets the damage.
        {"an index naming rows that are not there",
         [&](const fs::path&, const fs::path& path) {
             auto c = fetch::Catalogue::open(path);
             ASSERT_TRUE(c);
             // WHERE 0 copies the columns and no rows. The index is then built on the same six
             // columns as the key of messages, so that its entries can stand in for that key's
             // own.
             run_sql(*c, "CREATE TABLE other AS SELECT * FROM messages WHERE 0");
             run_sql(*c, "CREATE UNIQUE INDEX other_key ON other (model, product, cycle, lead_h, variable, level)");
             // Shifts the row ids past those in use: the entry for row 1 points to row 100001,
             // while messages holds only about 3000 rows. After the swap a key is still found in
             // the index, but the row it names is not in the table.
             run_sql(*c, "INSERT INTO other (rowid, model, product, cycle, lead_h, variable, level, path, bytes, source, "
                         "msg_num, offset, fetched_at) SELECT rowid + 100000, model, product, cycle, lead_h, variable, "
                         "level, path, bytes, source, msg_num, offset, fetched_at FROM messages");
             // Both root pages are read before either is changed, since the update below writes
             // each one into the other's entry.
             const int64_t key = numbers(*c, "SELECT rootpage FROM sqlite_schema WHERE name = "
                                             "'sqlite_autoindex_messages_1'")[0];
             const int64_t other = numbers(*c, "SELECT rootpage FROM sqlite_schema WHERE name = 'other_key'")[0];
             // SQLite refuses direct updates of its schema table unless writable_schema is on. The
             // swap changes only which tree each index name leads to; the pages themselves stay
             // well formed, so a check of single pages has nothing to report.
             run_sql(*c, fmt::format("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET rootpage = {} WHERE name = "
                                     "'other_key'; UPDATE sqlite_schema SET rootpage = {} WHERE name = "
                                     "'sqlite_autoindex_messages_1'; PRAGMA writable_schema = OFF",
                                     key, other));
         },
         "database disk image is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "catalogue.sqlite3";
        {
            auto catalogue = fetch::Catalogue::open(path);
            ASSERT_TRUE(catalogue);
            support::ArchiveOptions options;
            options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
            auto s = support::archive_run(dir.path(), *catalogue, fetch::GFS, cycle, std::vector<uint32_t>{0, 1, 2},
                                          options);
            ASSERT_TRUE(s) << s.error().to_string();
            pad(*catalogue);
        }
        c.damage(dir.path(), path);
        // An ASSERT inside the damage function returns from that function only. Without this line
        // the start would be tried on a catalogue that was never damaged as intended.
        if (::testing::Test::HasFatalFailure()) return;

        core::log::Capture capture;
        auto start = ApiState::create(quick_config(dir.path()));
        ASSERT_TRUE(start) << start.error().to_string();
        auto runs = start->state->sources.runs_snapshot();
        ASSERT_EQ(runs.runs().size(), 1u);
        // The one run loaded is the archived cycle; the padding's February cycles have no files
        // behind them and do not come back.
        EXPECT_EQ(runs.runs()[0]->cycle(), cycle);
        EXPECT_EQ(runs.runs()[0]->leads().size(), 3u);
        EXPECT_TRUE(fs::exists(fs::path(path) += ".bad"));
        const auto errors = start->state->fetch_status.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].model, "gfs");
        // The 9 messages are those of the three archived leads. The 3000 padding rows count
        // neither as held nor as left out, because the new catalogue is made from the files and
        // not from the old rows.
        const std::string head = fmt::format(
            "the catalogue {} cannot be read: moved to {}.bad, a new one made with the 9 messages the archive holds (0 "
            "files left out, to be fetched again): ",
            path.string(), path.string());
        EXPECT_TRUE(errors[0].error.starts_with(head)) << errors[0].error;
        // The search starts after the common head, so only the part that gives the cause can
        // satisfy it.
        EXPECT_NE(errors[0].error.find(c.reason, head.size()), std::string::npos) << errors[0].error;
        bool warned = false;
        for (const auto& e : capture.events_of("zel_api"))
            warned = warned || (e.level == core::log::Level::Warn && e.message == errors[0].error);
        EXPECT_TRUE(warned);
    }
}

// No catalogue beside an archive that holds files (the player deleted it) costs no download: it is
// made from the archive as after damage, said in the log and the fetch status, and the run loads.
// A log and index the deleted file left are set aside before SQLite could fold them into the new
// one. A first start, with nothing in the archive, says nothing.
TEST(ApiStateCreate, NoCatalogueBesideAFullArchiveIsMadeFromItAndTheRunLoaded) {
    const Instant cycle = Instant::from_ymd_hms(2025, 3, 1, 6);
    struct Case {
        std::string name;
        bool archive = true;    // a run stored, its catalogue deleted
        bool log_left = false;  // the deleted file's last rows still in its log
        std::vector<std::string> found;  // the data folder's names after the start, but for races/
    };
    // SQLite keeps the -shm and -wal files while a database in write-ahead mode is open, and the
    // state is still alive when the folder is listed.
    const std::vector<std::string> live = {"catalogue.sqlite3", "catalogue.sqlite3-shm", "catalogue.sqlite3-wal"};
    // Adds the live names to a row's own and sorts them, to match the sorted listing taken after
    // the start.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), live.begin(), live.end());
        std::sort(more.begin(), more.end());
        return more;
    };
    const std::vector<Case> cases = {
        {"deleted", true, false, with({"archive"})},
        {"deleted with its log left", true, true,
         with({"archive", "catalogue.sqlite3.bad-shm", "catalogue.sqlite3.bad-wal"})},
        {"a first start", false, false, with({})},
    };
    // One case: an ASSERT ends that case only.
    auto check = [&](const Case& c) {
        TempDir dir;
        const fs::path path = dir.path() / "catalogue.sqlite3";
        if (c.archive) {
            auto catalogue = fetch::Catalogue::open(path);
            ASSERT_TRUE(catalogue);
            support::ArchiveOptions options;
            options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
            // The first lead folded into the file, the others left in its log by a stop.
            auto s = support::archive_run(dir.path(), *catalogue, fetch::GFS, cycle, std::vector<uint32_t>{0}, options);
            ASSERT_TRUE(s) << s.error().to_string();
            // Moves the first lead's rows into the main file and cuts the log to nothing, so that
            // the log afterwards holds only what is written for leads 1 and 2.
            run_sql(*catalogue, "PRAGMA wal_checkpoint(TRUNCATE)");
            if (c.log_left) {
                // Closing the last connection normally folds the log into the file and deletes it.
                // With this switch on the log outlives the close, as after a sudden stop.
                ASSERT_EQ(sqlite3_db_config(catalogue->db().get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr),
                          SQLITE_OK);
            }
            s = support::archive_run(dir.path(), *catalogue, fetch::GFS, cycle, std::vector<uint32_t>{1, 2}, options);
            ASSERT_TRUE(s) << s.error().to_string();
        }
        if (c.log_left) {
            ASSERT_TRUE(fs::exists(fs::path(path) += "-wal"));
        }
        // Removes the main file alone; in the case with its log left, the -wal and -shm files stay
        // behind for the start to find.
        fs::remove(path);

        core::log::Capture capture;
        auto start = ApiState::create(quick_config(dir.path()));
        ASSERT_TRUE(start) << start.error().to_string();
        auto runs = start->state->sources.runs_snapshot();
        const auto errors = start->state->fetch_status.errors();
        std::vector<std::string> warnings;
        for (const auto& e : capture.events_of("zel_api"))
            if (e.level == core::log::Level::Warn) warnings.push_back(e.message);
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "races") found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.found);
        if (!c.archive) {
            EXPECT_TRUE(runs.runs().empty());
            // The streamed text is evaluated only when the check fails, so errors[0] is not
            // touched while the list is empty.
            EXPECT_TRUE(errors.empty()) << errors[0].error;
            EXPECT_TRUE(warnings.empty()) << warnings[0];
            return;
        }
        ASSERT_EQ(runs.runs().size(), 1u);
        EXPECT_EQ(runs.runs()[0]->cycle(), cycle);
        // All three leads are back, though the rows for two of them were last seen in the deleted
        // file's log: the archive's files are the source.
        EXPECT_EQ(runs.runs()[0]->leads().size(), 3u);
        std::string said = fmt::format("no catalogue at {}: a new one made with the 9 messages the archive holds (0 "
                                       "files left out, to be fetched again)",
                                       path.string());
        if (c.log_left)
            said += fmt::format("; what it left beside it moved to {}.bad-wal, {}.bad-shm", path.string(), path.string());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].model, "gfs");
        EXPECT_EQ(errors[0].error, said);
        // Comparing the whole list also proves that this is the only warning the start gave, word
        // for word the one in the fetch status.
        EXPECT_EQ(warnings, std::vector<std::string>{said});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST(ApiStateCreate, LogsTheRules) {
    TempDir dir;
    core::log::Capture capture;
    auto start = ApiState::create(quick_config(dir.path()));
    ASSERT_TRUE(start) << start.error().to_string();
    // The logged line ends with the folder the rules came from, so the expected text is built from
    // the path of the shipped rules.
    auto rules = api::testing::shipped_rules().string();
    bool logged = false;
    for (const auto& e : capture.events_of("zel_api"))
        if (e.message == "rules vr-v2 (game/vr-v2.json) from " + rules) {
            logged = true;
            EXPECT_EQ(e.field("boats"), "16");
        }
    EXPECT_TRUE(logged);
}

TEST(ApiStateCreate, LandIndexAtStart) {
    support::LandWriter writer;
    writer.source = "start land";
    const std::string good = writer.bytes();
    support::LandWriter own_writer;
    own_writer.source = "the program's own";
    const std::string own = own_writer.bytes();
    std::string other_version = good;
    // Index 7 is the eighth byte, where the ZELLAND1 text used in the rows below has its 1. The
    // rest of the file stays as in the good index.
    other_version[7] = '2';
    // A marker compared by text in the loop, which then makes a real FIFO and writes no bytes.
    const std::string fifo = "FIFO";  // a FIFO in the file's place, not bytes
    struct Case {
        std::string name;
        std::string resolution;
        std::string file;  // written to land/land-f.bin (or the .bin path) when not empty
        std::optional<std::string> files_url;
        bool restore = false;      // the program carries its own index
        std::string error;         // prefix of the chain; empty when it starts
        std::string land_name;     // empty for none
        bool moved_aside = false;  // land-f.bin.bad holds the file afterwards
        std::string warning;       // how the land's fetch status error ends; empty for none
    };
    const std::string ignored = "; routes ignore the land until an index is in place: ";
    const std::string refetched = ", to be fetched again: ";
    const std::string restored = ", the program's own index put in its place: ";
    const std::vector<Case> cases = {
        {"good f", "f", good, std::nullopt, true, "", "start land", false, ""},
        {"good file by path", "PATH", good, std::nullopt, false, "", "start land", false, ""},
        {"none with a file there", "none", good, std::nullopt, false, "", "", false, ""},
        {"bad f without a file host", "f", "ZELLAND1 broken", std::nullopt, false, "", "", true, ignored},
        {"bad f with a file host", "f", "ZELLAND1 broken", "http://127.0.0.1:1/", false, "", "", true, refetched},
        {"bad f with a blank file host", "f", "ZELLAND1 broken", "  ", false, "", "", true, ignored},
        {"bad f with the program's own", "f", "ZELLAND1 broken", "http://127.0.0.1:1/", true, "", "the program's own",
         true, restored},
        {"truncated f with the program's own", "f", good.substr(0, good.size() - 1), std::nullopt, true, "",
         "the program's own", true, restored},
        {"f of another version with the program's own", "f", other_version, std::nullopt, true, "", "the program's own",
         true, restored},
        {"a FIFO as f with the program's own", "f", fifo, std::nullopt, true, "", "the program's own", true, restored},
        {"a bad file by path stays the user's", "PATH", "ZELLAND1 broken", std::nullopt, true, "*", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "land" / "land-f.bin";
        fs::create_directories(file.parent_path());
        // An older file set aside is replaced by the newer.
        support::write_bytes(dir.path() / "land" / "land-f.bin.bad", std::vector<uint8_t>{'o', 'l', 'd'});
        if (c.file == fifo) {
            // Opening a FIFO to read normally waits until something opens it to write, and nothing
            // does here. A start that opened it like a plain file would hang and not fail.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else if (!c.file.empty()) {
            FILE* f = std::fopen(file.c_str(), "wb");
            std::fwrite(c.file.data(), 1, c.file.size(), f);
            std::fclose(f);
        }
        ApiConfig config = quick_config(dir.path());
        // The temporary folder is not known when the table is built, so the word PATH stands in
        // the row and is replaced by the real file name here.
        config.land_resolution = c.resolution == "PATH" ? file.string() : c.resolution;
        config.files_url = c.files_url;
        if (c.restore)
            config.restore_land = [&](const fs::path& path) -> core::Result<bool> {
                // Writes only where nothing stands, so the good index in the first row keeps its
                // name, start land, and a bad one must be moved aside before this can replace it.
                // symlink_status does not follow links, so even a dangling link counts as
                // something there.
                if (fs::exists(fs::symlink_status(path))) return false;
                support::write_bytes(path, std::vector<uint8_t>(own.begin(), own.end()));
                return true;
            };
        auto start = ApiState::create(config);
        // The text of the error is not compared in this test; what matters is the refusal, and
        // that a file the user named is left in place even with the program's own index at hand.
        if (!c.error.empty()) {
            ASSERT_FALSE(start);
            EXPECT_TRUE(fs::exists(file));
            continue;
        }
        ASSERT_TRUE(start) << start.error().to_string();
        EXPECT_EQ(start->state->sources.land_name().value_or(""), c.land_name);
        const fs::path aside = dir.path() / "land" / "land-f.bin.bad";
        if (c.moved_aside) {
            if (c.file == fifo) {
                EXPECT_TRUE(fs::is_fifo(aside));
            } else {
                EXPECT_EQ(core::read_file(aside).value_or(""), c.file);
            }
        } else {
            // Nothing was moved, so the older file set aside must still hold its own bytes.
            EXPECT_EQ(core::read_file(aside).value_or(""), "old");
        }
        // The name is empty only when the bad file was moved and no index of the program's own
        // took its place.
        EXPECT_EQ(fs::exists(file), !c.moved_aside || c.restore);
        auto land = start->state->fetch_status.find("land");
        if (c.warning.empty()) {
            // Passes both when the status has no land entry and when it has one without an error.
            EXPECT_FALSE(land && land->last_error);
            continue;
        }
        ASSERT_TRUE(land && land->last_error);
        const std::string head = fmt::format("the land index in {} does not load: moved to {}", file.string(), aside.string());
        // The match ends at the row's last colon; the cause that follows is not compared. Where a
        // case has both a file host and the program's own index, the text must be the one for the
        // restored index.
        EXPECT_TRUE(land->last_error->starts_with(head + c.warning)) << *land->last_error;
    }
}

}  // namespace
