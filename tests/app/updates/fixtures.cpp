#include "tests/app/updates/fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::updates::testing {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(const std::string& bytes) {
    const auto& table = kTable;
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += table[(n >> s) & 63];
    }
    if (size_t rest = bytes.size() - i) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += rest == 2 ? table[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        size_t v = kTable.find(c);
        if (v == std::string_view::npos) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvane-updates-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Minisign::Minisign() {
    support::run_quietly({"minisign", "-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s", (dir_.path() / "key.sec").string()});
}

std::string Minisign::public_key() const { return base64_encode(read_file(dir_.path() / "key.pub")); }

std::string Minisign::sign(const std::string& bytes, const std::string& trusted_comment, bool legacy) const {
    static std::atomic<int> counter{0};
    fs::path file = dir_.path() / ("file-" + std::to_string(counter++));
    write_file(file, bytes);
    std::vector<std::string> args{"minisign", "-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(),
                                  "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    support::run_quietly(args);
    return base64_encode(read_file(file.string() + ".minisig"));
}

FakeShell::~FakeShell() { wait_tasks(); }

void FakeShell::eval_in_window(std::string script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    script_times_.push_back(std::chrono::steady_clock::now());
    changed_.notify_all();
}

void FakeShell::show_dialog(std::string title, std::string text, DialogKind kind) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back({std::move(title), std::move(text), kind});
}

void FakeShell::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    ++spawned_;
    tasks_.emplace_back(std::move(task));
}

core::Error FakeShell::restart(const fs::path& program) {
    std::unique_lock lock(mutex_);
    restarts_.push_back(program);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    return core::Error("the test shell does not restart");
}

std::vector<std::string> FakeShell::scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<std::chrono::steady_clock::time_point> FakeShell::script_times() const {
    std::lock_guard lock(mutex_);
    return script_times_;
}

std::vector<FakeShell::Dialog> FakeShell::dialogs() const {
    std::lock_guard lock(mutex_);
    return dialogs_;
}

std::vector<fs::path> FakeShell::restarts() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

size_t FakeShell::spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
}

void FakeShell::wait_tasks() {
    std::vector<std::thread> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& t : tasks) t.join();
}

void FakeShell::hold_restart() {
    std::lock_guard lock(mutex_);
    hold_ = true;
}

void FakeShell::release_restart() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
}

UpdaterConfig test_config(const std::string& public_key) {
    UpdaterConfig c;
    c.current_version = "1.3.2";
    c.public_key = public_key;
    c.bundle = BundleType::AppImage;
    read_environment(c);
    c.appimage.reset();
    c.first_check = std::chrono::hours(1000);
    c.check_every = std::chrono::hours(1000);
    return c;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace orvane::updates::testing
