#pragma once
// Directory trees carried inside the program (the page and the rules), their content hash, and
// their copy on disk. The API reads both trees from ordinary folders, so at every start
// write_embedded_assets makes sure that a copy of exactly this build's trees stands in the data
// directory, under a folder named by the build's stamp.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/siphash.h"

namespace orvane::app {

// A file (its bytes) or a folder (its entries), with its path from the tree's root: components
// joined by "/", none empty and none ".".
struct TreeEntry {
    std::string_view path;
    bool folder = false;
    std::span<const unsigned char> bytes;
    std::span<const TreeEntry> entries;
};

struct EmbeddedTree {
    std::span<const TreeEntry> entries;
};

// Feeds the tree's stream into the hasher: for each file of an entry list, in order, the path's
// hash bytes, its length as 8 bytes little-endian and its bytes; then, for each folder of the list,
// the stream of its own entries. The path's hash bytes are its components' bytes, while a counter
// becomes (counter + the component's length) rotated right by 2 after each; then the counter as 8
// bytes little-endian.
void hash_embedded_tree(const EmbeddedTree& tree, core::SipHasher13& hasher);

// SipHash-1-3 with zero keys over the page's stream followed by the rules' stream.
uint64_t trees_hash(const EmbeddedTree& web, const EmbeddedTree& rules);

// "{version}-{hash:016x}"
std::string tree_stamp(std::string_view version, uint64_t hash);

// Whether a name in <data>/app is one this program writes there: a stamp, or a stamp with
// ".partial" (a copy being written).
bool is_stamp_name(std::string_view name);

// Writes every entry under `base`, in the tree's order: a file whole (a new file: whatever stood at
// its name is unlinked, never written through), a folder with its missing parents. The first failure ends the walk and is returned.
core::Status extract_embedded_tree(const EmbeddedTree& tree, const std::filesystem::path& base);

struct TreeFolders {
    std::filesystem::path web;
    std::filesystem::path rules;
};

// The copy of both trees for the stamp of `version` and `hash` (their trees_hash):
// <data>/app/<stamp>/{web,rules}. When both hold exactly the trees (every file with its bytes, no
// other file, no link), nothing is written. Otherwise (a copy that differs is logged as a warning)
// every stamp-named folder in <data>/app goes (nothing else a user keeps there), both trees are
// written into a new <data>/app/<stamp>.partial, which is then renamed into place, and the copy is
// logged.
// Fails with "creating {}", "writing the page to {}", "writing the rules to {}" or "moving {} to {}".
core::Result<TreeFolders> write_embedded_assets(const std::filesystem::path& data_dir, std::string_view version,
                                                uint64_t hash, const EmbeddedTree& web, const EmbeddedTree& rules);

// Puts `bytes` at `target` when nothing stands there (a file the user or a download placed is kept
// as it is): written whole to "<target>.shipped", then linked into place, so that a file appearing
// meanwhile is never replaced either. Answers whether the file was put. Fails with "creating {}",
// "writing {}" or "placing {} at {}"; no temporary file is left behind.
core::Result<bool> place_missing_file(const std::filesystem::path& target, std::span<const unsigned char> bytes);

// The bytes of the file at `path` in the tree; empty when there is none.
std::span<const unsigned char> embedded_file(const EmbeddedTree& tree, std::string_view path);

}  // namespace orvane::app
