#pragma once
// The HTTP/1.1 server: a listening socket, a few io threads that read requests and write answers, a
// bounded blocking pool for the handlers that compute or read at length, and a light pool of its own
// for the short requests the player waits on (Runs::Light), which nothing on the blocking pool holds.
// A pool's handler also applies its route's layers (compression) there, off the io threads.
//
// Any web page the player opens can send requests here. Another site's (http/router.h foreign_site)
// run on a lane of their own, whatever their route asks, and never on either pool: so the page's own
// requests (and the extension's, and those of callers without an Origin) are never queued behind
// theirs, and their work takes no more threads than the lane has.
//
// Per connection: keep-alive, HEAD, "Expect: 100-continue" (answered only once the route and its body
// limit are known), the caller's address on the request, and a per-route body limit chosen after the
// header is read. A body over its route's limit is not read: the handler runs with body_over_limit set
// and the connection closes after the answer. While a blocking-pool handler runs, its io thread watches
// the socket and fires Request::gone when the client closes the connection.
//
// A request whose framing two readers could take in two ways (two Host or two Origin fields, a coding
// other than "chunked" alone, a length beside a coding) is answered 400 and the connection closed. A
// chunk's size line, its extensions and the trailer are held only up to the header's limit: one longer
// is answered 400 and the connection closed.
//
// Every request whose Host is not 127.0.0.1, localhost or [::1] with the bound port is refused with 403
// before routing (DNS rebinding). Sockets are close-on-exec; SO_REUSEPORT is never set.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/router.h"

namespace orvane::http {

// A bound, listening TCP socket, owned (closed on destruction unless handed to a Server).
class ListenSocket {
public:
    ListenSocket() = default;
    explicit ListenSocket(int fd) : fd_(fd) {}
    ~ListenSocket();
    ListenSocket(ListenSocket&& o) noexcept : fd_(o.release()) {}
    ListenSocket& operator=(ListenSocket&& o) noexcept;

    int fd() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    // The bound port (the one the OS chose for port 0); 0 when unknown.
    uint16_t port() const;

private:
    int fd_ = -1;
};

// Binds and listens on address:port (an IPv4 or IPv6 literal; port 0 lets the OS choose), close-on-exec,
// SO_REUSEADDR only. Fails with "binding 127.0.0.1:8083: Address already in use (os error 98)" and the
// like, so a caller can try the next port.
// The OS error number of a failure goes to `os_error` when one is given (0 when none), so that a
// caller can tell a port in use from other failures.
core::Result<ListenSocket> listen_tcp(std::string_view address, uint16_t port, int* os_error = nullptr);

struct ServerOptions {
    unsigned io_threads = 4;
    // Threads of the blocking pool: the most handlers with Runs::Blocking at once; more wait their turn.
    unsigned blocking_threads = 16;
    // Threads of the light pool, for the handlers with Runs::Light.
    unsigned light_threads = 4;
    // Threads of the lane for other web sites' requests that run off the io threads (blocking and
    // light alike): a quarter of the blocking pool.
    unsigned foreign_threads = 4;
    // Refuse requests whose Host is not this machine's loopback with the bound port.
    bool check_host = true;
    std::chrono::seconds idle_timeout{60};    // between requests on a kept-alive connection
    std::chrono::seconds read_timeout{60};    // for the rest of a header, and a body
    std::chrono::seconds write_timeout{60};   // for each chunk of an answer
};

class Server {
public:
    // Starts serving on the socket (taken over) with the router; the io threads and the pool start here.
    static core::Result<std::unique_ptr<Server>> start(std::shared_ptr<const Router> router, ListenSocket socket,
                                                       ServerOptions options = {});
    // listen_tcp then start.
    static core::Result<std::unique_ptr<Server>> start(std::shared_ptr<const Router> router,
                                                       std::string_view address, uint16_t port,
                                                       ServerOptions options = {});
    ~Server();  // stop()
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    uint16_t port() const;

    // Runs work on the blocking pool (a task outside any request: a download, a reload).
    void spawn_blocking(std::function<void()> fn);
    // Runs fn on an io thread after the delay, unless the returned handle is cancelled or the server
    // stops first. Keep fn short; hand long work to spawn_blocking.
    class Timer {
    public:
        void cancel();
        struct State;
        std::shared_ptr<State> state;
    };
    Timer after(std::chrono::milliseconds delay, std::function<void()> fn);

    // Stops accepting, fires the client-gone signal of every running request, closes the connections and
    // joins the threads (a blocking handler is waited for). Idempotent.
    void stop();

    struct Impl;

private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether an IP address text is this machine's loopback: IPv4 127.0.0.0/8, IPv6 ::1, or an IPv4-mapped
// ::ffff:127.x.y.z. The server decides Request::peer_is_local by the same rule. Text that is no address
// is not loopback.
bool is_loopback_address(std::string_view address);

// Whether a Host header value names this machine's loopback with the port: "127.0.0.1:{port}",
// "localhost:{port}" (any case) or "[::1]:{port}"; without a port only when the port is 80.
bool host_is_local(std::string_view host, uint16_t port);

}  // namespace orvane::http
