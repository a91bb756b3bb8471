// orvane: the desktop application. It sets up its folders and logging, writes the page and the
// rules it carries to disk, starts the local API and opens the map in its window; it ends when the
// window closes. `--help` and `--version` only print their text: nothing is written or started.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/allocator.h"
#include "app/descriptor.h"
#include "app/dirs.h"
#include "app/startup.h"
#include "app/updates/manifest.h"
#include "app/window.h"
#include "core/cpus.h"
#include "core/log.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: orvane [--help | --version]\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n";

std::string about_text() {
    return fmt::format(
        "\n"
        "Orvane routes a boat of the game's offshore races over the forecast winds. Started without an\n"
        "argument, it opens the map in its window, with the local API on http://127.0.0.1:8083 (or one\n"
        "of the next free ports); closing the window ends it.\n"
        "\n"
        "Folders:\n"
        "  settings        $XDG_CONFIG_HOME/{0}/settings.json (else ~/.config/{0}/settings.json)\n"
        "  data and logs   $XDG_DATA_HOME/{0} (else ~/.local/share/{0})\n"
        "\n"
        "Environment:\n"
        "  {1}      the log filter, such as \"info\" or \"warn,zel_api=debug\"\n"
        "  NO_COLOR        set and not empty: no colour on the console\n",
        orvane::app::kIdentifier, orvane::app::kLogFilterVariable);
}

enum class Exit { Run, Success, Usage };

void print(std::FILE* to, std::string_view text) { std::fwrite(text.data(), 1, text.size(), to); }

// What the arguments ask, its text printed: the application runs only without any. An argument it
// does not know refuses them all, wherever it stands.
Exit read_arguments(int argc, char** argv) {
    std::optional<std::string_view> asked;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "-V" || arg == "--version") {
            if (!asked) asked = arg;
            continue;
        }
        print(stderr, fmt::format("orvane: unknown argument '{}'\n", arg));
        print(stderr, kUsage);
        return Exit::Usage;
    }
    if (!asked) return Exit::Run;
    if (*asked == "-h" || *asked == "--help") {
        print(stdout, kUsage);
        print(stdout, about_text());
    } else {
        print(stdout, fmt::format("orvane {}\n", orvane::app::app_version()));
    }
    return Exit::Success;
}

// Set only here, before any thread starts: later setenv calls would race with the readers of the
// environment on other threads (libcurl, OpenSSL, the time zone).
void prepare_environment() {
    // The update checks hand the certificate variables to their TLS client; a user's own values stay.
    orvane::updates::set_certificate_environment();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    switch (read_arguments(argc, argv)) {
        case Exit::Run: break;
        case Exit::Success: return std::fflush(stdout) == 0 ? 0 : 1;
        case Exit::Usage: return 2;
    }
    app::tune_allocator();
    prepare_environment();
    const app::Environment env = app::Environment::from_process();
    const app::AppDescriptor descriptor = app::build_app_descriptor();

    // The window shell first: without a display there is nothing to run, and nothing is set up.
    app::GtkShell shell;
    if (auto started = shell.start(); !started) {
        std::fprintf(stderr, "running %s: %s\n", descriptor.product_name.c_str(), started.error().to_string().c_str());
        std::_Exit(1);
    }
    app::SetupOptions options;
    options.server.io_threads = std::max(2u, core::available_cpus());
    auto running = app::setup(shell, env, descriptor, options);
    if (!running) {
        core::log::flush();
        std::_Exit(1);
    }
    shell.run();
    // The window is closed: the process ends here, its threads with it. Nothing is flushed beyond
    // what each part writes as it goes, and no destructor runs under the threads still at work.
    core::log::flush();
    std::_Exit(0);
}
