// Writes the sources that carry directory trees inside the program: an assembler file that
// includes every file's bytes (.incbin) one after the other, and a C++ file with each tree's
// entries over those bytes and the content hash of the stamped trees. Entries are in the order of
// their folder's listing, sorted by name. A file is rewritten only when its text changes, and the
// text holds the hash, so the program is rebuilt exactly when a tree's content changes.
//
//   orvane_embed_trees <out.S> <out.cpp> --stamp=web,rules web=<dir> rules=<dir> icons=<dir>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/tree.h"

namespace fs = std::filesystem;
using orvane::app::EmbeddedTree;
using orvane::app::TreeEntry;

namespace {

struct Node {
    std::string path;
    fs::path source;
    bool folder = false;
    std::string bytes;
    std::vector<std::unique_ptr<Node>> children;
    // The entries handed to the hash, over the nodes above.
    std::vector<TreeEntry> entries;
    uint64_t offset = 0;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("reading " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void walk(Node& folder, const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path());
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const auto& p : names) {
        auto n = std::make_unique<Node>();
        n->path = prefix.empty() ? p.filename().string() : prefix + "/" + p.filename().string();
        n->source = fs::absolute(p);
        if (fs::is_directory(p)) {
            n->folder = true;
            walk(*n, p, n->path);
        } else if (fs::is_regular_file(p)) {
            n->bytes = read_all(p);
        } else {
            continue;
        }
        folder.children.push_back(std::move(n));
    }
}

void link_entries(Node& n) {
    n.entries.clear();
    for (auto& c : n.children) {
        if (c->folder) link_entries(*c);
        TreeEntry e;
        e.path = c->path;
        e.folder = c->folder;
        e.bytes = std::span(reinterpret_cast<const unsigned char*>(c->bytes.data()), c->bytes.size());
        e.entries = c->entries;
        n.entries.push_back(e);
    }
}

std::string c_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            out += fmt::format("\\{:03o}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct Writer {
    std::string s_text;
    std::string cpp_arrays;
    uint64_t offset = 0;
    int next_id = 0;

    // Assigns offsets to the files and writes the arrays of the folder's entries (children first);
    // returns the array's name, or empty for a folder without entries.
    std::string emit(const std::string& tree, Node& folder) {
        std::vector<std::string> rows;
        for (auto& c : folder.children) {
            if (c->folder) {
                std::string child = emit(tree, *c);
                rows.push_back(fmt::format("    {{{}, true, {{}}, {}}},", c_string(c->path),
                                           child.empty() ? "{}" : fmt::format("std::span<const TreeEntry>({})", child)));
            } else {
                c->offset = offset;
                s_text += fmt::format("    .incbin {}\n", c_string(c->source.string()));
                offset += c->bytes.size();
                rows.push_back(fmt::format("    {{{}, false, {{orvane_embedded_blob + {}, {}}}, {{}}}},",
                                           c_string(c->path), c->offset, c->bytes.size()));
            }
        }
        if (rows.empty()) return {};
        std::string name = fmt::format("{}_{}", tree, next_id++);
        cpp_arrays += fmt::format("const TreeEntry {}[] = {{\n", name);
        for (const auto& r : rows) cpp_arrays += r + "\n";
        cpp_arrays += "};\n";
        return name;
    }
};

void write_if_changed(const fs::path& p, const std::string& text) {
    std::error_code ec;
    if (fs::exists(p, ec) && read_all(p) == text) return;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("writing " + p.string());
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 4) {
        std::fprintf(stderr, "usage: orvane_embed_trees <out.S> <out.cpp> --stamp=a,b name=dir...\n");
        return 2;
    }
    fs::path out_s = argv[1], out_cpp = argv[2];
    std::vector<std::string> stamped;
    std::vector<std::pair<std::string, std::unique_ptr<Node>>> trees;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.starts_with("--stamp=")) {
            std::stringstream list(arg.substr(8));
            for (std::string name; std::getline(list, name, ',');) stamped.push_back(name);
            continue;
        }
        auto eq = arg.find('=');
        if (eq == std::string::npos) throw std::runtime_error("not name=dir: " + arg);
        auto root = std::make_unique<Node>();
        root->folder = true;
        walk(*root, arg.substr(eq + 1), "");
        link_entries(*root);
        trees.emplace_back(arg.substr(0, eq), std::move(root));
    }

    orvane::core::SipHasher13 hasher;
    for (const auto& name : stamped) {
        auto it = std::find_if(trees.begin(), trees.end(), [&](const auto& t) { return t.first == name; });
        if (it == trees.end()) throw std::runtime_error("no tree " + name);
        orvane::app::hash_embedded_tree(EmbeddedTree{it->second->entries}, hasher);
    }
    const uint64_t hash = hasher.finish();
    // The fingerprint of every tree, in the assembler file's own text: a compiler cache that does
    // not follow .incbin then still sees every change.
    orvane::core::SipHasher13 all;
    for (const auto& [name, root] : trees) {
        all.write(name);
        orvane::app::hash_embedded_tree(EmbeddedTree{root->entries}, all);
    }

    Writer w;
    std::string accessors;
    for (auto& [name, root] : trees) {
        std::string top = w.emit(name, *root);
        accessors += fmt::format("const EmbeddedTree& {}_tree() {{\n    static const EmbeddedTree tree{{{}}};\n    return tree;\n}}\n\n",
                                 name, top.empty() ? "" : fmt::format("std::span<const TreeEntry>({})", top));
    }

    std::string s_file = fmt::format(
        "// Generated by orvane_embed_trees.\n"
        "    .section .rodata.orvane_embedded, \"a\"\n"
        "    .globl orvane_embedded_blob\n"
        "    .type orvane_embedded_blob, @object\n"
        "    .balign 16\n"
        "orvane_embedded_blob:\n{}"
        "    .quad 0x{:016x}\n"
        "    .size orvane_embedded_blob, . - orvane_embedded_blob\n"
        "    .section .note.GNU-stack, \"\", @progbits\n",
        w.s_text, all.finish());
    std::string cpp_file = fmt::format(
        "// Generated by orvane_embed_trees: the trees built into the program.\n"
        "#include \"app/embedded.h\"\n\n"
        "extern \"C\" const unsigned char orvane_embedded_blob[];\n\n"
        "namespace orvane::app {{\n\nnamespace {{\n\n{}\n}}  // namespace\n\n{}"
        "uint64_t built_trees_hash() {{ return 0x{:016x}ULL; }}\n\n}}  // namespace orvane::app\n",
        w.cpp_arrays, accessors, hash);
    write_if_changed(out_s, s_file);
    write_if_changed(out_cpp, cpp_file);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "orvane_embed_trees: %s\n", e.what());
    return 1;
}
