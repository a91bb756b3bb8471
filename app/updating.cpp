/*
 * Adapters that let the update manager use the desktop and let the menu start a check. The manager
 * calls DesktopUpdateShell for scripts, dialogs, threads and the restart; MenuChecks goes the
 * other way and runs its check through the manager's own shell. The three functions at the end
 * build these objects and the routes for the callers.
 */
#include "app/updating.h"

#include <thread>

#include "app/shell_routes.h"
#include "app/updates/install.h"
#include "app/updates/routes.h"

namespace orvane::app {

namespace {

class DesktopUpdateShell final : public updates::UpdateShell {
public:
    explicit DesktopUpdateShell(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

    // Qualified because this member's name hides the free function of the same name.
    void eval_in_window(std::string script) override { app::eval_in_window(*desktop_, script); }
    void show_dialog(std::string title, std::string text, DialogKind kind) override {
        // Two enums share the name DialogKind: the parameter's is the update shell's,
        // app::DialogKind is the desktop's. Every kind but Warning is shown as Info.
        desktop_->show_message(kind == DialogKind::Warning ? app::DialogKind::Warning : app::DialogKind::Info,
                               std::move(title), std::move(text));
    }
    // Checks and installations are rare and may wait long on the network: a thread each, which
    // nothing joins (the process ends under it, as under the fetch loop's).
    void spawn(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
    core::Error restart(const std::filesystem::path& program) override {
        return updates::exec_restart(program, {});
    }

private:
    std::shared_ptr<Desktop> desktop_;
};

class MenuChecks final : public UpdateChecks {
public:
    explicit MenuChecks(std::shared_ptr<updates::Updates> updates) : updates_(std::move(updates)) {}
    void check_in_background() override {
        // The task holds its own reference to the manager, so the check can outlast this object.
        updates_->shell().spawn(
            [u = updates_] { updates::check_for_update(u, /*at_start=*/false, /*interactive=*/true); });
    }

private:
    std::shared_ptr<updates::Updates> updates_;
};

}  // namespace

std::shared_ptr<updates::UpdateShell> desktop_update_shell(std::shared_ptr<Desktop> desktop) {
    return std::make_shared<DesktopUpdateShell>(std::move(desktop));
}

std::shared_ptr<UpdateChecks> menu_update_checks(std::shared_ptr<updates::Updates> updates) {
    return std::make_shared<MenuChecks>(std::move(updates));
}

http::Router update_router(const std::shared_ptr<updates::Updates>& updates, const OwnPage& page) {
    // The page is captured by value because the wrapper may be kept after this call's reference is
    // gone.
    return updates::update_routes(updates, shell_route_options(),
                                  [page](http::Handler h) { return own_page_only(page, std::move(h)); });
}

}  // namespace orvane::app
