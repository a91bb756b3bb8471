/*
 * Checks how the embedded page and rules trees are hashed, stamped and written under a data
 * directory, and how a single shipped file is put in place. Most tests use two small constant
 * trees defined here, so expected hashes and contents are known by hand, while one looks at the
 * trees really built in. The file system tests follow one path: make a temporary directory, call
 * the writer, change something on disk, call it again, then compare the files, the captured log or
 * the recorded disk calls. A writer call fills a ".partial" folder and renames it last, which is
 * the order the checks lean on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/descriptor.h"
#include "app/embedded.h"
#include "app/tree.h"
#include "core/file.h"
#include "core/log.h"
#include "core/siphash.h"
#include "tests/support/source_tree/source_tree.h"
#include "tests/support/sync_log/sync_log.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane::app;
using orvane::app::testing::TempDir;

// The span points into the caller's characters and copies nothing, so the text must outlive it.
// String literals do, which lets the constant trees below hold these spans for the whole run.
std::span<const unsigned char> bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// web: index.html, assets/{a.js, img/, b.css}, zz.txt; rules: boats/imoca.json, boats.json
const TreeEntry kAssetsImg[] = {};
// Paths are written from the root of the tree, not from the parent folder. The empty folder img
// and the empty file b.css are the edge cases: neither has content that would force its creation.
const TreeEntry kAssets[] = {
    {"assets/a.js", false, bytes("x"), {}},
    {"assets/img", true, {}, std::span<const TreeEntry>(kAssetsImg, 0)},
    {"assets/b.css", false, bytes(""), {}},
};
const TreeEntry kWeb[] = {
    {"index.html", false, bytes("<html>"), {}},
    {"assets", true, {}, kAssets},
    {"zz.txt", false, bytes("end"), {}},
};
const TreeEntry kBoats[] = {{"boats/imoca.json", false, bytes("{}"), {}}};
// The folder "boats" and the file "boats.json" share a prefix but are separate entries, and both
// must come out.
const TreeEntry kRules[] = {
    {"boats", true, {}, kBoats},
    {"boats.json", false, bytes("[]"), {}},
};
const EmbeddedTree kWebTree{kWeb};
const EmbeddedTree kRulesTree{kRules};

// A failed read becomes a text that no fixture contains, so a missing file shows up as a plain
// mismatch in the comparison instead of ending the test.
std::string read(const fs::path& p) { return orvane::core::read_file(p).value_or("<unreadable>"); }
// Replaces existing content, and the temporary stream is closed at the end of the statement, so
// the bytes are visible to the next call. Opening follows links.
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

TEST(SipHash13, MatchesReferenceValuesWithZeroKeys) {
    // Python's bytes hash with PYTHONHASHSEED=0 is SipHash-1-3 with zero keys.
    const std::vector<std::pair<std::string, uint64_t>> cases = {
        {"a", 0x407448d2b89b1813ULL},
        {"hello", 0xe2e77b41cb4e1f9eULL},
        {"abcdefgh", 0x3f7b849c0b8e35eaULL},
        {"abcdefghijklmnopq", 0x61c47e6da27eacccULL},
    };
    // The lengths 1, 5, 8 and 17 cover input shorter than SipHash's 8-byte block, exactly one
    // block, and two blocks with one byte over.
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        orvane::core::SipHasher13 whole;
        whole.write(text);
        EXPECT_EQ(whole.finish(), want);
        // Fed in pieces of every size, the stream is the same.
        for (size_t cut = 1; cut < text.size(); ++cut) {
            // A new hasher for each cut, since the state carries over between writes. For "hello"
            // the cuts run from 1 to 4; "a" has none. A cut inside a block checks that leftover
            // bytes are held until the next write.
            orvane::core::SipHasher13 pieces;
            pieces.write(std::string_view(text).substr(0, cut));
            pieces.write(std::string_view(text).substr(cut));
            EXPECT_EQ(pieces.finish(), want) << cut;
        }
    }
}

TEST(EmbeddedTrees, HashOfTheStreamAndStamp) {
    // A pinned value: if it changes, the same trees would get another stamp, and so another folder
    // name.
    EXPECT_EQ(trees_hash(kWebTree, kRulesTree), 0xe281849b02e9ca18ULL);
    // The hash is padded to 16 lower-case hex digits, so 0xab becomes 00000000000000ab and stamps
    // have a fixed-length tail.
    EXPECT_EQ(tree_stamp("1.3.2", 0xab), "1.3.2-00000000000000ab");
    EXPECT_EQ(tree_stamp("1.3.2", 0xe281849b02e9ca18ULL), "1.3.2-e281849b02e9ca18");
}

TEST(EmbeddedTrees, StampNames) {
    // The version may itself hold a hyphen or a plus, as in 1.3.2-beta.1, so the first hyphen does
    // not mark where the hash begins. The ".partial" ending of an unfinished copy counts as a
    // stamp name too.
    for (std::string_view name : {"1.3.2-00f3a1c2d4e5b6a7", "1.3.2-beta.1-00f3a1c2d4e5b6a7",
                                  "1.3.2-00f3a1c2d4e5b6a7.partial", "10.0.0+7-0123456789abcdef"})
        EXPECT_TRUE(is_stamp_name(name)) << name;
    // Near misses: upper-case hex, 15 digits instead of 16, a version that is empty or starts with
    // a letter, a wrong separator, a slash, and an ending other than ".partial".
    for (std::string_view name : {"", "notes", "1.3.2", "1.3.2-00F3A1C2D4E5B6A7", "1.3.2-00f3a1c2d4e5b6a", "x-00f3a1c2d4e5b6a7",
                                  "-00f3a1c2d4e5b6a7", "1.3.2_00f3a1c2d4e5b6a7", "1.3/2-00f3a1c2d4e5b6a7",
                                  "1.3.2-00f3a1c2d4e5b6a7.old"})
        EXPECT_FALSE(is_stamp_name(name)) << name;
}

TEST(EmbeddedTrees, FirstStartWritesTheCopyAndLaterStartsWriteNothing) {
    TempDir data;
    orvane::core::log::Capture capture;
    // The hash is handed in, not worked out from the trees, so the tests can pick 0xab and know
    // the folder name beforehand.
    auto folders = write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree);
    ASSERT_TRUE(folders) << folders.error().to_string();
    const fs::path copy = data.path() / "app" / "1.3.2-00000000000000ab";
    EXPECT_EQ(folders->web, copy / "web");
    EXPECT_EQ(folders->rules, copy / "rules");
    EXPECT_EQ(read(copy / "web" / "index.html"), "<html>");
    EXPECT_EQ(read(copy / "web" / "assets" / "a.js"), "x");
    // An empty file and an empty folder must still be created, so their presence and type are
    // checked.
    EXPECT_TRUE(fs::is_regular_file(copy / "web" / "assets" / "b.css"));
    EXPECT_TRUE(fs::is_directory(copy / "web" / "assets" / "img"));
    EXPECT_EQ(read(copy / "rules" / "boats" / "imoca.json"), "{}");
    EXPECT_FALSE(fs::exists(data.path() / "app" / "1.3.2-00000000000000ab.partial"));
    auto logged = capture.events_of("zel_app_lib");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, "the page and the rules of 1.3.2 written to " + copy.string());

    // A second start finds the copy whole and writes and logs nothing.
    capture.clear();
    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree));
    EXPECT_TRUE(capture.events_of("zel_app_lib").empty());
}

// The copy is served as the program's own page: one that is not exactly this build's trees, whoever
// changed it, is written again before it is used, and nothing outside it is touched.
TEST(EmbeddedTrees, ACopyThatIsNotThisBuildsIsWrittenAgain) {
    // The second directory stands for everything outside the data folder. Some cases move or link
    // parts of the copy there, which needs both directories on one file system, as a rename cannot
    // cross over.
    TempDir data, elsewhere;
    const fs::path copy = data.path() / "app" / "1.3.2-00000000000000ab";
    const fs::path prepared = elsewhere.path() / "prepared";
    struct Case {
        std::string_view what;
        std::function<void()> tamper;
    };
    const Case cases[] = {
        {"a file edited", [&] { write(copy / "web" / "index.html", "<script>other</script>"); }},
        {"a file added", [&] { write(copy / "web" / "assets" / "extra.js", "x"); }},
        {"a file of the rules cut", [&] { write(copy / "rules" / "boats.json", "["); }},
        {"a file gone", [&] { fs::remove(copy / "web" / "zz.txt"); }},
        {"a file made a link", [&] {
             // The linked file holds the same "x" as the embedded one, so comparing contents
             // through the link would find no difference. Its type is what gives it away.
             write(elsewhere.path() / "a.js", "x");
             fs::remove(copy / "web" / "assets" / "a.js");
             fs::create_symlink(elsewhere.path() / "a.js", copy / "web" / "assets" / "a.js");
         }},
        {"a folder made a link", [&] {
             // The moved folder still holds the right files; again just the link tells it apart
             // from a real copy.
             fs::rename(copy / "web" / "assets", elsewhere.path() / "assets");
             fs::create_symlink(elsewhere.path() / "assets", copy / "web" / "assets");
         }},
        {"the copy made a link to a prepared folder", [&] {
             // The edited page sits behind the link, so the checks can tell whether the rewrite
             // replaced the link or wrote through it into the prepared folder.
             fs::create_directories(prepared);
             fs::rename(copy, prepared / "copy");
             write(prepared / "copy" / "web" / "index.html", "<script>other</script>");
             fs::create_symlink(prepared / "copy", copy);
         }},
        {"a FIFO for a file", [&] {
             // Opening a FIFO for reading normally blocks until a writer comes, so a check that
             // opened it like a plain file would hang. The old file goes first because mkfifo
             // refuses an existing name.
             fs::remove(copy / "web" / "index.html");
             ASSERT_EQ(::mkfifo((copy / "web" / "index.html").c_str(), 0644), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the case a whole copy to spoil. The log capture starts after the tampering, so
        // messages from this call are not counted below.
        ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree));
        c.tamper();
        orvane::core::log::Capture capture;
        auto folders = write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree);
        ASSERT_TRUE(folders) << folders.error().to_string();
        // symlink_status looks at the entry itself; a plain status call would follow a link and
        // report a directory here.
        EXPECT_EQ(fs::symlink_status(copy).type(), fs::file_type::directory);
        EXPECT_EQ(read(copy / "web" / "index.html"), "<html>");
        EXPECT_EQ(fs::symlink_status(copy / "web" / "assets").type(), fs::file_type::directory);
        EXPECT_EQ(fs::symlink_status(copy / "web" / "assets" / "a.js").type(), fs::file_type::regular);
        EXPECT_FALSE(fs::exists(copy / "web" / "assets" / "extra.js"));
        EXPECT_EQ(read(copy / "rules" / "boats.json"), "[]");
        EXPECT_EQ(read(copy / "web" / "zz.txt"), "end");
        auto logged = capture.events_of("zel_app_lib");
        // An assertion that stops the test, because the first event is read right after. The
        // warning must come before the other event.
        ASSERT_EQ(logged.size(), 2u);
        EXPECT_EQ(logged[0].level, orvane::core::log::Level::Warn);
        EXPECT_EQ(logged[0].message, "the copy of the page and the rules in " + copy.string() +
                                         " is not this build's: it is written again");
        // What lay outside the data folder is as it was.
        if (fs::exists(elsewhere.path() / "a.js")) {
            EXPECT_EQ(read(elsewhere.path() / "a.js"), "x");
        }
        if (fs::exists(prepared)) {
            EXPECT_EQ(read(prepared / "copy" / "web" / "index.html"), "<script>other</script>");
        }
        // The next case needs an empty place, or its renames and links could meet leftovers.
        // remove_all takes the directory itself too, so it is made again.
        fs::remove_all(elsewhere.path());
        fs::create_directories(elsewhere.path());
    }
}

TEST(EmbeddedTrees, ANewBuildRemovesOnlyTheCopiesOfOtherBuilds) {
    TempDir data;
    const fs::path apps = data.path() / "app";
    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.1", 0x1, kWebTree, kRulesTree));
    // An unfinished copy of another build, as an interrupted start would leave. It must go along
    // with the finished 1.3.1 copy, while the names below that are no stamps must stay.
    fs::create_directories(apps / "1.3.0-00000000000000ff.partial" / "web");
    fs::create_directories(apps / "my notes");
    std::ofstream(apps / "my notes" / "keep.txt") << "keep";
    std::ofstream(apps / "readme.txt") << "keep";

    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0x2, kWebTree, kRulesTree));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(apps)) left.push_back(e.path().filename().string());
    // Directory iteration has no set order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.3.2-0000000000000002", "my notes", "readme.txt"}));
    EXPECT_EQ(read(apps / "my notes" / "keep.txt"), "keep");
}

TEST(EmbeddedTrees, AMissingMarkerWritesTheCopyAgain) {
    TempDir data;
    const fs::path copy = data.path() / "app" / "1.3.2-00000000000000ab";
    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree));
    fs::remove(copy / "web" / "index.html");
    // This file is in neither tree. Its absence later shows that the copy was replaced as a whole,
    // not just topped up with the lost page.
    std::ofstream(copy / "web" / "stray.txt") << "gone with the copy";
    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree));
    EXPECT_EQ(read(copy / "web" / "index.html"), "<html>");
    EXPECT_FALSE(fs::exists(copy / "web" / "stray.txt"));
}

TEST(EmbeddedTrees, AFailedWriteIsReportedAndNeverTakenForACopy) {
    TempDir data;
    // A data directory under a regular file.
    std::ofstream(data.path() / "file") << "x";
    // Creating a folder below a regular file fails with ENOTDIR, which is error 20 on Linux. The
    // message names the web folder inside the partial copy, the first one that could not be made.
    auto r = write_embedded_assets(data.path() / "file", "1.3.2", 0xab, kWebTree, kRulesTree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "creating " + (data.path() / "file" / "app" / "1.3.2-00000000000000ab.partial" / "web").string() +
                  ": Not a directory (os error 20)");

    // A rules tree that cannot be written (a file where a folder must go): the page is written,
    // the rules are not, and nothing is left that a later start would take for a complete copy.
    const fs::path partial = data.path() / "app" / "1.3.2-00000000000000ab.partial";
    // Order matters: boats.json is written as a file first, and the second entry then needs a
    // folder of that name.
    const TreeEntry bad_rules[] = {{"boats.json", false, bytes("[]"), {}}, {"boats.json/x", false, bytes("y"), {}}};
    auto w = write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, EmbeddedTree{bad_rules});
    ASSERT_FALSE(w);
    // message() gives the outer step without its cause, whereas to_string() above also appends the
    // system error.
    EXPECT_EQ(w.error().message(), "writing the rules to " + (partial / "rules").string());
    EXPECT_FALSE(fs::exists(data.path() / "app" / "1.3.2-00000000000000ab"));
    // The next start clears the partial copy and writes a whole one.
    ASSERT_TRUE(write_embedded_assets(data.path(), "1.3.2", 0xab, kWebTree, kRulesTree));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(read(data.path() / "app" / "1.3.2-00000000000000ab" / "rules" / "boats.json"), "[]");
}

TEST(EmbeddedTrees, TheBuiltTreesHoldThePageAndTheRulesWithTheirStamp) {
    // Works the hash out again from the built-in trees; a difference would mean the reported hash
    // does not describe what is embedded.
    EXPECT_EQ(trees_hash(web_tree(), rules_tree()), built_trees_hash());
    EXPECT_FALSE(embedded_file(web_tree(), "index.html").empty());
    EXPECT_FALSE(embedded_file(rules_tree(), "boats.json").empty());
    EXPECT_FALSE(embedded_file(rules_tree(), "game/vr-v2.json").empty());
    // An empty span is the answer for a folder, so a non-empty one shows that a path names a file
    // with content.
    EXPECT_TRUE(embedded_file(rules_tree(), "game").empty());  // a folder
    // Compares with the file in the source tree byte for byte, so the test needs that tree at run
    // time and fails if the rules were edited without a rebuild.
    auto boats = orvane::core::read_file(orvane::support::source_tree() / "rules" / "boats.json");
    ASSERT_TRUE(boats);
    auto embedded = embedded_file(rules_tree(), "boats.json");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(embedded.data()), embedded.size()), *boats);
    EXPECT_GT(embedded_file(land_tree(), "land-f.bin").size(), 6'480'000u) << "the land index, its grid and coasts";
}

TEST(EmbeddedTrees, AShippedFileGoesOnlyWhereNoneStands) {
    TempDir data;
    const fs::path target = data.path() / "land" / "land-f.bin";
    const std::string shipped = "shipped bytes";
    // This local name hides the bytes() helper within the test. It is a view, so the string above
    // must stay alive and unchanged.
    const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(shipped.data()), shipped.size());

    auto placed = place_missing_file(target, bytes);
    ASSERT_TRUE(placed) << placed.error().to_string();
    // Success has two values: true when the file was placed, false when something already stood
    // there.
    EXPECT_TRUE(*placed);
    EXPECT_EQ(read(target), shipped);
    EXPECT_FALSE(fs::exists(data.path() / "land" / "land-f.bin.shipped"));

    // A file the user (or a file host's download) put there stays as it is, a link to one too.
    write(target, "the user's");
    placed = place_missing_file(target, bytes);
    ASSERT_TRUE(placed);
    EXPECT_FALSE(*placed);
    EXPECT_EQ(read(target), "the user's");
    fs::remove(target);
    // The link points to nothing. A check that follows links would call the target missing, so the
    // name itself has to count as taken, and nothing may be written through it.
    fs::create_symlink(data.path() / "elsewhere.bin", target);
    placed = place_missing_file(target, bytes);
    ASSERT_TRUE(placed);
    EXPECT_FALSE(*placed);
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(data.path() / "elsewhere.bin"));

    // A folder that cannot be made: an error naming it, and nothing left behind.
    write(data.path() / "blocked", "a file, not a folder");
    auto blocked = place_missing_file(data.path() / "blocked" / "land" / "land-f.bin", bytes);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "creating " + (data.path() / "blocked" / "land").string());
}

// A power cut in a first start must not leave a copy or a land index that is complete by its name
// and empty inside: every file is on the disk before the rename or link that names it, and the
// folders that name them after.
TEST(EmbeddedTrees, TheCopyAndAShippedFileAreOnTheDiskBeforeTheirNames) {
    TempDir data;
    // Recorded paths are compared as exact strings, so links in the temporary path are resolved
    // once and that form is used throughout.
    const fs::path home = fs::canonical(data.path());
    // Must exist before the write, so that its calls are recorded.
    orvane::support::SyncLog disk;
    ASSERT_TRUE(write_embedded_assets(home, "1.3.2", 0xab, kWebTree, kRulesTree));
    const fs::path apps = home / "app", partial = apps / "1.3.2-00000000000000ab.partial";
    std::string seen;
    for (const auto& c : disk.calls()) seen += orvane::support::to_string(c) + "\n";
    // find gives the position of a call in the record, negative when there is none, so positions
    // can be compared as points in time.
    const long renamed = disk.find({"rename", partial.string(), (apps / "1.3.2-00000000000000ab").string()});
    ASSERT_GE(renamed, 0) << seen;
    // The empty b.css is included: a file without content must be flushed as well.
    for (const fs::path& file : {partial / "web" / "index.html", partial / "web" / "assets" / "b.css",
                                 partial / "rules" / "boats" / "imoca.json"}) {
        const long flushed = disk.find({"fdatasync", file.string(), {}});
        EXPECT_TRUE(flushed >= 0 && flushed < renamed) << file << "\n" << seen;
    }
    // Flushing a file does not by itself secure its name in the folder, so the folders need their
    // own fsync before the rename.
    for (const fs::path& folder : {partial / "web" / "assets", partial / "rules" / "boats", partial / "web", partial}) {
        const long flushed = disk.find({"fsync", folder.string(), {}});
        EXPECT_TRUE(flushed >= 0 && flushed < renamed) << folder << "\n" << seen;
    }
    // The search starts at the rename, so an earlier flush of this folder does not count. Only a
    // later one makes the new name last.
    EXPECT_GE(disk.find({"fsync", apps.string(), {}}, renamed), 0) << seen;

    const fs::path target = home / "land" / "land-f.bin", temp = home / "land" / "land-f.bin.shipped";
    // Marks where the record stands now, so the searches below skip the calls of the first half.
    const long before = static_cast<long>(disk.calls().size());
    ASSERT_TRUE(place_missing_file(target, bytes("shipped bytes")));
    seen.clear();
    for (const auto& c : disk.calls()) seen += orvane::support::to_string(c) + "\n";
    const long flushed = disk.find({"fdatasync", temp.string(), {}}, before);
    // Unlike a rename, a hard link fails when the target name exists, so a file that appears in
    // the meantime is not overwritten.
    const long linked = disk.find({"link", temp.string(), target.string()}, before);
    EXPECT_TRUE(flushed >= 0 && linked > flushed) << seen;
    EXPECT_GE(disk.find({"fsync", (home / "land").string(), {}}, linked), 0) << seen;
}

}  // namespace
