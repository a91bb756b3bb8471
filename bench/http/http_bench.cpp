// Requests per second and latency of the local server over loopback: a small JSON answer and a 4 MB
// binary answer, with 1 and 64 kept-alive clients. The client is our own, on Asio: each connection sends
// one request, reads the whole answer, and sends the next.
//
//   bench_http [seconds per case, default 3] [server io threads, default 4] [client threads, default 4]

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "core/cpus.h"
#include "http/server.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace orvane::http;

namespace {

// Measures a local HTTP server by keeping connections busy until a deadline and printing one table
// row per case. main reads the arguments, starts the server in the same process and calls run_case
// for each path, with 1 client and then 64. A client goes round send, read and got on a shared
// io_context, where finishing one step starts the next, until send finds the deadline passed and
// starts nothing more. Latencies and body bytes gather in the client's Stats, which run_case
// merges after joining its threads.
struct Stats {
    std::vector<double> latencies_us;
    uint64_t bytes = 0;
};

// Must be owned by a shared_ptr before start(), because shared_from_this needs an owner; the
// pending handler then keeps the client alive. The Stats is held by reference and has to outlive
// the client.
class Client : public std::enable_shared_from_this<Client> {
public:
    Client(asio::io_context& io, uint16_t port, std::string request, Clock::time_point until, Stats& stats)
        : socket_(io), request_(std::move(request)), until_(until), stats_(stats), buf_(256 * 1024) {
        // This blocks, and throws if the connection fails, so start() runs on an open socket.
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // Turns off Nagle's algorithm, so a short request is not held back to be joined with later
        // data.
        socket_.set_option(tcp::no_delay(true));
    }

    void start() { send(); }

private:
    void send() {
        // The deadline is checked just here, between requests. A request already under way when it
        // passes is finished and counted.
        if (Clock::now() >= until_) return;
        started_ = Clock::now();
        have_ = 0;
        header_done_ = false;
        asio::async_write(socket_, asio::buffer(request_), [self = shared_from_this()](auto ec, size_t) {
            if (!ec) self->read();
        });
    }

    void read() {
        // Header bytes are appended after what has arrived, since the blank line may be split
        // between two reads. Body bytes are merely counted, so they overwrite the buffer from its
        // start: 4,194,304 bytes pass through 262,144 bytes of buffer in 16 reads or more.
        char* at = header_done_ ? buf_.data() : buf_.data() + have_;
        size_t room = header_done_ ? buf_.size() : buf_.size() - have_;
        socket_.async_read_some(asio::buffer(at, room), [self = shared_from_this()](auto ec, size_t n) {
            if (ec) return;
            self->got(n);
        });
    }

    // Takes n new bytes, and either reads on or closes the measurement and sends the next request.
    // Because the next request waits for the whole body, bytes of two answers do not mix in the
    // buffer.
    void got(size_t n) {
        if (!header_done_) {
            have_ += n;
            std::string_view seen(buf_.data(), have_);
            size_t end = seen.find("\r\n\r\n");
            if (end == std::string_view::npos) return read();
            size_t cl = seen.find("content-length: ");
            if (cl == std::string_view::npos) cl = seen.find("Content-Length: ");
            // Both spellings are 16 characters long with the colon and space, so cl + 16 is the
            // first digit; strtoull stops at the carriage return.
            uint64_t length = std::strtoull(buf_.data() + cl + 16, nullptr, 10);
            header_done_ = true;
            // The read that completes the header may carry body bytes too. With the blank line at
            // 116 and 500 bytes held, 500 - 120 = 380 are body, and a length of 1,000 leaves 620
            // to read.
            uint64_t body_seen = have_ - (end + 4);
            body_left_ = length - body_seen;
            stats_.bytes += length;
        } else {
            body_left_ -= n;
        }
        // A short answer that came whole with its header leaves zero here and needs no further
        // read.
        if (body_left_ > 0) return read();
        stats_.latencies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started_).count());
        send();
    }

    tcp::socket socket_;
    std::string request_;
    Clock::time_point until_, started_;
    Stats& stats_;
    std::vector<char> buf_;
    size_t have_ = 0;
    bool header_done_ = false;
    uint64_t body_left_ = 0;
};

// Runs one case to its end and prints its row. The io_context and the Stats are declared before
// the clients, so they are destroyed after them.
void run_case(const char* name, uint16_t port, const std::string& path, int clients, int client_threads,
              double seconds) {
    asio::io_context io;
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    auto begin = Clock::now();
    auto until = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // More threads than clients would sit idle, since a client has one handler at a time: 1 client
    // gets 1 thread, 64 clients with the default get 4.
    int threads = std::min(client_threads, clients);
    // One Stats per client thread slot would need strands; one per client is simpler.
    std::vector<Stats> stats(clients);
    std::vector<std::shared_ptr<Client>> all;
    for (int i = 0; i < clients; ++i) all.push_back(std::make_shared<Client>(io, port, request, until, stats[i]));
    // Each client's handlers run one at a time (one chain per connection), so its Stats needs no lock.
    for (auto& c : all) c->start();
    std::vector<std::thread> pool;
    // run() returns once no work is left, so the clients must be started before these threads. The
    // same rule ends the case: when the last client stops sending, the threads finish and join.
    for (int i = 0; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    for (auto& t : pool) t.join();
    // Taken after the join, so the rates divide by the time really spent, including requests that
    // ran past the deadline.
    double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<double> lat;
    uint64_t bytes = 0;
    for (auto& s : stats) {
        lat.insert(lat.end(), s.latencies_us.begin(), s.latencies_us.end());
        bytes += s.bytes;
    }
    std::sort(lat.begin(), lat.end());
    // Picks from the sorted latencies by rank and turns microseconds into milliseconds. With 5
    // values, 0.50 gives index 2, the middle one; the min keeps the index inside the list, and an
    // empty list gives 0.
    auto pct = [&](double p) { return lat.empty() ? 0.0 : lat[std::min(lat.size() - 1, size_t(p * lat.size()))] / 1000.0; };
    std::printf("%-22s %8d %10zu %12.0f %10.1f %9.3f %9.3f\n", name, clients, lat.size(), lat.size() / elapsed,
                bytes / elapsed / 1e6, pct(0.50), pct(0.99));
}

}  // namespace

constexpr const char* kUsage =
    "usage: bench_http [SECONDS [IO_THREADS [CLIENT_THREADS]]]\n"
    "  SECONDS         per case (3)\n"
    "  IO_THREADS      the server's io threads (4)\n"
    "  CLIENT_THREADS  threads running the clients (4)\n";

// The whole text as a number above zero (and at most `most`), or a refusal naming it.
template <class T>
bool positive(const char* text, T most, T& out) {
    const std::string_view t = text;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // Text left over, as in "3s", is refused because end stops short. Zero fails the lower bound,
    // and "nan" fails it too, since comparisons with it are false.
    return ec == std::errc() && end == t.data() + t.size() && out > 0 && out <= most;
}

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    double seconds = 3.0;
    unsigned io_threads = 4;
    int client_threads = 4;
    // An argument is read only if argc says it is there; otherwise its default stays. The limits
    // are written 3600.0, 1024u and 1024 because T must come out the same from the limit and the
    // variable.
    const bool read = argc <= 4 && (argc <= 1 || positive(argv[1], 3600.0, seconds)) &&
                      (argc <= 2 || positive(argv[2], 1024u, io_threads)) &&
                      (argc <= 3 || positive(argv[3], 1024, client_threads));
    if (!read) {
        std::string given;
        for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
        std::fprintf(stderr, "bench_http: cannot read the arguments %s\n%s", given.c_str(), kUsage);
        return 2;
    }

    // The handlers below capture this string by reference, so it is declared before the server and
    // outlives it.
    std::string small = R"({"ok":true,"version":"0.1.0","land":"f","runs":2})";
    auto big = std::make_shared<std::string>(4 * 1024 * 1024, '\0');
    // The cast keeps bits 24 to 31 of the product, giving a repeatable body of varied bytes: 0,
    // 158, 60 for i = 0, 1, 2.
    for (size_t i = 0; i < big->size(); ++i) (*big)[i] = static_cast<char>(i * 2654435761u >> 24);

    auto router = std::make_shared<Router>();
    router->get("/api/small", [&](Request&) { return Response::json(200, small); }, RouteOptions::api());
    // Same answer as /api/small, so the difference between the two cases comes from the blocking()
    // option.
    router->get("/api/small-pool", [&](Request&) { return Response::json(200, small); },
                RouteOptions::api().blocking());
    router->get("/api/grid", [big](Request&) { return Response::bytes(200, "application/octet-stream", *big); },
                RouteOptions::api());
    // Port 0 asks the system for a free port; the real one is read from the server afterwards.
    auto server = Server::start(router, "127.0.0.1", 0, {.io_threads = io_threads});
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().to_string().c_str());
        return 1;
    }
    uint16_t port = (*server)->port();
    std::printf("server io threads %u, client threads %d, %.1f s per case, %u CPUs\n", io_threads, client_threads,
                seconds, orvane::core::available_cpus());
    std::printf("%-22s %8s %10s %12s %10s %9s %9s\n", "case", "clients", "requests", "req/s", "MB/s", "p50 ms",
                "p99 ms");
    for (int clients : {1, 64}) run_case("small JSON", port, "/api/small", clients, client_threads, seconds);
    for (int clients : {1, 64}) run_case("small JSON, pool", port, "/api/small-pool", clients, client_threads, seconds);
    for (int clients : {1, 64}) run_case("4 MB binary", port, "/api/grid", clients, client_threads, seconds);
    return 0;
}
