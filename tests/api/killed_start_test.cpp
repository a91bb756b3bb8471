// A start that makes the catalogue again from the archive (the one found could not be read, or there
// was none), ended by SIGKILL at one moment of it in a child process, and the start after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "api/state.h"
#include "core/file.h"
#include "core/time.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using api::ApiState;
using api::testing::quick_config;
using api::testing::TempDir;
using core::Instant;

struct ChildEnd {
    bool killed = false;  // by SIGKILL
    int exit = -1;        // when it ended by itself
    std::string said;     // what it wrote
};

// The start in a child of its own, its output in `logs`.
ChildEnd start_in_a_child(const fs::path& data, const std::string& point, const fs::path& logs) {
    const std::string program = ORVANE_KILLED_START_CHILD, out = (logs / "child.out").string();
    std::vector<std::string> args{program, data.string(), point};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildEnd end;
    if (spawned != 0) {
        end.said = fmt::format("cannot start {}: error {}", program, spawned);
        return end;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) end.exit = WEXITSTATUS(status);
    end.said = core::read_file(out).value_or("");
    return end;
}

// The names of the folder's entries.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Whatever moment of the making cuts it short, the next start finds the whole catalogue or none and
// makes it again: the run loads with every lead, every message of the archive is catalogued, the
// damaged file set aside stays byte for byte as it was found, and no temporary of the making is left.
TEST(KilledStart, ACatalogueMadeAgainAndCutShortIsWholeOrMadeAgainAtTheNextStart) {
    const Instant cycle = Instant::from_ymd_hms(2025, 3, 1, 6);
    const std::vector<uint32_t> leads{0, 1, 2, 3, 4, 5, 6, 7};
    const size_t messages = leads.size() * 3;
    const std::string garbage(10000, 'x');
    struct Case {
        std::string point;
        std::string moment;
        bool damaged = true;  // else the catalogue was deleted by hand
    };
    const std::vector<Case> cases = {
        {"renamed-from:1:catalogue.sqlite3", "the damaged file just set aside"},
        {"row:1", "the first row written"},
        {"row:12", "half the rows written"},
        {"row:24", "every row written, none committed"},
        {"journaled:1", "the first page written while its rollback journal stands beside it"},
        {"write:3", "some pages of the file written"},
        {"rename-into:1:catalogue.sqlite3", "the new file about to take the catalogue's name"},
        {"renamed-into:1:catalogue.sqlite3", "the new file just renamed"},
        {"row:12", "half the rows written in place of a catalogue deleted by hand", false},
        {"journaled:1", "the first page written in place of a catalogue deleted by hand", false},
    };
    // One case: an ASSERT ends that case only.
    auto check = [&](const Case& c) {
        TempDir dir;
        const fs::path data = dir.path() / "data", path = data / "catalogue.sqlite3";
        {
            auto catalogue = fetch::Catalogue::open(path);
            ASSERT_TRUE(catalogue) << catalogue.error().to_string();
            support::ArchiveOptions options;
            options.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
            auto s = support::archive_run(data, *catalogue, fetch::GFS, cycle, leads, options);
            ASSERT_TRUE(s) << s.error().to_string();
        }
        ASSERT_EQ(names_in(data), (std::vector<std::string>{"archive", "catalogue.sqlite3"}));
        if (c.damaged) ASSERT_TRUE(core::write_file(path, garbage, 0644));
        else fs::remove(path);

        const ChildEnd child = start_in_a_child(data, c.point, dir.path());
        EXPECT_TRUE(child.killed) << "exit " << child.exit << ": " << child.said;

        auto start = ApiState::create(quick_config(data));
        ASSERT_TRUE(start) << start.error().to_string();
        auto runs = start->state->sources.runs_snapshot();
        ASSERT_EQ(runs.runs().size(), 1u);
        EXPECT_EQ(runs.runs()[0]->cycle(), cycle);
        EXPECT_EQ(runs.runs()[0]->leads().size(), leads.size());
        {
            auto catalogue = start->state->sources.catalogue().lock();
            auto listed = catalogue->listing("gfs", "0p25");
            ASSERT_TRUE(listed) << listed.error().to_string();
            EXPECT_EQ(listed->size(), messages);
        }
        const fs::path aside = fs::path(path) += ".bad";
        if (c.damaged) {
            const std::string kept = core::read_file(aside).value_or("(unread)");
            EXPECT_TRUE(kept == garbage) << kept.size() << " bytes: " << kept.substr(0, 40);
        }
        // What the data folder holds beside the archive: the catalogue with its log and index, and
        // the damaged copy, nothing else (the race list's folder aside).
        std::vector<std::string> expected{"archive", "catalogue.sqlite3", "catalogue.sqlite3-shm", "catalogue.sqlite3-wal"};
        if (c.damaged) expected.push_back("catalogue.sqlite3.bad");
        std::vector<std::string> found = names_in(data);
        std::erase(found, "races");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point + ": " + c.moment);
        check(c);
    }
}

}  // namespace
