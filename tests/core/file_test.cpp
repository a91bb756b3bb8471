// Files written whole through a temporary sibling.

#include "core/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/sync_log/sync_log.h"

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

// A name in a folder another program can write to may hold a link or a FIFO put there: the bytes
// never go through it to another file, and nothing waits on it.
TEST_F(StorePartTest, PlantedNamesAreNeitherWrittenThroughNorWaitedOn) {
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "mine";
    fs::create_symlink(victim, dir / "linked.part");
    ASSERT_EQ(::mkfifo((dir / "piped.part").c_str(), 0644), 0);
    fs::create_symlink(victim, dir / "linked-new");

    ASSERT_TRUE(store_part(dir / "linked.json", "through a link"));
    ASSERT_TRUE(store_part(dir / "piped.json", "past a FIFO"));
    ASSERT_TRUE(write_file(dir / "linked-new", "a new file"));
    EXPECT_EQ(read_file(victim), "mine");
    EXPECT_EQ(read_file(dir / "linked.json"), "through a link");
    EXPECT_EQ(read_file(dir / "piped.json"), "past a FIFO");
    EXPECT_EQ(fs::symlink_status(dir / "linked-new").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(dir / "linked-new"), "a new file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "linked.part")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "piped.part")));

    // An exclusive temporary that stands there may be the user's own: it is left as it is.
    std::ofstream(dir / "saved.gpx.part") << "the user's";
    ASSERT_TRUE(store_through(dir / "saved.gpx", dir / "saved.gpx.part", "<gpx/>",
                              {.direct_without_temporary = true, .exclusive_temporary = true}));
    EXPECT_EQ(read_file(dir / "saved.gpx.part"), "the user's");
    EXPECT_EQ(read_file(dir / "saved.gpx"), "<gpx/>");
}

// A power cut after a rename must find the new bytes under the name, not an empty file: the
// temporary is on the disk before the rename, and the folder that holds the new name after it.
TEST_F(StorePartTest, BytesReachTheDiskBeforeTheRenameAndTheFolderAfterIt) {
    const fs::path real = fs::canonical(dir);
    fs::create_directories(real / "settings");
    support::SyncLog disk;
    ASSERT_TRUE(store_part(real / "settings" / "settings.json", "{}"));
    const std::string part = (real / "settings" / "settings.part").string();
    const long data = disk.find({"fdatasync", part, {}});
    const long renamed = disk.find({"rename", part, (real / "settings" / "settings.json").string()}, data);
    const long folder = disk.find({"fsync", (real / "settings").string(), {}}, renamed);
    std::string seen;
    for (const auto& c : disk.calls()) seen += support::to_string(c) + "\n";
    EXPECT_TRUE(data >= 0 && renamed > data && folder > renamed) << seen;

    ASSERT_TRUE(write_file(real / "page.js", "let a;"));
    EXPECT_GE(disk.find({"fdatasync", (real / "page.js").string(), {}}, folder), 0) << seen;
}

TEST_F(StorePartTest, OnlyARegularFileIsReadAndNoFurtherThanItsLimit) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    struct Case {
        fs::path path;
        std::string error;
        int os_error;
    };
    for (const Case& c : {Case{dir / "fifo", "not a regular file", EINVAL}, Case{"/dev/zero", "not a regular file", EINVAL},
                          Case{dir, "Is a directory (os error 21)", EISDIR},
                          Case{dir / "none", "No such file or directory (os error 2)", ENOENT}}) {
        int err = 0;
        auto r = core::read_file(c.path, &err);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().to_string(), c.error) << c.path;
        EXPECT_EQ(err, c.os_error) << c.path;
    }
    std::ofstream(dir / "ten") << "0123456789";
    EXPECT_EQ(core::read_file(dir / "ten", nullptr, 10).value_or("?"), "0123456789");
    auto over = core::read_file(dir / "ten", nullptr, 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "the file is larger than 9 bytes");
}

}  // namespace
}  // namespace orvane::core
