/*
 * Supplies the default API configuration and builds race list locations.
 */
#include "api/config.h"

#include <string_view>

namespace orvane::api {

namespace {

std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The <= keeps an empty last piece: "a," gives "a" and "", and empty text gives one empty
    // string.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        out.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

}  // namespace

// Strips every trailing slash first, so "x//" gives "x/races/list.json".
std::string race_list_of(std::string_view files_url) {
    while (files_url.ends_with('/')) files_url.remove_suffix(1);
    return std::string(files_url) + "/races/list.json";
}

ApiConfig api_config_defaults(const std::filesystem::path& data_dir, const std::filesystem::path& rules_dir) {
    ApiConfig c;
    c.data_dir = data_dir;
    c.rules_dir = rules_dir;
    c.models = split_commas("gfs,ecmwf-ifs,ecmwf-aifs,aigfs,gdps,icon-eu");
    c.gfs_mirrors = split_commas("aws,gcs,azure");
    // The default is a file path under data_dir, not a web address.
    c.race_list_url = (data_dir / "races" / "list.json").string();
    return c;
}

}  // namespace orvane::api
