#include "tests/app/updates/fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::updates::testing {

namespace fs = std::filesystem;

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

FakeShell::~FakeShell() { wait_tasks(); }

void FakeShell::eval_in_window(std::string script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    script_times_.push_back(clock_ ? clock_() : std::chrono::steady_clock::now());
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

void FakeShell::set_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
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
