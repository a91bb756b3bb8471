#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/updates/install.h"
#include "http/server.h"
#include "tests/app/updates/fixtures.h"

namespace orvane::updates {
namespace {

namespace fs = std::filesystem;

// A plain listening socket without close-on-exec, as a library might leave one.
int leaky_listener(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    port = ntohs(a.sin_port);
    return fd;
}

TEST(UpdateRestart, ExecsIntoTheProgramWithItsArgumentsAndThePortsFree) {
    testing::TempDir dir;
    fs::path script = dir.path() / "Orvane.AppImage", record = dir.path() / "record";
    // The stand-in for the new AppImage writes down how it was started and whether the old process's
    // listening sockets still answer.
    testing::write_file(script,
                        "#!/bin/bash\n"
                        "{ echo \"$0\"; for a in \"$@\"; do echo \"arg $a\"; done\n"
                        "  for p in $PORTS; do\n"
                        "    if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo \"busy $p\"; else echo \"free $p\"; fi\n"
                        "  done; } > \"$RECORD\"\n");
    fs::permissions(script, fs::perms::owner_all);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The process to be replaced holds the API's listener (close-on-exec) and a leaked one; only it
        // holds them, so the new program finds both ports free only if the exec closed them.
        auto api = http::listen_tcp("127.0.0.1", 0);
        uint16_t other_port = 0;
        if (!api || leaky_listener(other_port) < 0) _exit(98);
        std::string ports = std::to_string(api->port()) + " " + std::to_string(other_port);
        int ignored = api->release();
        (void)ignored;
        setenv("RECORD", record.c_str(), 1);
        setenv("PORTS", ports.c_str(), 1);
        exec_restart(script, {"--minimized", "two words"});
        _exit(99);  // only when the exec failed
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string got = testing::read_file(record);
    std::string head = script.string() + "\narg --minimized\narg two words\n";
    ASSERT_TRUE(got.starts_with(head)) << got;
    std::string rest = got.substr(head.size());
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << rest;
    EXPECT_EQ(rest.find("busy"), std::string::npos) << rest;
    EXPECT_TRUE(rest.starts_with("free ")) << rest;
}

TEST(UpdateRestart, AProgramThatCannotRunGivesTheError) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        core::Error e = exec_restart("/nonexistent/Orvane.AppImage", {});
        _exit(e.to_string().starts_with("restarting /nonexistent/Orvane.AppImage: No such file") ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace orvane::updates
