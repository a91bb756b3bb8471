#pragma once
// What the update tests share: the test CA that main() trusts through SSL_CERT_FILE before any thread
// starts, minisign key pairs made at test time (tests/support/minisign), a recording stand-in for the desktop shell, and temporary
// folders.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/updates/manager.h"
#include "tests/support/minisign/minisign.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/support/test_ca/test_ca.h"

namespace orvane::updates::testing {

// The authority trusted through SSL_CERT_FILE, and its server pair.
const support::TestCa& test_ca();

using support::TempDir;

using support::base64_decode;
using support::base64_encode;
using support::Minisign;

void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string read_file(const std::filesystem::path& p);

// The desktop shell as the manager sees it, recording what it is asked. Spawned tasks run on threads
// joined when the shell goes (or by wait_tasks).
class FakeShell : public UpdateShell {
public:
    struct Dialog {
        std::string title;
        std::string text;
        DialogKind kind;
    };
    ~FakeShell() override;

    void eval_in_window(std::string script) override;
    void show_dialog(std::string title, std::string text, DialogKind kind) override;
    void spawn(std::function<void()> task) override;
    core::Error restart(const std::filesystem::path& program) override;

    std::vector<std::string> scripts() const;
    // When each script was handed over, by the steady clock or by the one set here.
    std::vector<std::chrono::steady_clock::time_point> script_times() const;
    void set_clock(std::function<std::chrono::steady_clock::time_point()> clock);
    std::vector<Dialog> dialogs() const;
    std::vector<std::filesystem::path> restarts() const;
    size_t spawned() const;
    void wait_tasks();
    // Makes restart block until release_restart(), to hold an installation open.
    void hold_restart();
    void release_restart();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> scripts_;
    std::vector<std::chrono::steady_clock::time_point> script_times_;
    std::function<std::chrono::steady_clock::time_point()> clock_;
    std::vector<Dialog> dialogs_;
    std::vector<std::filesystem::path> restarts_;
    std::vector<std::thread> tasks_;
    size_t spawned_ = 0;
    bool hold_ = false;
};

// The updater of this machine for tests: version 1.3.2, an AppImage build, the environment's certificates,
// a schedule that never comes round unless a test sets it.
UpdaterConfig test_config(const std::string& public_key = {});

// Waits until the condition holds or the time runs out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace orvane::updates::testing
