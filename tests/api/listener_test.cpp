#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/listener.h"
#include "core/log.h"
#include "tests/support/netns/netns.h"

namespace {

using namespace orvane;

// A socket on 127.0.0.1:port that holds it: listening (it answers connections from its backlog, even
// without accepting) or only bound (connections are refused, binds fail as in use).
class Holder {
public:
    Holder(uint16_t port, bool listen) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && (!listen || ::listen(fd_, 16) == 0);
    }
    ~Holder() { ::close(fd_); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// A first port of `count` consecutive free ones, away from the usual ports and the ephemeral range.
uint16_t free_block(size_t count) {
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto base = static_cast<uint16_t>(20000 + rng() % 9000);
        bool all = true;
        for (size_t i = 0; i < count && all; ++i) all = Holder(static_cast<uint16_t>(base + i), true).ok();
        if (all) return base;
    }
    ADD_FAILURE() << "no block of free ports";
    return 0;
}

std::vector<core::log::Event> warnings(const core::log::Capture& capture) {
    std::vector<core::log::Event> out;
    for (const auto& e : capture.events_of("zel_app_lib"))
        if (e.level == core::log::Level::Warn) out.push_back(e);
    return out;
}

TEST(ApiListener, PortFallback) {
    struct Case {
        std::string name;
        std::vector<std::pair<size_t, bool>> held;  // offset from the wanted port, listening
        std::optional<size_t> bound;                // offset of the port bound; none: fails
    };
    const std::vector<Case> cases = {
        {"wanted port free", {}, 0},
        {"wanted port answers", {{0, true}}, 1},
        {"wanted port held without answering", {{0, false}}, 1},
        {"two held, the third free", {{0, true}, {1, false}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t wanted = free_block(4);
        std::vector<std::unique_ptr<Holder>> holders;
        for (auto [offset, listen] : c.held) {
            holders.push_back(std::make_unique<Holder>(static_cast<uint16_t>(wanted + offset), listen));
            ASSERT_TRUE(holders.back()->ok());
        }
        core::log::Capture capture;
        auto listener = api::bind_api_listener(wanted);
        ASSERT_TRUE(listener) << listener.error().to_string();
        uint16_t expected = static_cast<uint16_t>(wanted + *c.bound);
        EXPECT_EQ(listener->port, expected);
        EXPECT_EQ(listener->socket.port(), expected);
        auto warned = warnings(capture);
        if (*c.bound == 0) {
            EXPECT_TRUE(warned.empty());
        } else {
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_EQ(warned[0].message, fmt::format("port {} is taken (another orvane, or zel-api?): listening on {}, "
                                                     "where the extension cannot post",
                                                     wanted, expected));
        }
    }
}

TEST(ApiListener, EveryPortTaken) {
    uint16_t wanted = free_block(20);
    std::vector<std::unique_ptr<Holder>> holders;
    for (uint16_t i = 0; i < 20; ++i) holders.push_back(std::make_unique<Holder>(wanted + i, i % 2 == 0));
    auto listener = api::bind_api_listener(wanted);
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().to_string(), fmt::format("no free port from {} to {}", wanted, wanted + 19));
}

TEST(ApiListener, TopOfThePortSpace) {
    std::vector<std::unique_ptr<Holder>> holders;
    for (uint16_t p = 65530; p <= 65534; ++p) {
        holders.push_back(std::make_unique<Holder>(p, true));
        if (!holders.back()->ok()) GTEST_SKIP() << "port " << p << " is in use on this machine";
    }
    auto listener = api::bind_api_listener(65530);
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().to_string(), "no free port from 65530 to 65534");
    auto none = api::bind_api_listener(65535);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "no free port from 65535 to 65534");
}

TEST(ApiListener, LoopbackOnlyCloseOnExecAndNotShared) {
    uint16_t wanted = free_block(2);
    auto listener = api::bind_api_listener(wanted);
    ASSERT_TRUE(listener) << listener.error().to_string();
    int fd = listener->socket.fd();
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    EXPECT_EQ(ntohl(sa.sin_addr.s_addr), INADDR_LOOPBACK);
    int reuse_port = 1;
    len = sizeof reuse_port;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse_port, &len), 0);
    EXPECT_EQ(reuse_port, 0);

    // A second socket asking to share the port is refused.
    int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in same = sa;
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr*>(&same), sizeof same), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    ::close(other);

    // A second instance moves on to the next port.
    auto second = api::bind_api_listener(wanted);
    ASSERT_TRUE(second) << second.error().to_string();
    EXPECT_EQ(second->port, wanted + 1);
}

// What `body` gives when run in a child process as a user without privileges: root (as CI runs)
// becomes the user nobody, first moving into a network namespace of its own where it may make one,
// so that the machine's own choice of the ports that need a privilege does not count (a new
// namespace starts from the kernel's, 1024). A text starting with "skip: " when port 80 needs no
// privilege in the child.
std::string as_a_plain_user(const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "skip: no pipe";
    pid_t pid = ::fork();
    if (pid < 0) return "skip: no child";
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string out;
        if (::geteuid() == 0) {
            (void)support::enter_new_network();  // else the machine's network, whose choice is read below
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                out = std::string("skip: root cannot become nobody: ") + std::strerror(errno);
        }
        if (out.empty()) {
            std::ifstream file("/proc/sys/net/ipv4/ip_unprivileged_port_start");
            int first = 1024;
            file >> first;
            if (first <= 80) out = fmt::format("skip: every user may bind the ports from {} on here", first);
        }
        if (out.empty()) out = body();
        for (size_t at = 0; at < out.size();) {
            ssize_t n = ::write(pipe_fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return out;
}

TEST(ApiListener, OtherBindFailuresStop) {
    std::string got = as_a_plain_user([] {
        auto listener = api::bind_api_listener(80);
        if (listener) return fmt::format("bound {}", listener->port);
        return fmt::format("{} ({} in the chain)", listener.error().to_string(), listener.error().chain().size());
    });
    if (got.starts_with("skip: ")) GTEST_SKIP() << got.substr(6);
    EXPECT_EQ(got, "binding 127.0.0.1:80: Permission denied (os error 13) (2 in the chain)");
}

}  // namespace
