#pragma once
// The local API's configuration: everything it needs to know when it starts. The desktop shell
// builds it once from the defaults and the user's settings (app/config.h); ApiState::create reads
// it once.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::api {

// The maker's host, the base of the update checks' default address (updateUrl). The file host of
// the filesUrl setting (coast tiles, land index, race list) has no default: it is the user's to name.
inline constexpr std::string_view kMakerFilesUrl = "https://files.orvane.app/";

struct ApiConfig {
    std::filesystem::path data_dir;   // catalogue.sqlite3, the archive, land/, game-watch/, races/
    std::filesystem::path rules_dir;  // the boat index, the polars and the game rules
    // A game rules file in place of the one the boat index names: a name, read as game/{}.json, or a
    // path ending in .json.
    std::optional<std::string> game_rules;
    std::string game_delay = "6h";
    uint64_t stored_runs = 2;  // GFS runs loaded from the catalogue at start
    // "none": no land index; a text ending in ".bin": the file itself; else the letter of
    // <data_dir>/land/land-{}.bin.
    std::string land_resolution = "f";
    std::vector<std::string> models;
    std::string gfs_leads = "0-120/1,123-384/3";
    std::vector<std::string> gfs_mirrors;
    std::string every = "5m";
    std::string gfs_every_publishing = "1m";
    uint64_t fetch_count = 4;
    uint32_t keep_days = 3;
    bool keep_gfs = true;
    bool fetch = false;
    bool display_on_demand = false;
    bool game_log = false;
    std::optional<std::string> files_url;
    // An http(s) address the list is downloaded from (a file host's), or the file it is read from:
    // by default <data_dir>/races/list.json, which nothing downloads.
    std::string race_list_url;
    std::optional<std::filesystem::path> lab_dir;
    // Puts the program's own land index at a path (see LandRestore in api/land.h): how a land-f.bin
    // that does not load is replaced at start. None where the program carries no index.
    std::function<core::Result<bool>(const std::filesystem::path&)> restore_land;
};

// The race list on a file host: "{files_url without its trailing slashes}/races/list.json".
std::string race_list_of(std::string_view files_url);

// The defaults: both paths copied, the list defaults split at their commas.
ApiConfig api_config_defaults(const std::filesystem::path& data_dir, const std::filesystem::path& rules_dir);

}  // namespace orvane::api
