// A GFS-sized model fetch pass from a loopback mirror: 209 leads (0-120/1,123-384/3) of 10 m wind and
// pressure on the 0.25° grid (1440 x 721), packed as NOAA does (complex packing with spatial
// differencing), with .idx inventories, served by this process on the loopback. Three phases, each in
// a child process of its own so that each has its own peak RSS (the mirror's bytes are not in it):
//   download  fetch_plan of the 209 units into a fresh archive and catalogue (4 at once)
//   load      the run read from that archive as the start reads it (load_catalogued_run)
//   pass      the fetch loop's pass into a fresh data directory: the newest cycle found, the first
//             6 h and 48 h fetched and loaded, the rest fetched and the run extended (leads shared)
// The mirror (about 600 MB) and the phases' folders (as much again) go into a fresh folder in the
// temporary folder, removed at the end; `--dir=DIR` keeps them in DIR instead, the mirror written
// there once and reused.
//   bench_fetch_loop [--dir=DIR]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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

#include "api/fetching/pass.h"
#include "api/state.h"
#include "app/allocator.h"
#include "core/cpus.h"
#include "core/log.h"
#include "fetch/catalogue.h"
#include "fetch/fetch.h"
#include "fetch/plan.h"
#include "tests/support/model_mirror/model_mirror.h"
#include "tests/support/source_tree/source_tree.h"
#include "tests/support/weather_server/weather_server.h"
#include "tests/support/work_folder/work_folder.h"
#include "wind/loading.h"
#include "wind/message_check.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using core::Instant;

const Instant kCycle = Instant::from_ymd_hms(2026, 12, 14, 12);
// Past the time the game sails the run before: the pass fetches the newest cycle alone.
const Instant kNow = Instant::from_ymd_hms(2026, 12, 14, 21, 30);
constexpr std::string_view kLeads = "0-120/1,123-384/3";
constexpr uint64_t kConcurrency = 4;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The folder of the mirror and the phases: the parent's work folder, handed to each phase.
fs::path g_bench_dir;
fs::path bench_dir() { return g_bench_dir; }
fs::path mirror_dir() { return bench_dir() / "mirror"; }

std::vector<uint32_t> leads() { return *fetch::parse_leads(kLeads); }

// A wind-like field with small-scale texture, so the packer sees real entropy.
double textured(std::string_view param, uint32_t lead, double lat, double lon) {
    double x = lon * 0.0174533, y = lat * 0.0174533, t = lead * 0.05;
    uint32_t h = static_cast<uint32_t>((lat + 90) * 4) * 2654435761u ^ static_cast<uint32_t>(lon * 4 + lead) * 40503u;
    double noise = ((h >> 8) % 100) * 0.004;
    if (param == "PRMSL") return 101000 + 1500 * std::sin(2 * x + t) * std::cos(y) + noise * 100;
    if (param == "VGRD") return 9 * std::cos(3 * x - t) * std::sin(2 * y) - 2 + 4 * std::sin(9 * x + 7 * y) + noise;
    return 11 * std::sin(2 * x + t) * std::cos(3 * y) + 3 + 5 * std::cos(7 * x - 5 * y + t) + noise;
}

// The mirror's files, written on several threads the first time.
void write_mirror(const support::WorkFolder& folder) {
    if (folder.complete()) return;
    fs::create_directories(mirror_dir());
    std::printf("writing the mirror into %s%s...\n", mirror_dir().c_str(), folder.temporary() ? "" : " (once)");
    std::fflush(stdout);
    support::MirrorOptions options;
    options.keys = {"ugrd10", "vgrd10", "prmsl"};
    options.grid = support::GridSpec::global(0.25);
    options.value = textured;
    auto all = leads();
    size_t threads = std::max(1u, core::available_cpus());
    std::vector<std::string> errors(threads);
    {
        std::vector<std::jthread> workers;
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (size_t i = t; i < all.size() && errors[t].empty(); i += threads) {
                    auto file = support::lead_file(fetch::GFS, kCycle, all[i], options);
                    if (!file) {
                        errors[t] = file.error().to_string();
                        return;
                    }
                    for (auto [path, bytes] : {std::pair{file->path, &file->bytes}, std::pair{file->index_path, &file->index}}) {
                        fs::create_directories((mirror_dir() / path).parent_path());
                        std::ofstream(mirror_dir() / path, std::ios::binary) << *bytes;
                    }
                }
            });
    }
    for (const auto& e : errors)
        if (!e.empty()) die("writing the mirror: " + e);
    folder.mark_complete();
}

fs::path fresh_dir(std::string_view name) {
    fs::path d = bench_dir() / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The loopback mirror's base URL, given to each phase.
std::string g_mirror_url;

fetch::Client mirror_client() {
    auto mirror = fetch::GFS.mirror_by_name(g_mirror_url);
    if (!mirror) die(mirror.error().to_string());
    auto client = fetch::Client::create({*mirror}, 3, std::chrono::seconds(120));
    if (!client) die(client.error().to_string());
    return std::move(*client);
}

// The downloaded archive that the load reads.
fs::path downloaded_dir() { return bench_dir() / "downloaded"; }

double phase_download() {
    fs::path dir = fresh_dir("downloaded");
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    auto plan = fetch::Plan::create(fetch::GFS, "0p25", {kCycle}, leads(), *fetch::parse_variables({}));
    if (!plan) die(plan.error().to_string());
    auto start = std::chrono::steady_clock::now();
    auto units = fetch::already_stored(*plan, dir, *catalogue);
    if (!units) die(units.error().to_string());
    // Each message checked against what was asked, as the fetch loop's downloads check it.
    auto report = fetch::fetch_plan(mirror_client(), dir, *catalogue, std::move(units->units), kConcurrency, {},
                                    core::CancelToken(), wind::check_downloaded_message);
    if (!report) die(report.error().to_string());
    double secs = seconds_since(start);
    std::printf("  %zu messages, %.1f MB\n", static_cast<size_t>(report->messages), report->bytes / 1e6);
    return secs;
}

double phase_load() {
    fs::path dir = downloaded_dir();
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    auto start = std::chrono::steady_clock::now();
    auto run = wind::load_catalogued_run(dir, *catalogue, fetch::GFS, kCycle);
    if (!run) die(run.error().to_string());
    double secs = seconds_since(start);
    std::printf("  %s\n", run->display().c_str());
    return secs;
}

double phase_pass() {
    fs::path dir = fresh_dir("pass");
    api::ApiConfig config = api::api_config_defaults(dir, support::rules_tree());
    config.land_resolution = "none";
    config.fetch = true;
    config.display_on_demand = true;
    config.models = {"gfs"};
    config.gfs_leads = std::string(kLeads);
    config.gfs_mirrors = {g_mirror_url};
    config.fetch_count = kConcurrency;
    api::fetching::FetchOptions options;
    options.clock.utc = [] { return kNow; };
    auto started = api::ApiState::create(config, options);
    if (!started) die(started.error().to_string());
    auto& state = *started->state;
    auto catalogue = fetch::Catalogue::open(dir / "catalogue.sqlite3");
    if (!catalogue) die(catalogue.error().to_string());
    api::fetching::PassEnv env{state.fetch_context(), *started->settings, *catalogue, {}};
    fetch::Client client = mirror_client();
    auto start = std::chrono::steady_clock::now();
    auto pass = api::fetching::fetch_model_pass(env, state.sources.plan(), fetch::GFS, client, false);
    if (!pass) die(pass.error().to_string());
    double secs = seconds_since(start);
    auto run = state.sources.runs_snapshot().get(kCycle);
    if (!run || run->leads().size() != leads().size()) die("the run did not load whole");
    std::printf("  %s\n", run->display().c_str());
    return secs;
}

// This process's peak resident set in kB (VmHWM). A forked child's own count from wait4 would start
// with the parent's pages, the mirror's included, before exec.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return 0;
}

// Runs the phase in a child process; its seconds and peak RSS in kB.
std::pair<double, long> in_child(const std::string& self, const char* phase) {
    std::fflush(stdout);
    int pipefd[2];
    if (pipe(pipefd) != 0) die("pipe");
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], 3);
        execl(self.c_str(), self.c_str(), "--phase", phase, g_mirror_url.c_str(), g_bench_dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    char buf[64] = {};
    ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0) die(std::string("the phase failed: ") + phase);
    double secs = 0;
    long rss = 0;
    if (std::sscanf(buf, "%lf %ld", &secs, &rss) != 2) die("the phase's figures");
    return {secs, rss};
}

}  // namespace
}  // namespace orvane

constexpr const char* kUsage =
    "usage: bench_fetch_loop [--dir=DIR]\n"
    "  --dir=DIR  keep the GFS-sized mirror (about 600 MB) and the phases' folders in DIR, the mirror\n"
    "             reused by later runs (default: a temporary folder, removed at the end)\n";

int main(int argc, char** argv) {
    using namespace orvane;
    core::log::Options quiet;
    quiet.filter = core::log::Filter::parse("warn");
    (void)core::log::init(quiet);
    // The parent runs each phase as `--phase NAME URL DIR` in a child of its own.
    if (argc == 5 && std::string(argv[1]) == "--phase") {
        app::tune_allocator();  // each phase is the application's work, in a process set as the application's
        std::string phase = argv[2];
        g_mirror_url = argv[3];
        g_bench_dir = argv[4];
        double secs = phase == "download" ? phase_download() : phase == "load" ? phase_load() : phase_pass();
        std::string out = fmt::format("{} {}", secs, peak_rss_kb());
        // The parent reads the seconds from descriptor 3.
        if (write(3, out.data(), out.size()) < 0) return 1;
        return 0;
    }
    std::optional<fs::path> kept;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.starts_with("--dir=") && arg.size() > 6) {
            kept = fs::path(arg.substr(6));
            continue;
        }
        std::fprintf(stderr, "bench_fetch_loop: unknown argument %s\n%s", argv[i], kUsage);
        return 2;
    }
    // Static, so that die()'s exit removes a temporary folder too.
    static auto folder = support::WorkFolder::make(kept, "orvane-bench-fetch-loop");
    if (!folder) die(folder.error().to_string());
    g_bench_dir = folder->path();
    write_mirror(*folder);
    support::WeatherServer server;
    size_t served = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mirror_dir())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        served += bytes.size();
        server.put(fs::relative(entry.path(), mirror_dir()).generic_string(), std::move(bytes));
    }
    g_mirror_url = server.base_url();
    std::printf("GFS 0.25°, %zu leads of UGRD, VGRD and PRMSL, complex packing with spatial differencing, %.0f MB\n",
                leads().size(), served / 1e6);
    std::printf("%-10s %10s %14s\n", "phase", "seconds", "peak RSS (MB)");
    for (const char* phase : {"download", "load", "pass"}) {
        auto [secs, rss_kb] = in_child(argv[0], phase);
        std::printf("%-10s %10.2f %14.0f\n", phase, secs, rss_kb / 1024.0);
    }
    return 0;
}
