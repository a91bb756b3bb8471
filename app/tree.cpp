/*
 * Puts the page and the rules that the program carries on the disk, and reads single files out of
 * the carried trees. write_embedded_assets names the copy by version and hash, keeps one that
 * matches the trees byte for byte, and otherwise builds a new one under a ".partial" name.
 * Writing, flushing and renaming in that order is what lets the final name stand for a finished
 * copy. place_missing_file works in a similar way for one file, but never replaces what is there.
 */
#include "app/tree.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/targets.h"
#include "core/file.h"
#include "core/text.h"
#include "core/log.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

// Feeds the path's parts without their slashes, then a counter that depends on how the text was
// split. "ab/c" and "a/bc" both feed the letters abc, but their counters end as 2^62 + 2^61 and
// 2^63 + 2^60. Empty parts are skipped, so "a//b" hashes as "a/b".
void hash_path(std::string_view path, core::SipHasher13& h) {
    uint64_t counter = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        auto component = path.substr(start, slash - start);
        if (!component.empty()) {
            h.write(component);
            counter = std::rotr(counter + component.size(), 2);
        }
        start = slash + 1;
    }
    h.write_u64(counter);
}

// A level's files come first, then its folders, each in the tree's order, so reordering entries
// can change the hash. The length before the bytes marks where a file ends. Folder names count
// only through the paths of the files in them: an empty folder leaves no trace.
void hash_entries(std::span<const TreeEntry> entries, core::SipHasher13& h) {
    for (const auto& e : entries) {
        if (e.folder) continue;
        hash_path(e.path, h);
        h.write_u64(e.bytes.size());
        h.write(e.bytes);
    }
    for (const auto& e : entries)
        if (e.folder) hash_entries(e.entries, h);
}

// Entry paths start at the tree's root, so the recursion passes on base, not target; with target,
// "css/a.css" would land in css/css. The first failure stops it and leaves what was already
// written.
core::Status extract_entries(std::span<const TreeEntry> entries, const fs::path& base) {
    for (const auto& e : entries) {
        fs::path target = base / e.path;
        if (e.folder) {
            std::error_code ec;
            fs::create_directories(target, ec);
            if (ec) return core::fail(fmt::format("{}: {}", target.string(), core::os_error_text(ec.value())));
            ORVANE_TRY_STATUS(extract_entries(e.entries, base));
            core::flush_folder(target);
        } else {
            std::string_view bytes(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
            if (auto w = core::write_file(target, bytes); !w)
                return core::fail(fmt::format("{}: {}", target.string(), w.error().to_string()));
        }
    }
    return {};
}

const TreeEntry* find_entry(std::span<const TreeEntry> entries, std::string_view path) {
    for (const auto& e : entries) {
        if (e.path == path) return &e;
        // The slash test keeps a folder "rule" from claiming "rules/a", where the character at
        // index 4 is 's'. Once a folder fits, the answer is whatever its own entries give.
        if (e.folder && path.starts_with(e.path) && path.size() > e.path.size() && path[e.path.size()] == '/')
            return find_entry(e.entries, path);
    }
    return nullptr;
}

bool is_version_text(std::string_view v) {
    if (v.empty() || v.front() < '0' || v.front() > '9') return false;
    for (char c : v)
        if (!(core::is_ascii_alnum(c) || c == '.' || c == '-' || c == '+')) return false;
    return true;
}

// Every path of the tree, folders and files, from its root.
void list_entries(std::span<const TreeEntry> entries, std::unordered_map<std::string_view, const TreeEntry*>& out) {
    for (const auto& e : entries) {
        out.emplace(e.path, &e);
        if (e.folder) list_entries(e.entries, out);
    }
}

bool is_real_folder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// Whether the regular file at `path` holds exactly `bytes`, read piece by piece against them.
bool same_bytes(const fs::path& path, std::span<const unsigned char> bytes) {
    auto opened = core::open_regular_file(path);
    if (!opened) return false;
    const int fd = *opened;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == bytes.size();
    unsigned char buf[65536];
    size_t done = 0;
    while (same) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && done == bytes.size();
            break;
        }
        const auto got = static_cast<size_t>(n);
        // The remaining length is tested first, so memcmp stays inside the expected bytes even if
        // the file grew after fstat: with 10 expected and 8 done, a read of 5 fails on 5 <= 2.
        same = got <= bytes.size() - done && std::memcmp(buf, bytes.data() + done, got) == 0;
        done += got;
    }
    ::close(fd);
    return same;
}

// Whether `folder` holds exactly the tree: each folder a real folder, each file a regular file (no
// link) with the tree's bytes, and no other name anywhere in it.
bool holds_exactly(const fs::path& folder, const EmbeddedTree& tree) {
    if (!is_real_folder(folder)) return false;
    std::unordered_map<std::string_view, const TreeEntry*> expected;
    list_entries(tree.entries, expected);
    size_t seen = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        const std::string relative = it->path().lexically_relative(folder).generic_string();
        auto found = expected.find(relative);
        if (found == expected.end()) return false;
        const TreeEntry& e = *found->second;
        const fs::file_type type = it->symlink_status(ec).type();
        if (ec) return false;
        if (e.folder) {
            if (type != fs::file_type::directory) return false;
        } else {
            if (type != fs::file_type::regular || !same_bytes(it->path(), e.bytes)) return false;
        }
        ++seen;
    }
    // Each name counted was expected and comes up once, so equal counts mean that none is missing:
    // a folder with two files expects 3, and one file gone leaves 2. An error that ended the loop
    // early gives false here.
    return !ec && seen == expected.size();
}

core::Status create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return core::fail(core::Error(core::os_error_text(ec.value())).context(fmt::format("creating {}", folder.string())));
    return {};
}

}  // namespace

void hash_embedded_tree(const EmbeddedTree& tree, core::SipHasher13& hasher) { hash_entries(tree.entries, hasher); }

uint64_t trees_hash(const EmbeddedTree& web, const EmbeddedTree& rules) {
    core::SipHasher13 h;
    hash_embedded_tree(web, h);
    hash_embedded_tree(rules, h);
    return h.finish();
}

// Version 1.2.0 with hash 0x2a gives "1.2.0-000000000000002a". The fixed 16 digits let
// is_stamp_name cut the name from its end.
std::string tree_stamp(std::string_view version, uint64_t hash) { return fmt::format("{}-{:016x}", version, hash); }

// Decides what write_embedded_assets may delete, so it takes only names of tree_stamp's form, with
// or without ".partial". The least length is 18: one version character, the dash and 16 digits.
// Counting from the end lets the version hold dashes itself, as in "1.0-rc1".
bool is_stamp_name(std::string_view name) {
    if (name.ends_with(".partial")) name.remove_suffix(8);
    if (name.size() < 18) return false;
    auto hex = name.substr(name.size() - 16);
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (name[name.size() - 17] != '-') return false;
    return is_version_text(name.substr(0, name.size() - 17));
}

core::Result<bool> place_missing_file(const fs::path& target, std::span<const unsigned char> bytes) {
    std::error_code ec;
    // A link counts as something there even when it points nowhere, since symlink_status looks at
    // the link itself.
    if (fs::exists(fs::symlink_status(target, ec))) return false;
    ORVANE_TRY_STATUS(create_folder(target.parent_path()));
    // Beside the target, because a hard link cannot cross file systems.
    fs::path temp = target;
    temp += ".shipped";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto s = core::write_file(temp, text, 0644); !s) {
        fs::remove(temp, ec);
        return core::fail(std::move(s).error().context(fmt::format("writing {}", temp.string())));
    }
    // link(2) refuses an existing target, where a rename would replace it.
    const bool linked = ::link(temp.c_str(), target.c_str()) == 0;
    // Kept before the removal, which may overwrite errno. Removing temp takes away one name only:
    // after a successful link the target still holds the file.
    const int err = errno;
    fs::remove(temp, ec);
    if (linked) {
        core::flush_folder(target.parent_path());
        return true;
    }
    if (err == EEXIST) return false;
    return core::fail(core::Error(core::os_error_text(err))
                          .context(fmt::format("placing {} at {}", temp.string(), target.string())));
}

core::Status extract_embedded_tree(const EmbeddedTree& tree, const fs::path& base) {
    return extract_entries(tree.entries, base);
}

core::Result<TreeFolders> write_embedded_assets(const fs::path& data_dir, std::string_view version, uint64_t hash,
                                                const EmbeddedTree& web, const EmbeddedTree& rules) {
    const std::string stamp = tree_stamp(version, hash);
    const fs::path apps = data_dir / "app";
    const fs::path copy = apps / stamp;
    TreeFolders folders{copy / "web", copy / "rules"};
    std::error_code ec;
    // The copy is served as the program's own page and read as its rules, so it is used only when
    // it is exactly what this build carries; anything else there (a file changed or added, a link)
    // and it is written again.
    if (fs::exists(copy, ec)) {
        if (is_real_folder(copy) && holds_exactly(folders.web, web) && holds_exactly(folders.rules, rules))
            return folders;
        LOG_WARN(kAppTarget, fmt::format("the copy of the page and the rules in {} is not this build's: it is written again",
                                         copy.string()));
    }

    // Copies of other builds, and an incomplete one of this build; nothing else a user keeps here.
    for (fs::directory_iterator it(apps, ec), end; !ec && it != end; it.increment(ec)) {
        // A rejected copy of this build goes here too, which clears the name for the rename below.
        // Removal errors are passed over: a partial folder left behind is caught by the check that
        // follows.
        if (!is_stamp_name(it->path().filename().string())) continue;
        std::error_code rm;
        fs::remove_all(it->path(), rm);
    }

    // In the same parent as the copy, so that the rename is a single step within one folder. A
    // start that breaks off leaves a name that is_stamp_name knows, and the next start that writes
    // a copy clears it.
    const fs::path partial = apps / fmt::format("{}.partial", stamp);
    const fs::path partial_web = partial / "web", partial_rules = partial / "rules";
    // Made new here (the loop above took any older one away), so nothing planted is written through.
    if (fs::exists(fs::symlink_status(partial, ec)))
        return core::fail(core::Error(core::os_error_text(EEXIST)).context(fmt::format("creating {}", partial.string())));
    ORVANE_TRY_STATUS(create_folder(partial_web));
    ORVANE_TRY_STATUS(create_folder(partial_rules));
    if (auto s = extract_embedded_tree(web, partial_web); !s)
        return core::fail(std::move(s).error().context(fmt::format("writing the page to {}", partial_web.string())));
    if (auto s = extract_embedded_tree(rules, partial_rules); !s)
        return core::fail(std::move(s).error().context(fmt::format("writing the rules to {}", partial_rules.string())));
    // Every file is on the disk already; the folders that name them go before the rename that
    // shows the copy as complete, and the rename after it.
    for (const fs::path& folder : {partial_web, partial_rules, partial}) core::flush_folder(folder);
    fs::rename(partial, copy, ec);
    if (ec)
        return core::fail(core::Error(core::os_error_text(ec.value()))
                              .context(fmt::format("moving {} to {}", partial.string(), copy.string())));
    core::flush_folder(apps);
    LOG_INFO(kAppTarget, fmt::format("the page and the rules of {} written to {}", version, copy.string()));
    return folders;
}

std::span<const unsigned char> embedded_file(const EmbeddedTree& tree, std::string_view path) {
    const TreeEntry* e = find_entry(tree.entries, path);
    // A missing path, a folder and an empty file all give an empty span, so callers cannot tell
    // them apart.
    if (!e || e->folder) return {};
    return e->bytes;
}

}  // namespace orvane::app
