#pragma once
// Where the suites and benchmarks find the repository's own files (the shipped rules tree), from
// whatever folder they are run in.

#include <filesystem>

namespace orvane::support {

// $ORVANE_SOURCE_DIR when it is set and not empty, else the source tree this build was configured from.
std::filesystem::path source_tree();

// The shipped rules tree: source_tree() / "rules".
std::filesystem::path rules_tree();

}  // namespace orvane::support
