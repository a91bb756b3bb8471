#include "fetch/fetch.h"

#include <bzlib.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "core/log.h"
#include "fetch/archive.h"
#include "fetch/bzip2.h"
#include "fetch/sqlite.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::fetch {
namespace {

namespace fs = std::filesystem;
using core::Instant;
using support::FakeField;
using support::WeatherServer;
using Reply = WeatherServer::Reply;
using namespace std::chrono_literals;

const Instant kCycle = Instant::from_ymd_hms(2025, 3, 1, 6);

Quantity q(std::string_view key) { return *Quantity::from_key(key); }

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string bzip2(const std::string& data) {
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto len = static_cast<unsigned>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              fmt::format("orvane-fetch-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
        fs::remove_all(dir);
        auto c = Catalogue::open(dir / "catalogue.sqlite3");
        ASSERT_TRUE(c);
        catalogue.emplace(std::move(*c));
        auto cl = Client::create({*GFS.mirror_by_name(server.base_url())}, 2, 10s,
                                 [](const core::CancelToken&, std::chrono::nanoseconds) { return false; });
        ASSERT_TRUE(cl);
        client.emplace(std::move(*cl));
    }
    void TearDown() override { fs::remove_all(dir); }

    Unit unit(const Model& m, std::string product, uint32_t lead, std::vector<Quantity> vars = {}) {
        return Unit{&m, std::move(product), kCycle, lead, std::move(vars)};
    }
    // A GFS file for one lead: UGRD, VGRD (100 bytes each), TCDC (120), PRMSL (80, the last message).
    support::FakeFile put_gfs(uint32_t lead, std::string product = "0p25") {
        std::string fc = lead == 0 ? "anl" : fmt::format("{} hour fcst", lead);
        auto file = support::fake_grib_file("2025030106", {
                                                              {"UGRD", "10 m above ground", fc, support::fake_grib(100, 'u')},
                                                              {"VGRD", "10 m above ground", fc, support::fake_grib(100, 'v')},
                                                              {"TCDC", "entire atmosphere", fc, support::fake_grib(120, 't')},
                                                              {"PRMSL", "mean sea level", fc, support::fake_grib(80, 'p')},
                                                          });
        Unit u = unit(GFS, product, lead);
        server.put(GFS.path(u, ""), file.bytes);
        server.put(*GFS.index_path(u), file.idx);
        return file;
    }
    core::Result<PlanReport> run(std::vector<Unit> units, size_t concurrency = 4, PlanProgress progress = {}) {
        return fetch_plan(*client, dir, *catalogue, std::move(units), concurrency, progress);
    }

    fs::path dir;
    WeatherServer server;
    std::optional<Catalogue> catalogue;
    std::optional<Client> client;
};

TEST_F(FetchTest, PlanEndToEndStoresFilesThenRows) {
    put_gfs(0);
    put_gfs(3);
    auto plan = Plan::create(GFS, "0p25", {kCycle}, {0, 3}, {q("ugrd10"), q("vgrd10"), q("prmsl"), q("tmp2")});
    ASSERT_TRUE(plan);
    auto todo = already_stored(*plan, dir, *catalogue);
    ASSERT_TRUE(todo);
    ASSERT_EQ(todo->units.size(), 2u);
    EXPECT_EQ(todo->stored, 0u);

    core::log::Capture capture;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> calls;
    auto report = run(todo->units, 4, [&](uint64_t i, uint64_t n, uint64_t b) { calls.emplace_back(i, n, b); });
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 6u);
    EXPECT_EQ(report->failed_messages, 2u);  // TMP is not in these inventories
    EXPECT_EQ(report->bytes, 2u * (100 + 100 + 80));
    ASSERT_EQ(report->failed.size(), 2u);
    EXPECT_EQ(report->failed[0].lead, 0u);
    EXPECT_EQ(report->failed[1].lead, 3u);
    EXPECT_EQ(report->failed[0].variables, (std::vector<Quantity>{q("tmp2")}));
    EXPECT_TRUE(report->not_published.empty());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_tuple(1u, 2u, 280u));
    EXPECT_EQ(calls[1], std::make_tuple(2u, 2u, 560u));

    // Files in place, the inventory beside them, no temporary file left.
    fs::path f003 = dir / "archive/gfs/0p25/20250301/06/f003";
    EXPECT_EQ(read_file(f003 / "UGRD_10m.grb2"), support::fake_grib(100, 'u'));
    EXPECT_EQ(read_file(f003 / "PRMSL_msl.grb2"), support::fake_grib(80, 'p'));
    EXPECT_TRUE(fs::exists(f003 / "gfs.t06z.pgrb2.0p25.f003.idx"));
    for (auto& e : fs::directory_iterator(f003)) EXPECT_NE(e.path().extension(), ".part");

    auto rows = *catalogue->messages_of_cycle("gfs", "0p25", kCycle);
    ASSERT_EQ(rows.size(), 6u);
    const CatalogueRow& vgrd = rows[1];  // lead 0 by offset: UGRD 0, VGRD 100, PRMSL 320
    EXPECT_EQ(vgrd.variable, "VGRD");
    EXPECT_EQ(vgrd.level, "10 m above ground");
    EXPECT_EQ(vgrd.path, "archive/gfs/0p25/20250301/06/f000/VGRD_10m.grb2");
    EXPECT_EQ(vgrd.bytes, 100);
    EXPECT_EQ(vgrd.source, "local");
    EXPECT_EQ(vgrd.msg_num, 2u);
    EXPECT_EQ(vgrd.offset, 100);
    EXPECT_EQ(rows[2].variable, "PRMSL");
    EXPECT_EQ(rows[2].offset, 320);
    // The last message was asked for to the end of the file.
    bool open_range = false;
    for (auto& r : server.requests())
        if (r.range == "bytes=320-") open_range = true;
    EXPECT_TRUE(open_range);

    int infos = 0;
    for (auto& e : capture.events_of("zel_fetch::fetch")) {
        if (e.message == "[1/2] gfs 2025-03-01T06Z 0p25 f000: 3 message(s), 0.00 MB" ||
            e.message == "[1/2] gfs 2025-03-01T06Z 0p25 f003: 3 message(s), 0.00 MB")
            ++infos;
        if (e.message == "message failed") {
            EXPECT_EQ(e.field("var"), "TMP");
            EXPECT_NE(e.field("error")->find("TMP:2 m above ground is not in the idx of gfs"), std::string::npos);
        }
    }
    EXPECT_EQ(infos, 1);

    // Everything stored is now skipped; a deleted file or a wrong size brings its message back.
    auto again = *already_stored(*plan, dir, *catalogue);
    EXPECT_TRUE(std::all_of(again.units.begin(), again.units.end(),
                            [](const Unit& u) { return u.variables == std::vector<Quantity>{q("tmp2")}; }));
    EXPECT_EQ(again.stored, 6u);

    capture.clear();
    fs::remove(f003 / "VGRD_10m.grb2");
    std::ofstream(dir / "archive/gfs/0p25/20250301/06/f000/PRMSL_msl.grb2") << "short";
    auto missing = *already_stored(*plan, dir, *catalogue);
    EXPECT_EQ(missing.stored, 4u);
    ASSERT_EQ(missing.units.size(), 2u);
    EXPECT_EQ(missing.units[0].variables, (std::vector<Quantity>{q("prmsl"), q("tmp2")}));
    EXPECT_EQ(missing.units[1].variables, (std::vector<Quantity>{q("vgrd10"), q("tmp2")}));
    bool absent = false, mismatch = false;
    for (auto& e : capture.events_of("zel_fetch::fetch")) {
        if (e.message == "catalogued but absent on disk, fetching again") {
            absent = e.level == core::log::Level::Debug && e.field("path") == (f003 / "VGRD_10m.grb2").string();
        }
        if (e.message == "size mismatch, fetching again") {
            mismatch = e.level == core::log::Level::Warn && e.field("on_disk") == "5" && e.field("catalogued") == "80";
        }
    }
    EXPECT_TRUE(absent);
    EXPECT_TRUE(mismatch);
}

// A row whose stored path names no file of the archive counted as stored when a file of its size was
// there, wherever it was: it is dropped, and its message fetched again.
TEST_F(FetchTest, ARowThatNamesNoFileOfTheArchiveIsFetchedAgain) {
    support::TempDir elsewhere("orvane-fetch-outside");
    const fs::path& outside = elsewhere.path();
    std::ofstream(outside / "decoy") << "seven b";
    fs::create_directories(dir / "archive");
    auto plan = Plan::create(GFS, "0p25", {kCycle}, {0}, {q("ugrd10"), q("vgrd10")});
    ASSERT_TRUE(plan);
    const std::pair<const char*, std::string> rows[] = {{"UGRD", (outside / "decoy").string()},
                                                        {"VGRD", "../" + outside.filename().string() + "/decoy"}};
    for (const auto& [variable, path] : rows)
        ASSERT_TRUE(catalogue->insert(CatalogueRow{"gfs", "0p25", kCycle, 0, variable, "10 m above ground", path, 7, "aws",
                                                   1, 0, Instant::from_unix(0)}));
    core::log::Capture capture;
    auto todo = already_stored(*plan, dir, *catalogue);
    ASSERT_TRUE(todo) << todo.error().to_string();
    EXPECT_EQ(todo->stored, 0u);
    ASSERT_EQ(todo->units.size(), 1u);
    EXPECT_EQ(todo->units[0].variables, (std::vector<Quantity>{q("ugrd10"), q("vgrd10")}));
    EXPECT_TRUE(catalogue->messages_of_cycle("gfs", "0p25", kCycle)->empty());
    std::vector<std::string> errors;
    for (auto& e : capture.events_of("zel_fetch::fetch"))
        if (e.message == "a catalogue row that names no file of the archive is dropped, to be fetched again")
            errors.push_back(e.field("error").value_or(""));
    EXPECT_EQ(errors, (std::vector<std::string>{"the catalogue names no file of the archive: the path is absolute",
                                                "the catalogue names no file of the archive: the path holds \"..\""}));
    EXPECT_EQ(read_file(outside / "decoy"), "seven b");
}

// A row whose path column holds no text (a blob here; NULL or a number where another program
// declared the column without its type) names no file either: it goes, and the message is fetched
// again; a size that is no number is a size that does not match. The rows beside them are read as ever.
TEST_F(FetchTest, ARowWhosePathIsNotTextIsFetchedAgain) {
    auto plan = Plan::create(GFS, "0p25", {kCycle}, {0}, {q("ugrd10"), q("vgrd10"), q("prmsl")});
    ASSERT_TRUE(plan);
    const fs::path lead = archive_path(dir, unit(GFS, "0p25", 0));
    for (auto [variable, level, name] : {std::tuple{"UGRD", "10 m above ground", "UGRD_10m.grb2"},
                                         {"VGRD", "10 m above ground", "VGRD_10m.grb2"},
                                         {"PRMSL", "mean sea level", "PRMSL_msl.grb2"}}) {
        ASSERT_TRUE(store_part(lead / name, "seven b"));
        ASSERT_TRUE(catalogue->insert(CatalogueRow{"gfs", "0p25", kCycle, 0, variable, level,
                                                   archive_relative_path(dir, lead / name), 7, "aws", 1, 0,
                                                   Instant::from_unix(0)}));
    }
    for (const char* sql : {"UPDATE messages SET path = CAST(path AS BLOB) WHERE variable = 'UGRD'",
                            "UPDATE messages SET bytes = 'seven' WHERE variable = 'PRMSL'"})
        ASSERT_EQ(sqlite3_exec(catalogue->db().get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    core::log::Capture capture;
    auto todo = already_stored(*plan, dir, *catalogue);
    ASSERT_TRUE(todo) << todo.error().to_string();
    EXPECT_EQ(todo->stored, 1u);
    ASSERT_EQ(todo->units.size(), 1u);
    EXPECT_EQ(todo->units[0].variables, (std::vector<Quantity>{q("ugrd10"), q("prmsl")}));
    auto rows = catalogue->leads_of_cycle("gfs", "0p25", kCycle);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::pair<uint32_t, std::vector<std::string>>>{{0, {"PRMSL", "VGRD"}}}));
    std::vector<std::string> warned;
    for (const auto& e : capture.events_of("zel_fetch::fetch"))
        warned.push_back(e.message + ": " + e.field("error").value_or(e.field("catalogued").value_or("")));
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "a catalogue row that names no file of the archive is dropped, to be fetched again: the "
                          "catalogue names no file of the archive: column 0 (path): expected text, found a blob",
                          "size mismatch, fetching again: no size"}));
    EXPECT_EQ(read_file(lead / "UGRD_10m.grb2"), "seven b");
}

// A folder where a message's file goes (left by hand, or by another program) would fail that
// message at every pass: an empty one is removed, any other moved aside with what it holds.
TEST_F(FetchTest, AFolderInAMessagesPlaceIsMovedAsideAndTheMessageStored) {
    put_gfs(0);
    const fs::path f000 = dir / "archive/gfs/0p25/20250301/06/f000";
    fs::create_directories(f000 / "UGRD_10m.grb2" / "kept");
    std::ofstream(f000 / "UGRD_10m.grb2" / "kept" / "note") << "mine";
    fs::create_directories(f000 / "VGRD_10m.grb2");
    fs::create_directories(f000 / "PRMSL_msl.part" / "x");
    std::ofstream(f000 / "PRMSL_msl.grb2.bad") << "older";

    core::log::Capture capture;
    auto report = run({unit(GFS, "0p25", 0, {q("ugrd10"), q("vgrd10"), q("prmsl")})});
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->failed_messages, 0u);
    EXPECT_EQ(report->messages, 3u);
    EXPECT_EQ(read_file(f000 / "UGRD_10m.grb2"), support::fake_grib(100, 'u'));
    EXPECT_EQ(read_file(f000 / "VGRD_10m.grb2"), support::fake_grib(100, 'v'));
    EXPECT_EQ(read_file(f000 / "PRMSL_msl.grb2"), support::fake_grib(80, 'p'));
    EXPECT_EQ(read_file(f000 / "UGRD_10m.grb2.bad" / "kept" / "note"), "mine");
    EXPECT_FALSE(fs::exists(f000 / "VGRD_10m.grb2.bad"));
    EXPECT_TRUE(fs::is_directory(f000 / "PRMSL_msl.part.bad" / "x"));
    EXPECT_FALSE(fs::exists(f000 / "PRMSL_msl.part"));
    EXPECT_EQ(read_file(f000 / "PRMSL_msl.grb2.bad"), "older");
    EXPECT_EQ(catalogue->messages_of_cycle("gfs", "0p25", kCycle)->size(), 3u);
    std::vector<std::string> warned;
    for (const auto& e : capture.events_of("zel_fetch::fetch"))
        if (e.level == core::log::Level::Warn) warned.push_back(e.message + " " + e.field("path").value_or(""));
    std::sort(warned.begin(), warned.end());
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "a folder stood where a message's file goes: moved aside " + (f000 / "PRMSL_msl.part").string(),
                          "a folder stood where a message's file goes: moved aside " + (f000 / "UGRD_10m.grb2").string(),
                          "an empty folder stood where a message's file goes: removed " + (f000 / "VGRD_10m.grb2").string(),
                      }));
}

// A link on the way to a message's folder (a lead folder, or a cycle's, that leads to another's)
// would have the download written into that other place, over its files: the link goes, the
// message and its inventory are written at their own place, and what the link led to stays as it was.
TEST_F(FetchTest, ALinkOnTheWayToAMessagesFolderIsRemovedNotWrittenThrough) {
    struct Case {
        const char* name;
        fs::path link;    // below the archive, to `target`
        fs::path target;  // below the archive
    };
    const Case cases[] = {
        {"a lead folder linked to another lead's", "gfs/0p25/20250301/06/f003", "gfs/0p25/20250301/06/f000"},
        {"a cycle folder linked to another cycle's", "gfs/0p25/20250301/06", "gfs/0p25/20250301/00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "archive");
        const fs::path archive = dir / "archive";
        // What the link leads to: another place's messages, which must stay as they are.
        const fs::path target = archive / c.target;
        fs::create_directories(target / "f003");
        fs::create_directories(target);
        for (const char* name : {"UGRD_10m.grb2", "f003/UGRD_10m.grb2", "gfs.t06z.pgrb2.0p25.f003.idx"})
            std::ofstream(target / name) << "another place's " << name;
        fs::create_directories((archive / c.link).parent_path());
        fs::create_directory_symlink(fs::relative(target, (archive / c.link).parent_path()), archive / c.link);
        put_gfs(3);

        core::log::Capture capture;
        auto report = run({unit(GFS, "0p25", 3, {q("ugrd10")})});
        ASSERT_TRUE(report) << report.error().to_string();
        EXPECT_EQ(report->messages, 1u);
        const fs::path f003 = archive / "gfs/0p25/20250301/06/f003";
        EXPECT_FALSE(fs::is_symlink(archive / c.link));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(f003)));
        EXPECT_EQ(read_file(f003 / "UGRD_10m.grb2"), support::fake_grib(100, 'u'));
        EXPECT_TRUE(fs::exists(f003 / "gfs.t06z.pgrb2.0p25.f003.idx"));
        for (const char* name : {"UGRD_10m.grb2", "f003/UGRD_10m.grb2", "gfs.t06z.pgrb2.0p25.f003.idx"})
            EXPECT_EQ(read_file(target / name), std::string("another place's ") + name) << name;
        EXPECT_EQ(capture.events_of("zel_fetch::fetch").front().message,
                  "a link stood on the way to a message's folder: removed");
        ASSERT_TRUE(catalogue->delete_message("gfs", "0p25", kCycle, 3, "UGRD", "10 m above ground"));
    }
}

// A message whose bytes the check finds to be another than the one asked for fails as a download
// that did not come: nothing of it is written, it has no row, and the unit's other messages are kept;
// so for ranges of an inventory and for files fetched whole alike.
TEST_F(FetchTest, AMessageTheCheckRefusesIsNeitherWrittenNorCatalogued) {
    put_gfs(3);
    Unit icon = unit(ICON_EU, "0p0625", 3, {q("tmp2"), q("ugrd10")});
    server.put(ICON_EU.path(icon, "T_2M"), bzip2(support::fake_grib(5000, 't')));
    server.put(ICON_EU.path(icon, "U_10M"), bzip2(support::fake_grib(5000, 'u')));
    std::vector<std::string> asked;
    MessageCheck check = [&](const Unit& u, const Quantity& quantity, std::string_view bytes) -> core::Status {
        asked.push_back(fmt::format("{} f{:03} {} {}", u.model->id, u.lead, quantity.param, bytes.size()));
        if (quantity.param == "UGRD") return core::fail("the message holds VGRD, not UGRD");
        return {};
    };
    auto report = fetch_plan(*client, dir, *catalogue, {unit(GFS, "0p25", 3, {q("ugrd10"), q("vgrd10")}), icon}, 1, {},
                             core::CancelToken(), check);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 2u);
    EXPECT_EQ(report->failed_messages, 2u);
    EXPECT_EQ(report->not_written, 0u);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"gfs f003 UGRD 100", "gfs f003 VGRD 100", "icon-eu f003 TMP 5000",
                                               "icon-eu f003 UGRD 5000"}));
    for (const char* refused : {"gfs/0p25/20250301/06/f003/UGRD_10m", "icon-eu/0p0625/20250301/06/f003/UGRD_10m"}) {
        EXPECT_FALSE(fs::exists(dir / "archive" / (std::string(refused) + ".grb2"))) << refused;
        EXPECT_FALSE(fs::exists(dir / "archive" / (std::string(refused) + ".part"))) << refused;
    }
    EXPECT_EQ(read_file(dir / "archive/gfs/0p25/20250301/06/f003/VGRD_10m.grb2"), support::fake_grib(100, 'v'));
    auto rows = catalogue->leads_of_cycle("gfs", "0p25", kCycle);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<std::pair<uint32_t, std::vector<std::string>>>{{3, {"VGRD"}}}));
    ASSERT_EQ(report->failed.size(), 2u);
    auto r = fetch_unit(*client, dir, unit(GFS, "0p25", 3, {q("ugrd10")}), core::CancelToken(), check);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].second.to_string(),
              "gfs 2025-03-01T06Z 0p25 f003 UGRD from local: not the message asked for: the message holds VGRD, not UGRD");
}

TEST_F(FetchTest, ShortRangeFailsOnlyItsQuantity) {
    auto file = put_gfs(6);
    Unit u = unit(GFS, "0p25", 6, {q("ugrd10"), q("vgrd10"), q("tcdc")});
    std::string path = GFS.path(u, "");
    server.script(path, {Reply::serve(), Reply::cut_short(1)});  // VGRD arrives one byte short
    auto report = run({u});
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 2u);
    EXPECT_EQ(report->failed_messages, 1u);
    ASSERT_EQ(report->failed.size(), 1u);
    EXPECT_EQ(report->failed[0].variables, (std::vector<Quantity>{q("vgrd10")}));
    auto rows = *catalogue->messages_of_cycle("gfs", "0p25", kCycle);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].variable, "TCDC");
    EXPECT_FALSE(fs::exists(archive_path(dir, u) / "VGRD_10m.grb2"));

    // The message of a failed quantity names both lengths and the Range header.
    auto direct = fetch_unit(*client, dir, Unit{u.model, u.product, u.cycle, u.lead, {q("vgrd10")}});
    ASSERT_TRUE(direct);
    server.script(path, {Reply::cut_short(1)});
    auto cut = fetch_unit(*client, dir, Unit{u.model, u.product, u.cycle, u.lead, {q("vgrd10")}});
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->failed.size(), 1u);
    EXPECT_EQ(cut->failed[0].second.to_string(),
              fmt::format("local returned 99 bytes for {} bytes=100-199, expected 100", path));
}

TEST_F(FetchTest, BadFramingAndInventoryProblems) {
    Unit u = unit(GFS, "0p25", 9, {q("ugrd10"), q("vgrd10")});
    auto file = support::fake_grib_file("2025030106", {{"UGRD", "10 m above ground", "9 hour fcst", std::string(50, 'x')},
                                                       {"VGRD", "10 m above ground", "9 hour fcst", support::fake_grib(60)}});
    server.put(GFS.path(u, ""), file.bytes);
    server.put(*GFS.index_path(u), file.idx);
    // The inventory's own file name is taken by a directory: the unit goes on without it.
    fs::create_directories(archive_path(dir, u) / *GFS.index_file_name(u) / "x");
    core::log::Capture capture;
    auto r = fetch_unit(*client, dir, u);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_EQ(r->failed[0].second.to_string(),
              "gfs 2025-03-01T06Z 0p25 f009 UGRD from local: message does not start with GRIB");
    EXPECT_EQ(r->fetched.size(), 1u);
    bool warned = false;
    for (auto& e : capture.events_of("zel_fetch::fetch"))
        if (e.message == "could not store the inventory") warned = e.field("key") == "gfs 2025-03-01T06Z 0p25 f009";
    EXPECT_TRUE(warned);

    Unit bad = unit(GFS, "0p25", 12, {q("ugrd10")});
    server.put(*GFS.index_path(bad), "not an inventory\n");
    auto unreadable = fetch_unit(*client, dir, bad);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().error().to_string(),
              "reading the inventory of gfs 2025-03-01T06Z 0p25 f012 from local: "
              "idx line 1 is malformed: \"not an inventory\"");
}

TEST_F(FetchTest, UnpublishedAndFailedUnits) {
    put_gfs(0);
    Unit late = unit(GFS, "0p25", 3, {q("ugrd10"), q("vgrd10")});
    Unit broken = unit(GFS, "0p25", 6, {q("ugrd10"), q("vgrd10"), q("prmsl")});
    Unit half = unit(GFS, "0p25", 0, {q("ugrd10"), q("vgrd10")});
    server.always(*GFS.index_path(broken), Reply::with_status(500));
    // The file lists VGRD but the mirror does not have the file's bytes yet.
    server.script(GFS.path(half, ""), {Reply::serve(), Reply::with_status(404)});

    core::log::Capture capture;
    auto report = run({broken, late, half}, 1);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 1u);
    EXPECT_EQ(report->failed_messages, 3u);
    ASSERT_EQ(report->not_published.size(), 2u);
    EXPECT_EQ(report->not_published[0].lead, 0u);  // sorted by lead
    EXPECT_EQ(report->not_published[0].variables, (std::vector<Quantity>{q("vgrd10")}));
    EXPECT_EQ(report->not_published[1].lead, 3u);
    EXPECT_EQ(report->not_published[1].variables.size(), 2u);
    ASSERT_EQ(report->failed.size(), 1u);
    EXPECT_EQ(report->failed[0].lead, 6u);
    EXPECT_EQ(report->failed[0].variables.size(), 3u);
    EXPECT_EQ(server.count(GFS.path(late, "")), 0u);

    std::vector<std::string> infos;
    std::optional<std::string> step_failed;
    for (auto& e : capture.events_of("zel_fetch::fetch")) {
        if (e.level == core::log::Level::Info) infos.push_back(e.message);
        if (e.message == "step failed") step_failed = e.field("error");
    }
    EXPECT_EQ(infos, (std::vector<std::string>{
                         "[2/3] gfs 2025-03-01T06Z 0p25 f003: not published yet",
                         "[3/3] gfs 2025-03-01T06Z 0p25 f000: 1 message(s), 0.00 MB",
                         "[3/3] gfs 2025-03-01T06Z 0p25 f000: 1 message(s) listed or asked for, not published yet",
                     }));
    ASSERT_TRUE(step_failed);
    EXPECT_NE(step_failed->find("local answered 500 Internal Server Error for"), std::string::npos);
}

TEST_F(FetchTest, EcmwfUnitByIndex) {
    Unit u = unit(ECMWF_IFS, "0p25", 150, {q("ugrd10"), q("prmsl"), q("tcdc")});
    auto file = support::fake_grib_file("20250301", {{"2t", "", "150", support::fake_grib(64)},
                                                      {"10u", "", "150", support::fake_grib(90, 'u')},
                                                      {"msl", "", "150", support::fake_grib(70, 'm')}});
    server.put(ECMWF_IFS.path(u, ""), file.bytes);
    server.put(*ECMWF_IFS.index_path(u), file.index);
    auto report = run({u});
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 2u);
    ASSERT_EQ(report->failed.size(), 1u);
    EXPECT_EQ(report->failed[0].variables, (std::vector<Quantity>{q("tcdc")}));
    auto rows = *catalogue->messages_of_cycle("ecmwf-ifs", "0p25", kCycle);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].variable, "UGRD");
    EXPECT_EQ(rows[0].msg_num, 2u);
    EXPECT_EQ(rows[0].offset, 64);
    EXPECT_EQ(rows[1].variable, "PRMSL");
    EXPECT_EQ(rows[1].msg_num, 3u);
    EXPECT_EQ(rows[1].path, "archive/ecmwf-ifs/0p25/20250301/06/f150/PRMSL_msl.grb2");
    fs::path f150 = dir / "archive/ecmwf-ifs/0p25/20250301/06/f150";
    EXPECT_EQ(read_file(f150 / "20250301060000-150h-oper-fc.index"), file.index);
    EXPECT_EQ(read_file(f150 / "UGRD_10m.grb2"), support::fake_grib(90, 'u'));
    EXPECT_EQ(server.requests_of(ECMWF_IFS.path(u, "")).at(0).range, "bytes=64-153");
}

TEST_F(FetchTest, FirstLeadOfAVariable) {
    auto plan = Plan::create(AIGFS, "0p25", {kCycle}, {0, 6}, {q("tmp2"), q("apcp")});
    ASSERT_TRUE(plan);
    auto todo = *already_stored(*plan, dir, *catalogue);
    ASSERT_EQ(todo.units.size(), 2u);
    EXPECT_EQ(todo.units[0].variables, (std::vector<Quantity>{q("tmp2")}));
    EXPECT_EQ(todo.units[1].variables, (std::vector<Quantity>{q("tmp2"), q("apcp")}));
    // A plan's variable that the model lacks is skipped silently here.
    Plan odd = *plan;
    odd.variables.push_back(q("gust"));
    EXPECT_EQ(already_stored(odd, dir, *catalogue)->units[1].variables.size(), 2u);
    Plan empty = *plan;
    empty.leads.clear();
    auto none = *already_stored(empty, dir, *catalogue);
    EXPECT_TRUE(none.units.empty());
    EXPECT_EQ(none.stored, 0u);
}

TEST_F(FetchTest, IconEuBzip2FilesGoodAndBad) {
    Unit u = unit(ICON_EU, "0p0625", 5, {q("tmp2"), q("ugrd10"), q("tcdc")});
    std::string plain = support::fake_grib(5000, 'i');
    server.put(ICON_EU.path(u, "T_2M"), bzip2(plain));
    server.put(ICON_EU.path(u, "U_10M"), plain);                        // not compressed
    std::string packed = bzip2(plain);
    server.put(ICON_EU.path(u, "CLCT"), packed.substr(0, packed.size() / 2));  // cut short
    auto report = run({u});
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->messages, 1u);
    EXPECT_EQ(report->failed_messages, 2u);
    fs::path f = dir / "archive/icon-eu/0p0625/20250301/06/f005/TMP_2m.grb2";
    EXPECT_EQ(read_file(f), plain);
    auto rows = *catalogue->messages_of_cycle("icon-eu", "0p0625", kCycle);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bytes, 5000);
    EXPECT_EQ(rows[0].msg_num, 1u);
    EXPECT_EQ(rows[0].offset, 0);
    EXPECT_EQ(rows[0].variable, "TMP");

    auto r = fetch_unit(*client, dir, Unit{u.model, u.product, u.cycle, u.lead, {q("ugrd10")}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->failed.size(), 1u);
    EXPECT_TRUE(r->failed[0].second.to_string().starts_with(
        "icon-eu 2025-03-01T06Z 0p0625 f005 U_10M from local: not bzip2: "))
        << r->failed[0].second.to_string();
    // No inventory travels for a model with one file per field.
    for (auto& req : server.requests()) EXPECT_FALSE(req.path.ends_with(".idx"));
}

TEST(Bzip2, OutputIsCapped) {
    std::string plain(100000, 'z');
    std::string packed(1000, '\0');
    auto len = static_cast<unsigned>(packed.size());
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &len, plain.data(), static_cast<unsigned>(plain.size()), 9, 0, 0), BZ_OK);
    packed.resize(len);
    EXPECT_EQ(*decompress_bzip2(packed), plain);
    EXPECT_EQ(*decompress_bzip2(packed + packed), plain + plain);  // concatenated streams
    auto capped = decompress_bzip2(packed, 99999);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().to_string(), "decompressed data exceeds 99999 bytes");
    EXPECT_TRUE(decompress_bzip2(packed, 100000));
    EXPECT_FALSE(decompress_bzip2(""));
    EXPECT_FALSE(decompress_bzip2(packed + "junk"));
    EXPECT_EQ(kMaxBzip2Output, 512u * 1024 * 1024);
}

TEST_F(FetchTest, ConcurrencyIsBounded) {
    std::vector<Unit> units;
    for (uint32_t lead : {0u, 3u, 6u, 9u, 12u, 15u}) {
        put_gfs(lead);
        units.push_back(unit(GFS, "0p25", lead, {q("ugrd10")}));
    }
    server.slow_all(30ms);
    ASSERT_TRUE(run(units, 0));
    // One unit at a time: never two requests at once.
    EXPECT_EQ(server.max_in_flight(), 1u);
    EXPECT_EQ(catalogue->messages_of_cycle("gfs", "0p25", kCycle)->size(), 6u);
}

TEST_F(FetchTest, CancellationStopsThePlan) {
    put_gfs(0);
    put_gfs(3);
    server.slow_all(20s);
    core::CancelToken cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    auto r = fetch_plan(*client, dir, *catalogue, {unit(GFS, "0p25", 0, {q("ugrd10")}), unit(GFS, "0p25", 3, {q("ugrd10")})},
                        2, {}, cancel);
    stopper.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "cancelled");
    EXPECT_TRUE(catalogue->messages_of_cycle("gfs", "0p25", kCycle)->empty());
}

TEST_F(FetchTest, InsertFailureEndsThePlanAndKeepsEarlierRows) {
    put_gfs(0);
    put_gfs(3);
    // Another program refuses rows of lead 3.
    auto other = Catalogue::open(dir / "catalogue.sqlite3");
    ASSERT_TRUE(other);
    ASSERT_TRUE(const_cast<sqlite::Db&>(other->db()).exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.lead_h = 3 BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    int calls = 0;
    auto r = run({unit(GFS, "0p25", 0, {q("ugrd10"), q("vgrd10")}), unit(GFS, "0p25", 3, {q("ugrd10")})}, 1,
                 [&](uint64_t, uint64_t, uint64_t) { ++calls; });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("refused"), std::string::npos) << r.error().to_string();
    EXPECT_EQ(calls, 1);
    auto rows = *catalogue->messages_of_cycle("gfs", "0p25", kCycle);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].lead_h, 0u);
}

// The fetch loop's plan, with the model taken out after a number of copies.
struct ShrinkingPlan : PlanSource {
    mutable std::atomic<int> copies{0};
    int keep_for;
    explicit ShrinkingPlan(int n) : keep_for(n) {}
    FetchLoopPlan plan() const override {
        FetchLoopPlan p;
        if (copies.fetch_add(1) < keep_for) p.models = {&ECMWF_IFS, &GFS};
        else p.models = {&ECMWF_IFS};
        return p;
    }
};

struct RecordingStatus : FetchStatusSink {
    std::mutex mutex;
    std::vector<std::pair<std::string, DownloadProgress>> calls;
    void progress(std::string_view key, const DownloadProgress& p) override {
        std::lock_guard lock(mutex);
        calls.emplace_back(std::string(key), p);
    }
};

TEST_F(FetchTest, WatchedDownloadReportsProgressAndStopsWhenTheModelLeaves) {
    put_gfs(0);
    put_gfs(3);
    RecordingStatus status;
    WatchedDownload d{&GFS, kCycle, "wind", Instant::from_ymd_hms(2025, 3, 1, 9), 384};
    auto lcl = [](Catalogue& c, const Model& m, Instant cycle) -> std::optional<uint32_t> {
        auto leads = c.leads_of_cycle(m.id, m.products[0], cycle);
        if (!leads || leads->empty()) return 0;
        return leads->back().first;
    };
    ShrinkingPlan stays(1000000);
    auto ok = fetch_plan_watched(*client, dir, *catalogue,
                                 {unit(GFS, "0p25", 0, {q("ugrd10")}), unit(GFS, "0p25", 3, {q("ugrd10")})}, 1, d, stays,
                                 status, lcl, 10ms);
    ASSERT_TRUE(ok) << ok.error().error.to_string();
    EXPECT_EQ(ok->messages, 2u);
    ASSERT_EQ(status.calls.size(), 2u);
    EXPECT_EQ(status.calls[0].first, "gfs");
    const DownloadProgress& last = status.calls[1].second;
    EXPECT_EQ(last.done, 2u);
    EXPECT_EQ(last.total, 2u);
    EXPECT_EQ(last.bytes, 200u);
    EXPECT_EQ(last.what, "wind");
    EXPECT_EQ(last.hours, 3u);
    EXPECT_EQ(last.to_hours, 384u);
    EXPECT_EQ(last.since, d.since);

    // A display download has no hours.
    status.calls.clear();
    WatchedDownload display = d;
    display.what = "display";
    display.to_hours.reset();
    ASSERT_TRUE(fetch_plan_watched(*client, dir, *catalogue, {unit(GFS, "0p25", 0, {q("prmsl")})}, 1, display, stays,
                                   status, lcl, 10ms));
    EXPECT_EQ(status.calls.at(0).second.hours, std::nullopt);
    EXPECT_EQ(status.calls.at(0).second.to_hours, std::nullopt);

    // Out of the plan before it starts: nothing is asked of the server.
    server.clear_requests();
    ShrinkingPlan gone(0);
    auto early = fetch_plan_watched(*client, dir, *catalogue, {unit(GFS, "0p25", 0, {q("vgrd10")})}, 1, d, gone, status,
                                    lcl, 10ms);
    ASSERT_FALSE(early);
    EXPECT_TRUE(early.error().left_plan);
    EXPECT_TRUE(server.requests().empty());

    // Taken out while a slow download runs: stopped, and the rows of finished units stay.
    server.slow_all(20s);
    ShrinkingPlan leaves(3);
    auto stopped = fetch_plan_watched(*client, dir, *catalogue, {unit(GFS, "0p25", 3, {q("vgrd10")})}, 1, d, leaves,
                                      status, lcl, 10ms);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().left_plan);
    EXPECT_EQ(catalogue->messages_of_cycle("gfs", "0p25", kCycle)->size(), 3u);
}

// The model leaves the plan just as the last unit of its download is in: the watch sees it gone
// before the download is over.
struct LeavesAfterTheLastUnit : PlanSource, FetchStatusSink {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    mutable int copies = 0;
    mutable bool gone_seen = false;
    bool last_unit = false;

    FetchLoopPlan plan() const override {
        std::unique_lock lock(mutex);
        FetchLoopPlan p;
        if (++copies == 1) {
            p.models = {&GFS};
            return p;
        }
        cv.wait(lock, [&] { return last_unit; });
        gone_seen = true;
        cv.notify_all();
        return p;
    }
    void progress(std::string_view, const DownloadProgress& p) override {
        if (p.done != p.total) return;
        std::unique_lock lock(mutex);
        last_unit = true;
        cv.notify_all();
        cv.wait(lock, [&] { return gone_seen; });
        lock.unlock();
        // Time for the watch to act on what it saw before the download returns.
        std::this_thread::sleep_for(50ms);
    }
};

TEST_F(FetchTest, ADownloadThatEndedKeepsItsReportWhenTheModelLeavesAtTheEnd) {
    put_gfs(0);
    LeavesAfterTheLastUnit plan;
    WatchedDownload d{&GFS, kCycle, "wind", kCycle, std::nullopt};
    auto r = fetch_plan_watched(*client, dir, *catalogue, {unit(GFS, "0p25", 0, {q("ugrd10")})}, 1, d, plan, plan, {},
                                1ms);
    ASSERT_TRUE(r) << r.error().error.to_string();
    EXPECT_EQ(r->messages, 1u);
}

}  // namespace
}  // namespace orvane::fetch
