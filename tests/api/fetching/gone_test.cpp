// The archive removed under a running program, over loopback HTTP against the API state and its
// fetch loop on a loopback GFS mirror: the downloads claim nothing that is gone, a reload says what
// the archive lost and takes it out of the catalogue, and the loop, woken, fetches it again. And a
// catalogue the program cannot write: its errors name the file, in the fetch status, the log and
// the answers, never with a folder above it.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "api/fetching/status.h"
#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "core/json/value.h"
#include "http/server.h"
#include "tests/api/fetching/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"
#include "tests/support/model_mirror/model_mirror.h"

namespace orvane::api::fetching {
namespace {

namespace fs = std::filesystem;
using core::Instant;
using testing::event;
using testing::eventually;
using testing::TestClock;
using namespace std::chrono_literals;

const Instant kNewest = Instant::from_ymd_hms(2026, 12, 14, 12);
const Instant kBefore = Instant::from_ymd_hms(2026, 12, 14, 6);
constexpr std::string_view kLeads = "0-5/1";

// The archive's message files (not the inventories beside them) by path, relative to the data
// folder, and size.
std::map<std::string, uintmax_t> archive_files(const fs::path& data) {
    std::map<std::string, uintmax_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(data / "archive", ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".grb2")
            out[fs::relative(it->path(), data).string()] = it->file_size();
    return out;
}

// Runs `start` on a thread of its own in a mount namespace of its own, where `file` is bound over
// itself read-only: the threads `start` makes stay there, so the program it starts cannot write the
// file while the rest of the test process (its clean-up) sees it as it was. Root writes whatever a
// file's mode says, so that is the way there; another account, which may not make a namespace, gets
// the file's mode at 0444 instead. None when done, else why neither could be.
std::optional<std::string> start_with_read_only(const fs::path& file, const std::function<void()>& start) {
    std::optional<std::string> failed;
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::geteuid() == 0) {
                failed = std::string("making a mount namespace: ") + std::strerror(errno);
                return;
            }
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
            start();
            return;
        }
        // Nothing mounted here reaches the machine's own namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            failed = std::string("binding the catalogue read-only: ") + std::strerror(errno);
            return;
        }
        start();
    }).join();
    return failed;
}

class Gone : public ::testing::Test {
protected:
    void SetUp() override {
        support::MirrorOptions wind;
        wind.keys = {"ugrd10", "vgrd10", "prmsl"};
        const std::vector<uint32_t> leads = *fetch::parse_leads(kLeads);
        for (uint32_t lead : leads) {
            auto put = support::put_lead(server, fetch::GFS, kNewest, lead, wind);
            ASSERT_TRUE(put) << put.error().to_string();
        }
        data = dir.path() / "data";
    }
    void TearDown() override {
        http_server.reset();
        start.reset();
        state.reset();
    }

    // The API over the data folder, served on a loopback port, its fetch loop started. Failures are
    // told as text: this may run on a thread of its own.
    std::string create() {
        ApiConfig config = api::testing::quick_config(data);
        config.fetch = true;
        config.display_on_demand = true;
        config.models = {"gfs"};
        config.gfs_leads = kLeads;
        config.gfs_mirrors = {server.base_url()};
        FetchOptions options;
        options.clock.utc = clock.fn();
        options.clients = testing::loopback_clients(server);
        auto s = ApiState::create(config, options);
        if (!s) return s.error().to_string();
        start.emplace(std::move(*s));
        state = start->state;
        // Between rounds the loop waits its hour: what it does here is what the test wakes it to do.
        start->settings->every = 1h;
        start->settings->gfs_every_publishing = 1h;
        auto router = build_router(state, std::nullopt);
        if (!router) return router.error().to_string();
        auto served = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
        if (!served) return served.error().to_string();
        http_server = std::move(*served);
        if (auto started = start_fetch_loop(*start); !started) return started.error().to_string();
        return {};
    }

    http::testing::Answer ask(std::string_view method, const std::string& target) {
        return http::testing::exchange(http_server->port(), method, target);
    }
    core::json::Value gfs_downloads() {
        auto a = ask("GET", "/api/downloads");
        EXPECT_EQ(a.status, 200) << a.body;
        auto doc = core::json::parse_document(a.body);
        EXPECT_TRUE(doc) << a.body;
        return doc ? doc->find("models")->as_array()[0] : core::json::Value();
    }
    std::string gfs_error() {
        auto e = state->fetch_status.find("gfs");
        return e && e->last_error ? *e->last_error : "";
    }
    size_t held_leads(Instant cycle) {
        auto r = state->sources.runs_snapshot().get(cycle);
        return r ? r->leads().size() : 0;
    }
    bool waits_its_hour() const {
        auto until = state->sources.plan_changed().waiting_until();
        return until && *until - std::chrono::steady_clock::now() > 30min;
    }
    size_t rows(Instant cycle) {
        return state->sources.catalogue().lock()->messages_of_cycle("gfs", "0p25", cycle)->size();
    }

    core::log::Capture logs;
    testing::TempDir dir;
    support::WeatherServer server;
    TestClock clock{Instant::from_ymd_hms(2026, 12, 14, 15, 30)};
    fs::path data;
    std::optional<ApiStart> start;
    std::shared_ptr<ApiState> state;
    std::unique_ptr<http::Server> http_server;
};

TEST_F(Gone, TheArchiveRemovedIsSaidTakenOutAndFetchedAgain) {
    ASSERT_EQ(create(), "");
    ASSERT_TRUE(eventually([&] { return held_leads(kNewest) == 6 && waits_its_hour(); }));
    const auto fetched = archive_files(data);
    ASSERT_EQ(fetched.size(), 18u);
    uintmax_t bytes = 0;
    for (const auto& [path, size] : fetched) bytes += size;
    const core::json::Value before = gfs_downloads();
    EXPECT_EQ(core::json::to_json(*before.find("disk")),
              fmt::format(R"({{"cycles":1,"bytes":{},"oldest":"2026-12-14T12:00:00Z","newest":"2026-12-14T12:00:00Z"}})",
                          bytes));
    const size_t asked = server.count(support::lead_path(fetch::GFS, kNewest, 0));

    fs::remove_all(data / "archive");
    EXPECT_EQ(core::json::to_json(*gfs_downloads().find("disk")), "null");

    auto reload = ask("POST", "/api/reload");
    EXPECT_EQ(reload.status, 500);
    const std::string said =
        "the archive lost 18 files of gfs 2026-12-14T12Z (6 leads: 0-5; its run is still in memory): taken out of the "
        "catalogue, to be fetched again";
    EXPECT_EQ(reload.body, R"({"error":")" + said + R"("})");
    // The fetch status says so until the loop has fetched them again (the loop may be at it already).
    const std::string status_said = gfs_error();
    EXPECT_TRUE(status_said == said || status_said.empty()) << status_said;
    auto warned = event(logs, kApiTarget, said);
    EXPECT_TRUE(warned);
    EXPECT_EQ(held_leads(kNewest), 6u);

    // Woken, the loop fetches every file again, catalogues them and clears the error.
    ASSERT_TRUE(eventually([&] { return archive_files(data) == fetched && rows(kNewest) == 18 && waits_its_hour(); }));
    EXPECT_EQ(gfs_error(), "");
    EXPECT_GT(server.count(support::lead_path(fetch::GFS, kNewest, 0)), asked);
    EXPECT_EQ(core::json::to_json(*gfs_downloads().find("disk")), core::json::to_json(*before.find("disk")));
    EXPECT_EQ(held_leads(kNewest), 6u);
    reload = ask("POST", "/api/reload");
    EXPECT_EQ(reload.status, 200);
    EXPECT_EQ(reload.body, R"({"loaded":0,"cycles":["2026-12-14T12:00:00Z"]})");
}

// The catalogue's file cannot be written: the loop's download that cannot be catalogued, and a
// reload that cannot take out the rows of files gone, say so naming the file, with no folder above it.
TEST_F(Gone, ACatalogueThatCannotBeWrittenIsNamed) {
    {
        auto c = fetch::Catalogue::open(data / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        support::ArchiveOptions archive;
        archive.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
        ASSERT_TRUE(support::archive_run(data, *c, fetch::GFS, kBefore, std::vector<uint32_t>{0, 1, 2}, archive));
    }
    std::string created = "not started";
    if (auto failed = start_with_read_only(data / "catalogue.sqlite3", [&] { created = create(); }))
        GTEST_SKIP() << *failed;
    ASSERT_EQ(created, "");
    ASSERT_EQ(held_leads(kBefore), 3u);

    const std::string named = "catalogue.sqlite3 cannot be written: attempt to write a readonly database";
    ASSERT_TRUE(eventually([&] { return event(logs, kFetchTarget, "fetch loop").has_value(); }));
    const std::string loop_error = gfs_error();
    EXPECT_TRUE(loop_error.ends_with(named)) << loop_error;
    EXPECT_EQ(event(logs, kFetchTarget, "fetch loop")->field("error"), loop_error);
    auto fetch = ask("GET", "/api/fetch");
    EXPECT_NE(fetch.body.find(R"({"model":"gfs","error":")" + loop_error + "\"}"), std::string::npos) << fetch.body;
    EXPECT_EQ(fetch.body.find(dir.path().string()), std::string::npos) << fetch.body;

    for (std::string_view variable : {"UGRD", "VGRD", "PRMSL"})
        fs::remove(data / support::archive_file(fetch::GFS, kBefore, 1, variable));
    auto reload = ask("POST", "/api/reload");
    EXPECT_EQ(reload.status, 500);
    const std::string said =
        "the archive lost 3 files of gfs 2026-12-14T06Z (lead 1; its run is still in memory): taking them out of "
        "the catalogue: " + named;
    EXPECT_EQ(reload.body, R"({"error":")" + said + R"("})");
    EXPECT_EQ(gfs_error(), said);
    EXPECT_TRUE(event(logs, kApiTarget, said));
    // Nothing could be taken out, and nothing was claimed that is not there.
    EXPECT_EQ(rows(kBefore), 9u);
    EXPECT_EQ(held_leads(kBefore), 3u);
    const core::json::Value gfs = gfs_downloads();
    const core::json::Value* disk = gfs.find("disk");
    ASSERT_TRUE(disk && disk->is_object());
    // The loop's downloads of the newest cycle are on disk uncatalogued: they are not counted.
    uintmax_t bytes = 0;
    for (const auto& [path, size] : archive_files(data))
        if (path.find("/20261214/06/") != std::string::npos) bytes += size;
    EXPECT_EQ(disk->find("bytes")->as_f64(), static_cast<double>(bytes));
}

}  // namespace
}  // namespace orvane::api::fetching
