#pragma once
// The trees built into this program at build time (generated from web/dist, rules/, app/icons/ and
// the land index the build made), in their build order, with their content hash as the build
// computed it.

#include <cstdint>

#include "app/tree.h"

namespace orvane::app {

const EmbeddedTree& web_tree();
const EmbeddedTree& rules_tree();
const EmbeddedTree& icons_tree();
// land-f.bin, the land index made from public coastlines.
const EmbeddedTree& land_tree();

// trees_hash(web_tree(), rules_tree()), computed when the program was built.
uint64_t built_trees_hash();

}  // namespace orvane::app
