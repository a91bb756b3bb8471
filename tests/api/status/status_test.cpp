// GET /api/health, GET /api/fetch, POST /api/reload and GET /api/downloads over loopback HTTP, on a
// fixture catalogue of small GRIB2 runs and synthetic runs held in memory.

#include <gtest/gtest.h>

#include <mutex>

#include <sqlite3.h>

#include "fetch/catalogue.h"
#include "fetch/sqlite.h"
#include "route/land.h"
#include "tests/api/status/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/land_writer/land_writer.h"

namespace orvane::api::status::testing {
namespace {

// The land index of a small all-water world, with its source text.
route::SharedLand test_land(const std::string& source) {
    support::LandWriter writer;
    writer.source = source;
    auto land = route::LandIndex::from_bytes(writer.bytes(), "land-f.bin");
    EXPECT_TRUE(land) << land.error().to_string();
    return std::make_shared<const route::LandIndex>(std::move(*land));
}

void archive_gfs(const std::filesystem::path& data_dir, std::initializer_list<unsigned> hours) {
    auto catalogue = fetch::Catalogue::open(data_dir / "catalogue.sqlite3");
    ASSERT_TRUE(catalogue) << catalogue.error().to_string();
    support::ArchiveOptions options;
    options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
    const std::vector<uint32_t> leads{0, 1, 2};
    for (unsigned hour : hours) {
        auto s = support::archive_run(data_dir, *catalogue, fetch::GFS, cycle_at(2025, 3, 1, hour), leads, options);
        ASSERT_TRUE(s) << s.error().to_string();
    }
}

// Breaks the API's catalogue from a second connection, as a damaged file would.
void break_catalogue(const std::filesystem::path& data_dir) {
    auto sql = fetch::sqlite::Db::open((data_dir / "catalogue.sqlite3").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(sql) << sql.error().to_string();
    ASSERT_TRUE(sql->exec("DROP TABLE messages"));
}

struct RecordingOthers final : fetching::OtherRunsCache {
    std::mutex mutex;
    int clears = 0;
    void forget_idle() override {}
    void forget_stale(std::string_view, Instant, size_t, bool) override {}
    void forget_before(std::string_view, Instant) override {}
    void clear() override {
        std::lock_guard lock(mutex);
        ++clears;
    }
};

TEST(HealthAndFetch, WithoutLandOrFileHost) {
    StatusApi api;
    api.start();
    EXPECT_EQ(api.get("/api/health").body, R"({"status":"ok","version":"0.1.0","land":null})");
    EXPECT_EQ(api.get("/api/fetch").body, R"({"passes":[],"errors":[],"land":null,"landPending":false})");
}

TEST(HealthAndFetch, LandPendingUntilTheIndexIsLoaded) {
    StatusApi api([](ApiConfig& c) {
        c.files_url = "http://127.0.0.1:9/";
        c.land_resolution = "f";
    });
    api.start();
    EXPECT_EQ(api.get("/api/fetch").body, R"({"passes":[],"errors":[],"land":null,"landPending":true})");
    api.state().sources.replace_land(test_land("GSHHG 2.3.7 full"));
    EXPECT_EQ(api.get("/api/health").body, R"({"status":"ok","version":"0.1.0","land":"GSHHG 2.3.7 full"})");
    EXPECT_EQ(api.get("/api/fetch").body,
              R"({"passes":[],"errors":[],"land":"GSHHG 2.3.7 full","landPending":false})");
}

TEST(HealthAndFetch, PassesAndErrorsInNameOrder) {
    StatusApi api;
    api.start();
    auto& status = api.state().fetch_status;
    Instant since = Instant::from_ymd_hms(2025, 3, 1, 9, 30);
    status.pass_started(fetch::GFS, cycle_at(2025, 3, 1, 6), fetching::kWhatWind, 209, since, 0, 384);
    status.pass_started(fetch::AIGFS, cycle_at(2025, 3, 1, 0), fetching::kWhatWind, 41, since, std::nullopt,
                        std::nullopt);
    status.land_download_started(since);
    status.land_failed(core::Error("connection refused").context("downloading land/land-f.bin"));
    status.set_error("icon-eu", core::Error("no such cycle"));
    auto fetch = api.get_json("/api/fetch");
    EXPECT_EQ(json_of(fetch, "passes"),
              R"([{"model":"aigfs","cycle":"2025-03-01T00:00:00Z","what":"wind","done":0,"total":41,"bytes":0,)"
              R"("since":"2025-03-01T09:30:00Z","hours":null,"toHours":null},)"
              R"({"model":"gfs","cycle":"2025-03-01T06:00:00Z","what":"wind","done":0,"total":209,"bytes":0,)"
              R"("since":"2025-03-01T09:30:00Z","hours":0,"toHours":384}])");
    EXPECT_EQ(json_of(fetch, "errors"),
              R"([{"model":"icon-eu","error":"no such cycle"},)"
              R"({"model":"land","error":"downloading land/land-f.bin: connection refused"}])");
}

TEST(Reload, LoadsTheNewCycleAndDropsTheOldestDownToTheRunCount) {
    StatusApi api([](ApiConfig& c) { c.stored_runs = 2; });
    archive_gfs(api.data_dir(), {0, 6});
    api.start();
    RecordingOthers others;
    api.state().other_runs = &others;
    ASSERT_EQ(api.state().sources.runs_snapshot().runs().size(), 2u);

    // Another process stores 12Z.
    archive_gfs(api.data_dir(), {12});
    auto a = api.request("POST", "/api/reload");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"loaded":1,"cycles":["2025-03-01T06:00:00Z","2025-03-01T12:00:00Z"]})");
    EXPECT_EQ(others.clears, 1);

    // Nothing new: nothing loaded, the cache still emptied.
    a = api.request("POST", "/api/reload");
    EXPECT_EQ(a.body, R"({"loaded":0,"cycles":["2025-03-01T06:00:00Z","2025-03-01T12:00:00Z"]})");
    EXPECT_EQ(others.clears, 2);
}

TEST(Reload, AnEmptyCatalogueKeepsTheHeldRuns) {
    StatusApi api;
    api.start();
    api.hold({make_run({.cycle = cycle_at(2025, 3, 1, 6)})});
    auto a = api.request("POST", "/api/reload");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"loaded":0,"cycles":["2025-03-01T06:00:00Z"]})");
}

TEST(Reload, ACatalogueFailureAnswers500AndLeavesTheCache) {
    StatusApi api;
    api.start();
    RecordingOthers others;
    api.state().other_runs = &others;
    break_catalogue(api.data_dir());
    auto a = api.request("POST", "/api/reload");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.header("content-type"), "application/json");
    EXPECT_NE(a.body.find("no such table: messages"), std::string::npos) << a.body;
    EXPECT_EQ(others.clears, 0);
    // The route is a POST: a GET is told which methods it has.
    auto g = api.get("/api/reload");
    EXPECT_EQ(g.status, 405);
}

// The archive removed (whole or in part) under a running program, as a player or a clean-up tool
// does: the downloads no longer claim what is gone, and a reload says what the archive lost, takes
// those rows out of the catalogue and keeps the runs in memory, which still serve. Once said, the
// next reload finds nothing more gone.
TEST(Reload, FilesGoneFromTheArchiveAreSaidAndTakenOutAndTheRunsInMemoryStay) {
    struct Case {
        std::string name;
        std::vector<std::string> removed;  // below the data directory
        std::string lost;                  // what the reload says
        size_t rows_left;
    };
    auto file = [](unsigned hour, uint32_t lead, std::string_view variable) {
        return support::archive_file(fetch::GFS, cycle_at(2025, 3, 1, hour), lead, variable);
    };
    const std::vector<Case> cases = {
        {"one file", {file(6, 1, "UGRD")},
         "the archive lost 1 file of gfs 2025-03-01T06Z (lead 1; its run is still in memory)", 17},
        {"two leads apart", {file(6, 0, "PRMSL"), file(6, 2, "UGRD"), file(6, 2, "VGRD")},
         "the archive lost 3 files of gfs 2025-03-01T06Z (2 leads: 0, 2; its run is still in memory)", 15},
        {"the whole archive", {"archive"},
         "the archive lost 9 files of gfs 2025-03-01T00Z (3 leads: 0-2; its run is still in memory) and 9 files of "
         "gfs 2025-03-01T06Z (3 leads: 0-2; its run is still in memory)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusApi api([](ApiConfig& config) { config.stored_runs = 2; });
        archive_gfs(api.data_dir(), {0, 6});
        api.start();
        RecordingOthers others;
        api.state().other_runs = &others;
        auto disk_bytes = [&] {
            auto d = api.get_json("/api/downloads");
            const core::json::Value* disk = d.find("models")->as_array()[0].find("disk");
            return disk->is_object() ? static_cast<uint64_t>(disk->find("bytes")->as_f64()) : 0;
        };
        uint64_t on_disk = 0, removed = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(api.data_dir() / "archive"))
            if (e.is_regular_file()) on_disk += e.file_size();
        for (const auto& r : c.removed)
            for (const auto& e : std::filesystem::recursive_directory_iterator(api.data_dir() / "archive"))
                if (e.is_regular_file() && (e.path() == api.data_dir() / r || r == "archive")) removed += e.file_size();
        ASSERT_GT(removed, 0u);
        EXPECT_EQ(disk_bytes(), on_disk);

        for (const auto& r : c.removed) std::filesystem::remove_all(api.data_dir() / r);
        EXPECT_EQ(disk_bytes(), on_disk - removed);
        if (c.removed == std::vector<std::string>{"archive"}) {
            EXPECT_EQ(json_of(api.get_json("/api/downloads").find("models")->as_array()[0], "disk"), "null");
        }

        auto a = api.request("POST", "/api/reload");
        EXPECT_EQ(a.status, 500);
        const std::string said = c.lost + ": taken out of the catalogue";
        EXPECT_EQ(a.body, R"({"error":")" + said + R"("})");
        EXPECT_EQ(json_of(api.get_json("/api/fetch"), "errors"), R"([{"model":"gfs","error":")" + said + R"("}])");
        {
            auto catalogue = api.state().sources.catalogue().lock();
            EXPECT_EQ(catalogue->messages_of_cycle("gfs", "0p25", cycle_at(2025, 3, 1, 0))->size() +
                          catalogue->messages_of_cycle("gfs", "0p25", cycle_at(2025, 3, 1, 6))->size(),
                      c.rows_left);
        }
        EXPECT_EQ(others.clears, 1);
        EXPECT_EQ(disk_bytes(), on_disk - removed);

        // The runs in memory stay whole and still serve.
        wind::WindStore held = api.state().sources.runs_snapshot();
        ASSERT_EQ(held.runs().size(), 2u);
        for (const auto& run : held.runs()) EXPECT_EQ(run->leads(), (std::vector<uint32_t>{0, 1, 2}));
        auto wind = api.get("/api/wind?lat=40&lon=0&time=2025-03-01T07:00:00Z&cycle=2025030106");
        EXPECT_EQ(wind.status, 200) << wind.body;

        a = api.request("POST", "/api/reload");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, R"({"loaded":0,"cycles":["2025-03-01T00:00:00Z","2025-03-01T06:00:00Z"]})");
    }
}

// A run of a newer cycle that another process stored, with a lead's files gone before the reload
// reads it: the reload loads the leads before it and says what the archive lost.
TEST(Reload, ARunToLoadWithFilesGoneLoadsTheLeadsBeforeThem) {
    StatusApi api([](ApiConfig& config) { config.stored_runs = 2; });
    archive_gfs(api.data_dir(), {0});
    api.start();
    archive_gfs(api.data_dir(), {6});
    for (std::string_view variable : {"UGRD", "VGRD", "PRMSL"})
        std::filesystem::remove(api.data_dir() / support::archive_file(fetch::GFS, cycle_at(2025, 3, 1, 6), 2, variable));
    auto a = api.request("POST", "/api/reload");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body,
              R"({"error":"the archive lost 3 files of gfs 2025-03-01T06Z (lead 2): taken out of the catalogue"})");
    wind::WindStore held = api.state().sources.runs_snapshot();
    ASSERT_EQ(held.runs().size(), 2u);
    EXPECT_EQ(held.runs()[1]->cycle(), cycle_at(2025, 3, 1, 6));
    EXPECT_EQ(held.runs()[1]->leads(), (std::vector<uint32_t>{0, 1}));
}

TEST(Downloads, AFreshDataDirectory) {
    TestClock clock;
    *clock.now = Instant::from_unix(1'741'000'000, 250'000'000);
    StatusApi api([](ApiConfig& c) { c.keep_days = 5; }, clock);
    api.start();
    api.state().fetch_status.enable("gfs", 209);
    auto d = api.get_json("/api/downloads");
    EXPECT_EQ(json_of(d, "now"), "\"2025-03-03T11:06:40.250Z\"");
    EXPECT_EQ(json_of(d, "fetching"), "false");
    EXPECT_EQ(json_of(d, "keepDays"), "5");
    EXPECT_EQ(json_of(d, "keepGfs"), "true");
    EXPECT_EQ(json_of(d, "displayOnDemand"), "false");
    const auto& models = d.find("models")->as_array();
    ASSERT_EQ(models.size(), 6u);
    std::vector<std::string> ids;
    for (const auto& m : models) ids.push_back(m.find("id")->as_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
    EXPECT_EQ(core::json::to_json(models[0]),
              R"({"id":"gfs","fetched":false,"retiring":false,"status":{"enabled":true,"cycle":null,"leads":0,)"
              R"("expected":209,"complete":false,"displayLeads":0,"lastCheck":null,"lastLoaded":null,)"
              R"("lastError":null,"publishing":false,"pass":null},"onDemand":null,"disk":null,"inMemory":[]})");
    EXPECT_EQ(core::json::to_json(models[1]),
              R"({"id":"ecmwf-ifs","fetched":false,"retiring":false,"status":null,"onDemand":null,"disk":null,)"
              R"("inMemory":[]})");
    EXPECT_EQ(json_of(d, "land"), R"({"source":null,"pending":false,"status":null})");
    EXPECT_EQ(json_of(d, "coast"), R"({"osm":null,"gshhg":null})");
    EXPECT_EQ(json_of(d, "storage"), "null");
}

TEST(Downloads, PlanDiskMemoryAndLand) {
    StatusApi api([](ApiConfig& c) {
        c.fetch = true;
        c.models = {"gfs", "ecmwf-ifs"};
        c.files_url = "http://127.0.0.1:9/files/";
        c.land_resolution = "f";
    });
    archive_gfs(api.data_dir(), {0, 6});
    api.start();
    {
        auto plan = api.state().sources.plan_lock().write();
        plan->retired_models = {&fetch::AIGFS};
    }
    api.state().fetch_status.land_download_started(Instant::from_ymd_hms(2025, 3, 1, 10));
    auto d = api.get_json("/api/downloads");
    EXPECT_EQ(json_of(d, "fetching"), "true");
    EXPECT_EQ(json_of(d, "storage"), "\"http://127.0.0.1:9/files/\"");
    const auto& models = d.find("models")->as_array();
    EXPECT_EQ(json_of(models[0], "fetched"), "true");
    EXPECT_EQ(json_of(models[1], "fetched"), "true");
    EXPECT_EQ(json_of(models[2], "fetched"), "false");
    EXPECT_EQ(json_of(models[3], "retiring"), "true");
    EXPECT_EQ(json_of(models[3], "fetched"), "false");
    const core::json::Value* disk = models[0].find("disk");
    ASSERT_TRUE(disk && disk->is_object()) << core::json::to_json(models[0]);
    EXPECT_EQ(json_of(*disk, "cycles"), "2");
    EXPECT_EQ(json_of(*disk, "oldest"), "\"2025-03-01T00:00:00Z\"");
    EXPECT_EQ(json_of(*disk, "newest"), "\"2025-03-01T06:00:00Z\"");
    EXPECT_GT(disk->find("bytes")->as_f64(), 0);
    EXPECT_EQ(json_of(models[1], "disk"), "null");
    EXPECT_EQ(json_of(models[0], "inMemory"), R"(["2025-03-01T00:00:00Z","2025-03-01T06:00:00Z"])");
    EXPECT_EQ(json_of(models[1], "inMemory"), "[]");
    const core::json::Value* land = d.find("land");
    EXPECT_EQ(json_of(*land, "pending"), "true");
    EXPECT_EQ(json_of(*land->find("status"), "pass"),
              R"({"model":"land","cycle":null,"what":"land","done":0,"total":0,"bytes":0,)"
              R"("since":"2025-03-01T10:00:00Z","hours":null,"toHours":null})");
}

TEST(Downloads, CoastFilesOnDiskOrRelayed) {
    struct Case {
        bool file_host;
        std::string coast;
    };
    for (const auto& c : std::vector<Case>{{true, R"({"osm":"disk","gshhg":"storage"})"},
                                           {false, R"({"osm":"disk","gshhg":null})"}}) {
        StatusApi api([&](ApiConfig& config) {
            if (c.file_host) config.files_url = "http://127.0.0.1:9/";
            else config.files_url = "  ";
        });
        write_file(api.data_dir() / "map" / "coast.pmtiles", "PMTiles");
        api.start();
        auto d = api.get_json("/api/downloads");
        EXPECT_EQ(json_of(d, "coast"), c.coast);
        EXPECT_EQ(json_of(d, "storage"), c.file_host ? "\"http://127.0.0.1:9/\"" : "null");
        EXPECT_EQ(json_of(*d.find("land"), "pending"), "false") << "no land is due without the host's resolution";
    }
}

// Any site may read the downloads: a file host named with a user and a password is answered without them.
TEST(Downloads, TheStorageAddressCarriesNoPassword) {
    StatusApi api([](ApiConfig& config) { config.files_url = "https://orvane:s3cret@files.example:8443/orvane/"; });
    api.start();
    auto d = api.get_json("/api/downloads");
    EXPECT_EQ(json_of(d, "storage"), "\"https://***@files.example:8443/orvane/\"");
    EXPECT_EQ(core::json::to_json(d).find("s3cret"), std::string::npos);
}

TEST(Downloads, ACatalogueFailureAnswers500) {
    StatusApi api;
    api.start();
    break_catalogue(api.data_dir());
    auto a = api.get("/api/downloads");
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("no such table: messages"), std::string::npos) << a.body;
}

}  // namespace
}  // namespace orvane::api::status::testing
