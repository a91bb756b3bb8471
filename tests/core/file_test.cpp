// Files written whole through a temporary sibling.

#include "core/file.h"

#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane::core {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class StorePartTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / fmt::format("orvane-file-{}", ::getpid());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(StorePartTest, WritesThroughTemporaryName) {
    fs::path file = dir / "a" / "b" / "UGRD_10m.grb2";
    ASSERT_TRUE(store_part(file, "first"));
    EXPECT_EQ(read_file(file), "first");
    ASSERT_TRUE(store_part(file, "second, longer"));
    EXPECT_EQ(read_file(file), "second, longer");
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "UGRD_10m.part"));
    fs::path plain = dir / "inventory";
    ASSERT_TRUE(store_part(plain, "x"));
    EXPECT_EQ(fs::directory_iterator(dir / "a" / "b")->path().filename(), "UGRD_10m.grb2");

    EXPECT_EQ(store_part("/", "x").error().to_string(), "path has no parent");
    std::ofstream(dir / "file") << "x";
    auto creating = store_part(dir / "file" / "x.grb2", "x");
    ASSERT_FALSE(creating);
    EXPECT_EQ(creating.error().message(), fmt::format("creating {}", (dir / "file").string()));

    // The target is a directory that holds something: the rename fails and no temporary file stays.
    fs::create_directories(dir / "busy.grb2" / "inside");
    auto renaming = store_part(dir / "busy.grb2", "x");
    ASSERT_FALSE(renaming);
    EXPECT_EQ(renaming.error().message(),
              fmt::format("renaming {} to {}", (dir / "busy.part").string(), (dir / "busy.grb2").string()));
    EXPECT_FALSE(fs::exists(dir / "busy.part"));

    fs::create_directories(dir / "blocked.part" / "inside");
    auto writing = store_part(dir / "blocked.grb2", "x");
    ASSERT_FALSE(writing);
    EXPECT_EQ(writing.error().message(), fmt::format("writing {}", (dir / "blocked.part").string()));
}

}  // namespace
}  // namespace orvane::core
