// Messages the fetch loop downloads and cannot write to the archive (a full disk; a limit on the
// size of files, which needs no privilege to set) show in the fetch status that GET /api/fetch
// answers, with the cause and the folder; once a write succeeds again the loop fetches the rest in
// a full round at once, not a short pass at a time.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "api/fetching/status.h"
#include "api/routes.h"
#include "api/state.h"
#include "client.h"
#include "http/server.h"
#include "tests/api/fetching/fixtures.h"
#include "tests/support/model_mirror/model_mirror.h"

namespace orvane::api::fetching {
namespace {

namespace fs = std::filesystem;
using core::Instant;
using testing::eventually;
using testing::TestClock;
using namespace std::chrono_literals;

const Instant kNewest = Instant::from_ymd_hms(2026, 12, 14, 12);
constexpr std::string_view kLeads = "0-29/1";  // 30 units: more than two short passes take

// Counts the loop's full rounds: each ends by letting idle runs of other models go.
struct Rounds final : OtherRunsCache {
    std::mutex mutex;
    size_t full = 0;
    void forget_idle() override {
        std::lock_guard lock(mutex);
        ++full;
    }
    void forget_stale(std::string_view, Instant, size_t, bool) override {}
    void forget_before(std::string_view, Instant) override {}
    void clear() override {}
    size_t count() {
        std::lock_guard lock(mutex);
        return full;
    }
};

class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        support::MirrorOptions wind;
        wind.keys = {"ugrd10", "vgrd10", "prmsl"};
        const std::vector<uint32_t> leads = *fetch::parse_leads(kLeads);
        for (uint32_t lead : leads) {
            auto put = support::put_lead(server, fetch::GFS, kNewest, lead, wind);
            ASSERT_TRUE(put) << put.error().to_string();
        }
    }
    void TearDown() override { stop(); }
    // The loop and the server go before the data folder does.
    void stop() {
        http_server.reset();
        start.reset();
        state.reset();
    }

    // The API over a data folder, served on a loopback port; its loop not started yet.
    void create(const fs::path& data) {
        data_dir = data;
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
        ASSERT_TRUE(s) << s.error().to_string();
        start.emplace(std::move(*s));
        state = start->state;
        state->other_runs = &rounds;
        start->settings->every = 1h;
        start->settings->gfs_every_publishing = 100ms;
        auto router = build_router(state, std::nullopt);
        ASSERT_TRUE(router) << router.error().to_string();
        auto served = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0);
        ASSERT_TRUE(served) << served.error().to_string();
        http_server = std::move(*served);
    }

    std::string gfs_error() {
        auto e = state->fetch_status.find("gfs");
        return e && e->last_error ? *e->last_error : "";
    }
    size_t held_leads() {
        auto r = state->sources.runs_snapshot().get(kNewest);
        return r ? r->leads().size() : 0;
    }
    bool waits_its_hour() const {
        auto until = state->sources.plan_changed().waiting_until();
        return until && *until - std::chrono::steady_clock::now() > 30min;
    }

    // The loop runs while `fail` holds; its error shows, over HTTP too, and says `cause`. Once
    // `mend` has run, the rest of the run comes in a full round and the error goes. What is seen
    // while writes fail is checked after the mend: a check's words could not reach a file then.
    void fails_then_recovers(const std::function<void()>& fail, const std::function<void()>& mend,
                             const std::string& lead, const std::string& cause) {
        fail();
        auto started = start_fetch_loop(*start);
        const bool shown = eventually([&] { return !gfs_error().empty(); });
        const std::string error = gfs_error();
        auto answer = http::testing::exchange(http_server->port(), "GET", "/api/fetch");
        const size_t leads_meanwhile = held_leads(), rounds_meanwhile = rounds.count();
        mend();
        ASSERT_TRUE(started) << started.error().to_string();
        ASSERT_TRUE(shown) << "no error shown";
        const std::string archive = (data_dir / "archive").string();
        EXPECT_TRUE(error.starts_with(lead)) << error;
        EXPECT_NE(error.find(" could not be written to " + archive + ": writing " + archive + "/gfs/0p25/20261214/12/f0"),
                  std::string::npos)
            << error;
        EXPECT_TRUE(error.ends_with(cause)) << error;
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find(R"({"model":"gfs","error":")" + error + "\""), std::string::npos) << answer.body;
        EXPECT_EQ(leads_meanwhile, 0u);
        EXPECT_LE(rounds_meanwhile, 1u);

        ASSERT_TRUE(eventually([&] { return held_leads() == 30; })) << held_leads() << " leads";
        ASSERT_TRUE(eventually([&] { return waits_its_hour(); }));
        EXPECT_EQ(gfs_error(), "");
        // One short pass found the writes working again, and a full round brought the rest.
        EXPECT_EQ(rounds.count(), 2u);
        for (const auto& e : fs::recursive_directory_iterator(data_dir / "archive"))
            EXPECT_NE(e.path().extension(), ".part") << e.path();
    }

    testing::TempDir dir;
    support::WeatherServer server;
    TestClock clock{Instant::from_ymd_hms(2026, 12, 14, 15, 30)};
    Rounds rounds;
    core::log::Capture logs;
    fs::path data_dir;
    std::optional<ApiStart> start;
    std::shared_ptr<ApiState> state;
    std::unique_ptr<http::Server> http_server;
};

// A limit on the size of the files this process writes: every message's write fails ("File too
// large") as on a file system that refuses them, without any privilege.
TEST_F(WriteFailure, MessagesThatCannotBeWrittenShowWithTheFolderAndTheRestComesAtOnce) {
    create(dir.path() / "data");
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    struct Restore {
        rlimit limit;
        struct sigaction action;
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::sigaction(SIGXFSZ, &action, nullptr);
        }
    } restore{was, before};
    fails_then_recovers(
        [&] {
            rlimit small = was;
            small.rlim_cur = 16;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        },
        [&] { ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0); }, "", "File too large (os error 27)");
}

// A small file system of the test's own, filled to its last block: "the disk is full". Mounting one
// needs the privilege to (root, as CI runs); elsewhere the test is skipped.
TEST_F(WriteFailure, AFullDiskSaysSoAndTheLoopGoesOnAtFullSpeedOnceThereIsSpace) {
    const fs::path mount = dir.path() / "disk";
    fs::create_directories(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0)
        GTEST_SKIP() << "no small file system for the test (mounting a tmpfs: " << std::strerror(errno) << ")";
    // Unmounted whatever the outcome, before the folder goes; the loop is stopped first.
    struct Unmount {
        std::function<void()> stop;
        fs::path at;
        ~Unmount() {
            stop();
            ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount{[this] { stop(); }, mount};
    create(mount / "data");
    const fs::path filler = mount / "filler";
    fails_then_recovers(
        [&] {
            int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const std::string block(1 << 16, 'f');
            for (size_t size = block.size(); size > 0; size /= 2)
                while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
                }
            ::close(fd);
        },
        [&] { fs::remove(filler); }, "the disk is full: ", "No space left on device (os error 28)");
}

}  // namespace
}  // namespace orvane::api::fetching
