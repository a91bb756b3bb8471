// The page's own requests while another web site loads the server, over loopback against the API's
// own route table with the program's server options:
//   bench_foreign_load [clients] [grid format] [scene]
// (100 clients, png grids, every scene by default; a scene is searches, held or grids).
// Three scenes, each printing its figures:
//   searches  `clients` loops of another site's POST /api/route (a day's search each); the page's
//             own POST /api/weather (one point) timed meanwhile.
//   held      the page routes once, then another site routes six times; the status of the page's
//             GET /api/route/{id}/best after them (404 once its route is no longer held).
//   grids     `clients` loops of another site's whole-globe GET /api/grid; the page's light,
//             io and blocking requests sampled meanwhile (median and largest).
// The run is synthetic: a global 0.25° GFS-sized run of 49 hourly leads (about 200 MB), made here.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "api/listener.h"
#include "api/routes.h"
#include "api/state.h"
#include "bench/route_search/synthetic.h"
#include "core/cpus.h"
#include "core/log.h"
#include "fetch/catalogue.h"
#include "http/server.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The benchmark's data folder, removed on any way out.
std::filesystem::path g_folder;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::error_code ec;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ec);
    std::_Exit(1);
}

struct Answer {
    int status = 0;
    std::string body;
    double ms = 0;
};

// One request on a fresh connection, read to its close; `fd_out` names the socket while it is open,
// so that the scene's end can cut a request that waits.
Answer send(uint16_t port, std::string_view method, const std::string& target, const std::string& headers,
            const std::string& body = {}, std::atomic<int>* fd_out = nullptr) {
    const auto started = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    if (fd_out) fd_out->store(fd);
    std::string request = fmt::format("{} {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n{}", method,
                                      target, port, headers);
    if (!body.empty())
        request += fmt::format("Content-Type: application/json\r\nContent-Length: {}\r\n", body.size());
    request += "\r\n" + body;
    Answer a;
    bool sent = true;
    for (size_t done = 0; done < request.size();) {
        const ssize_t n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            sent = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    std::string in;
    char buf[1 << 16];
    for (ssize_t n; sent && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, static_cast<size_t>(n));
    if (fd_out) fd_out->store(-1);
    ::close(fd);
    a.ms = ms_since(started);
    const size_t head = in.find("\r\n\r\n");
    if (head == std::string::npos || in.size() < 12) return a;
    a.status = std::atoi(in.c_str() + 9);
    a.body = in.substr(head + 4);
    return a;
}

// A global run of 49 hourly leads of the search benchmark's wind.
wind::RunHandle day_run() {
    grib::Grid g{1440, 721, 90, 0, 0.25, 0.25};
    std::vector<uint32_t> leads;
    for (uint32_t h = 0; h <= 48; ++h) leads.push_back(h);
    const size_t points = g.points();
    std::vector<int16_t> u(leads.size() * points), v(leads.size() * points);
    tbb::parallel_for(size_t(0), leads.size() * g.nj, [&](size_t job) {
        const size_t li = job / g.nj, r = job % g.nj;
        const double lat = 90 - 0.25 * static_cast<double>(r);
        size_t at = li * points + r * g.ni;
        for (uint64_t c = 0; c < g.ni; ++c, ++at) {
            const auto [uk, vk] = bench::wind_at(leads[li], lat, 0.25 * static_cast<double>(c));
            u[at] = static_cast<int16_t>(std::lround(uk * 100));
            v[at] = static_cast<int16_t>(std::lround(vk * 100));
        }
    });
    return bench::made_run(bench::kCycle, g, std::move(leads), std::move(u), std::move(v));
}

// What a browser sends with another site's request.
constexpr const char* kForeign = "Origin: https://other.example\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n";

// Loops of one request by another web site, each on a thread of its own, until stop(): then every
// request still open is cut, so that the server lets go of its work.
class Crowd {
public:
    Crowd(uint16_t port, size_t clients, std::string method, std::string target, std::string body)
        : fds_(clients) {
        for (auto& f : fds_) f.store(-1);
        for (size_t i = 0; i < clients; ++i)
            threads_.emplace_back([this, port, i, method, target, body] {
                while (!stop_.load()) {
                    Answer a = send(port, method, target, kForeign, body, &fds_[i]);
                    if (a.status == 200) done_.fetch_add(1);
                }
            });
    }
    ~Crowd() { stop(); }
    void stop() {
        stop_.store(true);
        // Until every thread has seen the flag: a request in flight is cut at its socket.
        for (size_t round = 0; round < 1000 && !threads_.empty(); ++round) {
            for (auto& f : fds_)
                if (int fd = f.load(); fd >= 0) ::shutdown(fd, SHUT_RDWR);
            bool all = true;
            for (auto& f : fds_) all = all && f.load() < 0;
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }
    size_t done() const { return done_.load(); }

private:
    std::vector<std::atomic<int>> fds_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> done_{0};
};

struct Stats {
    std::vector<double> ms;
    std::vector<int> statuses;
    void add(const Answer& a) {
        ms.push_back(a.ms);
        statuses.push_back(a.status);
    }
    std::string text() const {
        if (ms.empty()) return "none";
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        size_t ok = std::count(statuses.begin(), statuses.end(), 200);
        return fmt::format("median {:.0f} ms, largest {:.0f} ms ({} of {} answered 200)", s[s.size() / 2], s.back(), ok,
                           s.size());
    }
};

std::string route_body(double days) {
    return fmt::format(
        R"({{"boat":"imoca","options":"all","from":{{"lat":{},"lon":{}}},"to":{{"lat":{},"lon":{}}},"radius":5,)"
        R"("time":"{}","days":{},"noLand":true}})",
        bench::kBrestLat, bench::kBrestLon, bench::kGuadeloupeLat, bench::kGuadeloupeLon,
        core::format_rfc3339(bench::kCycle), days);
}

}  // namespace

constexpr const char* kUsage =
    "Usage: bench_foreign_load [clients] [grid format] [scene]\n"
    "  The page's requests timed while `clients` (1 to 1000, 100 by default) loops of another web site's\n"
    "  searches or whole-globe grids (png, i16, f32 or json; png by default) load the server; the scene\n"
    "  is searches, held or grids (all three by default). The synthetic run takes some 200 MB.\n";

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    size_t clients = 100;
    std::string format = argc > 2 ? argv[2] : "png";
    std::string scene = argc > 3 ? argv[3] : "";
    const char* unread = nullptr;
    if (argc > 1) {
        std::string_view a = argv[1];
        auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), clients);
        if (ec != std::errc() || end != a.data() + a.size() || clients < 1 || clients > 1000) unread = argv[1];
    }
    if (!(format == "png" || format == "i16" || format == "f32" || format == "json")) unread = argv[2];
    if (!(scene.empty() || scene == "searches" || scene == "held" || scene == "grids")) unread = argv[3];
    if (argc > 4) unread = argv[4];
    if (unread) {
        std::fprintf(stderr, "bench_foreign_load: cannot read the argument %s\n%s", unread, kUsage);
        return 2;
    }
    auto runs = [&](std::string_view name) { return scene.empty() || scene == name; };
    core::log::set_filter(core::log::Filter::parse("error"));

    auto made = Clock::now();
    const wind::RunHandle run = day_run();
    std::printf("synthetic run ready in %.1f s (%s); %u cpus\n", ms_since(made) / 1000, run->display().c_str(),
                core::available_cpus());

    std::string dir_template = (std::filesystem::temp_directory_path() / "orvane-foreign-load-XXXXXX").string();
    if (!mkdtemp(dir_template.data())) die("mkdtemp");
    const std::filesystem::path dir = dir_template;
    g_folder = dir;
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    auto boats = boat::load_boats(support::rules_tree());
    if (!boats) die(boats.error().to_string());
    wind::WindStore store(std::chrono::seconds(0));
    store.insert(run);
    api::Sources::Parts parts{.data_dir = dir,
                              .catalogue = std::move(*catalogue),
                              .runs = std::move(store),
                              .boats = std::make_shared<const boat::Boats>(std::move(*boats)),
                              .land = nullptr,
                              .files_url = std::nullopt,
                              .plan = {},
                              .lab_dir = std::nullopt,
                              .run_count = 1,
                              .started_at = 1765000000};
    auto state = std::make_shared<api::ApiState>(std::move(parts));
    auto router = api::build_router(state, std::nullopt);
    if (!router) die(router.error().to_string());
    // The program's own options: as many io threads as processors, the pools as they come.
    http::ServerOptions options;
    options.io_threads = std::max(2u, core::available_cpus());
    auto server = http::Server::start(std::make_shared<const http::Router>(std::move(*router)), "127.0.0.1", 0, options);
    if (!server) die(server.error().to_string());
    const uint16_t port = (*server)->port();
    const std::string own = fmt::format("Origin: http://127.0.0.1:{}\r\nAccept-Encoding: gzip, deflate, br, zstd\r\n", port);
    const std::string weather = fmt::format(R"({{"points":[{{"time":"{}","lat":45.5,"lon":-20.25}}]}})",
                                            core::format_rfc3339(bench::kCycle.plus_seconds(3 * 3600)));

    {
        auto t = Clock::now();
        Answer a = send(port, "POST", "/api/route", own, route_body(1));
        std::printf("one search alone: %d in %.0f ms\n", a.status, ms_since(t));
        if (a.status != 200) die(a.body.substr(0, 300));
        Answer w = send(port, "POST", "/api/weather", own, weather);
        std::printf("one weather point alone: %d in %.1f ms\n", w.status, w.ms);
        if (w.status != 200) die(w.body.substr(0, 300));
    }

    if (runs("searches")) {
        Crowd crowd(port, clients, "POST", "/api/route", route_body(1));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Stats s;
        for (int i = 0; i < 3; ++i) s.add(send(port, "POST", "/api/weather", own, weather));
        std::printf("searches: %zu other-site loops; the page's POST /api/weather: %s; their searches done: %zu\n",
                    clients, s.text().c_str(), crowd.done());
        crowd.stop();
    }

    if (runs("held")) {
        // Read here: not compressed.
        Answer mine = send(port, "POST", "/api/route", fmt::format("Origin: http://127.0.0.1:{}\r\n", port),
                           route_body(0.25));
        auto id_at = mine.body.find("\"id\":\"");
        if (mine.status != 200 || id_at == std::string::npos) die("no route id: " + mine.body.substr(0, 300));
        std::string id = mine.body.substr(id_at + 6, 16);
        for (int i = 0; i < 6; ++i) {
            Answer other = send(port, "POST", "/api/route", kForeign, route_body(0.25));
            if (other.status != 200) die("another site's route: " + other.body.substr(0, 300));
        }
        Answer best = send(port, "GET", "/api/route/" + id + "/best", "");
        std::printf("held: after six routes of another site, the page's GET /api/route/{id}/best answers %d\n",
                    best.status);
    }

    if (runs("grids")) {
        Crowd crowd(port, clients, "GET", "/api/grid?lead=3&format=" + format, "");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Stats light, io, blocking, runs_answer;
        for (int i = 0; i < 30; ++i) {
            light.add(send(port, "GET", "/api/downloads", own));
            io.add(send(port, "GET", "/api/health", own));
            blocking.add(send(port, "POST", "/api/weather", own, weather));
            runs_answer.add(send(port, "GET", "/api/runs", own));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("grids: %zu other-site loops of the whole globe (%s)\n", clients, format.c_str());
        std::printf("  GET /api/downloads (light):     %s\n", light.text().c_str());
        std::printf("  GET /api/health (io):           %s\n", io.text().c_str());
        std::printf("  POST /api/weather (blocking):   %s\n", blocking.text().c_str());
        std::printf("  GET /api/runs (blocking):       %s\n", runs_answer.text().c_str());
        std::printf("  their grids done meanwhile:     %zu\n", crowd.done());
        crowd.stop();
    }

    (*server)->stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
