// The desktop shell's own routes of our program over a fake desktop, for the page's browser flows
// (web/e2e): `page_shell KEY FOLDER` serves GET /api/app, the settings and the window's routes on
// 127.0.0.1, KEY being the page key of this start (the window's cookie) and FOLDER an empty folder
// for the data and the settings, which the caller made and removes. It prints "port {n}" once it
// listens and serves until its standard input closes.

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "api/state.h"
#include "app/actions.h"
#include "app/settings.h"
#include "app/shell_routes.h"
#include "core/log.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "tests/app/fake_desktop.h"

int main(int argc, char** argv) {
    using namespace orvane;
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::cerr << "usage: page_shell page-key folder\n";
        return 2;
    }
    const std::string key = argv[1];
    const fs::path folder = argv[2];
    // Its own start is no news to the flows; what goes wrong still is.
    core::log::set_filter(core::log::Filter::parse("warn"));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::cerr << "page_shell: no folder " << folder.string() << "\n";
        return 2;
    }

    app::Settings settings = app::settings_default();
    settings.fetch = false;
    app::normalise_settings(settings);
    api::ApiConfig config = api::testing::quick_config(folder);
    config.fetch = false;
    config.models = {"gfs"};
    config.gfs_leads = app::gfs_leads_of(settings.forecast_days);
    auto created = api::ApiState::create(config);
    if (!created) {
        std::cerr << "page_shell: " << created.error().to_string() << "\n";
        return 1;
    }
    const fs::path settings_path = folder / "settings.json";
    if (auto saved = app::save_settings(settings, settings_path); !saved) {
        std::cerr << "page_shell: " << saved.error().to_string() << "\n";
        return 1;
    }

    auto socket = http::listen_tcp("127.0.0.1", 0);
    if (!socket) {
        std::cerr << "page_shell: " << socket.error().to_string() << "\n";
        return 1;
    }
    const uint16_t port = socket->port();
    auto shell = std::make_shared<app::ShellState>(std::make_shared<app::testing::FakeDesktop>(), settings,
                                                   settings_path, port, folder, folder / "logs", folder,
                                                   created->state, key);
    http::Router router = app::settings_router(shell);
    router.merge(app::actions_router(shell));
    auto server = http::Server::start(std::make_shared<const http::Router>(std::move(router)), std::move(*socket));
    if (!server) {
        std::cerr << "page_shell: " << server.error().to_string() << "\n";
        return 1;
    }
    std::cout << "port " << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
