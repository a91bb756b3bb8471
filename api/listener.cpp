/*
 * Finds a loopback port for the local API and starts the HTTP server on it. Each candidate port is
 * first probed with a non-blocking connect, then bound, and the first bind that succeeds yields a
 * listener carrying the socket and the port it got. That listener is then moved into the server
 * start, which consumes its socket.
 */
#include "api/listener.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/log.h"

namespace orvane::api {

namespace {

// Whether something accepts a connection on 127.0.0.1:port within the time.
bool answers(uint16_t port, std::chrono::milliseconds timeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool made = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        made = true;
    } else if (errno == EINPROGRESS) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Recomputed on each round, so a poll interrupted by a signal resumes with the time
            // left, not the full timeout. A deadline already past becomes a zero wait, since a
            // negative one would make poll block without limit.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLOUT, 0};
            int rc = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (rc < 0 && errno == EINTR) continue;
            // A refused connection also makes the socket ready, so readiness alone proves nothing:
            // SO_ERROR holds the outcome of the connect.
            if (rc == 1) {
                int err = 0;
                socklen_t len = sizeof err;
                made = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            break;
        }
    }
    ::close(fd);
    return made;
}

}  // namespace

core::Result<ApiListener> bind_api_listener(uint16_t wanted, const ListenerOptions& options) {
    // Computed in 32 bits so the sum cannot wrap: 8000 tries 8000 to 8019, while 65530 stops after
    // 65534.
    const uint32_t end = std::min<uint32_t>(uint32_t{wanted} + 20, 65535);  // exclusive
    for (uint32_t p = wanted; p < end; ++p) {
        auto port = static_cast<uint16_t>(p);
        if (answers(port, options.probe_timeout)) continue;
        int os_error = 0;
        auto socket = http::listen_tcp("127.0.0.1", port, &os_error);
        if (!socket) {
            // Another process can take the port between the probe and the bind, so this case moves
            // on too. Other errors end the search.
            if (os_error == EADDRINUSE) continue;
            return core::fail(std::move(socket).error());
        }
        if (port != wanted)
            LOG_WARN(kShellTarget, fmt::format("port {} is taken (another orvane, or zel-api?): listening on {}, where "
                                               "the extension cannot post",
                                               wanted, port));
        return ApiListener{std::move(*socket), port};
    }
    return core::failf("no free port from {} to {}", wanted, std::min<uint32_t>(uint32_t{wanted} + 19, 65534));
}

core::Result<std::unique_ptr<http::Server>> run_api_server(ApiListener listener,
                                                           std::shared_ptr<const http::Router> router,
                                                           http::ServerOptions options) {
    auto server = http::Server::start(std::move(router), std::move(listener.socket), options);
    if (!server) LOG_ERROR(kShellTarget, fmt::format("the server stopped: {}", server.error().to_string()));
    return server;
}

}  // namespace orvane::api
