#pragma once
// The application's folders on Linux, from the XDG base directories joined with the identifier.
// An XDG variable counts only when it holds an absolute path; otherwise the home directory's
// .config and .local/share are used.
//
// The settings (which may hold a file host's user and password) and the data (the page the program
// serves, the weather it routes on) are the player's alone: the configuration and data folders are
// made 0700 and tightened to it at each start, and nothing the program makes inside them can be
// written by another account, whatever umask it was started with.

#include <sys/types.h>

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

// Adds the group's and others' write bits to the process's umask, so that no file or folder made
// from now on, by the program or by a library for it (the catalogue's database, the logs), is
// writable by another account. Gives the umask it found. For set-up's first step: the umask is the
// process's, and files made on other threads meanwhile take either.
mode_t keep_others_from_writing();

// Creates a folder of the player's alone: its parents as any folder, itself with mode 0700. Fails
// with "creating {dir}" over the system's error.
core::Status create_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' bits off a folder's mode when it has any (a folder made under
// another umask, or opened up since); false when it had none. Fails with "setting the mode of
// {dir}" over the system's error (a folder of another account's).
core::Result<bool> tighten_dir(const std::filesystem::path& dir);

}  // namespace orvane::app
