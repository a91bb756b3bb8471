// What a burst of whole-globe grid answers leaves resident in the server. A GFS-sized run (0.25°,
// 1440 × 721 points: wind, pressure, and the temperature for display) is written as GRIB2 into a data folder with its catalogue; a
// child process serves it as the application does (the API state loaded from that folder, the
// application's io and blocking threads), so that its resident set holds the server alone. This
// process asks it for a burst of `GET /api/grid` answers over loopback, several at once, and reads the
// child's resident set meanwhile: before the burst, its peak, and at moments after the last answer.
//   bench_grid_memory [--dir=DIR] [--requests=N] [--parallel=N] [--var=V] [--format=F] [--encoding=E] [--leads=N]
// Memory figures are in MB of 2^20 bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "api/listener.h"
#include "app/allocator.h"
#include "api/routes.h"
#include "api/state.h"
#include "core/cpus.h"
#include "core/log.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/source_tree/source_tree.h"
#include "tests/support/work_folder/work_folder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const core::Instant kCycle = core::Instant::from_ymd_hms(2026, 12, 14, 6);

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// A wind-like field with small-scale texture, as the fetch loop's benchmark writes.
double textured(std::string_view param, uint32_t lead, double lat, double lon) {
    double x = lon * 0.0174533, y = lat * 0.0174533, t = lead * 0.05;
    uint32_t h = static_cast<uint32_t>((lat + 90) * 4) * 2654435761u ^ static_cast<uint32_t>(lon * 4 + lead) * 40503u;
    double noise = ((h >> 8) % 100) * 0.004;
    if (param == "TMP") return 288 - 30 * std::sin(y) * std::sin(y) + 6 * std::sin(5 * x + t) + noise * 10;
    if (param == "PRMSL") return 101000 + 1500 * std::sin(2 * x + t) * std::cos(y) + noise * 100;
    if (param == "VGRD") return 9 * std::cos(3 * x - t) * std::sin(2 * y) - 2 + 4 * std::sin(9 * x + 7 * y) + noise;
    return 11 * std::sin(2 * x + t) * std::cos(3 * y) + 3 + 5 * std::cos(7 * x - 5 * y + t) + noise;
}

// The run's leads (every 3 h from 0) as GRIB2 files, wind, pressure and the temperature for display, in the archive, with their catalogue rows; the
// folder is marked complete so that a kept one is written once.
void write_run(const support::WorkFolder& folder, uint32_t leads) {
    const fs::path mark = folder.path() / "leads";
    if (folder.complete()) {
        std::ifstream in(mark);
        uint32_t had = 0;
        if (in >> had && had == leads) return;
        die(fmt::format("{} holds a run of other leads: give another --dir", folder.path().string()));
    }
    std::printf("writing a run of %u leads into %s...\n", leads, folder.path().c_str());
    std::fflush(stdout);
    auto catalogue = fetch::Catalogue::open(folder.path() / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    const support::GridSpec grid = support::GridSpec::global(0.25);
    for (uint32_t k = 0; k < leads; ++k) {
        const uint32_t lead = 3 * k;
        for (std::string_view key : {"ugrd10", "vgrd10", "prmsl", "tmp2"}) {
            auto q = fetch::Quantity::from_key(key);
            support::GribSpec spec = support::field(q->param, kCycle, lead, grid, [&](double lat, double lon) {
                return textured(q->param, lead, lat, lon);
            });
            spec.decimal_scale = q->param == "PRMSL" ? 0 : 2;
            const std::string rel = fmt::format("archive/gfs/0p25/20261214/06/f{:03}/{}.grb2", lead, q->id);
            if (auto w = support::write_grib_file(folder.path() / rel, spec); !w) die(w.error().to_string());
            fetch::CatalogueRow row;
            row.model = "gfs";
            row.product = "0p25";
            row.cycle = kCycle;
            row.lead_h = lead;
            row.variable = std::string(q->param);
            row.level = std::string(q->level);
            row.path = rel;
            row.bytes = fs::file_size(folder.path() / rel);
            row.source = "local";
            row.fetched_at = core::Instant::now();
            if (auto ins = catalogue->insert(row); !ins) die(ins.error().to_string());
        }
    }
    std::ofstream(mark) << leads;
    folder.mark_complete();
}

// The child: the API over the folder, served as the application serves it (its allocator set as the
// application sets it), until its standard input closes. The port goes to descriptor 3.
int serve(const fs::path& dir) {
    app::tune_allocator();
    api::ApiConfig config = api::api_config_defaults(dir, support::rules_tree());
    config.land_resolution = "none";
    auto started = api::ApiState::create(config);
    if (!started) die(started.error().to_string());
    auto router = api::build_router(started->state, std::nullopt);
    if (!router) die(router.error().to_string());
    auto listener = http::listen_tcp("127.0.0.1", 0);
    if (!listener) die(listener.error().to_string());
    const uint16_t port = listener->port();
    http::ServerOptions options;
    options.io_threads = std::max(2u, core::available_cpus());  // as the application starts it
    auto server = api::run_api_server(api::ApiListener{std::move(*listener), port},
                                      std::make_shared<const http::Router>(std::move(*router)), options);
    if (!server) die(server.error().to_string());
    const std::string text = std::to_string(port);
    if (write(3, text.data(), text.size()) < 0) return 1;
    close(3);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    std::_Exit(0);  // as the application ends: no teardown under the server's threads
}

// A figure in kB of the child's /proc/<pid>/status.
long status_kb(pid_t pid, std::string_view field) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;
    uint16_t port = 0;
};

Child start_child(const std::string& self, const fs::path& dir) {
    std::fflush(stdout);
    int port_pipe[2], stdin_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stdin_pipe) != 0) die("pipe");
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        close(port_pipe[0]);
        close(stdin_pipe[1]);
        dup2(port_pipe[1], 3);
        dup2(stdin_pipe[0], 0);
        execl(self.c_str(), self.c_str(), "--serve", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(port_pipe[1]);
    close(stdin_pipe[0]);
    char buf[16] = {};
    ssize_t n = read(port_pipe[0], buf, sizeof buf - 1);
    close(port_pipe[0]);
    if (n <= 0) die("the server did not start");
    return Child{pid, stdin_pipe[1], static_cast<uint16_t>(std::atoi(buf))};
}

// Samples the child's resident set until stopped, keeping the greatest.
class Sampler {
public:
    explicit Sampler(pid_t pid) : pid_(pid), thread_([this] {
        while (!stop_.load()) {
            const long kb = status_kb(pid_, "VmRSS:");
            long seen = peak_.load();
            while (kb > seen && !peak_.compare_exchange_weak(seen, kb)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    ~Sampler() {
        stop_.store(true);
        thread_.join();
    }
    long peak() const { return peak_.load(); }

private:
    pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// One GET on a new connection; the answer's status and body length. The body is read and dropped, so
// that this process holds none of it. Dies when the server does not answer within a minute.
std::pair<int, size_t> get(uint16_t port, const std::string& target, const std::string& encoding) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connecting to the server");
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n", target, port);
    if (!encoding.empty()) request += fmt::format("Accept-Encoding: {}\r\n", encoding);
    request += "\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        die("sending a request");
    std::string head;
    bool in_body = false;
    size_t body = 0;
    static thread_local char buf[1 << 16];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0) die("the server did not answer within a minute: " + target);
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) die("reading an answer");
        if (n == 0) break;
        if (!in_body) {
            head.append(buf, static_cast<size_t>(n));
            if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
                in_body = true;
                body = head.size() - end - 4;
                head.resize(end);
            }
        } else {
            body += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    const int status = head.size() > 12 ? std::atoi(head.c_str() + 9) : 0;
    return {status, body};
}

struct Options {
    std::optional<fs::path> dir;
    uint32_t requests = 20;
    uint32_t parallel = 4;
    uint32_t leads = 8;
    std::string var = "wind";
    std::string format = "json";
    std::string encoding;  // none: no Accept-Encoding
};

constexpr const char* kUsage =
    "usage: bench_grid_memory [--dir=DIR] [--requests=N] [--parallel=N] [--var=V] [--format=F] [--encoding=E]\n"
    "                         [--leads=N]\n"
    "  --dir=DIR       keep the generated run in DIR, written once and reused (default: a temporary folder)\n"
    "  --requests=N    grid answers in the burst (default 20), each of another lead in turn\n"
    "  --parallel=N    of them asked at once, each on its own connection (default 4)\n"
    "  --var=V         wind (two layers) or temp (one) (default wind)\n"
    "  --format=F      json, f32, i16 or png (default json)\n"
    "  --encoding=E    the Accept-Encoding sent (default none: the answers go uncompressed)\n"
    "  --leads=N       leads of the generated run, 3 h apart (default 8)\n";

bool number_arg(std::string_view arg, std::string_view name, uint32_t& out) {
    if (!arg.starts_with(name)) return false;
    const long v = std::atol(std::string(arg.substr(name.size())).c_str());
    if (v <= 0) die(fmt::format("bench_grid_memory: {} wants a positive number", arg));
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
    using namespace orvane;
    core::log::Options quiet;
    quiet.filter = core::log::Filter::parse("warn");
    (void)core::log::init(quiet);
    if (argc == 3 && std::string_view(argv[1]) == "--serve") return serve(argv[2]);

    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.starts_with("--dir=") && arg.size() > 6) {
            o.dir = fs::path(arg.substr(6));
            continue;
        }
        if (arg.starts_with("--var=")) {
            o.var = std::string(arg.substr(6));
            continue;
        }
        if (arg.starts_with("--format=")) {
            o.format = std::string(arg.substr(9));
            continue;
        }
        if (arg.starts_with("--encoding=")) {
            o.encoding = std::string(arg.substr(11));
            continue;
        }
        if (number_arg(arg, "--requests=", o.requests) || number_arg(arg, "--parallel=", o.parallel) ||
            number_arg(arg, "--leads=", o.leads))
            continue;
        std::fprintf(stderr, "bench_grid_memory: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    // Static, so that die()'s exit removes a temporary folder too.
    static auto folder = support::WorkFolder::make(o.dir, "orvane-bench-grid-memory");
    if (!folder) die(folder.error().to_string());
    write_run(*folder, o.leads);

    Child child = start_child(argv[0], folder->path());
    auto ask = [&](const std::string& query) {
        auto [status, size] = get(child.port, "/api/grid?" + query, o.encoding);
        if (status != 200) die(fmt::format("{}: status {}", query, status));
        return size;
    };
    // A small answer of each lead first, so that the code is in and the display fields are made and
    // cached before the level is read.
    for (uint32_t k = 0; k < o.leads; ++k) ask(fmt::format("lead={}&var={}&bbox=10,0,0,10", 3 * k, o.var));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = status_kb(child.pid, "VmRSS:");

    std::atomic<uint32_t> next{0};
    std::atomic<size_t> bytes{0};
    auto largest_answer = [&](size_t n) {
        for (size_t seen = bytes.load(); n > seen && !bytes.compare_exchange_weak(seen, n);) {
        }
    };
    Clock::time_point start, last;
    {
        Sampler sampler(child.pid);
        start = Clock::now();
        {
            std::vector<std::jthread> clients;
            for (uint32_t c = 0; c < o.parallel; ++c)
                clients.emplace_back([&] {
                    for (uint32_t i; (i = next.fetch_add(1)) < o.requests;)
                        largest_answer(ask(fmt::format("lead={}&var={}&format={}", 3 * (i % o.leads), o.var, o.format)));
                });
        }
        last = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::printf("whole-globe 0.25° run of %u leads; %u x GET /api/grid var=%s format=%s, %u at once, %s; up to %.1f MB an answer\n",
                    o.leads, o.requests, o.var.c_str(), o.format.c_str(), o.parallel,
                    o.encoding.empty() ? "uncompressed" : ("Accept-Encoding " + o.encoding).c_str(),
                    static_cast<double>(bytes.load()) / 1e6);
        std::printf("%-28s %10.0f\n", "RSS before (MB)", mb(before));
        std::printf("%-28s %10.2f\n", "burst (s)", std::chrono::duration<double>(last - start).count());
        std::printf("%-28s %10.0f\n", "RSS peak (MB)", mb(sampler.peak()));
    }
    for (double at : {0.1, 0.5, 1.0, 2.0, 3.0, 5.0}) {
        std::this_thread::sleep_until(last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
        const long kb = status_kb(child.pid, "VmRSS:");
        std::printf("%-28s %10.0f  (%+.0f)\n", fmt::format("RSS {} s after (MB)", at).c_str(), mb(kb), mb(kb - before));
    }
    close(child.stdin_fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the server ended badly");
    return 0;
}
