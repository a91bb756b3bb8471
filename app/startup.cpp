#include "app/startup.h"

#include <cstdio>
#include <initializer_list>
#include <thread>

#include "api/routes.h"
#include "app/actions.h"
#include "app/config.h"
#include "app/embedded.h"
#include "app/shell_routes.h"
#include "app/targets.h"
#include "app/tree.h"
#include "app/updates/manifest.h"
#include "app/updating.h"
#include "core/log.h"
#include "core/fatal.h"
#include "core/text.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

core::Status create_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return core::fail(core::Error(core::os_error_text(ec.value())).context(fmt::format("creating {}", dir.string())));
    return {};
}

// One of the program's own folders (dirs.h), the configuration and application data folders it
// chose: made the player's alone, and tightened when it was left wider; a folder that cannot be
// tightened (another account's) is used as it is, and the log says so.
core::Status create_own_dir(const fs::path& dir, std::vector<std::string>& not_tightened) {
    ORVANE_TRY_STATUS(create_private_dir(dir));
    if (auto tightened = tighten_dir(dir); !tightened) not_tightened.push_back(tightened.error().to_string());
    return {};
}

// The folders the program keeps in a folder, made before anything is put in them so that they are
// the player's alone even where that folder is open to others; one that cannot be is used as it is,
// and the log says so.
void own_folders_in(const fs::path& parent, std::initializer_list<const char*> names,
                    std::vector<std::string>& not_kept) {
    for (const char* name : names)
        if (auto kept = own_folder_in(parent, name); !kept) not_kept.push_back(kept.error().to_string());
}

class Steps {
public:
    Steps(WindowShell& window, const Environment& env, const AppDescriptor& descriptor, const SetupOptions& options)
        : window_(window), env_(env), descriptor_(descriptor), options_(options) {}

    core::Result<Running> run() {
        auto r = steps();
        if (!r) {
            const std::string heading = fmt::format("{} cannot start", kProductName);
            const std::string reason = r.error().to_string();
            std::string line = heading + ": " + reason;
            if (logging_) LOG_ERROR(kAppTarget, line);
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
            if (settings_refused_) window_.show_start_refusal(heading, reason);
        }
        return r;
    }

private:
    core::Result<Running> steps() {
        keep_others_from_writing();
        auto config = config_dir(env_);
        if (!config) return core::fail(std::move(config).error().context("the config directory"));
        auto logs = log_dir(env_);
        if (!logs) return core::fail(std::move(logs).error().context("the log directory"));
        std::vector<std::string> not_tightened;
        ORVANE_TRY_STATUS(create_own_dir(*config, not_tightened));
        ORVANE_TRY_STATUS(create_dir(*logs));
        ORVANE_TRY_STATUS(create_own_dir(logs->parent_path(), not_tightened));  // the application data
        own_folders_in(logs->parent_path(), {"logs"}, not_tightened);

        if (options_.install_logging) {
            core::log::Options o;
            o.filter = start_log_filter(env_);
            o.directory = *logs;
            o.color = !env_.no_color;
            if (auto s = core::log::init(o); !s) return core::fail(std::move(s).error().context("the log file"));
            logging_ = true;
        }
        LOG_INFO(kAppTarget, fmt::format("{} {} starting", kProductName, descriptor_.version));
        for (const auto& failure : not_tightened) LOG_WARN(kAppTarget, failure);
        not_tightened.clear();

        const fs::path settings_path = *config / "settings.json";
        auto loaded = load_settings(settings_path);
        if (!loaded) {
            settings_refused_ = true;
            return std::unexpected(std::move(loaded).error());
        }
        Settings settings = std::move(*loaded);
        if (auto dropped = drop_unknown_models(settings); !dropped.empty()) {
            for (const auto& id : dropped)
                LOG_WARN(kAppTarget, fmt::format("the settings name the unknown model {}: it is left out",
                                                 core::quote(id)));
            ORVANE_TRY_STATUS(save_settings(settings, settings_path));
        }

        auto app_data = app_data_dir(env_);
        fs::path data_dir;
        if (settings.data_dir) {
            // The player's folder: one that was there keeps its mode, whoever else uses it; one made
            // now is the program's, and made the player's alone.
            data_dir = *settings.data_dir;
            ORVANE_TRY_STATUS(create_private_dir(data_dir));
            if (auto open = writable_by_others(data_dir))
                LOG_WARN(kAppTarget,
                         fmt::format("other accounts may write in the data folder {} (mode {:04o}): it is used as it "
                                     "is, and what {} keeps in it is this account's alone",
                                     data_dir.string(), *open, kProductName));
        } else if (app_data) {
            data_dir = *app_data;
            ORVANE_TRY_STATUS(create_own_dir(data_dir, not_tightened));
        } else {
            return core::fail(app_data.error());
        }
        // What else lies in the data folder (the coast tiles' map/, a user's own files) is not the
        // program's to change.
        own_folders_in(data_dir, {"archive", "land", "app", "races"}, not_tightened);
        for (const auto& failure : not_tightened) LOG_WARN(kAppTarget, failure);

        ORVANE_TRY(TreeFolders trees,
                   write_embedded_assets(data_dir, descriptor_.version, built_trees_hash(), web_tree(), rules_tree()));
        LOG_INFO(kAppTarget, "directories", {"data", data_dir.string()}, {"web", trees.web.string()},
                 {"rules", trees.rules.string()}, {"log", logs->string()});

        // A fresh install routes round the land from its first start: the shipped index goes where the
        // API looks for it, unless a file stands there already (the user's, or a file host's).
        const fs::path land_file = data_dir / "land" / "land-f.bin";
        if (auto shipped = embedded_file(land_tree(), "land-f.bin"); !shipped.empty()) {
            auto placed = place_missing_file(land_file, shipped);
            if (!placed)
                LOG_WARN(kAppTarget, fmt::format("the shipped land index is not in place: {}", placed.error().to_string()));
            else if (*placed)
                LOG_INFO(kAppTarget, fmt::format("the shipped land index put in {}", land_file.string()));
        }

        std::optional<fs::path> default_data;
        if (app_data) default_data = *app_data;
        api::ApiConfig api_config = build_api_config(data_dir, trees.rules, settings, default_data);
        // And where one stands there that does not load, it is moved aside and this one put back.
        api_config.restore_land = [](const fs::path& path) -> core::Result<bool> {
            auto shipped = embedded_file(land_tree(), "land-f.bin");
            if (shipped.empty()) return false;
            return place_missing_file(path, shipped);
        };
        ORVANE_TRY(api::ApiStart api, api::ApiState::create(api_config));
        ORVANE_TRY(api::ApiListener listener, api::bind_api_listener(settings.port, options_.listener));

        // Whatever `fetch` says: with it off the plan holds no model. The land index check comes with
        // it, its download left to run on its own.
        ORVANE_TRY_STATUS(api::start_fetch_loop(api));

        // The update manager cannot fail: an address that does not parse only leaves it idle.
        std::shared_ptr<updates::Updates> updates =
            updates::update_init(desktop_update_shell(window_.desktop()),
                                 updates::built_in_updater_config(descriptor_.version), settings.update_channel,
                                 settings.update_url);

        // Made afresh at each start and handed to the window only: the desktop routes answer no one else.
        ORVANE_TRY(std::string page_key, new_page_key());
        auto shell = std::make_shared<ShellState>(window_.desktop(), settings, settings_path, listener.port, data_dir,
                                                  *logs, default_data, api.state, page_key);
        shell->updates = menu_update_checks(updates);
        ORVANE_TRY(http::Router router, api::build_router(api.state, trees.web));
        try {
            router.merge(settings_router(shell));
            router.merge(actions_router(shell));
            router.merge(update_router(updates, own_page(*shell)));
        } catch (const std::logic_error& e) {
            core::fatal(e.what());
        }

        const uint16_t port = listener.port;
        ORVANE_TRY(std::unique_ptr<http::Server> server,
                   api::run_api_server(std::move(listener), std::make_shared<const http::Router>(std::move(router)),
                                       options_.server));
        LOG_INFO(kAppTarget, fmt::format("the API on http://127.0.0.1:{}", port));

        MainWindowSpec spec;
        spec.url = fmt::format("http://127.0.0.1:{}/", port);
        spec.icon = &descriptor_.window_icon;
        spec.page_key = std::move(page_key);
        if (auto opened = window_.open_main_window(spec); !opened)
            return core::fail(std::move(opened).error().context("opening the window"));
        return Running{std::move(shell), std::move(updates), std::move(api), std::move(server)};
    }

    WindowShell& window_;
    const Environment& env_;
    const AppDescriptor& descriptor_;
    const SetupOptions& options_;
    bool logging_ = false;
    // The settings file did not read: the player mends it, so the player is shown why.
    bool settings_refused_ = false;
};

}  // namespace

core::log::Filter start_log_filter(const Environment& env) {
    if (env.log_filter && core::is_valid_utf8(*env.log_filter))
        if (auto f = core::log::Filter::parse_strict(*env.log_filter)) return *f;
    return core::log::Filter::parse(kDefaultLogFilter);
}

core::Result<Running> setup(WindowShell& window, const Environment& env, const AppDescriptor& descriptor,
                            const SetupOptions& options) {
    return Steps(window, env, descriptor, options).run();
}

}  // namespace orvane::app
