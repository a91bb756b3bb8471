// orvane: the desktop application. It sets up its folders and logging, writes the page and the
// rules it carries to disk, starts the local API and opens the map in its window; it ends when the
// window closes.

#include <cstdlib>
#include <thread>

#include "app/descriptor.h"
#include "app/dirs.h"
#include "app/startup.h"
#include "app/updates/manifest.h"
#include "app/window.h"
#include "core/log.h"

namespace {

// Set only here, before any thread starts: later setenv calls would race with the readers of the
// environment on other threads (libcurl, OpenSSL, the time zone).
void prepare_environment() {
    // The update checks hand the certificate variables to their TLS client; a user's own values stay.
    orvane::updates::set_certificate_environment();
}

}  // namespace

int main() {
    using namespace orvane;
    prepare_environment();
    const app::Environment env = app::Environment::from_process();
    const app::AppDescriptor descriptor = app::app_descriptor();

    app::GtkShell shell;
    app::SetupOptions options;
    options.server.io_threads = std::max(2u, std::thread::hardware_concurrency());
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
