// Set-up in this process, with a window shell that records what it is asked.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/descriptor.h"
#include "app/embedded.h"
#include "app/startup.h"
#include "client.h"
#include "core/file.h"
#include "core/json/value.h"
#include "core/log.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "route/land.h"
#include "tests/support/grib_writer/run_archive.h"
#include "http/server.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/in_process.h"
#include "tests/app/ports.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::app;
using app::testing::FakeDesktop;
using app::testing::FakeWindowShell;
using app::testing::TempDir;

// The standard error stream, caught while it lives.
class StderrCapture {
public:
    StderrCapture() : file_(dir_.path() / "stderr") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        return core::read_file(file_).value_or("");
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    fs::path file_;
    int saved_ = -1;
};

uint16_t free_port() { return app::testing::two_free_ports(); }

class Setup : public app::testing::InAHome {
protected:
    // A settings file that starts quickly and reaches nothing outside this machine: the file host
    // (the land index, the race list), when there is one, is a closed port here, and the update
    // address is plain http, which the updater refuses before it sends anything.
    void settings(const std::string& extra = "", bool file_host = true) {
        fs::create_directories(config_);
        std::ofstream(config_ / "settings.json")
            << fmt::format(R"({{"port": {}, "fetch": false, {}"updateUrl": "{}"{}}})", port_,
                           file_host ? R"("filesUrl": "http://127.0.0.1:9/", )" : "", kNowhere, extra);
    }
    static constexpr std::string_view kNowhere = "http://127.0.0.1:9/app/latest.json";

    http::testing::Answer as_window(const std::string& key, std::string_view method, std::string_view path,
                                    uint16_t port = 0) {
        return InAHome::as_window(key, port ? port : port_, method, path);
    }

    // The errors the fetch status shows, as (model, error).
    std::vector<std::pair<std::string, std::string>> fetch_errors() {
        auto answer = http::testing::exchange(port_, "GET", "/api/fetch");
        auto doc = core::json::parse_document(answer.body);
        const core::json::Value* errors = doc ? doc->find("errors") : nullptr;
        EXPECT_TRUE(errors && errors->is_array()) << answer.body;
        std::vector<std::pair<std::string, std::string>> out;
        if (errors && errors->is_array())
            for (const auto& e : errors->as_array())
                out.emplace_back(e.find("model")->as_string(), e.find("error")->as_string());
        return out;
    }

    uint16_t port_ = free_port();
};

TEST_F(Setup, AFirstStartMakesItsFoldersAndServes) {
    settings();
    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();

    const std::string stamp = tree_stamp("1.3.2", built_trees_hash());
    EXPECT_TRUE(fs::is_regular_file(data_ / "app" / stamp / "web" / "index.html"));
    EXPECT_TRUE(fs::is_regular_file(data_ / "app" / stamp / "rules" / "boats.json"));
    auto file = core::read_file(config_ / "settings.json");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->starts_with("{\n  \"port\": ")) << *file;
    EXPECT_FALSE(file->ends_with("\n"));

    std::vector<std::string> lines;
    for (const auto& e : capture.events_of("zel_app_lib")) lines.push_back(e.message);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Orvane 1.3.2 starting");
    EXPECT_EQ(lines[1], "the page and the rules of 1.3.2 written to " + (data_ / "app" / stamp).string());
    EXPECT_EQ(lines[2], "directories");
    EXPECT_EQ(lines.back(), fmt::format("the API on http://127.0.0.1:{}", port_));
    auto dirs = capture.events_of("zel_app_lib")[2];
    EXPECT_EQ(dirs.field("data"), data_.string());
    EXPECT_EQ(dirs.field("log"), (data_ / "logs").string());

    // The log file of the day holds the same lines, without colour.
    std::string log;
    for (const auto& e : fs::directory_iterator(data_ / "logs")) log += core::read_file(e.path()).value_or("");
    EXPECT_NE(log.find("INFO zel_app_lib: Orvane 1.3.2 starting"), std::string::npos);
    EXPECT_EQ(log.find('\x1b'), std::string::npos);

    ASSERT_EQ(window.specs.size(), 1u);
    EXPECT_EQ(window.specs[0].url, fmt::format("http://127.0.0.1:{}/", port_));
    EXPECT_EQ(window.specs[0].init_script, "window.__ZEL_APP__ = true;");
    EXPECT_EQ(window.specs[0].title, "Orvane");
    EXPECT_EQ(std::pair(window.specs[0].min_width, window.specs[0].min_height), std::pair(360, 480));
    EXPECT_EQ(std::pair(window.specs[0].width, window.specs[0].height), std::pair(1440, 900));

    // The desktop routes answer the key handed to the window, and no caller without it.
    const std::string key = window.specs[0].page_key;
    EXPECT_EQ(key.size(), 64u);
    auto app = as_window(key, "GET", "/api/app");
    EXPECT_EQ(app.status, 200);
    EXPECT_NE(app.body.find(fmt::format(R"("port":{},"wantedPort":{},)", port_, port_)), std::string::npos);
    // A caller without it is told there is no desktop shell, as the page's probe reads it.
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/app").status, 404);
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/settings").status, 403);
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/").status, 200);
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/health").status, 200);

    // A second instance takes the next port, and says so.
    FakeWindowShell second;
    capture.clear();
    auto again = start(second);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(second.specs[0].url, fmt::format("http://127.0.0.1:{}/", port_ + 1));
    EXPECT_EQ(again->shell->port, port_ + 1);
    // Each start makes its own key: the first window's opens nothing of the second's.
    EXPECT_NE(second.specs[0].page_key, key);
    EXPECT_EQ(again->shell->page_key, second.specs[0].page_key);
    EXPECT_EQ(as_window(key, "GET", "/api/settings", port_ + 1).status, 403);
    EXPECT_EQ(as_window(second.specs[0].page_key, "GET", "/api/settings", port_ + 1).status, 200);
    bool warned = false;
    for (const auto& e : capture.events_of("zel_app_lib"))
        warned = warned || e.message.starts_with(fmt::format("port {} is taken", port_));
    EXPECT_TRUE(warned);
    // The same build writes its trees once.
    for (const auto& e : capture.events_of("zel_app_lib")) EXPECT_FALSE(e.message.starts_with("the page and the rules"));
}

// A GFS run in the archive: a steady 15 kn southerly for two days from `cycle`.
void archive_southerly(const fs::path& data, core::Instant cycle) {
    auto c = fetch::Catalogue::open(data / "catalogue.sqlite3");
    ASSERT_TRUE(c) << c.error().to_string();
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 48; ++h) leads.push_back(h);
    support::ArchiveOptions o;
    o.grid = support::GridSpec::global(2.5);
    o.value = [](std::string_view variable, uint32_t, double, double) {
        if (variable == "PRMSL") return 101300.0;
        return variable == "VGRD" ? 15 * 0.514444 : 0.0;  // blowing north
    };
    ASSERT_TRUE(support::archive_run(data, *c, fetch::GFS, cycle, leads, o));
}

// A first start with no settings of the user's but the port (and an update address that reaches
// nothing): the shipped land index is in place before the API loads it, routes round Brittany, and
// with no file host nothing is asked of one.
TEST_F(Setup, AFreshInstallRoutesRoundTheLandWithNoFileHost) {
    settings("", false);
    archive_southerly(data_, core::Instant::from_ymd_hms(2026, 11, 8, 0));
    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();

    const fs::path land = data_ / "land" / "land-f.bin";
    const auto shipped = embedded_file(land_tree(), "land-f.bin");
    ASSERT_TRUE(fs::is_regular_file(land));
    EXPECT_EQ(fs::file_size(land), shipped.size());
    EXPECT_FALSE(fs::exists(data_ / "land" / "land-f.bin.shipped"));
    EXPECT_EQ(std::distance(fs::directory_iterator(data_ / "land"), fs::directory_iterator()), 1) << "only the index";
    bool told = false;
    for (const auto& e : capture.events_of("zel_app_lib")) told = told || e.message == "the shipped land index put in " + land.string();
    EXPECT_TRUE(told);

    auto health = http::testing::exchange(port_, "GET", "/api/health");
    EXPECT_NE(health.body.find(R"("land":"GSHHG 2.3.7 high resolution shorelines)"), std::string::npos) << health.body;
    auto fetch = http::testing::exchange(port_, "GET", "/api/fetch");
    EXPECT_NE(fetch.body.find(R"("landPending":false)"), std::string::npos) << fetch.body;
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/tiles/coast.pmtiles").status, 404) << "no host to relay";

    // The search takes as long as the machine needs: the reader waits a minute for each byte.
    http::testing::Connection connection(port_);
    ASSERT_TRUE(connection.send(http::testing::request_text(
        port_, "POST", "/api/route", {{"Content-Type", "application/json"}},
        R"({"boat":"imoca","options":"","from":{"lat":47.40,"lon":-3.60},"to":{"lat":49.75,"lon":-3.50},)"
        R"("time":"2026-11-08T01:00:00Z","days":2})")));
    std::optional<http::testing::Answer> answer = connection.read();
    ASSERT_TRUE(answer) << "no answer";
    const auto& route = *answer;
    ASSERT_EQ(route.status, 200) << route.body;
    auto doc = core::json::parse_document(route.body);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("status")->as_string(), "arrived");
    auto index = route::LandIndex::from_bytes(
        std::string_view(reinterpret_cast<const char*>(shipped.data()), shipped.size()), "shipped");
    ASSERT_TRUE(index);
    const auto& points = doc->find("points")->as_array();
    ASSERT_GE(points.size(), 2u);
    double west = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const double lat0 = points[i - 1].find("lat")->as_f64(), lon0 = points[i - 1].find("lon")->as_f64();
        const double lat = points[i].find("lat")->as_f64(), lon = points[i].find("lon")->as_f64();
        EXPECT_FALSE(index->segment_crosses_land(lat0, lon0, lat, lon)) << "leg " << i;
        west = std::min(west, lon);
    }
    EXPECT_LT(west, -4.8) << "round Finistère";

    // Nothing asked of a file host: no land download, no coast tiles, no race list.
    for (const auto& e : capture.events()) {
        EXPECT_NE(e.target, "zel_api::files") << e.message;
        EXPECT_EQ(e.message.find("race list"), std::string::npos) << e.target << ": " << e.message;
        EXPECT_EQ(e.message.find("download"), std::string::npos) << e.target << ": " << e.message;
    }
}

// A land index of the program's that does not load (cut short by a stop, or of another version)
// never stops the start: it is set aside, the program's own put back, and the page is told.
TEST_F(Setup, ALandIndexThatDoesNotLoadIsSetAsideAndTheProgramsOwnPutBack) {
    settings("", false);
    const auto shipped = embedded_file(land_tree(), "land-f.bin");
    ASSERT_FALSE(shipped.empty());
    const fs::path land = data_ / "land" / "land-f.bin";
    const std::string cut(reinterpret_cast<const char*>(shipped.data()), shipped.size() / 2);
    fs::create_directories(land.parent_path());
    ASSERT_TRUE(core::write_file(land, cut, 0644));

    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    EXPECT_EQ(core::read_file(land).value_or("").size(), shipped.size());
    EXPECT_EQ(core::read_file(data_ / "land" / "land-f.bin.bad").value_or(""), cut);

    auto health = http::testing::exchange(port_, "GET", "/api/health");
    EXPECT_NE(health.body.find(R"("land":"GSHHG 2.3.7 high resolution shorelines)"), std::string::npos) << health.body;
    const auto errors = fetch_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "land");
    EXPECT_TRUE(errors[0].second.starts_with(
        fmt::format("the land index in {} does not load: moved to {}.bad, the program's own index put in its place: {} "
                    "is truncated or of another grid",
                    land.string(), land.string(), land.string())))
        << errors[0].second;
    bool warned = false;
    for (const auto& e : capture.events())
        warned = warned || (e.level == core::log::Level::Warn && e.message.starts_with("the land index in " + land.string()));
    EXPECT_TRUE(warned);
}

// A catalogue that SQLite cannot read never stops the start: it is set aside, a new one made with
// what the archive holds, and the page is told.
TEST_F(Setup, ACatalogueThatCannotBeReadIsMadeAgainFromTheArchive) {
    settings("", false);
    const core::Instant cycle = core::Instant::from_ymd_hms(2026, 11, 8, 0);
    archive_southerly(data_, cycle);
    const fs::path catalogue = data_ / "catalogue.sqlite3";
    const std::string garbage(10000, 'x');
    ASSERT_TRUE(core::write_file(catalogue, garbage, 0644));

    FakeWindowShell window;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    EXPECT_EQ(core::read_file(data_ / "catalogue.sqlite3.bad").value_or(""), garbage);
    auto runs = running->api.state->sources.runs_snapshot();
    ASSERT_EQ(runs.runs().size(), 1u);
    EXPECT_EQ(runs.runs()[0]->cycle(), cycle);
    EXPECT_EQ(runs.runs()[0]->leads().size(), 49u);

    const auto errors = fetch_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "gfs");
    EXPECT_EQ(errors[0].second,
              fmt::format("the catalogue {} cannot be read: moved to {}.bad, a new one made with the 147 messages the "
                          "archive holds (0 files left out, to be fetched again): file is not a database",
                          catalogue.string(), catalogue.string()));
}

// Names another program prepared in the data and settings folders (a link to a file elsewhere, a
// FIFO, the page's copy made a link to a page of its own) are neither written through, nor waited
// on, nor served: the start goes on with the program's own files, and the file elsewhere is whole.
TEST_F(Setup, PlantedLinksFifosAndPagesAreNeitherFollowedNorWaitedOnNorServed) {
    settings();
    TempDir elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    std::ofstream(victim) << "mine";
    fs::create_directories(data_ / "land");
    fs::create_symlink(victim, data_ / "land" / "land-f.bin.shipped");
    ASSERT_EQ(::mkfifo((config_ / "settings.json.tmp").c_str(), 0644), 0);
    const fs::path page = elsewhere.path() / "page";
    fs::create_directories(page / "web");
    fs::create_directories(page / "rules");
    std::ofstream(page / "web" / "index.html") << "<script>not the program's</script>";
    std::ofstream(page / "rules" / "boats.json") << "[]";
    fs::create_directories(data_ / "app");
    fs::create_symlink(page, data_ / "app" / tree_stamp("1.3.2", built_trees_hash()));

    FakeWindowShell window;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    EXPECT_EQ(core::read_file(victim).value_or(""), "mine");
    EXPECT_EQ(core::read_file(page / "web" / "index.html").value_or(""), "<script>not the program's</script>");
    const auto shipped = embedded_file(land_tree(), "land-f.bin");
    EXPECT_EQ(fs::symlink_status(data_ / "land" / "land-f.bin").type(), fs::file_type::regular);
    EXPECT_EQ(fs::file_size(data_ / "land" / "land-f.bin"), shipped.size());
    EXPECT_FALSE(fs::exists(fs::symlink_status(data_ / "land" / "land-f.bin.shipped")));
    EXPECT_EQ(fs::symlink_status(config_ / "settings.json").type(), fs::file_type::regular);
    EXPECT_FALSE(fs::exists(fs::symlink_status(config_ / "settings.json.tmp")));

    const auto index = embedded_file(web_tree(), "index.html");
    auto served = http::testing::exchange(port_, "GET", "/");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, std::string(reinterpret_cast<const char*>(index.data()), index.size()));
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The first few paths under the folder that another account may write (a link's own mode counts for
// nothing).
std::vector<std::string> paths_writable_by_others(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_symlink() && (mode_of(e.path()) & 022) && out.size() < 5) out.push_back(e.path().string());
    return out;
}

// Started under umask 000, which leaves every account to write what a program makes, or under the
// usual 022: the program's own default folders, the configuration and application data folders it
// chose, are the player's alone (0700, tightened at each start when they were left wider),
// settings.json too (0600), and nothing the program makes in them can be written by another account.
TEST_F(Setup, TheSettingsAndTheDataAreThePlayersAloneWhateverTheUmask) {
    const mode_t saved = ::umask(0);
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{saved};
    settings();  // as another program under this umask leaves them: 0777 and 0666
    ASSERT_EQ(mode_of(config_) & 0777, 0777);
    FakeWindowShell window;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    ASSERT_EQ(http::testing::exchange(port_, "GET", "/").status, 200);
    EXPECT_EQ(mode_of(config_), 0700);
    EXPECT_EQ(mode_of(data_), 0700);
    EXPECT_EQ(mode_of(config_ / "settings.json"), 0600);
    EXPECT_EQ(paths_writable_by_others(config_), std::vector<std::string>{});
    EXPECT_EQ(paths_writable_by_others(data_), std::vector<std::string>{});

    // Opened up since, and started again under 022.
    ::umask(022);
    ASSERT_EQ(::chmod(config_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(data_.c_str(), 0775), 0);
    ASSERT_EQ(::chmod((config_ / "settings.json").c_str(), 0644), 0);
    FakeWindowShell second;
    auto again = start(second);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(mode_of(config_), 0700);
    EXPECT_EQ(mode_of(data_), 0700);
    EXPECT_EQ(mode_of(config_ / "settings.json"), 0600);
    EXPECT_EQ(paths_writable_by_others(data_), std::vector<std::string>{});
}

// A data folder the settings name that was there already is the player's to set: a shared one (a
// group's, or one every account may write in, as /tmp is) keeps its mode and its group, the log and
// the page warn of it, and what the program makes in it is this account's alone. The program's own
// default folders are still tightened.
TEST_F(Setup, ANamedDataFolderKeepsItsModeAndWhatIsMadeInItIsThePlayers) {
    struct Case {
        mode_t mode;
        bool warned;
    };
    for (const Case& c : {Case{01777, true}, Case{02775, true}, Case{0755, false}}) {
        SCOPED_TRACE(c.mode);
        TempDir elsewhere;
        const fs::path chosen = elsewhere.path() / "weather";
        fs::create_directories(chosen);
        ASSERT_EQ(::chmod(chosen.c_str(), c.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(chosen.c_str(), &before), 0);
        settings(fmt::format(R"(, "dataDir": "{}")", chosen.string()));
        FakeWindowShell window;
        core::log::Capture capture;
        auto running = start(window);
        ASSERT_TRUE(running) << running.error().to_string();

        struct stat after {};
        ASSERT_EQ(::stat(chosen.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_gid, before.st_gid);
        const std::string warning = fmt::format(
            "other accounts may write in the data folder {} (mode {:04o}): it is used as it is, and what Orvane keeps "
            "in it is this account's alone",
            chosen.string(), c.mode);
        std::vector<std::string> warnings;
        for (const auto& e : capture.events_of("zel_app_lib"))
            if (e.level == core::log::Level::Warn) warnings.push_back(e.message);
        EXPECT_EQ(warnings, c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
        auto app = as_window(window.page_key(), "GET", "/api/app");
        ASSERT_EQ(app.status, 200);
        EXPECT_NE(app.body.find(fmt::format(R"("dataDir":"{}","dataDirWritableByOthers":{},)", chosen.string(),
                                            c.warned)),
                  std::string::npos)
            << app.body;

        // The program's folders in it are the player's alone (a group's folder hands its set-group-ID
        // bit on), and nothing it made there can be written by another account.
        for (const char* folder : {"archive", "land", "app", "races"})
            EXPECT_EQ(mode_of(chosen / folder) & 0777, 0700) << folder;
        ASSERT_TRUE(fs::is_regular_file(chosen / "catalogue.sqlite3"));
        for (const auto& e : fs::directory_iterator(chosen)) {
            if (e.is_directory()) {
                EXPECT_EQ(mode_of(e.path()) & 077, 0u) << e.path();
            }
        }
        EXPECT_EQ(paths_writable_by_others(chosen), std::vector<std::string>{});
        EXPECT_EQ(mode_of(data_), 0700);  // the application data, the logs' folder
        EXPECT_EQ(mode_of(data_ / "logs"), 0700);
        EXPECT_EQ(mode_of(config_), 0700);
    }
}

// A data folder the settings name that is not there yet is made by the program, so it is the
// program's: the player's alone, and nothing to warn of.
TEST_F(Setup, ANamedDataFolderThatIsMadeIsThePlayersAlone) {
    TempDir elsewhere;
    const fs::path chosen = elsewhere.path() / "new" / "weather";
    settings(fmt::format(R"(, "dataDir": "{}")", chosen.string()));
    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    EXPECT_EQ(mode_of(chosen), 0700);
    for (const char* folder : {"archive", "land", "app", "races"}) EXPECT_EQ(mode_of(chosen / folder), 0700) << folder;
    for (const auto& e : capture.events_of("zel_app_lib")) EXPECT_NE(e.level, core::log::Level::Warn) << e.message;
    auto app = as_window(window.page_key(), "GET", "/api/app");
    EXPECT_NE(app.body.find(R"("dataDirWritableByOthers":false,)"), std::string::npos) << app.body;
}

TEST_F(Setup, AnUnknownSavedModelIsDroppedWithAWarning) {
    settings(R"(, "models": ["gfs", "NoSuch", "icon-eu"])");
    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    EXPECT_EQ(running->shell->settings_at_start.models, (std::vector<std::string>{"gfs", "icon-eu"}));
    EXPECT_EQ(core::read_file(config_ / "settings.json").value_or("nosuch").find("nosuch"), std::string::npos);
    bool warned = false;
    for (const auto& e : capture.events_of("zel_app_lib"))
        warned = warned || e.message == "the settings name the unknown model \"nosuch\": it is left out";
    EXPECT_TRUE(warned);
}

TEST_F(Setup, TheUpdateManagerJoinsTheShell) {
    settings();
    FakeWindowShell window;
    core::log::Capture capture;
    auto running = start(window);
    ASSERT_TRUE(running) << running.error().to_string();
    ASSERT_TRUE(running->updates);
    EXPECT_EQ(running->updates->endpoint(), std::string(kNowhere));
    bool scheduled = false;
    for (const auto& e : capture.events_of("zel_app_lib::update"))
        scheduled = scheduled || (e.message == "updates checked at start and every 6 h" && e.field("url") == kNowhere);
    EXPECT_TRUE(scheduled);

    const std::string refused = "The configured updater endpoint must use a secure protocol like `https`.";
    const std::string key = window.specs.at(0).page_key;
    auto status = as_window(key, "GET", "/api/app/update");
    EXPECT_EQ(status.status, 200);
    EXPECT_TRUE(status.body.starts_with(R"({"current":"1.3.2","channel":"stable","available":null,)")) << status.body;
    auto check = as_window(key, "POST", "/api/app/update/check");
    EXPECT_EQ(check.status, 200);
    EXPECT_NE(check.body.find(R"("error":")" + refused + "\""), std::string::npos) << check.body;
    auto install = as_window(key, "POST", "/api/app/update/install");
    EXPECT_EQ(install.status, 404);
    EXPECT_NE(install.body.find("no update is out"), std::string::npos) << install.body;
    // The update routes are shell routes: neither the page of another site nor a caller without the
    // window's key reaches any of them.
    for (const char* path : {"/api/app/update/check", "/api/app/update/install"}) {
        EXPECT_EQ(http::testing::exchange(port_, "POST", path, {{"Origin", "https://evil.example"}}).status, 403)
            << path;
        EXPECT_EQ(http::testing::exchange(port_, "POST", path).status, 403) << path;
    }
    EXPECT_EQ(http::testing::exchange(port_, "GET", "/api/app/update").status, 403);

    // The menu's check runs in the background and tells the user what came of it.
    EXPECT_EQ(as_window(key, "POST", "/api/app/menu/check-updates").status, 204);
    auto& desktop = dynamic_cast<FakeDesktop&>(*window.desktop());
    auto told = [&] {
        for (const auto& m : desktop.messages_copy())
            if (m.title == "Updates" && m.text == "The update could not be checked: " + refused &&
                m.kind == DialogKind::Warning)
                return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!told() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(told());
}

// One failing start: its folders made by `make`, in a home of its own.
struct FailingStart {
    TempDir home;
    Environment env;
    fs::path config;
    FailingStart() {
        env.home = home.path().string();
        config = home.path() / ".config" / "app.orvane.desktop";
    }
    void settings(const std::string& extra) {
        fs::create_directories(config);
        std::ofstream(config / "settings.json") << fmt::format(R"({{"port": {}, "fetch": false{}}})", free_port(), extra);
    }
};

TEST(SetupFailures, StopTheStartWithTheirChain) {
    struct Case {
        std::string name;
        std::function<void(FailingStart&)> make;
        std::function<std::string(FailingStart&)> message;
        bool logged;
        bool shown = false;  // in the window shell's refusal dialog too: the player's settings file
    };
    const std::vector<Case> cases = {
        {"a data folder that cannot be created",
         [](FailingStart& t) {
             std::ofstream(t.home.path() / "file") << "x";
             t.settings(fmt::format(R"(, "dataDir": "  {}  ")", (t.home.path() / "file" / "data").string()));
         },
         [](FailingStart& t) {
             return "creating " + (t.home.path() / "file" / "data").string() + ": Not a directory (os error 20)";
         },
         true},
        {"a log folder that cannot be created",
         [](FailingStart& t) {
             std::ofstream(t.home.path() / "file") << "x";
             t.env.xdg_data_home = (t.home.path() / "file").string();
         },
         [](FailingStart& t) {
             return "creating " + (t.home.path() / "file" / "app.orvane.desktop" / "logs").string() +
                    ": Not a directory (os error 20)";
         },
         false},
        {"no home", [](FailingStart& t) { t.env.home.reset(); },
         [](FailingStart&) { return std::string("the config directory: no home directory"); }, false},
        {"a settings file that does not read",
         [](FailingStart& t) {
             fs::create_directories(t.config);
             std::ofstream(t.config / "settings.json") << R"({"port": true})";
         },
         [](FailingStart& t) {
             return "the settings do not read: mend the file, or delete it to start with the defaults: reading " +
                    (t.config / "settings.json").string() + ": invalid type: boolean `true`, expected u16 at line 1 column 13";
         },
         true, true},
        {"a folder in the settings file's place",
         [](FailingStart& t) { fs::create_directories(t.config / "settings.json" / "inside"); },
         [](FailingStart& t) { return "reading " + (t.config / "settings.json").string() + ": Is a directory (os error 21)"; },
         true, true},
    };
    const AppDescriptor descriptor = app_descriptor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FailingStart t;
        c.make(t);
        FakeWindowShell window;
        core::log::Capture capture;
        std::string printed;
        core::Result<Running> r = core::fail("not run");
        {
            StderrCapture err;
            r = setup(window, t.env, descriptor);
            printed = err.text();
        }
        (void)core::log::init({});
        ASSERT_FALSE(r);
        const std::string message = c.message(t);
        EXPECT_EQ(r.error().to_string(), message);
        ASSERT_NE(printed.find("Orvane cannot start"), std::string::npos) << printed;
        // Logged as an error line too once logging is in (the console shows it first, then the plain line).
        EXPECT_TRUE(printed.ends_with("Orvane cannot start: " + message + "\n")) << printed;
        bool logged = false;
        for (const auto& e : capture.events_of("zel_app_lib"))
            logged = logged || (e.level == core::log::Level::Error && e.message == "Orvane cannot start: " + message);
        EXPECT_EQ(logged, c.logged);
        EXPECT_TRUE(window.specs.empty());
        EXPECT_EQ(window.refusals, c.shown ? std::vector<std::string>{"Orvane cannot start: " + message}
                                           : std::vector<std::string>{});
    }
}

TEST_F(Setup, AWindowThatCannotBeBuiltStopsTheStart) {
    settings();
    FakeWindowShell window;
    window.refuse = "cannot open the display";
    StderrCapture err;
    auto r = start(window);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "opening the window: cannot open the display");
    EXPECT_NE(err.text().find("Orvane cannot start: opening the window: cannot open the display\n"), std::string::npos);
}

TEST(StartLogFilter, AFilterThatDoesNotReadGivesTheDefault) {
    using core::log::Level;
    auto filter = [](std::optional<std::string> v) {
        Environment env;
        env.log_filter = std::move(v);
        return start_log_filter(env);
    };
    for (auto v : {std::optional<std::string>(), std::optional<std::string>("info,=debug,zel_api=loud"),
                   std::optional<std::string>("\xff"), std::optional<std::string>("zel api=debug")}) {
        auto f = filter(v);
        EXPECT_TRUE(f.enabled(Level::Info, "zel_app_lib"));
        EXPECT_FALSE(f.enabled(Level::Debug, "zel_app_lib"));
        EXPECT_FALSE(f.enabled(Level::Info, "orvane_http::trace::on_request"));
        EXPECT_TRUE(f.enabled(Level::Warn, "orvane_http::trace::on_failure"));
    }
    auto f = filter("warn,zel_api::files=debug");
    EXPECT_FALSE(f.enabled(Level::Info, "zel_app_lib"));
    EXPECT_TRUE(f.enabled(Level::Debug, "zel_api::files"));
}

}  // namespace
