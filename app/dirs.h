#pragma once
// The application's folders on Linux, from the XDG base directories joined with the identifier.
// An XDG variable counts only when it holds an absolute path; otherwise the home directory's
// .config and .local/share are used.
//
// The settings (which may hold a file host's user and password) and the data (the page the program
// serves, the weather it routes on) are the player's alone: the program's own folders (the
// configuration and application data folders it chose, and what it makes in the data folder) are
// made 0700 and tightened to it at each start, and nothing the program makes inside them can be
// written by another account, whatever umask it was started with. A data folder the player named and
// that was there already is the player's to set: its mode is never changed, as it may be a group's
// shared folder or a system one that other accounts rely on.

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

// Creates a folder of the player's alone: its parents as any folder, itself with mode 0700. A folder
// there already is left as it is. Fails with "creating {dir}" over the system's error.
core::Status create_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' bits off a folder's mode when it has any (a folder made under
// another umask, or opened up since); false when it had none. Fails with "setting the mode of
// {dir}" over the system's error (a folder of another account's).
core::Result<bool> tighten_dir(const std::filesystem::path& dir);

// The folder's mode when its group or other accounts may write in it, none when they may not or it
// cannot be read. A link is followed: the folder is used through it.
std::optional<mode_t> writable_by_others(const std::filesystem::path& dir);

// The program's own folder `name` in `parent` (archive, land, app, races of the data folder; logs of
// the application data folder): made 0700 when missing, and when it is there, this account's and left
// wider, tightened to it as tighten_dir does. The name itself is never followed: this account's link
// there (the archive moved to another disk) is left as it is. Anything else at the name (another
// account's link or folder, a file) is left as it is and fails, with "keeping {path} to this
// account" over the reason.
core::Status own_folder_in(const std::filesystem::path& parent, const std::string& name);

}  // namespace orvane::app
