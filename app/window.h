#pragma once
// The window shell on GTK 3 and WebKitGTK: the one window "main" with its web view, and the desktop
// it offers the shell (dialogs, notifications through libnotify, the clipboard, the opener). GTK
// runs on the thread that opens the window and runs the loop, the process's main thread; the other
// threads reach it only through the Desktop, which hands work to that loop.
//
// The page gets no native command: the web view registers no script message handler and no URI
// scheme of its own, so every desktop feature the page uses is an HTTP route of the local API.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/desktop.h"
#include "app/startup.h"

namespace orvane::app {

class GtkShell final : public WindowShell {
public:
    GtkShell();
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    std::shared_ptr<Desktop> desktop() override;
    // Initialises GTK on the calling thread, which then is the window's; fails ("cannot open the
    // display") when no display can be opened. open_main_window does it when nothing did before.
    core::Status start();
    // Initialises GTK (failing when no display can be opened) and builds the window on the address,
    // with its init script, title, sizes and icon, the page key in its cookie store before the page
    // loads; downloads from the page are allowed and logged.
    core::Status open_main_window(const MainWindowSpec& spec) override;

    // The refusal as a modal error dialog titled "Orvane", the heading over the reason (which shows
    // selected, for the player to copy), when GTK runs on a display; back once it is closed.
    void show_start_refusal(const std::string& heading, const std::string& reason) override;

    // Runs the loop until the window closes; afterwards every request to the desktop fails.
    void run();
    // Runs the loop until `done` answers true or the time is up; whether it did. For tests.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Closes the window (the loop then ends). For tests.
    void close_window();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace orvane::app
