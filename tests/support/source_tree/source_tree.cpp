/*
 * Resolves the repository folder afresh on each call, letting the environment override the path
 * compiled into the build.
 */
#include "tests/support/source_tree/source_tree.h"

#include <cstdlib>

namespace orvane::support {

std::filesystem::path source_tree() {
    const char* dir = std::getenv("ORVANE_SOURCE_DIR");
    if (dir && *dir) return dir;
    return ORVANE_SOURCE_TREE;
}

std::filesystem::path rules_tree() { return source_tree() / "rules"; }

}  // namespace orvane::support
