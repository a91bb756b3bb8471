/*
 * Holds the boat files under the rules tree against what the generator builds in memory, in both
 * directions: a generated file has to exist there with the same bytes, and an entry of the boats
 * folder has to be among the generated paths. A second test runs the generator twice, because
 * comparing bytes only means something if its output repeats.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/source_tree/source_tree.h"
#include "tools/polargen/polargen.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ShippedTree, CommittedBoatFilesAreTheGeneratorsOutput) {
    auto files = orvane::tools::generate_boat_files();
    ASSERT_EQ(files.size(), 17u);
    std::set<std::string> generated;
    for (const auto& f : files) {
        generated.insert(f.path);
        fs::path p = orvane::support::rules_tree() / f.path;
        ASSERT_TRUE(fs::exists(p)) << p << " is missing: run polargen";
        EXPECT_TRUE(read_file(p) == f.text) << p << " differs from the generator's output: run polargen";
    }
    // The reverse pass catches a stale file, one that the generator no longer produces.
    for (const auto& e : fs::directory_iterator(orvane::support::rules_tree() / "boats"))
        EXPECT_TRUE(generated.count("boats/" + e.path().filename().string())) << e.path() << " is not generated";
}

TEST(ShippedTree, GeneratorIsDeterministic) {
    auto a = orvane::tools::generate_boat_files();
    auto b = orvane::tools::generate_boat_files();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].text, b[i].text);
}

}  // namespace
