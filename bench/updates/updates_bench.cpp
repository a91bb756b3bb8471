// The updater's costs: one check against a loopback https update host (a fresh TLS connection each
// time, as the six-hourly check makes it), the signature check of an update file held in memory, and
// a whole installation (download streamed to disk beside the AppImage, verification of the mapped file,
// swap) by file size, with the peak of the process's anonymous memory during it (the host runs in a
// child process, so its copies of the file are not counted).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "app/updates/install.h"
#include "app/updates/manager.h"
#include "app/updates/signature.h"
#include "core/log.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/minisign/minisign.h"
#include "tests/support/test_ca/test_ca.h"
#include "tests/support/work_folder/work_folder.h"

namespace orvane::updates {
namespace {

namespace fs = std::filesystem;

const std::string kComment = "timestamp:1\tfile:Orvane.AppImage\tversion:1.4.0";

std::string file_of(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return s;
}

// A shell that lets the page's scripts go and never restarts.
class QuietShell : public UpdateShell {
public:
    void eval_in_window(std::string) override { scripts.fetch_add(1, std::memory_order_relaxed); }
    void show_dialog(std::string, std::string, DialogKind) override {}
    void spawn(std::function<void()> task) override { task(); }
    core::Error restart(const fs::path&) override { return core::Error("no restart in the benchmark"); }
    std::atomic<uint64_t> scripts{0};
};

// The https update host serving a folder, in a child process of its own so that its copies of the
// files it serves count against it, not against the installer measured here. It ends with the pipe.
class HostProcess {
public:
    HostProcess(const fs::path& root, const support::TestCa& ca) {
        int to_parent[2], to_child[2];
        if (::pipe(to_parent) != 0 || ::pipe(to_child) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(to_parent[0]);
            ::close(to_child[1]);
            {
                support::FileHost host(root, support::FileHost::Tls{ca.server_cert, ca.server_key});
                int port = host.port();
                (void)!::write(to_parent[1], &port, sizeof port);
                char c;
                while (::read(to_child[0], &c, 1) > 0) {
                }
            }
            std::_Exit(0);
        }
        ::close(to_parent[1]);
        ::close(to_child[0]);
        stop_ = to_child[1];
        if (::read(to_parent[0], &port_, sizeof port_) != sizeof port_) throw std::runtime_error("the host did not start");
        ::close(to_parent[0]);
    }
    ~HostProcess() {
        ::close(stop_);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    int port_ = 0;
};

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The test authority, the host's folder and process, a key pair: made once, on first use, before the
// benchmark's own threads.
struct Rig {
    support::WorkFolder work = *support::WorkFolder::make(std::nullopt, "orvane-bench-updates");
    support::TestCa ca = support::make_test_ca(work.path() / "ca");
    fs::path served = (fs::create_directories(work.path() / "served"), work.path() / "served");
    HostProcess host{served, ca};
    support::Minisign keys;

    Rig() { core::log::set_filter(core::log::Filter::parse("error")); }

    UpdaterConfig config() const {
        UpdaterConfig c;
        c.current_version = "1.3.2";
        c.public_key = keys.public_key();
        c.bundle = BundleType::AppImage;
        c.ca_file = ca.ca_cert.string();
        c.first_check = c.check_every = std::chrono::hours(1000);
        return c;
    }
    // Serves an update file of `size` bytes with its manifest; gives the file.
    std::string serve(size_t size) {
        std::string bytes = file_of(size);
        std::string signature = keys.sign(bytes, kComment);
        write_bytes(served / "Orvane.AppImage", bytes);
        write_bytes(served / "latest.json",
                 R"({"version":"1.4.0","notes":"Faster routes.","pub_date":"2026-12-01T12:00:00Z","platforms":{)"
                 R"("linux-x86_64-appimage":{"url":")" + host.base_url() + R"(Orvane.AppImage","signature":")" +
                     signature + R"("}}})");
        return bytes;
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_Check(benchmark::State& state) {
    Rig& r = rig();
    r.serve(1024);
    UpdaterConfig c = r.config();
    std::string endpoint = r.host.base_url() + "latest.json?v={{current_version}}";
    for (auto _ : state) {
        auto found = query_update(c, endpoint);
        if (!found || !*found) state.SkipWithError("the check found no update");
    }
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Verify(benchmark::State& state) {
    Rig& r = rig();
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::string bytes = file_of(size);
    bool legacy = state.range(1) != 0;
    std::string signature = r.keys.sign(bytes, kComment, legacy);
    auto key = PublicKey::from_base64(r.keys.public_key());
    for (auto _ : state)
        if (!verify_update(bytes, signature, *key, "1.4.0", true)) state.SkipWithError("the signature did not hold");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.SetLabel(legacy ? "legacy" : "prehashed");
}
BENCHMARK(BM_Verify)->Args({64, 0})->Args({64, 1})->Unit(benchmark::kMillisecond);

// The process's anonymous resident memory in KiB, from /proc/self/status.
uint64_t rss_anon_kib() {
    std::ifstream in("/proc/self/status");
    std::string key;
    uint64_t value = 0;
    while (in >> key) {
        if (key == "RssAnon:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

void BM_Install(benchmark::State& state) {
    Rig& r = rig();
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    r.serve(size);
    fs::path appimage = r.work.path() / "Orvane.AppImage";
    {
        std::ofstream(appimage) << "#!/bin/sh\n";
    }
    UpdaterConfig c = r.config();
    c.appimage = appimage;
    auto shell = std::make_shared<QuietShell>();
    auto updates = std::make_shared<Updates>(shell, c, r.host.base_url() + "latest.json", "stable");
    check_for_update(updates, false, false);
    if (!updates->has_pending()) {
        state.SkipWithError("the check found no update");
        return;
    }

    uint64_t base = rss_anon_kib(), peak = base;
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling.load()) {
            peak = std::max(peak, rss_anon_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (auto _ : state) {
        if (!start_install(updates)) state.SkipWithError("an installation ran already");
        auto s = updates->status_snapshot();
        if (s.error != "no restart in the benchmark") state.SkipWithError(s.error.value_or("no error").c_str());
    }
    sampling = false;
    sampler.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["peak_anon_MiB"] = static_cast<double>(peak - base) / 1024.0;
    state.counters["page_events"] =
        benchmark::Counter(static_cast<double>(shell->scripts.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Install)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace orvane::updates

BENCHMARK_MAIN();
