// The one check of request paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/safe_path.h"

namespace orvane::http {
namespace {

namespace fs = std::filesystem;

TEST(SafePath, Decoding) {
    // Only percent escapes are decoded: the plus sign stays, as it would not in form data.
    EXPECT_EQ(decode_path("a%20b+c"), "a b+c");
    EXPECT_EQ(decode_path("%2e%2E"), "..");
    // Built by length, since the literal "\0" would make an empty string. Decoding lets the zero
    // byte through; is_safe_relative_path refuses it below.
    EXPECT_EQ(decode_path("%00"), std::string(1, '\0'));
    EXPECT_EQ(decode_path("%C3%A9t%C3%A9"), "\xC3\xA9t\xC3\xA9");
    // A cut-off escape and a digit that is not hex are refused. "%ff" is well-formed, but its byte
    // is not valid UTF-8, unlike the pair C3 A9 above.
    for (std::string_view bad : {"%", "%2", "%zz", "a%g0", "%ff"}) EXPECT_EQ(decode_path(bad), std::nullopt) << bad;
}

TEST(SafePath, RelativePaths) {
    struct Case {
        // A std::string keeps its length, so the case with a zero byte is tested with all 3 bytes.
        std::string path;
        bool safe;
    } cases[] = {
        {"index.html", true},
        {"assets/app.js", true},
        {"assets/", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../secret", false},
        {"assets/../../secret", false},
        {"./index.html", false},
        {"a//b", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\x7f", false},
        {"a\\..\\b", false},
        {"C:/Windows", false},
        {"caf\xC3\xA9.txt", true},
        {"...", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
}

TEST(SafePath, LinksOutOfTheFolderAreRefused) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    fs::path base = fs::temp_directory_path() / ("orvane_safe_path_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root" / "sub");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root" / "sub" / "in.txt") << "in";
    std::ofstream(base / "outside" / "secret.txt") << "secret";
    // By its text "out/..." stays below the root; only following the link shows that it leads
    // outside.
    fs::create_symlink(base / "outside", base / "root" / "out");
    fs::create_symlink(base / "root" / "sub" / "in.txt", base / "root" / "link-in.txt");

    fs::path root = base / "root";
    // The expected value is canonical too, because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(resolve_inside(root, "sub/in.txt"), fs::canonical(root / "sub" / "in.txt"));
    // A link whose target stays inside is allowed, and the result names the target, not the link.
    EXPECT_EQ(resolve_inside(root, "link-in.txt"), fs::canonical(root / "sub" / "in.txt"));
    EXPECT_EQ(resolve_inside(root, "out/secret.txt"), std::nullopt);
    EXPECT_EQ(resolve_inside(root, "out"), std::nullopt);
    EXPECT_EQ(resolve_inside(root, "../outside/secret.txt"), std::nullopt);
    // Not there yet: checked through its folder.
    EXPECT_EQ(resolve_inside(root, "sub/new.txt"), fs::canonical(root / "sub") / "new.txt");
    // The file does not exist, so the refusal must come from where its folder really lies.
    EXPECT_EQ(resolve_inside(root, "out/new.txt"), std::nullopt);
    EXPECT_EQ(resolve_inside(base / "missing", "x"), std::nullopt);
    fs::remove_all(base);
}

// The bounds hold before the file system is asked: a path beyond them is refused whatever lies on disk,
// one within them is checked as any other.
TEST(SafePath, PathsBeyondTheBoundsAreRefused) {
    fs::path base = fs::temp_directory_path() / ("orvane_safe_bounds_" + std::to_string(::getpid()));
    fs::remove_all(base);
    // Only the first "a" exists, so the longer accepted paths also show that several missing
    // levels are allowed.
    fs::create_directories(base / "a");
    // Joins n copies without a slash at either end: segments(3) is "a/a/a".
    auto segments = [](size_t n, const std::string& name = "a") {
        std::string p;
        for (size_t i = 0; i < n; ++i) p += (i ? "/" : "") + name;
        return p;
    };
    // In the last two cases each 99-byte name and its slash make 100 bytes, and the remainder
    // fills the path to exactly the byte limit, then one past it.
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {segments(kMaxCheckedSegments), true},
        {segments(kMaxCheckedSegments) + "/", true},
        {segments(kMaxCheckedSegments + 1), false},
        {segments(16'000), false},
        {std::string(kMaxSegmentBytes, 'a'), true},
        {"a/" + std::string(kMaxSegmentBytes + 1, 'a'), false},
        {std::string(300, 'a'), false},
        {segments(kMaxCheckedPathBytes / 100, std::string(99, 'b')) + "/" + std::string(kMaxCheckedPathBytes % 100, 'c'), true},
        {segments(kMaxCheckedPathBytes / 100, std::string(99, 'b')) + "/" + std::string(kMaxCheckedPathBytes % 100 + 1, 'c'), false},
    };
    for (const auto& c : cases) {
        auto r = resolve_inside(base, c.path);
        EXPECT_EQ(r.has_value(), c.accepted) << c.path.size() << " bytes";
        if (r) {
            // The result has no trailing slash: "a/a/" is cut to "a/a" before comparing, since
            // fs::path holds the two unequal.
            EXPECT_EQ(*r, fs::canonical(base) / std::string_view(c.path).substr(0, c.path.find_last_not_of('/') + 1));
        }
    }
    fs::remove_all(base);
}

}  // namespace
}  // namespace orvane::http
