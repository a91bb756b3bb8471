#pragma once
// The application's folders on Linux, from the XDG base directories joined with the identifier.
// An XDG variable counts only when it holds an absolute path; otherwise the home directory's
// .config and .local/share are used.

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace orvane::app {

// What start-up reads of the process's environment, once, in main before any thread starts.
struct Environment {
    std::optional<std::string> home;             // $HOME, else the user database's home directory
    std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
    std::optional<std::string> xdg_data_home;    // $XDG_DATA_HOME
    std::optional<std::string> log_filter;       // $ORVANE_LOG, the log filter
    bool no_color = false;                       // $NO_COLOR set to a non-empty value

    static Environment from_process();
};

// The name of the log filter's variable.
inline constexpr const char* kLogFilterVariable = "ORVANE_LOG";

// <config>/<identifier>; fails ("no home directory") when neither XDG_CONFIG_HOME nor a home
// directory gives a base.
core::Result<std::filesystem::path> config_dir(const Environment& env);
// <data>/<identifier>; fails with the context "the data directory".
core::Result<std::filesystem::path> app_data_dir(const Environment& env);
// <application data directory>/logs
core::Result<std::filesystem::path> log_dir(const Environment& env);
// dir/lab: the lab plug-ins, in the application data directory whatever dataDir says.
std::filesystem::path lab_dir(const std::filesystem::path& dir);

}  // namespace orvane::app
