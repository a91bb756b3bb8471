#pragma once
// The shipped boats: the boat index and one polar file per boat, made from a small description of each
// class (top speed, how it sails at each angle, its penalty timers) and the values every boat shares.
// The game's own sail tables are not available, so these polars approximate the game's boats. The
// output depends only on this code: the same bytes on every run.

#include <string>
#include <vector>

namespace orvane::tools {

struct GeneratedFile {
    std::string path;  // relative to the rules directory, such as "boats/imoca.json"
    std::string text;
};

// boats.json first, then the polar files in index order.
std::vector<GeneratedFile> generate_boat_files();

}  // namespace orvane::tools
