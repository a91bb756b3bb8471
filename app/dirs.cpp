#include "app/dirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "app/descriptor.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> absolute_of(const std::optional<std::string>& v) {
    if (!v || v->empty() || v->front() != '/') return std::nullopt;
    return fs::path(*v);
}

core::Result<fs::path> base_dir(const std::optional<std::string>& xdg, const Environment& env, const char* under_home) {
    if (auto p = absolute_of(xdg)) return *p;
    if (!env.home || env.home->empty()) return core::fail("no home directory");
    return fs::path(*env.home) / under_home;
}

}  // namespace

Environment Environment::from_process() {
    Environment env;
    env.home = variable("HOME");
    if (!env.home || env.home->empty()) {
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
            env.home = std::string(found->pw_dir);
    }
    env.xdg_config_home = variable("XDG_CONFIG_HOME");
    env.xdg_data_home = variable("XDG_DATA_HOME");
    env.log_filter = variable(kLogFilterVariable);
    auto no_color = variable("NO_COLOR");
    env.no_color = no_color && !no_color->empty();
    return env;
}

core::Result<fs::path> config_dir(const Environment& env) {
    ORVANE_TRY(fs::path base, base_dir(env.xdg_config_home, env, ".config"));
    return base / std::string(kIdentifier);
}

core::Result<fs::path> app_data_dir(const Environment& env) {
    auto base = base_dir(env.xdg_data_home, env, ".local/share");
    if (!base) return core::fail(std::move(base).error().context("the data directory"));
    return *base / std::string(kIdentifier);
}

core::Result<fs::path> log_dir(const Environment& env) {
    ORVANE_TRY(fs::path data, app_data_dir(env));
    return data / "logs";
}

fs::path lab_dir(const fs::path& dir) { return dir / "lab"; }

}  // namespace orvane::app
